/*
 * Turns a chat message into the text of a small Lua table and back. Writing goes through
 * tableTostring; reading never runs the text as Lua, but matches it piece by piece with Reader,
 * which accepts one fixed shape with two string entries. parseChatMessage then checks the content
 * of the two quick message types against their number ranges.
 */
#include "app/utils/ChatMessage.h"

#include "app/AppMacro.h"
#include "engine/base/Value.h"

namespace kv {
namespace {

constexpr std::string_view kHead = "do local ret={";
constexpr std::string_view kTail = "} return ret end";

// A cursor over text it does not own, so the viewed characters must outlive it. _pos never passes
// the end, which substr relies on.
class Reader {
public:
    explicit Reader(std::string_view s) : _s(s) {}

    // Moves on after a full match and stays where it was otherwise.
    bool literal(std::string_view lit) {
        if (_s.substr(_pos, lit.size()) != lit) return false;
        _pos += lit.size();
        return true;
    }

    // A double-quoted string with the escapes of the form; nothing when malformed or unclosed.
    std::optional<std::string> quoted() {
        if (!literal("\"")) return std::nullopt;
        std::string out;
        while (_pos < _s.size()) {
            const char c = _s[_pos++];
            if (c == '"') return out;
            // A bare line break is refused, while one after a backslash is accepted below as a
            // newline.
            if (c == '\n' || c == '\r') return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (_pos >= _s.size()) return std::nullopt;
            const char e = _s[_pos++];
            switch (e) {
                case '"': case '\'': case '\\': out += e; break;
                case '\n': out += '\n'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'v': out += '\v'; break;
                default: {
                    if (e < '0' || e > '9') return std::nullopt;
                    int value = e - '0';
                    // Takes up to three decimal digits: \065 gives 65, the letter A, and in \0655
                    // the last 5 is an ordinary character. Values above 255 don't fit a byte and
                    // are refused.
                    for (int i = 1; i < 3 && _pos < _s.size() && _s[_pos] >= '0' && _s[_pos] <= '9'; ++i)
                        value = value * 10 + (_s[_pos++] - '0');
                    if (value > 255) return std::nullopt;
                    out += static_cast<char>(value);
                }
            }
        }
        return std::nullopt;  // not closed
    }

    // ["key"]="value"
    bool entry(std::string& key, std::string& value) {
        if (!literal("[")) return false;
        auto k = quoted();
        if (!k || !literal("]=")) return false;
        auto v = quoted();
        if (!v) return false;
        // The outputs are written after the whole entry has matched, so a failure leaves them as
        // they were.
        key = std::move(*k);
        value = std::move(*v);
        return true;
    }

    bool atEnd() const { return _pos == _s.size(); }

private:
    std::string_view _s;
    size_t _pos = 0;
};

// One or two decimal digits within [lo, hi].
bool smallNumber(const std::string& s, int lo, int hi) {
    // Two digits at most, so the sum can't overflow. A leading zero passes: "07" counts as 7.
    if (s.empty() || s.size() > 2) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    return v >= lo && v <= hi;
}

}  // namespace

std::string chatMessageText(const ChatMessage& message) {
    auto table = engine::Value::map();
    table["type"] = message.type;
    table["content"] = message.content;
    return tableTostring(table);
}

std::optional<ChatMessage> parseChatMessage(std::string_view text) {
    Reader r(text);
    if (!r.literal(kHead)) return std::nullopt;
    std::string k1, v1, k2, v2;
    if (!r.entry(k1, v1) || !r.literal(",") || !r.entry(k2, v2)) return std::nullopt;
    // Nothing may follow the tail, so a third entry, a trailing comma or an extra space fails the
    // whole parse.
    if (!r.literal(kTail) || !r.atEnd()) return std::nullopt;
    ChatMessage m;
    // Both key orders are accepted; a repeated or unknown key is not.
    if (k1 == "type" && k2 == "content") {
        m.type = std::move(v1);
        m.content = std::move(v2);
    } else if (k1 == "content" && k2 == "type") {
        m.type = std::move(v2);
        m.content = std::move(v1);
    } else {
        return std::nullopt;
    }
    if (m.type == ChatMessage::CHAT_TYPE_QUICK_EMO && !smallNumber(m.content, 0, ChatMessage::kEmoticonCount - 1))
        return std::nullopt;
    if (m.type == ChatMessage::CHAT_TYPE_QUICK_CHAT && !smallNumber(m.content, 1, ChatMessage::kPhraseCount))
        return std::nullopt;
    return m;
}

}  // namespace kv
