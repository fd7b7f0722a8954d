// The checksum-list parser on arbitrary bytes: never a crash, paths and checksums carry no
// separators, and the written form reads back to the same map.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/Md5List.h"
#include "update/SafePath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kv::Md5Map table;
    kv::md52table(table, text);
    for (const auto& [path, sum] : table) {
        if (path.find_first_of("\r\n@") != std::string::npos) std::abort();
        if (sum.find_first_of("\r\n@") != std::string::npos) std::abort();
        // A path accepted as safe never climbs out or starts at the root.
        std::string_view p = path;
        if (kv::isSafeListPath(p) && (p.front() == '/' || p == ".." || p.starts_with("../") || p.ends_with("/..") ||
                                      p.find("/../") != std::string_view::npos || p.find('\\') != std::string_view::npos))
            std::abort();
    }
    kv::Md5Map back;
    kv::md52table(back, kv::md5ListText(table));
    if (back != table) std::abort();
    return 0;
}
