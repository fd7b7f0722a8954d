// The external tile-set (.tsx) reader on arbitrary bytes, reached the way a map reaches it: a
// fixed map names the file as its tile set. Never a crash; a refused set names a reason, and an
// accepted one has sane sizes.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/tilemap/TileMap.h"

namespace {

std::string scratch() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    const auto dir = base / ("kv-fuzz-tsx-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string() + "/";
}

const char* kMap =
    "<map orientation=\"isometric\" width=\"4\" height=\"4\" tilewidth=\"64\" tileheight=\"32\">"
    "<tileset firstgid=\"1\" source=\"set.tsx\"/>"
    "<layer name=\"l\"><data encoding=\"csv\">1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16</data></layer></map>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = scratch();
    { std::ofstream(folder + "set.tsx", std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size)); }
    std::string error;
    auto map = engine::TileMap::createWithXML(kMap, folder, &error);
    if (!map) {
        if (error.empty()) std::abort();
        return 0;
    }
    for (const auto& set : map->getTileSets()) {
        if (set.tileWidth < 1 || set.tileHeight < 1) std::abort();
        for (uint32_t gid = 1; gid <= 16; ++gid) (void)map->getPropertiesForGID(gid);
    }
    return 0;
}
