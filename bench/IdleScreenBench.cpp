// The login screen standing still, drawn by the SDL software renderer into an offscreen target (the
// window's drawing path without the window): a fresh start over the native doubles, connected, at
// the Guest and Facebook buttons. Once nothing on it moves, a frame costs the scheduler's tick and
// the comparison with the last drawn frame. "core %" is the process's CPU time (drawing threads
// included) a frame, times 60 frames a second, as a share of one core; "drawn/frame" the frames
// that were really drawn. With the argument 1 every frame is drawn, as before idle frames were
// skipped: the reference in the same run.
// Run: benchmarks --benchmark_filter=IdleLoginScreen --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#ifdef KV_HAVE_SDL

#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Entry.h"
#include "app/kavoria/kavoria_cfg.h"
#include "app/ui/scenes/LoginScene.h"
#include "engine/audio/NullAudioEngine.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/render/sdl/SdlTextRasterizer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Media.h"
#include "support/NativeDoubles.h"

namespace {

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

kv::LoginScene* loginLayer(engine::Node* n) {
    if (!n) return nullptr;
    if (auto* l = dynamic_cast<kv::LoginScene*>(n)) return l;
    for (const auto& c : n->getChildren())
        if (auto* l = loginLayer(c.get())) return l;
    return nullptr;
}

void BM_IdleLoginScreen(benchmark::State& state) {
    auto renderer = engine::SdlRenderer::createOffscreen();
    if (!renderer) {
        state.SkipWithError("no SDL software renderer");
        return;
    }
    engine::SdlTextRasterizer text;
    shelltest::Doubles doubles;
    const std::filesystem::path data = std::filesystem::temp_directory_path() / ("kv_idle_bench_" + std::to_string(::getpid()));
    std::filesystem::remove_all(data);
    {
        kv::BootOptions o;
        o.bundleRoot = KV_SOURCE_DIR;
        o.writablePath = data.string();
        o.renderer = renderer.get();
        o.audio = std::make_unique<engine::NullAudioEngine>();
        kv::AppSettings settings;
        settings.stateKey = "bench";
        settings.gameStateKey = "bench.state";
        o.settings = settings;
        o.nativeParts = shelltest::doubleParts(&doubles);
        auto boot = std::make_unique<kv::Bootstrap>(std::move(o));
        kv::runEntry(*boot);
        auto& director = engine::Director::getInstance();
        director.getMedia().setTextRasterizer(&text);
        auto frames = [&](int n) {
            for (int i = 0; i < n; ++i) director.mainLoop(1.0f / 60);
        };
        frames(2);  // the update scene, then the application object and the login screen
        if (doubles.core) doubles.core->fireConnected();
        frames(600);  // ten seconds: whatever the screen runs on arrival has ended
        kv::LoginScene* login = loginLayer(director.getRunningScene());
        if (!login || !login->buttonsShown()) {
            state.SkipWithError("the login screen with its buttons did not come");
            boot.reset();
            std::filesystem::remove_all(data);
            return;
        }
        // 1: every frame drawn, and drawn whole.
        director.setSkipUnchangedFrames(state.range(0) == 0);
        renderer->setDamageTracking(state.range(0) == 0);
        const uint64_t drawnBefore = director.getFramesDrawn();
        const double cpuBefore = processSeconds();
        int64_t n = 0;
        for (auto _ : state) {
            director.mainLoop(1.0f / 60);
            ++n;
        }
        const double cpu = processSeconds() - cpuBefore;
        state.counters["core %"] = n ? cpu / static_cast<double>(n) * 60 * 100 : 0;
        state.counters["drawn/frame"] = n ? static_cast<double>(director.getFramesDrawn() - drawnBefore) / static_cast<double>(n) : 0;
        boot.reset();
    }
    std::filesystem::remove_all(data);
}
BENCHMARK(BM_IdleLoginScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif  // KV_HAVE_SDL
