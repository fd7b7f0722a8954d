// A* on lobby-sized tile maps: corner to corner on an open map, and through scattered blocks, on
// a flat blocked-tile map (read directly) and on a grid that answers tile by tile.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "native/PathFinder.h"

namespace {

// The seed is fixed, so equal arguments give the same map in every benchmark here. The lambda
// shares ownership of the tiles, which keeps them alive after this function returns.
native::FunctionTileGrid grid(int size, int blockedPercent) {
    auto blocked = std::make_shared<std::vector<char>>(size * size, 0);
    std::mt19937 rng(7);
    // The remainder is 0 to 99, so 25 blocks the values 0 to 24 and 0 blocks nothing.
    for (auto& b : *blocked) b = static_cast<int>(rng() % 100) < blockedPercent;
    (*blocked)[0] = (*blocked)[size * size - 1] = 0;
    // Rows are stored one after another: at size 64, tile (3, 2) is index 2 * 64 + 3 = 131. There
    // is no range check, so callers must stay inside the map.
    return native::FunctionTileGrid(size, size, [blocked, size](native::Tile t) { return (*blocked)[t.y * size + t.x] != 0; });
}

// The goal uses the width for both coordinates, so the grid must be square.
void run(benchmark::State& state, const native::TileGrid& g, native::Connectivity mode) {
    const int size = g.width();
    size_t length = 0;
    for (auto _ : state) {
        auto path = native::findPath(g, {0, 0}, {size - 1, size - 1}, mode);
        length = path.size();
        benchmark::DoNotOptimize(path);
    }
    state.counters["tiles"] = static_cast<double>(length);
}

void BM_PathFindCornerToCorner(benchmark::State& state) {
    const auto g = grid(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    run(state, g, native::Connectivity::Four);
}
BENCHMARK(BM_PathFindCornerToCorner)->Args({64, 0})->Args({64, 25})->Args({128, 0})->Args({128, 25});

void BM_PathFindFlatMap(benchmark::State& state) {
    // The flat copy is built before the timed loop, so only the searches are measured.
    const native::BlockedTileMap g(grid(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    run(state, g, native::Connectivity::Four);
}
BENCHMARK(BM_PathFindFlatMap)->Args({64, 0})->Args({64, 25})->Args({128, 25});

void BM_PathFindFlatMapEight(benchmark::State& state) {
    const native::BlockedTileMap g(grid(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    run(state, g, native::Connectivity::Eight);
}
BENCHMARK(BM_PathFindFlatMapEight)->Args({64, 25});

}  // namespace
