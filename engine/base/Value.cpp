/*
 * Reads, changes and converts the variant behind a dynamic value without failing on a wrong type.
 * Const reads fall back to the caller's default or to a shared nil, empty text, list or map, while
 * writes turn nil into the container they need and otherwise land in a scratch container. Both
 * `push` and the non-const index operator go through `items()` or `entries()`, so that rule sits
 * in two places. The JSON functions walk nested lists and maps recursively, and `dump` and `parse`
 * are built on them.
 */
#include "engine/base/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace engine {

const Value& Value::nil() {
    static const Value n;
    return n;
}

namespace {
// A cast of a real outside the 64-bit range is undefined; such numbers (from files and replies) read as the default.
bool inIntRange(double d) { return d >= -0x1p63 && d < 0x1p63; }
}  // namespace

int64_t Value::asInt(int64_t def) const {
    switch (type()) {
        case Type::Integer: return std::get<int64_t>(_v);
        case Type::Real: {
            const double d = std::get<double>(_v);
            return inIntRange(d) ? static_cast<int64_t>(d) : def;
        }
        case Type::Text: {
            const auto& s = std::get<std::string>(_v);
            int64_t i = 0;
            // Try a whole-text integer first, since going through a double would lose digits above
            // 2^53. Texts it does not take in full go to strtod: "3.9" gives 3, "1e3" gives 1000
            // and "+5" gives 5, while "12abc" is left with unread characters and gives `def`.
            auto r = std::from_chars(s.data(), s.data() + s.size(), i);
            if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return i;
            char* end = nullptr;
            double d = std::strtod(s.c_str(), &end);
            // strtod consumes nothing from an empty text and still stops at its end, so without
            // the empty test "" would read as 0.
            if (!s.empty() && end == s.c_str() + s.size() && inIntRange(d)) return static_cast<int64_t>(d);
            return def;
        }
        default: return def;
    }
}

// Booleans are not numbers here and give `def`. Unlike `asInt` there is no range test, so a text
// such as "inf" comes back as an infinity.
double Value::asReal(double def) const {
    switch (type()) {
        case Type::Integer: return static_cast<double>(std::get<int64_t>(_v));
        case Type::Real: return std::get<double>(_v);
        case Type::Text: {
            const auto& s = std::get<std::string>(_v);
            char* end = nullptr;
            double d = std::strtod(s.c_str(), &end);
            if (!s.empty() && end == s.c_str() + s.size()) return d;
            return def;
        }
        default: return def;
    }
}

std::string Value::asString(std::string_view def) const {
    switch (type()) {
        case Type::Text: return std::get<std::string>(_v);
        case Type::Integer: return std::to_string(std::get<int64_t>(_v));
        case Type::Real: {
            char buf[64];
            // Fourteen significant digits hide rounding noise and drop a zero fraction: 0.1 gives
            // "0.1" and 3.0 gives "3", the same text as the integer 3. Reals that need more digits
            // do not survive a trip through this text.
            std::snprintf(buf, sizeof buf, "%.14g", std::get<double>(_v));
            return buf;
        }
        case Type::Bool: return std::get<bool>(_v) ? "true" : "false";
        default: return std::string(def);
    }
}

const std::string& Value::text() const {
    static const std::string empty;
    return isText() ? std::get<std::string>(_v) : empty;
}

size_t Value::size() const {
    if (isList()) return std::get<List>(_v).size();
    if (isMap()) return std::get<Map>(_v).size();
    return 0;
}

const Value& Value::at(size_t i) const {
    if (!isList()) return nil();
    const auto& l = std::get<List>(_v);
    return i < l.size() ? l[i] : nil();
}

Value& Value::push(Value v) {
    auto& l = items();
    l.push_back(std::move(v));
    return l.back();
}

const Value::List& Value::items() const {
    static const List empty;
    return isList() ? std::get<List>(_v) : empty;
}

Value::List& Value::items() {
    if (isNil()) _v = List{};
    if (!isList()) {
        // One scratch list per thread, emptied on each such call, so nothing written to it reaches
        // this value or shows up in the next call.
        static thread_local List scratch;
        scratch.clear();
        return scratch;  // writing into a non-list is a no-op, never a crash
    }
    return std::get<List>(_v);
}

const Value& Value::get(std::string_view key) const {
    if (!isMap()) return nil();
    const auto& m = std::get<Map>(_v);
    auto it = m.find(key);
    return it == m.end() ? nil() : it->second;
}

bool Value::has(std::string_view key) const {
    return isMap() && std::get<Map>(_v).count(key) > 0;
}

Value& Value::operator[](std::string_view key) {
    auto& m = entries();
    auto it = m.find(key);
    // A missing key is inserted as nil, so even reading through this overload grows the map; `get`
    // does not. The key is copied into a string only when it is inserted.
    if (it == m.end()) it = m.emplace(std::string(key), Value()).first;
    return it->second;
}

bool Value::erase(std::string_view key) {
    if (!isMap()) return false;
    auto& m = std::get<Map>(_v);
    auto it = m.find(key);
    if (it == m.end()) return false;
    m.erase(it);
    return true;
}

const Value::Map& Value::entries() const {
    static const Map empty;
    return isMap() ? std::get<Map>(_v) : empty;
}

Value::Map& Value::entries() {
    if (isNil()) _v = Map{};
    if (!isMap()) {
        static thread_local Map scratch;
        scratch.clear();
        return scratch;
    }
    return std::get<Map>(_v);
}

bool Value::operator==(const Value& o) const {
    if (isNumber() && o.isNumber()) {
        // Two integers compare exactly: 2^53 and 2^53 + 1 differ here but would be equal as
        // doubles. A mixed pair compares as reals, so 1 equals 1.0.
        if (isInt() && o.isInt()) return std::get<int64_t>(_v) == std::get<int64_t>(o._v);
        return asReal() == o.asReal();
    }
    // Values of different types are unequal, so nil is not false. Lists and maps compare their
    // elements with this same operator, and objects compare by pointer.
    return _v == o._v;
}

nlohmann::json Value::toJson() const {
    switch (type()) {
        case Type::Nil: return nullptr;
        case Type::Bool: return std::get<bool>(_v);
        case Type::Integer: return std::get<int64_t>(_v);
        case Type::Real: {
            double d = std::get<double>(_v);
            // JSON has no notation for infinities and NaN, so they are written as null and come
            // back as nil.
            return std::isfinite(d) ? nlohmann::json(d) : nlohmann::json(nullptr);
        }
        case Type::Text: return std::get<std::string>(_v);
        case Type::List: {
            auto j = nlohmann::json::array();
            for (const auto& v : std::get<List>(_v)) j.push_back(v.toJson());
            return j;
        }
        case Type::Map: {
            auto j = nlohmann::json::object();
            for (const auto& [k, v] : std::get<Map>(_v)) j[k] = v.toJson();
            return j;
        }
        case Type::Object: return nullptr;
    }
    return nullptr;
}

Value Value::fromJson(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::null: return Value();
        case nlohmann::json::value_t::boolean: return Value(j.get<bool>());
        case nlohmann::json::value_t::number_integer: return Value(j.get<int64_t>());
        case nlohmann::json::value_t::number_unsigned: {
            auto u = j.get<uint64_t>();
            // The JSON parser stores non-negative integers as unsigned, so a plain 5 arrives here
            // and becomes an integer. Above INT64_MAX the value is kept as a real, at the cost of
            // its low digits.
            if (u > static_cast<uint64_t>(INT64_MAX)) return Value(static_cast<double>(u));
            return Value(static_cast<int64_t>(u));
        }
        case nlohmann::json::value_t::number_float: return Value(j.get<double>());
        case nlohmann::json::value_t::string: return Value(j.get<std::string>());
        case nlohmann::json::value_t::array: {
            List l;
            l.reserve(j.size());
            for (const auto& e : j) l.push_back(fromJson(e));
            return Value(std::move(l));
        }
        case nlohmann::json::value_t::object: {
            Map m;
            for (auto it = j.begin(); it != j.end(); ++it) m.emplace(it.key(), fromJson(it.value()));
            return Value(std::move(m));
        }
        default: return Value();
    }
}

std::string Value::dump(int indent) const {
    // With the `replace` handler, invalid UTF-8 in a text becomes the replacement character; the
    // default handler would throw. A negative indent gives a single line.
    return toJson().dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

Value Value::parse(std::string_view text, bool* ok) {
    // With exceptions turned off, bad input yields a discarded value. `ok` is what tells it apart
    // from the valid text "null", which gives nil too.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        if (ok) *ok = false;
        return Value();
    }
    if (ok) *ok = true;
    return fromJson(j);
}

// Names as a script sees them: integers and reals share "number", lists and maps share "table".
const char* typeName(Value::Type t) {
    switch (t) {
        case Value::Type::Nil: return "nil";
        case Value::Type::Bool: return "boolean";
        case Value::Type::Integer:
        case Value::Type::Real: return "number";
        case Value::Type::Text: return "string";
        case Value::Type::List:
        case Value::Type::Map: return "table";
        case Value::Type::Object: return "userdata";
    }
    return "nil";
}

}  // namespace engine
