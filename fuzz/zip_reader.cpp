// The zip reader on arbitrary bytes as an archive file: never a crash, only safe names listed,
// and every listed entry either reads within its limit or is refused.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/platform/ZipArchive.h"

namespace {

std::string scratch() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    return (base / ("kv-fuzz-zip-" + std::to_string(::getpid()) + ".zip")).string();
}

constexpr uint64_t kLimit = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratch();
    { std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size)); }
    auto zip = engine::ZipArchive::open(path);
    if (!zip) return 0;
    for (const auto& e : zip->entries()) {
        if (!engine::ZipArchive::isSafeEntryName(e.name) || !zip->contains(e.name)) std::abort();
        const auto bytes = zip->read(e.name, kLimit);
        if (bytes && (bytes->size() > kLimit || e.isDirectory || e.encrypted)) std::abort();
    }
    (void)zip->read("../outside", kLimit);
    return 0;
}
