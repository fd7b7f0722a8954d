/*
 * Copies values between engine::Value and Protocol Buffers messages through descriptors and
 * reflection, so callers need only field names. For writing, setPath walks the dotted name to the
 * last message, setField sorts out lists, and putScalar checks the value against the field's type
 * before storing it; a map goes back into setPath for each entry, which is how nested records are
 * filled. For reading, fieldValue turns a field into a Value, and sub-messages are handed out as
 * views that keep the owning message alive. Write errors come back as false with a reason that
 * names the field.
 */
#include "app/utils/PbValue.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace kv::pb_value {

using google::protobuf::Descriptor;
using google::protobuf::EnumValueDescriptor;
using google::protobuf::Reflection;

namespace {

// Whole numbers only: an integer, a real without a fraction, or a decimal text.
bool wholeNumber(const engine::Value& v, int64_t& out) {
    // On false, out may already have been changed (the text "12a" leaves 12 in it), so callers
    // must use it only after true.
    if (v.isInt()) {
        out = v.asInt();
        return true;
    }
    if (v.isReal()) {
        double d = v.asReal();
        // Refuses 3.5, NaN and infinities. The limits lie just inside the int64 range, because
        // casting a real beyond that range is undefined.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2233720368547748e18 || d >= 9.2233720368547748e18)
            return false;
        out = static_cast<int64_t>(d);
        return true;
    }
    if (v.isText()) {
        const std::string& s = v.text();
        auto r = std::from_chars(s.data(), s.data() + s.size(), out);
        // The whole text must be used up: "-5" passes, while "12a", " 12", "+12" and an empty text
        // do not. A number too large for int64 fails through the error code.
        return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
    }
    return false;
}

// Looser than wholeNumber for texts: strtod also takes leading blanks, exponents such as "1e3",
// and "inf" or "nan". The text must still be used up to its end, so "1.5x" fails.
bool realNumber(const engine::Value& v, double& out) {
    if (v.isNumber()) {
        out = v.asReal();
        return true;
    }
    if (v.isText()) {
        const std::string& s = v.text();
        if (s.empty()) return false;
        char* end = nullptr;
        out = std::strtod(s.c_str(), &end);
        return end == s.c_str() + s.size();
    }
    return false;
}

// Always returns false, so a caller can report and leave in one statement. The reason is
// overwritten each time; when several items fail, the last one is what remains.
bool fail(std::string* why, const FieldDescriptor* f, const char* what) {
    if (why) *why = std::string(what) + " for field '" + f->name() + "' of " + f->containing_type()->full_name();
    return false;
}

// One value into a singular field, or appended to a repeated one.
bool putScalar(Message& msg, const FieldDescriptor* f, const engine::Value& v, std::string* why) {
    const Reflection* r = msg.GetReflection();
    const bool rep = f->is_repeated();
    int64_t i = 0;
    double d = 0;
    switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
            if (!wholeNumber(v, i)) return fail(why, f, "not a whole number");
            // Checked before the cast, which would otherwise change the number silently.
            // 3000000000 is refused here but fits the uint32 case below.
            if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max())
                return fail(why, f, "out of range");
            rep ? r->AddInt32(&msg, f, static_cast<int32_t>(i)) : r->SetInt32(&msg, f, static_cast<int32_t>(i));
            return true;
        case FieldDescriptor::CPPTYPE_INT64:
            if (!wholeNumber(v, i)) return fail(why, f, "not a whole number");
            rep ? r->AddInt64(&msg, f, i) : r->SetInt64(&msg, f, i);
            return true;
        case FieldDescriptor::CPPTYPE_UINT32:
            if (!wholeNumber(v, i)) return fail(why, f, "not a whole number");
            if (i < 0 || i > std::numeric_limits<uint32_t>::max()) return fail(why, f, "out of range");
            rep ? r->AddUInt32(&msg, f, static_cast<uint32_t>(i)) : r->SetUInt32(&msg, f, static_cast<uint32_t>(i));
            return true;
        case FieldDescriptor::CPPTYPE_UINT64:
            if (!wholeNumber(v, i)) return fail(why, f, "not a whole number");
            // The number was read as int64, so the upper half of the uint64 range cannot be
            // written, not even from a text.
            if (i < 0) return fail(why, f, "out of range");
            rep ? r->AddUInt64(&msg, f, static_cast<uint64_t>(i)) : r->SetUInt64(&msg, f, static_cast<uint64_t>(i));
            return true;
        case FieldDescriptor::CPPTYPE_DOUBLE:
            if (!realNumber(v, d)) return fail(why, f, "not a number");
            rep ? r->AddDouble(&msg, f, d) : r->SetDouble(&msg, f, d);
            return true;
        case FieldDescriptor::CPPTYPE_FLOAT:
            if (!realNumber(v, d)) return fail(why, f, "not a number");
            rep ? r->AddFloat(&msg, f, static_cast<float>(d)) : r->SetFloat(&msg, f, static_cast<float>(d));
            return true;
        case FieldDescriptor::CPPTYPE_BOOL: {
            bool b;
            if (v.isBool()) b = v.asBool();
            else if (wholeNumber(v, i)) b = i != 0;
            else return fail(why, f, "not a boolean");
            rep ? r->AddBool(&msg, f, b) : r->SetBool(&msg, f, b);
            return true;
        }
        case FieldDescriptor::CPPTYPE_STRING: {
            // Numbers and booleans are turned into their text form; lists, maps and nil are not
            // accepted.
            if (!(v.isText() || v.isNumber() || v.isBool())) return fail(why, f, "not a text");
            std::string s = v.asString();
            rep ? r->AddString(&msg, f, std::move(s)) : r->SetString(&msg, f, std::move(s));
            return true;
        }
        case FieldDescriptor::CPPTYPE_ENUM: {
            const EnumValueDescriptor* e = nullptr;
            // A text is taken as a value name only if it is not a number, so "2" is looked up by
            // number. The int limits stop a large number from wrapping onto a declared value, as
            // 4294967296 would onto 0. Undeclared numbers are refused.
            if (v.isText() && !wholeNumber(v, i)) e = f->enum_type()->FindValueByName(v.text());
            else if (wholeNumber(v, i) && i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
                e = f->enum_type()->FindValueByNumber(static_cast<int>(i));
            if (!e) return fail(why, f, "not a value of the enumeration");
            rep ? r->AddEnum(&msg, f, e) : r->SetEnum(&msg, f, e);
            return true;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE: {
            if (!v.isMap()) return fail(why, f, "not a record");
            // The sub-message is made present before its entries are read, so an empty map still
            // leaves an empty record. A bad entry does not stop the others; after false, the
            // message may be partly filled.
            Message* sub = rep ? r->AddMessage(&msg, f) : r->MutableMessage(&msg, f);
            bool ok = true;
            for (const auto& [name, item] : v.entries())
                if (!setPath(*sub, name, item, why)) ok = false;
            return ok;
        }
    }
    return fail(why, f, "unsupported type");
}

}  // namespace

bool setField(Message& msg, const FieldDescriptor* f, const engine::Value& value, std::string* why) {
    if (value.isNil()) return true;
    if (f->is_repeated()) {
        // A single value for a repeated field is appended as one item, without needing a list
        // around it.
        if (!value.isList()) return putScalar(msg, f, value, why);
        bool ok = true;
        // Items are added after those already there: setting [1, 2] twice gives 1, 2, 1, 2. Nil
        // items are skipped, and good items stay even if another one fails.
        for (const auto& item : value.items())
            if (!item.isNil() && !putScalar(msg, f, item, why)) ok = false;
        return ok;
    }
    return putScalar(msg, f, value, why);
}

bool setPath(Message& msg, std::string_view path, const engine::Value& value, std::string* why) {
    // Tested before the walk, so a nil value does not make the nested messages on the path
    // present.
    if (value.isNil()) return true;
    Message* cur = &msg;
    // For "from.x", the first round finds the field from, steps into its message and cuts the path
    // to "x"; the second round finds no dot and sets x. If a later name is unknown, the messages
    // already entered stay present.
    while (true) {
        size_t dot = path.find('.');
        std::string_view name = path.substr(0, dot);
        const FieldDescriptor* f = cur->GetDescriptor()->FindFieldByName(std::string(name));
        if (!f) {
            if (why) *why = "no field '" + std::string(name) + "' in " + cur->GetDescriptor()->full_name();
            return false;
        }
        if (dot == std::string_view::npos) return setField(*cur, f, value, why);
        // A path has no way to name an item of a repeated field, so only singular messages can be
        // walked through.
        if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || f->is_repeated()) {
            if (why) *why = "field '" + f->name() + "' of " + cur->GetDescriptor()->full_name() + " is not a message";
            return false;
        }
        cur = cur->GetReflection()->MutableMessage(cur, f);
        path.remove_prefix(dot + 1);
    }
}

engine::Value messageValue(const std::shared_ptr<const Message>& owner, const Message& sub) {
    return engine::Value::object(alias(owner, sub));
}

namespace {

// Reads one item. An index of 0 or more picks from a repeated field and -1 means a singular field;
// the two need different reflection calls, and mixing them up is a fatal error in the library.
engine::Value itemValue(const std::shared_ptr<const Message>& owner, const Message& msg, const FieldDescriptor* f,
                        int index) {
    const Reflection* r = msg.GetReflection();
    const bool rep = index >= 0;
    switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: return rep ? r->GetRepeatedInt32(msg, f, index) : r->GetInt32(msg, f);
        case FieldDescriptor::CPPTYPE_INT64: return rep ? r->GetRepeatedInt64(msg, f, index) : r->GetInt64(msg, f);
        case FieldDescriptor::CPPTYPE_UINT32: return rep ? r->GetRepeatedUInt32(msg, f, index) : r->GetUInt32(msg, f);
        case FieldDescriptor::CPPTYPE_UINT64: {
            uint64_t u = rep ? r->GetRepeatedUInt64(msg, f, index) : r->GetUInt64(msg, f);
            return static_cast<int64_t>(u);  // beyond int64 wraps; no field of the schema goes there
        }
        case FieldDescriptor::CPPTYPE_DOUBLE: return rep ? r->GetRepeatedDouble(msg, f, index) : r->GetDouble(msg, f);
        case FieldDescriptor::CPPTYPE_FLOAT: return rep ? r->GetRepeatedFloat(msg, f, index) : r->GetFloat(msg, f);
        case FieldDescriptor::CPPTYPE_BOOL: return rep ? r->GetRepeatedBool(msg, f, index) : r->GetBool(msg, f);
        case FieldDescriptor::CPPTYPE_STRING: return rep ? r->GetRepeatedString(msg, f, index) : r->GetString(msg, f);
        case FieldDescriptor::CPPTYPE_ENUM:
            return rep ? r->GetRepeatedEnumValue(msg, f, index) : r->GetEnumValue(msg, f);
        case FieldDescriptor::CPPTYPE_MESSAGE:
            // Nothing is copied: the Value points into the message and holds its owner. An unset
            // message field yields the type's default instance, not nil.
            return messageValue(owner, rep ? r->GetRepeatedMessage(msg, f, index) : r->GetMessage(msg, f));
    }
    return {};
}

}  // namespace

// An unset scalar gives its default value and an empty repeated field gives an empty list, so
// neither can be told apart from absence by a nil.
engine::Value fieldValue(const std::shared_ptr<const Message>& owner, const Message& msg, const FieldDescriptor* f) {
    if (!f->is_repeated()) return itemValue(owner, msg, f, -1);
    engine::Value list = engine::Value::list();
    int n = msg.GetReflection()->FieldSize(msg, f);
    for (int i = 0; i < n; ++i) list.push(itemValue(owner, msg, f, i));
    return list;
}

}  // namespace kv::pb_value
