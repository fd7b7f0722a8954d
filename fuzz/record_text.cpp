// The record text reader on arbitrary bytes: it must never crash, and whatever it accepts must
// write back to a text it reads again to the same written form.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/AppMacro.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    engine::Value v = tableLoadstring(text);
    if (v.isNil()) return 0;
    if (!v.isList() && !v.isMap()) std::abort();
    std::string once = tableTostring(v);
    engine::Value again = tableLoadstring(once);
    if (again.isNil()) std::abort();
    if (tableTostring(again) != once) std::abort();
    return 0;
}
