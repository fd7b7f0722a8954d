// A frame of 1,000 sprite nodes of atlas frames (the slot symbols, scaled to 60 x 60) through the
// director: visit, sprite quads and drawing, with the null renderer (scene-graph and sprite cost
// alone) and with the SDL backend offscreen (the whole frame). Every frame is drawn, and drawn
// whole, though it equals the one before.
// Run: benchmarks --benchmark_filter=SpriteFrame --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "engine/render/NullRenderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#ifdef KV_HAVE_SDL
#include "engine/render/sdl/SdlRenderer.h"
#endif

namespace {

using namespace engine;

void runSprites(benchmark::State& state, Renderer& renderer) {
    Director director(&renderer);
    director.setSkipUnchangedFrames(false);
    const std::string plist = std::string(KV_SOURCE_DIR) + "/res/ZiravAzuza/zirav_azuza_icon.plist";
    if (!director.getMedia().frames().addSpriteFramesWithFile(plist)) {
        state.SkipWithError("the symbol atlas is missing");
        return;
    }
    auto scene = Scene::create();
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> x(0, 1024), y(0, 768);
    std::uniform_int_distribution<int> symbol(1, 10);
    for (int i = 0; i < 1000; ++i) {
        auto s = Sprite::create("#item" + std::to_string(symbol(rng)) + ".png");
        s->setPosition(x(rng), y(rng));
        s->setScale(0.4f);
        scene->addChild(s);
    }
    director.runWithScene(scene);
    director.mainLoop(1.0f / 60);
    for (auto _ : state) director.mainLoop(1.0f / 60);
    state.counters["quads/frame"] = benchmark::Counter(double(renderer.quadsDrawn()) / double(state.iterations() + 1));
    director.end();
}

void BM_SpriteFrame1000Headless(benchmark::State& state) {
    NullRenderer r;
    runSprites(state, r);
}
BENCHMARK(BM_SpriteFrame1000Headless)->Unit(benchmark::kMillisecond);

#ifdef KV_HAVE_SDL
void BM_SpriteFrame1000SdlOffscreen(benchmark::State& state) {
    auto r = SdlRenderer::createOffscreen();
    if (!r) {
        state.SkipWithError("no SDL software renderer");
        return;
    }
    r->setDamageTracking(false);
    runSprites(state, *r);
}
BENCHMARK(BM_SpriteFrame1000SdlOffscreen)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
