// One frame of machine 1's reel set (5 columns x 4 rows) with every column turning and five win
// lines cycling, through the director into the null renderer: the reels' update, the line timers,
// the visit and the sprite quads.
// Run: benchmarks --benchmark_filter=ReelFrame --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <string>

#include "app/game/machine/Machine.h"
#include "engine/render/NullRenderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "slots.pb.h"
#include "support/ReelStage.h"

namespace {

void BM_ReelFrame5x4SpinningFiveLines(benchmark::State& state) {
    engine::NullRenderer renderer;
    engine::Director director(&renderer);
    reelstage::ReelStage stage;
    for (const char* atlas : {"/res/ZiravAzuza/zirav_azuza_icon.plist", "/res/ZiravAzuza/coins.plist"})
        if (!director.getMedia().frames().addSpriteFramesWithFile(std::string(KV_SOURCE_DIR) + atlas)) {
            state.SkipWithError("the machine atlases are missing");
            return;
        }
    director.runWithScene(engine::Scene::create());
    director.mainLoop(1.0f / 60);
    {
        auto m = Machine::create(1, 4, 5, 120, 130, 480, 6, 10, 0, 1);
        m->addToParent(director.getRunningScene());
        m->setPos(512, 384);
        kv::pb::slots::SpinResponse reply;
        auto* res = reply.add_results();
        for (int c = 0; c < 5; ++c) {
            auto* reel = res->add_reels();
            for (int r = 0; r < 4; ++r) reel->add_symbols(1 + (c + r) % 12);
        }
        for (int l = 0; l < 5; ++l) {
            auto* b = res->add_bonuses();
            b->set_type(kv::pb::slots::BONUS_BASE_LINE);
            b->set_chips(10);
            for (int c = 0; c < 5; ++c) {
                b->add_params((l + c) % 4);
                b->add_params(c < 3 + l % 3 ? 1 : 0);
            }
        }
        m->setSpinStart();
        m->setSpinResult(reply);
        for (int f = 0; f < 300; ++f) {
            m->update();
            director.mainLoop(1.0f / 60);
        }
        m->playShowLineAnimate(true);
        for (int f = 0; f < 130; ++f) {
            m->update();
            director.mainLoop(1.0f / 60);
        }
        // The lines keep cycling while every column turns at full speed without a stop.
        for (auto& c : m->getVols()) c->setStartSpin();
        for (auto _ : state) {
            m->update();
            director.mainLoop(1.0f / 60);
        }
        state.counters["quads/frame"] =
            benchmark::Counter(double(renderer.quadsDrawn()) / double(state.iterations() + 430));
    }
    director.end();
}
BENCHMARK(BM_ReelFrame5x4SpinningFiveLines)->Unit(benchmark::kMicrosecond);

}  // namespace
