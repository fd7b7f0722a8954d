#pragma once
// One room chat message as it travels through the server: a record of two text fields, kind and
// content, in a fixed text form that other clients write too:
//
//   do local ret={["type"]="CHAT_TYPE_TXT",["content"]="abc"} return ret end
//
// (the two entries in either order). The text comes from other players, so it is only ever read
// as data, by a strict reader of exactly that form: no blanks, no other keys, no other values.

#include <optional>
#include <string>
#include <string_view>

namespace kv {

struct ChatMessage {
    static constexpr const char CHAT_TYPE_TXT[] = "CHAT_TYPE_TXT";
    static constexpr const char CHAT_TYPE_QUICK_EMO[] = "CHAT_TYPE_QUICK_EMO";
    static constexpr const char CHAT_TYPE_Voice[] = "CHAT_TYPE_Voice";
    static constexpr const char CHAT_TYPE_QUICK_CHAT[] = "CHAT_TYPE_QUICK_CHAT";
    // Emoticon indexes run 0..17; preset phrase positions 1..10.
    static constexpr int kEmoticonCount = 18;
    static constexpr int kPhraseCount = 10;

    std::string type;
    std::string content;

    bool operator==(const ChatMessage&) const = default;
};

// The text form, written by the application's table serializer (tableTostring).
std::string chatMessageText(const ChatMessage& message);
inline std::string chatMessageText(std::string type, std::string content) {
    return chatMessageText(ChatMessage{std::move(type), std::move(content)});
}

// The record, or nothing when the text is not exactly the form, or when an emoticon or phrase
// content is out of range. A kind other than the four parses (no reader draws it).
std::optional<ChatMessage> parseChatMessage(std::string_view text);

}  // namespace kv
