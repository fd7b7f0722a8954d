// The chat record reader on arbitrary bytes (the texts come from other players): it must never
// crash, and whatever it accepts must be exactly the written form of what it read, up to the
// escapes a writer does not use.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/utils/ChatMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto m = kv::parseChatMessage(text);
    if (!m) return 0;
    // Framing is fixed: it starts and ends with the form's words.
    if (text.substr(0, 14) != "do local ret={" || text.size() < 30 ||
        text.substr(text.size() - 16) != "} return ret end")
        std::abort();
    // Writing what was read and reading it again gives the same record.
    auto again = kv::parseChatMessage(kv::chatMessageText(*m));
    if (!again || !(*again == *m)) std::abort();
    if (m->type == kv::ChatMessage::CHAT_TYPE_QUICK_EMO) {
        const int v = std::atoi(m->content.c_str());
        if (v < 0 || v > 17 || m->content.empty() || m->content.size() > 2) std::abort();
    }
    return 0;
}
