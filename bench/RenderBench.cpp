// A full 1024 x 768 frame of 1,000 textured 64 x 64 quads through the SDL backend, offscreen.
// Run: benchmarks --benchmark_filter=SdlFrame --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#ifdef KV_HAVE_SDL

#include <cmath>
#include <random>
#include <vector>

#include "engine/render/sdl/SdlRenderer.h"

namespace {

using namespace engine;

// A sprite-like 64 x 64 picture: a shaded disc with soft, transparent corners.
std::vector<uint8_t> spritePixels() {
    std::vector<uint8_t> px(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            float d = std::hypot(x - 31.5f, y - 31.5f) / 32;
            uint8_t* p = &px[(y * 64 + x) * 4];
            p[0] = static_cast<uint8_t>(255 - 3 * x), p[1] = static_cast<uint8_t>(80 + 2 * y), p[2] = 160;
            p[3] = d >= 1 ? 0 : d > 0.85f ? static_cast<uint8_t>((1 - d) / 0.15f * 255) : 255;
        }
    return px;
}

std::vector<Quad> makeQuads(uint32_t tex, bool turned) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> x(-32, 1024 + 32), y(-32, 768 + 32), angle(0, 6.2831853f), scale(0.75f, 1.5f);
    std::uniform_int_distribution<int> alpha(96, 255);
    std::vector<Quad> quads(1000);
    for (Quad& q : quads) {
        float a = turned ? angle(rng) : 0, s = turned ? scale(rng) : 1;
        Vec2 c{std::round(x(rng)), std::round(y(rng))};
        Vec2 ux{std::cos(a) * 32 * s, std::sin(a) * 32 * s}, uy{-ux.y, ux.x};
        q.texture = tex;
        q.pos[0] = c - ux - uy, q.pos[1] = c + ux - uy, q.pos[2] = c - ux + uy, q.pos[3] = c + ux + uy;
        q.uv[0] = {0, 64}, q.uv[1] = {64, 64}, q.uv[2] = {0, 0}, q.uv[3] = {64, 0};
        q.color = {255, 255, 255, static_cast<uint8_t>(alpha(rng))};
        q.blend = BlendMode::Alpha;
    }
    return quads;
}

void runFrames(benchmark::State& state, bool turned) {
    auto r = SdlRenderer::createOffscreen();
    if (!r) {
        state.SkipWithError("no SDL software renderer");
        return;
    }
    std::vector<uint8_t> px = spritePixels();
    TextureInfo tex = r->createTexture(px.data(), 64, 64);
    std::vector<Quad> quads = makeQuads(tex.id, turned);
    for (auto _ : state) {
        r->beginFrame({20, 30, 40, 255});
        for (const Quad& q : quads) r->drawQuad(q);
        r->endFrame();
    }
    state.counters["quads/frame"] = benchmark::Counter(static_cast<double>(r->quadsDrawn()) / state.iterations());
}

// Every quad turned and scaled differently: all of them go through the scan converter.
void BM_SdlFrame1000TurnedQuads(benchmark::State& state) { runFrames(state, true); }
// The same frame with upright 1:1 quads, which SDL blits: the common case of a screen.
void BM_SdlFrame1000UprightQuads(benchmark::State& state) { runFrames(state, false); }

BENCHMARK(BM_SdlFrame1000TurnedQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlFrame1000UprightQuads)->Unit(benchmark::kMillisecond);

}  // namespace

#endif  // KV_HAVE_SDL
