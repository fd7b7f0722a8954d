// One frame of the engine core: scheduler, actions and a visit of the tree into the null renderer,
// with the number of allocations a frame makes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/render/NullRenderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"

// Every allocation of the benchmark program is counted (a relaxed add: noise next to malloc).
std::atomic<uint64_t> gAllocations{0};

// This replaces the allocator for the whole program, so the engine's and the standard containers'
// allocations count too. The default array and nothrow forms forward here; over-aligned requests
// and direct malloc calls are not counted.
void* operator new(size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for exhaustion and thrown as bad_alloc, so
    // an empty request asks for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Both forms must release with free because the memory comes from malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// 2,000 nodes: 40 groups of one panel and 49 coloured rectangles; 500 of the rectangles run
// endless actions (moves, turns, fades, some eased) and 40 (the last of each group) have a
// per-frame update.
void BM_EngineFrame(benchmark::State& state) {
    using namespace engine;
    NullRenderer renderer;
    Director director(&renderer);
    auto scene = Scene::create();
    director.runWithScene(scene);
    director.mainLoop(1.0f / 60);

    int nodes = 0, actions = 0, updates = 0;
    float sink = 0;
    for (int g = 0; g < 40; ++g) {
        auto panel = Node::create();
        panel->setPosition(25.0f * g, 10.0f * g);
        panel->setCascadeOpacityEnabled(true);
        scene->addChild(panel, g % 3);
        ++nodes;
        for (int i = 0; i < 49; ++i) {
            // The casts cannot wrap: the largest values are 39 * 6 = 234 and 48 * 5 = 240.
            auto rect = LayerColor::create({uint8_t(g * 6), uint8_t(i * 5), 128, 255}, 20, 20);
            rect->setPosition(static_cast<float>(i * 7), static_cast<float>(i * 3));
            rect->setAnchorPoint({0.5f, 0.5f});
            rect->setIgnoreAnchorPointForPosition(false);
            panel->addChild(rect, i % 5);
            ++nodes;
            // Of i = 0..48, 13 values give remainder 0 and 12 give remainder 1, so a panel gets 25
            // actions; the cap of 500 is reached after 20 panels and the other 20 stay still.
            if (actions < 500 && (i % 4 == 0 || i % 4 == 1)) {
                RefPtr<Action> a;
                switch (actions % 4) {
                    case 0:
                        // The two moves cancel out, so the rectangle swings instead of drifting
                        // away however long the benchmark runs.
                        a = RepeatForever::create(Sequence::create(MoveBy::create(0.5f, {30, 0}), MoveBy::create(0.5f, {-30, 0})));
                        break;
                    case 1: a = RepeatForever::create(RotateBy::create(1.0f, 360)); break;
                    case 2:
                        a = RepeatForever::create(Sequence::create(FadeTo::create(0.3f, 80), FadeTo::create(0.3f, 255)));
                        break;
                    default:
                        a = RepeatForever::create(Sequence::create(EaseSineInOut::create(ScaleTo::create(0.4f, 1.2f)),
                                                                   EaseBackOut::create(ScaleTo::create(0.4f, 1.0f))));
                }
                rect->runAction(a);
                ++actions;
            }
            if (i == 48) {
                // The callback is kept on behalf of the rectangle itself, so it captures a plain
                // pointer: a counted one could keep the node alive through its own callback.
                Node* raw = rect;
                rect->schedule([raw, &sink](float dt) { sink += raw->getPositionX() * dt; }, 0, "tick");
                ++updates;
            }
        }
    }
    if (nodes != 2000 || actions != 500 || updates != 40) state.SkipWithError("the tree is not the intended size");

    // Both baselines are read after the tree is built, which keeps the setup out of the per-frame
    // figures.
    uint64_t quadsBefore = renderer.quadsDrawn();
    const uint64_t allocationsBefore = gAllocations.load();
    for (auto _ : state) {
        director.mainLoop(1.0f / 60);
    }
    // The right side is evaluated before the counter's map entry is made, and this counter comes
    // first, so the reporting's own allocations stay out of the figure.
    state.counters["allocs/frame"] =
        static_cast<double>(gAllocations.load() - allocationsBefore) / static_cast<double>(state.iterations());
    state.counters["nodes"] = nodes;
    // Read from the manager after the run, not from the local count, so an action that ended early
    // would show.
    state.counters["actions"] = static_cast<double>(director.getActionManager().getNumberOfRunningActions());
    state.counters["quads/frame"] =
        static_cast<double>(renderer.quadsDrawn() - quadsBefore) / static_cast<double>(state.iterations());
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
