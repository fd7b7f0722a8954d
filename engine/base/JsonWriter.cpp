/*
 * Walks a value depth first and appends its text as it goes, lists and maps calling back into the
 * same function for their children. Texts and map keys share one routine, which checks the whole
 * string before it writes any of it. The first failure unwinds through every level without closing
 * brackets, so a caller that wants its string intact must cut it back to the old length itself.
 */
#include "engine/base/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace engine {

namespace {

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(const unsigned char* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        // Lead bytes C0 and C1 could only begin overlong forms and F5 upwards would exceed
        // U+10FFFF; 80 to BF are continuation bytes and cannot lead.
        if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
        else return false;
        // Checked before the continuation bytes are read, so a sequence cut off at the end fails
        // without reading past it.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // The lead byte alone does not settle these: E0 80 80 decodes to 0 and fails as below
        // 0x800. Two-byte forms need no test, as C2 already starts at 0x80.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

bool appendText(const std::string& s, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    if (!validUtf8(p, s.size())) return false;
    out.push_back('"');
    size_t run = 0;  // start of the bytes that need no escape
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = p[i];
        // Bytes from 0x80 up also pass unescaped, so non-ASCII text stays as raw UTF-8.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Copies the plain bytes gathered so far in one go. For a"b, the quote at 1 flushes "a"
        // and moves run to 2; the append after the loop adds "b".
        out.append(s, run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                static const char hex[] = "0123456789abcdef";
                char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(u, 6);
            }
        }
    }
    // If the last byte was escaped, run equals the size, which append accepts and adds nothing.
    out.append(s, run, std::string::npos);
    out.push_back('"');
    return true;
}

}  // namespace

bool appendJson(const Value& v, std::string& out) {
    // Room enough for the longest 64-bit integer (20 characters) and the longest shortest-form
    // double (24), so the conversions' error codes are not looked at.
    char num[32];
    switch (v.type()) {
        case Value::Type::Nil: out += "null"; return true;
        case Value::Type::Bool: out += v.asBool() ? "true" : "false"; return true;
        case Value::Type::Integer: {
            auto r = std::to_chars(num, num + sizeof num, v.asInt());
            out.append(num, r.ptr);
            return true;
        }
        case Value::Type::Real: {
            double d = v.asReal();
            if (!std::isfinite(d)) return false;
            auto r = std::to_chars(num, num + sizeof num, d);  // shortest text that reads back the same
            out.append(num, r.ptr);
            // A real 1 prints as "1" and would read back as an integer, so it gets ".0"; "1e+30"
            // is already recognisable as a real.
            if (!std::memchr(num, '.', r.ptr - num) && !std::memchr(num, 'e', r.ptr - num)) out += ".0";
            return true;
        }
        case Value::Type::Text: return appendText(v.text(), out);
        case Value::Type::List: {
            out.push_back('[');
            bool first = true;
            for (const Value& i : v.items()) {
                if (!first) out.push_back(',');
                first = false;
                if (!appendJson(i, out)) return false;
            }
            out.push_back(']');
            return true;
        }
        case Value::Type::Map: {
            out.push_back('{');
            bool first = true;
            for (const auto& [k, i] : v.entries()) {
                if (!first) out.push_back(',');
                first = false;
                if (!appendText(k, out)) return false;
                out.push_back(':');
                if (!appendJson(i, out)) return false;
            }
            out.push_back('}');
            return true;
        }
        case Value::Type::Object: return false;
    }
    return false;
}

}  // namespace engine
