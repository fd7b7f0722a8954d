/*
 * Checks the writer and the strict reader of chat messages, which travel as a small fixed piece of
 * Lua text holding a type and a content. Contents are first written and read back, then hand-made
 * texts go to the reader alone to pin down its entry order, escapes and exact spacing. A rejected
 * text gives an empty optional, so tests that read fields of a parsed message mostly assert that
 * it exists first. The last test covers the contents that are limited by type.
 */
#include "app/utils/ChatMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kv::ChatMessage;
using kv::chatMessageText;
using kv::parseChatMessage;

// Wraps the entries in the fixed outer text without checking or escaping them, so a test can place
// malformed entries inside an otherwise exact frame.
std::string form(std::string_view inner) { return "do local ret={" + std::string(inner) + "} return ret end"; }

TEST(ChatMessage, WrittenTextReadsBackByteForByte) {
    const std::string nbsp = "\xC2\xA0";
    // The explicit length keeps the embedded zero from ending the string. The literal has 11
    // characters, so a length of 12 also takes in its terminating zero, and that content ends in a
    // zero byte too.
    const std::string cases[] = {
        "abc",
        "",
        "say \"hi\" \\ then\nbye",                   // the three escapes
        std::string("nul\0here\rcr", 12),            // zero byte and carriage return
        "Nice" + nbsp + " to " + nbsp + "meet " + nbsp + "you!",
        "Oops\xE2\x80\xA6",
        "\xF0\x9F\x98\x80 emoji",
    };
    for (const auto& content : cases) {
        const std::string text = chatMessageText(ChatMessage::CHAT_TYPE_TXT, content);
        auto back = parseChatMessage(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->type, ChatMessage::CHAT_TYPE_TXT);
        EXPECT_EQ(back->content, content);
    }
    // Multi-byte characters are not escaped; the quote, backslash and line feed are.
    EXPECT_NE(chatMessageText("CHAT_TYPE_TXT", "Oops\xE2\x80\xA6").find("Oops\xE2\x80\xA6\""), std::string::npos);
    // A line feed is written as a backslash followed by a real newline, while a carriage return
    // becomes a backslash and the letter r.
    const std::string esc = chatMessageText("CHAT_TYPE_TXT", "a\"b\\c\nd\re");
    EXPECT_NE(esc.find("a\\\"b\\\\c\\\nd\\re"), std::string::npos) << esc;
}

TEST(ChatMessage, ExactFormInEitherOrder) {
    const ChatMessage abc{"CHAT_TYPE_TXT", "abc"};
    // An empty optional never equals a message, so these comparisons also fail if parsing does.
    EXPECT_EQ(parseChatMessage(R"(do local ret={["type"]="CHAT_TYPE_TXT",["content"]="abc"} return ret end)"), abc);
    EXPECT_EQ(parseChatMessage(R"(do local ret={["content"]="abc",["type"]="CHAT_TYPE_TXT"} return ret end)"), abc);
    // Unknown kinds parse; voice content is not looked at.
    EXPECT_EQ(parseChatMessage(form(R"(["type"]="CHAT_TYPE_GIFT",["content"]="x")"))->type, "CHAT_TYPE_GIFT");
    EXPECT_EQ(parseChatMessage(form(R"(["type"]="CHAT_TYPE_Voice",["content"]="whatever")"))->content, "whatever");
}

TEST(ChatMessage, EscapesOnRead) {
    // An empty content means that the whole message must be rejected, not just the escape. Digits
    // are decimal: \13 gives byte 13, a carriage return. 255 is the largest value that fits a
    // byte, so \256 is refused.
    struct Case {
        std::string escaped;
        std::optional<std::string> content;
    } cases[] = {
        {R"(\9)", std::string("\t")},
        {R"(\13)", std::string("\r")},
        {R"(\000)", std::string(1, '\0')},
        {R"(\0001)", std::string("\0" "1", 2)},  // at most three digits
        {R"(\255)", std::string("\xFF")},
        {R"(\256)", std::nullopt},
        {R"(\a\b\f\n\r\t\v)", std::string("\a\b\f\n\r\t\v")},
        {R"(\'\"\\)", std::string("'\"\\")},
        {"\\\n", std::string("\n")},
        {R"(\x41)", std::nullopt},
        {R"(\z)", std::nullopt},
        {"raw\nlf", std::nullopt},
        {"raw\rcr", std::nullopt},
    };
    for (const auto& c : cases) {
        // The escape goes in exactly as listed, between the opening quote in the raw string and
        // the closing quote added at the end. chatMessageText is not used because it would escape
        // the backslash again.
        auto m = parseChatMessage(form(R"(["type"]="CHAT_TYPE_TXT",["content"]=")" + c.escaped + "\""));
        if (c.content) {
            ASSERT_TRUE(m) << c.escaped;
            EXPECT_EQ(m->content, *c.content) << c.escaped;
        } else {
            EXPECT_FALSE(m) << c.escaped;
        }
    }
}

TEST(ChatMessage, RejectsAnythingOutsideTheForm) {
    const std::string good = R"(do local ret={["type"]="CHAT_TYPE_TXT",["content"]="abc"} return ret end)";
    // The unchanged text must parse first; otherwise the rejections below would prove nothing.
    ASSERT_TRUE(parseChatMessage(good));
    // One extra blank at every place in turn, except inside the two values, where it is data.
    std::vector<bool> inValue(good.size() + 1, false);
    // Quotes 1-2 and 5-6 enclose the keys, 3-4 and 7-8 the values. At quotes 4 and 8 the positions
    // from just after the opening quote up to the closing one are marked, since inserting there
    // puts the blank inside the value. Keys stay unmarked, so a blank in a key must be rejected.
    for (size_t i = 0, quote = 0, open = 0; i < good.size(); ++i) {
        if (good[i] != '"') continue;
        ++quote;
        if (quote % 2 == 1) open = i;
        else if (quote == 4 || quote == 8)
            for (size_t k = open + 1; k <= i; ++k) inValue[k] = true;
    }
    // The end position is included, which tests a trailing blank; inValue has one extra element
    // for it.
    for (size_t i = 0; i <= good.size(); ++i) {
        if (inValue[i]) continue;
        std::string t = good;
        t.insert(i, " ");
        EXPECT_FALSE(parseChatMessage(t)) << "blank at " << i;
    }
    const std::string bad[] = {
        "",
        good + " ",
        good + "x",
        " " + good,
        form(R"(["type"]="CHAT_TYPE_TXT",["content"]="abc",["x"]="y")"),   // third entry
        form(R"(["type"]="CHAT_TYPE_TXT",["type"]="CHAT_TYPE_TXT")"),      // repeated key
        form(R"(["type"]="CHAT_TYPE_TXT")"),                                // missing key
        form(R"(["type"]="CHAT_TYPE_TXT",["content"]=12)"),                 // number value
        form(R"(["type"]="CHAT_TYPE_TXT",["content"]={})"),                 // nested table
        form(R"(["type"]="CHAT_TYPE_TXT",["content"]=abc)"),                // word value
        form(R"(["type"]="CHAT_TYPE_TXT",["content"]="abc)"),               // unclosed
        R"(do local ret={["type"]="CHAT_TYPE_TXT",["content"]="abc)",     // unclosed at the end
        form(R"([type]="CHAT_TYPE_TXT",["content"]="abc")"),                // unquoted key
        form(R"(["TYPE"]="CHAT_TYPE_TXT",["content"]="abc")"),
        form(R"(["type"]="CHAT_TYPE_TXT";["content"]="abc")"),
        form(R"(["type"]="CHAT_TYPE_TXT",,["content"]="abc")"),
        R"(do local ret={["type"]="CHAT_TYPE_TXT",["content"]="abc"} return ret)",
        R"(return {["type"]="CHAT_TYPE_TXT",["content"]="abc"})",
    };
    for (const auto& t : bad) EXPECT_FALSE(parseChatMessage(t)) << t;
}

// Emoticons run from 0 to 17 and phrases from 1 to 10. Length counts as well as value: 07 passes,
// but 017 has three digits and fails although it equals 17. Plain text may be empty.
TEST(ChatMessage, EmoticonAndPhraseBounds) {
    struct Case {
        const char* type;
        const char* content;
        bool ok;
    } cases[] = {
        {"CHAT_TYPE_QUICK_EMO", "0", true},   {"CHAT_TYPE_QUICK_EMO", "17", true},
        {"CHAT_TYPE_QUICK_EMO", "07", true},  {"CHAT_TYPE_QUICK_EMO", "18", false},
        {"CHAT_TYPE_QUICK_EMO", "-1", false}, {"CHAT_TYPE_QUICK_EMO", "", false},
        {"CHAT_TYPE_QUICK_EMO", "017", false}, {"CHAT_TYPE_QUICK_EMO", "1a", false},
        {"CHAT_TYPE_QUICK_EMO", " 1", false},
        {"CHAT_TYPE_QUICK_CHAT", "1", true},  {"CHAT_TYPE_QUICK_CHAT", "10", true},
        {"CHAT_TYPE_QUICK_CHAT", "0", false}, {"CHAT_TYPE_QUICK_CHAT", "11", false},
        {"CHAT_TYPE_TXT", "", true},
    };
    // Going through the writer makes the frame correct in every row, so a rejection can only come
    // from the content. The writer itself accepts out-of-range contents; the limits apply on
    // reading.
    for (const auto& c : cases)
        EXPECT_EQ(parseChatMessage(chatMessageText(c.type, c.content)).has_value(), c.ok)
            << c.type << " " << c.content;
}

}  // namespace
