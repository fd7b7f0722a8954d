#pragma once
// A dynamic value: nil, bool, integer, real, text, list, map or a shared handle to an object.
// Event parameters, engine-event payloads, request field maps, saved records and the record
// text form all travel as Values. Nil (absent) and false are different values.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace engine {

class Value {
public:
    enum class Type { Nil, Bool, Integer, Real, Text, List, Map, Object };
    using List = std::vector<Value>;
    using Map = std::map<std::string, Value, std::less<>>;

    // A typed shared handle; `as<T>()` hands it back only as the type it was stored with.
    struct ObjectRef {
        std::shared_ptr<void> ptr;
        std::type_index type = typeid(void);
        bool operator==(const ObjectRef& o) const { return ptr == o.ptr; }
    };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : _v(b) {}
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    Value(I i) : _v(static_cast<int64_t>(i)) {}
    template <class F, std::enable_if_t<std::is_floating_point_v<F>, int> = 0>
    Value(F d) : _v(static_cast<double>(d)) {}
    Value(const char* s) : _v(std::string(s ? s : "")) {}
    Value(std::string s) : _v(std::move(s)) {}
    Value(std::string_view s) : _v(std::string(s)) {}
    Value(List l) : _v(std::move(l)) {}
    Value(Map m) : _v(std::move(m)) {}

    template <class T>
    static Value object(std::shared_ptr<T> p) {
        Value v;
        v._v = ObjectRef{std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_const_t<T>>(p)),
                         typeid(std::remove_const_t<T>)};
        return v;
    }
    static Value list(std::initializer_list<Value> items = {}) { return Value(List(items)); }
    static Value map() { return Value(Map{}); }

    Type type() const { return static_cast<Type>(_v.index()); }
    bool isNil() const { return type() == Type::Nil; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isNumber() const { return isInt() || isReal(); }
    bool isText() const { return type() == Type::Text; }
    bool isList() const { return type() == Type::List; }
    bool isMap() const { return type() == Type::Map; }
    bool isObject() const { return type() == Type::Object; }

    // Script truth: only nil and false are false.
    bool truthy() const { return !isNil() && !(isBool() && !std::get<bool>(_v)); }
    explicit operator bool() const { return truthy(); }

    bool asBool(bool def = false) const { return isBool() ? std::get<bool>(_v) : def; }
    // Numbers convert between integer and real; numeric texts are read as numbers.
    int64_t asInt(int64_t def = 0) const;
    double asReal(double def = 0.0) const;
    // Texts as they are, numbers and booleans in their usual text form, anything else `def`.
    std::string asString(std::string_view def = {}) const;
    const std::string& text() const;  // the stored text, or an empty one

    template <class T>
    std::shared_ptr<T> as() const {
        if (!isObject()) return nullptr;
        const auto& o = std::get<ObjectRef>(_v);
        if (o.type != typeid(T)) return nullptr;
        return std::static_pointer_cast<T>(o.ptr);
    }
    const ObjectRef* objectRef() const { return isObject() ? &std::get<ObjectRef>(_v) : nullptr; }

    // Lists.
    size_t size() const;  // items of a list, entries of a map, 0 otherwise
    bool empty() const { return size() == 0; }
    const Value& at(size_t i) const;  // nil when out of range or not a list
    Value& push(Value v);             // makes a list of nil first
    const List& items() const;        // an empty list when not a list
    List& items();                    // makes a list of nil first

    // Maps.
    const Value& get(std::string_view key) const;  // nil when missing or not a map
    bool has(std::string_view key) const;
    Value& operator[](std::string_view key);  // makes a map of nil first, inserts nil
    const Value& operator[](std::string_view key) const { return get(key); }
    const Value& operator[](size_t i) const { return at(i); }
    bool erase(std::string_view key);
    const Map& entries() const;  // an empty map when not a map
    Map& entries();              // makes a map of nil first

    bool operator==(const Value& o) const;
    bool operator!=(const Value& o) const { return !(*this == o); }

    // JSON: objects become null; integral numbers come back as integers.
    nlohmann::json toJson() const;
    static Value fromJson(const nlohmann::json& j);
    std::string dump(int indent = -1) const;
    // Parses JSON text; on bad input gives nil and sets *ok to false.
    static Value parse(std::string_view text, bool* ok = nullptr);

    static const Value& nil();

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, List, Map, ObjectRef> _v;
};

const char* typeName(Value::Type t);

}  // namespace engine
