// The TMX reader on arbitrary bytes: never a crash, and a map it accepts is whole: every layer
// has one gid per tile, and tile -> point -> tile gives the tile back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/tilemap/TileMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto map = engine::TileMap::createWithXML(text, "/nonexistent-fuzz-folder/", &error);
    if (!map) {
        if (error.empty()) std::abort();
        return 0;
    }
    const int w = map->getMapWidth(), h = map->getMapHeight();
    if (w < 1 || h < 1 || w > 4096 || h > 4096) std::abort();
    for (auto* layer : map->getLayers()) {
        if (layer->getLayerSize() != map->getMapSize()) std::abort();
        for (int y = 0; y < h; y += std::max(1, h / 16))
            for (int x = 0; x < w; x += std::max(1, w / 16)) {
                (void)map->getPropertiesForGID(layer->getTileGIDAndFlagsAt({x, y}));
                const engine::TileCoord t{x, y};
                if (!(map->tileForPosition(map->positionForTile(t)) == t)) std::abort();
            }
    }
    return 0;
}
