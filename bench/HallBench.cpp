// The hall map: a path across the city (its own meta layer, corner to corner of the walkable
// area, around the buildings), and one frame of the casino hall headless into the null renderer
// with 50 players walking.
#include <benchmark/benchmark.h>

#include <memory>

#include "HeadlessGame.h"
#include "app/kavoria/kvm_guide.h"
#include "app/ui/scenes/HallMapLayer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "native/PathFinder.h"

namespace {

// The player has finished the new-player guide, which would cover the hall.
struct Headless : benchsupport::HeadlessGame {
    Headless() : HeadlessGame("/tmp/kv_hall_bench", 100001) { kvm::gGuide().set_guide_new(5); }
};

void BM_HallPathAcrossTheCity(benchmark::State& state) {
    Headless h;
    auto map = kv::HallMapLayer::create(std::string("Hall"), nullptr);
    const native::TileGrid& grid = map->grid();
    size_t tiles = 0;
    for (auto _ : state) {
        auto path = native::findPath(grid, {2, 2}, {61, 61});
        tiles = path.size();
        benchmark::DoNotOptimize(path);
    }
    state.counters["tiles"] = static_cast<double>(tiles);
    map->destroy();
}
BENCHMARK(BM_HallPathAcrossTheCity)->Unit(benchmark::kMicrosecond);

void BM_HallFrameFiftyWalkers(benchmark::State& state) {
    Headless h;
    auto& director = engine::Director::getInstance();
    auto scene = engine::Scene::create();
    auto map = kv::HallMapLayer::create(std::string("ProjectNode_MGM"), nullptr);
    scene->addChild(map);
    director.replaceScene(scene);
    for (int i = 0; i < 30; ++i) director.mainLoop(1.0f / 60);
    // 49 others around the own figure, each sent to and fro across the aisles.
    const engine::TileCoord spots[] = {{20, 58}, {40, 58}, {20, 50}, {40, 50}, {30, 40}};
    for (uint32_t i = 0; i < 49; ++i) map->addPerson(200000 + i, map->coords2Pos({24 + int(i % 10), 54 + int(i / 10)}));
    int walkers = 0;
    uint64_t frame = 0;
    for (auto _ : state) {
        if (frame++ % 60 == 0) {
            walkers = 0;
            for (uint32_t i = 0; i < 49; ++i) {
                kv::PlayerPerson* p = map->person(200000 + i);
                if (p && !p->_path) {
                    map->personMove(200000 + i, map->coords2Pos(spots[(i + frame / 60) % 5]));
                }
                walkers += p && p->_path;
            }
        }
        director.mainLoop(1.0f / 60);
    }
    state.counters["figures"] = static_cast<double>(map->_personUids.size());
    state.counters["walking"] = walkers;
    map->destroy();
}
BENCHMARK(BM_HallFrameFiftyWalkers)->Unit(benchmark::kMicrosecond);

}  // namespace
