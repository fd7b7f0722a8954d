/*
 * Turns numbers, times and names into display text, and writes tables of engine::Value as a text
 * record and reads them back. The formatters that take a Value go through asNumber(), which also
 * accepts numeric text. The length helpers split text with getStringTable(), so their limits count
 * bytes while cuts fall between UTF-8 characters. tableTostring() and tableLoadstring() share one
 * form: a change in the writer needs its match in RecordReader. The functions keep no state of
 * their own; ovGetTime() and getItemIconByType() read the global table, which may not exist yet.
 */
#include "app/AppMacro.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <stdexcept>

#include "app/GlobalVar.h"
#include "engine/base/Clock.h"

namespace {

// "%.14g": the shortest form with at most 14 significant digits.
std::string numberText(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14g", d);
    return buf;
}

// Exact digits for whole numbers that fit, "%.14g" for the rest.
std::string plainNumberText(const engine::Value& v) {
    if (v.isInt()) return std::to_string(v.asInt());
    double d = v.asReal();
    // 9.0e15 is just below 2^53, up to which a double holds whole numbers exactly, so the cast
    // loses nothing. "%.14g" would turn 123456789012346 into 1.2345678901235e+14.
    if (std::floor(d) == d && std::fabs(d) < 9.0e15) return std::to_string(static_cast<int64_t>(d));
    return numberText(d);
}

// Reads a number or a text that is a number as a whole: "12" gives the integer 12, "1e3" the real
// 1000, and "" or "12abc" nothing.
std::optional<engine::Value> asNumber(const engine::Value& v) {
    if (v.isNumber()) return v;
    if (v.isText()) {
        const std::string& s = v.text();
        if (s.empty()) return std::nullopt;
        char* end = nullptr;
        double d = std::strtod(s.c_str(), &end);
        // The end is compared with the size, so trailing blanks or an embedded zero byte refuse
        // the text. strtod itself skips leading blanks and reads hexadecimal: " 0x10" gives 16.
        if (end != s.c_str() + s.size() || !std::isfinite(d)) return std::nullopt;
        int64_t i = 0;
        // A point or exponent in the text keeps the value real even when it is whole, and so does
        // a size beyond the exact range.
        if (std::floor(d) == d && std::fabs(d) < 9.0e15 && s.find_first_of(".eE") == std::string::npos) {
            i = static_cast<int64_t>(d);
            return engine::Value(i);
        }
        return engine::Value(d);
    }
    return std::nullopt;
}

// Puts the separator between groups of three digits of the integer part of a number text.
std::string groupDigits(const std::string& text, std::string_view sep) {
    // The sign and whatever follows the first run of digits are copied unchanged: -1234567.5 with
    // "," becomes -1,234,567.5.
    size_t begin = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    size_t end = begin;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    std::string digits = text.substr(begin, end - begin);
    std::string grouped;
    size_t lead = digits.size() % 3;
    // Six digits start with a full group of three. A lead of 0 would append an empty piece, leave
    // i at 0 and loop forever.
    if (lead == 0) lead = 3;
    for (size_t i = 0; i < digits.size();) {
        size_t n = (i == 0) ? lead : 3;
        if (i) grouped += sep;
        grouped += digits.substr(i, n);
        i += n;
    }
    return text.substr(0, begin) + grouped + text.substr(end);
}

// Converts in the time zone of the machine. localtime_r fills the caller's own tm instead of a
// shared buffer.
std::tm localDate(int64_t time) {
    std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Length of a UTF-8 sequence, read from its first byte: 0xE2 gives 3. The tests must run from high
// to low. ASCII and stray continuation bytes (0x80 to 0xBF) count as one.
size_t charLength(unsigned char first) {
    if (first >= 0xFC) return 6;
    if (first >= 0xF8) return 5;
    if (first >= 0xF0) return 4;
    if (first >= 0xE0) return 3;
    if (first >= 0xC0) return 2;
    return 1;
}

}  // namespace

// Input that is no number gives an empty text; the text "1234567" with "," gives "1,234,567".
std::string ovFormatNum1(const engine::Value& number, std::string_view separator) {
    auto n = asNumber(number);
    if (!n) return "";
    return groupDigits(plainNumberText(*n), separator);
}

// Differs from ovFormatNum1() only for input that is no number, which gives "0" here.
std::string formatnumberthousands(const engine::Value& number, std::string_view separator) {
    auto n = asNumber(number);
    return groupDigits(plainNumberText(n ? *n : engine::Value(0)), separator);
}

// Shortens to at most two decimals and a suffix: 1234567 is divided twice to 1.234567, the
// fraction rounds to 0.23 and the result is "1.23M". Input that is no number counts as 0.
std::string ovFormatNum2(const engine::Value& number) {
    static const char* const suffixes[] = {"", "K", "M", "B", "T", "Q"};
    auto parsed = asNumber(number);
    double n = parsed ? parsed->asReal() : 0.0;
    bool negative = n < 0;
    if (negative) n = -n;
    size_t s = 0;
    // The suffixes end at "Q": larger numbers stay in thousands of Q rather than running off the list.
    while (n >= 1000 && s + 1 < std::size(suffixes)) {
        n /= 1000;
        ++s;
    }
    double whole = std::floor(n);
    double fraction = std::floor((n - whole) * 100 + 0.5) / 100;
    if (fraction > 0) whole += fraction;
    // The sign is dropped when rounding leaves nothing: -0.001 gives "0", not "-0".
    return (negative && whole > 0 ? "-" : "") + numberText(whole) + suffixes[s];
}

// Fractions are cut off: 3725.9 with ":" gives "01:02:05". Hours are not wrapped into days, so
// 360000 seconds give "100:00:00".
std::string ovFormatNum3(double seconds, std::string_view separator) {
    // Negative times count as 0. NaN and infinity do too, as casting them to an integer is
    // undefined.
    int64_t total = (std::isfinite(seconds) && seconds > 0) ? static_cast<int64_t>(seconds) : 0;
    char h[32], m[16], sec[16];
    std::snprintf(h, sizeof h, "%02lld", static_cast<long long>(total / 3600));
    std::snprintf(m, sizeof m, "%02d", static_cast<int>(total % 3600 / 60));
    std::snprintf(sec, sizeof sec, "%02d", static_cast<int>(total % 60));
    std::string out = h;
    out.append(separator).append(m).append(separator).append(sec);
    return out;
}

std::string ovFormatNum4(int64_t time) {
    // Fixed names keep the text independent of the locale, unlike the month names of strftime.
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm = localDate(time);
    char buf[48];
    // tm_mon counts from 0 and so indexes the names directly; tm_year counts from 1900, so 124
    // prints as 2024.
    std::snprintf(buf, sizeof buf, "[%s.%02d.%04d]", months[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900);
    return buf;
}

std::string ovGetTimeWithDate(int64_t time, std::string_view separator) {
    std::tm tm = localDate(time);
    char y[16], m[16], d[16];
    std::snprintf(y, sizeof y, "%04d", tm.tm_year + 1900);
    // The month is printed as a number here and needs the 1 added: January is 0 in tm_mon.
    std::snprintf(m, sizeof m, "%02d", tm.tm_mon + 1);
    std::snprintf(d, sizeof d, "%02d", tm.tm_mday);
    std::string out = y;
    out.append(separator).append(m).append(separator).append(d);
    return out;
}

// A started minute counts as a full one: 60 seconds give 1 and 61 give 2.
int64_t ovFormatNum5(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    return static_cast<int64_t>(std::ceil(seconds / 60));
}

// Days, hours, minutes and seconds, each taken from what the larger units leave. The values keep
// their fractions: 5400 seconds give 0.0625, 1.5, 30 and 0, so a caller that wants whole units
// must round down.
std::array<double, 4> ovFormatNum4ge(double seconds) {
    return {seconds / 86400, std::fmod(seconds, 86400) / 3600, std::fmod(seconds, 3600) / 60, std::fmod(seconds, 60)};
}

int64_t ovGetTime() {
    int64_t now = engine::deviceTime();
    // Until the table exists and holds an offset, the plain device time is returned.
    if (const GlobalVarTable* g = GlobalVarGlobal::find(); g && g->g_time_offset) now += *g->g_time_offset;
    return now;
}

// Puts the fast-changing last digits first, so that neighbouring times give distant seeds:
// 1700000123 reversed and cut to six digits gives 321000, one second later 421000.
int64_t ovSeedFromClock(int64_t clock) {
    std::string digits = std::to_string(clock);
    std::string reversed(digits.rbegin(), digits.rend());
    reversed.resize(std::min<size_t>(6, reversed.size()));
    // A short negative clock has its sign at the end after reversing: -12 becomes "21-" and then
    // 21.
    if (!reversed.empty() && reversed.back() == '-') reversed.pop_back();
    return reversed.empty() ? 0 : std::stoll(reversed);
}

// An empty text means that the table does not exist yet or has no such symbol.
std::string getItemIconByType(int symbolId) {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    if (!g) return "";
    auto it = g->gItemTable.find(symbolId);
    return it == g->gItemTable.end() ? "" : it->second;
}

// Gives one piece more than there are delimiters, empty ones included: "a,,b" gives "a", "" and
// "b", and an empty text gives one empty piece.
std::vector<std::string> ovSplitStr(std::string_view text, std::string_view delimiter) {
    // An empty delimiter would be found at start again and again without moving on, so the loop
    // would not end.
    if (delimiter.empty()) throw std::invalid_argument("bad delimiter");
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t pos = text.find(delimiter); pos != std::string_view::npos; pos = text.find(delimiter, start)) {
        pieces.emplace_back(text.substr(start, pos - start));
        start = pos + delimiter.size();
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

// One entry per UTF-8 character; the entries joined give the text again, malformed bytes included.
std::vector<std::string> getStringTable(std::string_view text) {
    std::vector<std::string> chars;
    for (size_t i = 0; i < text.size();) {
        // A sequence cut off by the end of the text is kept as a shorter last entry.
        size_t n = std::min(charLength(static_cast<unsigned char>(text[i])), text.size() - i);
        chars.emplace_back(text.substr(i, n));
        i += n;
    }
    return chars;
}

// The limit counts bytes of the name and not the dots added after it: "héllo" with limit 2 gives
// "h...", since é takes two bytes. Without a limit the name is returned whole.
std::string ovCheckNameLen(std::string_view name, std::optional<int64_t> limit) {
    if (!limit || name.empty()) return std::string(name);
    std::string kept;
    for (const auto& ch : getStringTable(name)) {
        if (static_cast<int64_t>(kept.size() + ch.size()) > *limit) return kept + "...";
        kept += ch;
    }
    return kept;
}

// Returns the wrapped text and its number of rows. "abcdef" at 3 bytes per row gives the rows
// "abc", "de" and "f", as a line break also takes a byte of the row it opens.
std::pair<std::string, int> checkLengthForNewLine(std::string_view text, int64_t bytesPerRow,
                                                  std::optional<int> maximumRows) {
    std::string result;
    int rows = 1;
    auto chars = getStringTable(text);
    for (size_t i = 0; i < chars.size(); ++i) {
        const auto& ch = chars[i];
        // The whole result is measured against the budget of all rows so far, so bytes left free
        // in one row carry over to the next.
        if (static_cast<int64_t>(result.size() + ch.size()) <= bytesPerRow * rows) {
            result += ch;
            continue;
        }
        result += '\n';
        result += ch;
        ++rows;
        // The text ends once the last allowed row has its first character, with dots for the rest:
        // "abcdef" at 3 bytes and 2 rows gives "abc" and "d...".
        if (maximumRows && rows >= *maximumRows) {
            if (i + 1 < chars.size()) result += "...";
            break;
        }
    }
    return {result, rows};
}

// Sets the text vertically, one byte per line with no break after the last. It separates bytes,
// not characters, so it is meant for single-byte text.
std::string hString2vString(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (i + 1 < text.size()) out += '\n';
    }
    return out;
}

// Returns how many entries went: removing 2 from 1, 2, 2, 3 gives 2 with all set and otherwise 1,
// the first match. A value that is no list is left alone and gives 0.
size_t removeItem(engine::Value& list, const engine::Value& item, bool all) {
    if (!list.isList()) return 0;
    auto& items = list.items();
    size_t removed = 0;
    for (auto it = items.begin(); it != items.end();) {
        if (*it == item && (all || removed == 0)) {
            // erase() returns the entry that moved up, so of two equal neighbours the second is
            // not skipped.
            it = items.erase(it);
            ++removed;
            if (!all) break;
        } else {
            ++it;
        }
    }
    return removed;
}

// The record text form.

namespace {

void writeQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            // A line break is written as a backslash before the real break, which quoted() reads
            // back; a bare break would be refused there.
            case '\n': out += "\\\n"; break;
            case '\r': out += "\\r"; break;
            // Three digits are needed, since quoted() takes up to three: a zero byte before the
            // character 7 is written \0007 and splits correctly, while \07 would read as one byte.
            case '\0': out += "\\000"; break;
            default: out += c;
        }
    }
    out += '"';
}

// Tells which values the form can hold. NaN and infinity have no spelling that number() reads.
bool writable(const engine::Value& v) {
    switch (v.type()) {
        case engine::Value::Type::Bool:
        case engine::Value::Type::Integer:
        case engine::Value::Type::Text:
        case engine::Value::Type::List:
        case engine::Value::Type::Map: return true;
        case engine::Value::Type::Real: return std::isfinite(v.asReal());
        default: return false;
    }
}

// Tables and values write each other in turn, so one must be declared ahead.
void writeValue(std::string& out, const engine::Value& v);

void writeTable(std::string& out, const engine::Value& t) {
    out += '{';
    bool first = true;
    auto field = [&](auto&& writeKey, const engine::Value& value) {
        // Left out together with its key and before the comma is written, so no stray comma
        // remains.
        if (!writable(value)) return;
        if (!first) out += ',';
        first = false;
        out += '[';
        writeKey();
        out += "]=";
        writeValue(out, value);
    };
    if (t.isList()) {
        const auto& items = t.items();
        // Keys count from 1 and keep the position even when an entry is left out. A list whose
        // middle entry of three is missing has the keys 1 and 3 and so reads back as a map.
        for (size_t i = 0; i < items.size(); ++i) field([&] { out += std::to_string(i + 1); }, items[i]);
    } else {
        for (const auto& entry : t.entries()) field([&] { writeQuoted(out, entry.first); }, entry.second);
    }
    out += '}';
}

void writeValue(std::string& out, const engine::Value& v) {
    switch (v.type()) {
        case engine::Value::Type::Bool: out += v.asBool() ? "true" : "false"; break;
        case engine::Value::Type::Integer: out += std::to_string(v.asInt()); break;
        case engine::Value::Type::Real: {
            double d = v.asReal();
            // The text carries no mark of a real: 2.0 is written as 2 and reads back as an
            // integer. Digits beyond the 14th are lost.
            out += numberText(d == 0 ? 0.0 : d);  // no "-0": it would read back as the integer 0
            break;
        }
        case engine::Value::Type::Text: writeQuoted(out, v.text()); break;
        case engine::Value::Type::List:
        case engine::Value::Type::Map: writeTable(out, v); break;
        default: break;
    }
}

// A strict recursive-descent reader of exactly what the writer produces (plus blanks between parts
// and the usual escapes). It only builds values.
class RecordReader {
public:
    explicit RecordReader(std::string_view s) : _s(s) {}

    // Accepts "do local ret={...} return ret end" with nothing but blanks around it. Text left
    // over after the end refuses the whole document.
    std::optional<engine::Value> document() {
        skip();
        if (!word("do") || !blank() || !word("local") || !blank() || !word("ret")) return std::nullopt;
        skip();
        if (!punct('=')) return std::nullopt;
        skip();
        auto t = table(0);
        if (!t) return std::nullopt;
        skip();
        if (!word("return") || !blank() || !word("ret") || !blank() || !word("end")) return std::nullopt;
        skip();
        if (_p != _s.size()) return std::nullopt;
        return t;
    }

private:
    // Bounds the recursion between table() and readValue(), so deeply nested input cannot exhaust
    // the stack. The outermost table has depth 0, so 64 levels are read.
    static constexpr int kMaxDepth = 64;

    // isNumber tells which of the other two fields holds the key.
    struct Key {
        bool isNumber;
        double number;
        std::string text;
    };

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    static bool isNameChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    void skip() {
        while (_p < _s.size() && isSpace(_s[_p])) ++_p;
    }
    // At least one blank: keywords must not run into each other.
    bool blank() {
        size_t before = _p;
        skip();
        return _p > before;
    }
    // Matches a whole word, so "end" is not found in "ending". On failure the position stays put,
    // which lets readValue() try one word after the other.
    bool word(std::string_view w) {
        if (_s.substr(_p, w.size()) != w) return false;
        size_t after = _p + w.size();
        if (after < _s.size() && isNameChar(_s[after])) return false;
        _p = after;
        return true;
    }
    bool punct(char c) {
        if (_p < _s.size() && _s[_p] == c) {
            ++_p;
            return true;
        }
        return false;
    }

    std::optional<engine::Value> table(int depth) {
        if (depth >= kMaxDepth || !punct('{')) return std::nullopt;
        std::vector<std::pair<Key, engine::Value>> fields;
        skip();
        if (!punct('}')) {
            for (;;) {
                skip();
                if (!punct('[')) return std::nullopt;
                skip();
                auto key = readKey();
                if (!key) return std::nullopt;
                skip();
                if (!punct(']')) return std::nullopt;
                skip();
                if (!punct('=')) return std::nullopt;
                skip();
                auto value = readValue(depth);
                if (!value) return std::nullopt;
                fields.emplace_back(std::move(*key), std::move(*value));
                skip();
                // After a comma the loop demands another field, so a comma before the closing
                // brace is refused.
                if (punct(',')) continue;
                if (punct('}')) break;
                return std::nullopt;
            }
        }
        return build(std::move(fields));
    }

    // Decides between list and map by the keys alone: 1, 2, 3 in whatever order give a list; a
    // gap, a text key or a fraction gives a map.
    static engine::Value build(std::vector<std::pair<Key, engine::Value>> fields) {
        // Later fields replace earlier ones with the same key, as an assignment would.
        std::map<int64_t, size_t> indexOf;
        // Without fields there is nothing to decide by, so "{}" becomes a map even if an empty
        // list was written.
        bool sequence = !fields.empty();
        for (size_t i = 0; i < fields.size() && sequence; ++i) {
            const Key& k = fields[i].first;
            // The bounds are tested before the cast in the other branch. That branch overwrites
            // the index for a repeated key, so the last field wins.
            if (!k.isNumber || std::floor(k.number) != k.number || k.number < 1 || k.number > 1e9) sequence = false;
            else indexOf[static_cast<int64_t>(k.number)] = i;
        }
        // The keys are distinct and at least 1, so the largest equals their count only if none is
        // missing: 1, 2, 2 count as two and form a list, while 1, 3 do not.
        if (sequence && !indexOf.empty() && indexOf.rbegin()->first == static_cast<int64_t>(indexOf.size())) {
            engine::Value::List list;
            list.reserve(indexOf.size());
            for (auto& [index, at] : indexOf) list.push_back(std::move(fields[at].second));
            return engine::Value(std::move(list));
        }
        engine::Value::Map map;
        for (auto& [k, v] : fields) {
            // Map keys are texts, so number keys are converted: 7 becomes "7" and 1.5 becomes
            // "1.5". A number 7 and a text "7" thus share one entry, and the later field wins.
            std::string name = k.isNumber ? (std::floor(k.number) == k.number && std::fabs(k.number) < 9.0e15
                                                 ? std::to_string(static_cast<int64_t>(k.number))
                                                 : numberText(k.number))
                                          : std::move(k.text);
            map[std::move(name)] = std::move(v);
        }
        return engine::Value(std::move(map));
    }

    std::optional<Key> readKey() {
        if (_p < _s.size() && _s[_p] == '"') {
            auto t = quoted();
            if (!t) return std::nullopt;
            return Key{false, 0, std::move(*t)};
        }
        auto n = number();
        if (!n) return std::nullopt;
        return Key{true, n->asReal(), {}};
    }

    std::optional<engine::Value> readValue(int depth) {
        if (_p >= _s.size()) return std::nullopt;
        char c = _s[_p];
        if (c == '"') {
            auto t = quoted();
            if (!t) return std::nullopt;
            return engine::Value(std::move(*t));
        }
        if (c == '{') return table(depth + 1);
        if (word("true")) return engine::Value(true);
        if (word("false")) return engine::Value(false);
        return number();
    }

    // Digits without point or exponent give an integer, others a real. "5." and ".5" are read,
    // while "-", "." and "1e" are refused.
    std::optional<engine::Value> number() {
        size_t start = _p;
        (void)punct('-');
        size_t digits = 0;
        while (_p < _s.size() && isDigit(_s[_p])) ++_p, ++digits;
        bool real = false;
        if (punct('.')) {
            real = true;
            while (_p < _s.size() && isDigit(_s[_p])) ++_p, ++digits;
        }
        if (digits == 0) return std::nullopt;
        if (_p < _s.size() && (_s[_p] == 'e' || _s[_p] == 'E')) {
            real = true;
            ++_p;
            if (_p < _s.size() && (_s[_p] == '+' || _s[_p] == '-')) ++_p;
            size_t expDigits = 0;
            while (_p < _s.size() && isDigit(_s[_p])) ++_p, ++expDigits;
            if (expDigits == 0) return std::nullopt;
        }
        // A number glued to a name ("12abc", "0x1") is not this form.
        if (_p < _s.size() && isNameChar(_s[_p])) return std::nullopt;
        std::string text(_s.substr(start, _p - start));
        if (!real) {
            errno = 0;
            char* end = nullptr;
            long long i = std::strtoll(text.c_str(), &end, 10);
            // An integer beyond 64 bits sets errno and falls through to the real below:
            // 9223372036854775808 is read as a double.
            if (errno == 0 && end == text.c_str() + text.size()) return engine::Value(static_cast<int64_t>(i));
        }
        char* end = nullptr;
        double d = std::strtod(text.c_str(), &end);
        if (end != text.c_str() + text.size() || !std::isfinite(d)) return std::nullopt;
        return engine::Value(d);
    }

    // Returns the text between the quotes with its escapes resolved. An unclosed text, an unknown
    // escape or a backslash at the very end gives nothing.
    std::optional<std::string> quoted() {
        if (!punct('"')) return std::nullopt;
        std::string out;
        while (_p < _s.size()) {
            char c = _s[_p++];
            if (c == '"') return out;
            if (c == '\n' || c == '\r') return std::nullopt;  // a raw line break ends nothing: unclosed
            if (c != '\\') {
                out += c;
                continue;
            }
            if (_p >= _s.size()) return std::nullopt;
            char e = _s[_p++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '\n': out += '\n'; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                default:
                    if (isDigit(e)) {
                        int value = e - '0';
                        // Up to three decimal digits name one byte: \65 and \065 both give "A",
                        // and \0657 gives "A" followed by 7. Values above 255 do not fit a byte
                        // and are refused.
                        for (int k = 0; k < 2 && _p < _s.size() && isDigit(_s[_p]); ++k) value = value * 10 + (_s[_p++] - '0');
                        if (value > 255) return std::nullopt;
                        out += static_cast<char>(value);
                    } else {
                        return std::nullopt;
                    }
            }
        }
        return std::nullopt;
    }

    // A view of the caller's text, not a copy: the text must outlive the reader.
    std::string_view _s;
    size_t _p = 0;
};

}  // namespace

// A value that is neither list nor map gives an empty text, which tableLoadstring() turns into an
// empty Value.
std::string tableTostring(const engine::Value& table) {
    if (!table.isList() && !table.isMap()) return "";
    std::string out = "do local ret=";
    writeTable(out, table);
    out += " return ret end";
    return out;
}

// The text is only parsed, not run as a script. One error anywhere gives a default Value, not the
// part read so far.
engine::Value tableLoadstring(std::string_view text) {
    auto v = RecordReader(text).document();
    return v ? std::move(*v) : engine::Value();
}
