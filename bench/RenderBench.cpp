// A full 1024 x 768 frame of 1,000 textured 64 x 64 quads through the SDL backend, offscreen, on
// one and on several drawing threads, beside a plain AVX2 alpha-blend loop over the same spans
// (the yardstick of what blending those pixels costs on this machine).
// Run: benchmarks --benchmark_filter='SdlFrame|AlphaBlendReference' --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#ifdef KV_HAVE_SDL

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "engine/render/sdl/BandPool.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/render/sdl/SoftRaster.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KV_BENCH_AVX2 1
#endif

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

// Turned: every quad turned and scaled differently; otherwise upright at `upright` scale (1: on
// whole pixels at 1:1).
std::vector<Quad> makeQuads(uint32_t tex, bool turned, float upright = 1) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> x(-32, 1024 + 32), y(-32, 768 + 32), angle(0, 6.2831853f), scale(0.75f, 1.5f);
    std::uniform_int_distribution<int> alpha(96, 255);
    std::vector<Quad> quads(1000);
    for (Quad& q : quads) {
        float a = turned ? angle(rng) : 0, s = turned ? scale(rng) : upright;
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

void runFrames(benchmark::State& state, bool turned, soft::Simd simd, bool paced = false, float upright = 1) {
    auto r = SdlRenderer::createOffscreen();
    if (!r) {
        state.SkipWithError("no SDL software renderer");
        return;
    }
    const soft::Simd before = soft::currentSimd();
    if (soft::setSimd(simd) != simd) {
        soft::setSimd(before);
        state.SkipWithError("this machine lacks the instruction level");
        return;
    }
    r->setDrawThreads(static_cast<int>(state.range(0)));
    r->setDamageTracking(false);  // the same frame again: drawn whole each time
    std::vector<uint8_t> px = spritePixels();
    TextureInfo tex = r->createTexture(px.data(), 64, 64);
    std::vector<Quad> quads = makeQuads(tex.id, turned, upright);
    for (auto _ : state) {
        if (paced) {
            // As in a game at 60 Hz: the drawing threads have gone to sleep by the next frame.
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            state.ResumeTiming();
        }
        r->beginFrame({20, 30, 40, 255});
        for (const Quad& q : quads) r->drawQuad(q);
        r->endFrame();
    }
    soft::setSimd(before);
    state.counters["threads"] = static_cast<double>(r->drawThreads());
    state.counters["quads/frame"] = benchmark::Counter(static_cast<double>(r->quadsDrawn()) / state.iterations());
}

// Every quad turned and scaled differently: all of them go through the scan converter.
void BM_SdlFrame1000TurnedQuads(benchmark::State& state) { runFrames(state, true, soft::bestSimd()); }
// The same frame with upright 1:1 quads: the common case of a screen.
void BM_SdlFrame1000UprightQuads(benchmark::State& state) { runFrames(state, false, soft::bestSimd()); }
void BM_SdlFrame1000UprightQuadsPaced(benchmark::State& state) { runFrames(state, false, soft::bestSimd(), true); }
void BM_SdlFrame1000UprightQuadsSse2(benchmark::State& state) { runFrames(state, false, soft::Simd::Sse2); }
void BM_SdlFrame1000UprightQuadsScalar(benchmark::State& state) { runFrames(state, false, soft::Simd::Scalar); }
// Upright but scaled (0.95x, as sprites of a shrinking button), and the same through the general
// triangle loop (the upright fast paths off): the reference the fast path is measured against.
void BM_SdlFrame1000UprightScaledQuads(benchmark::State& state) { runFrames(state, false, soft::bestSimd(), false, 0.95f); }
void BM_SdlFrame1000UprightScaledQuadsGeneral(benchmark::State& state) {
    soft::setUprightFastPath(false);
    runFrames(state, false, soft::bestSimd(), false, 0.95f);
    soft::setUprightFastPath(true);
}
// The unscaled frame through the general loop too.
void BM_SdlFrame1000UprightQuadsGeneral(benchmark::State& state) {
    soft::setUprightFastPath(false);
    runFrames(state, false, soft::bestSimd());
    soft::setUprightFastPath(true);
}

const int kCores = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
BENCHMARK(BM_SdlFrame1000TurnedQuads)->Arg(1)->Arg(kCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SdlFrame1000UprightQuads)->Arg(1)->Arg(2)->Arg(4)->Arg(kCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SdlFrame1000UprightQuadsPaced)->Arg(1)->Arg(kCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SdlFrame1000UprightQuadsSse2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SdlFrame1000UprightQuadsScalar)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SdlFrame1000UprightScaledQuads)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SdlFrame1000UprightScaledQuadsGeneral)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SdlFrame1000UprightQuadsGeneral)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KV_BENCH_AVX2
// The spans of the upright frame: for each quad its rows on the frame, and where they start.
struct Span {
    int x, y, w, h;  // on the frame
    int u, v;        // first texel
    uint8_t alpha;
};

std::vector<Span> uprightSpans() {
    std::vector<Span> spans;
    for (const Quad& q : makeQuads(1, false)) {
        int x0 = static_cast<int>(q.pos[2].x), y0 = 768 - static_cast<int>(q.pos[2].y);
        int xs = std::max(x0, 0), ys = std::max(y0, 0), xe = std::min(x0 + 64, 1024), ye = std::min(y0 + 64, 768);
        if (xs < xe && ys < ye) spans.push_back({xs, ys, xe - xs, ye - ys, xs - x0, ys - y0, q.color.a});
    }
    return spans;
}

// Two pixels per 128-bit lane in 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i blend(__m256i sv, __m256i dv, __m256i qa) {
    const __m256i c255 = _mm256_set1_epi16(255);
    const __m256i alphaShuffle = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7,
                                                  6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    __m256i a = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(sv, alphaShuffle), qa), 8);
    __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(sv, a), _mm256_mullo_epi16(dv, _mm256_sub_epi16(c255, a)));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// dst = (src * a + dst * (255 - a)) / 255 per channel, a = texel alpha * quad alpha / 256: the
// textbook loop, eight pixels a step, without exact rounding or a colour tint.
__attribute__((target("avx2"))) void blendRows(uint32_t* frame, const uint32_t* tex, const Span& s) {
    const __m256i zero = _mm256_setzero_si256(), qa = _mm256_set1_epi16(s.alpha);
    for (int y = 0; y < s.h; ++y) {
        uint32_t* d = frame + static_cast<size_t>(s.y + y) * 1024 + s.x;
        const uint32_t* t = tex + static_cast<size_t>(s.v + y) * 64 + s.u;
        int x = 0;
        for (; x + 8 <= s.w; x += 8) {
            __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + x));
            __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
            __m256i lo = blend(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero), qa);
            __m256i hi = blend(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero), qa);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_packus_epi16(lo, hi));
        }
        for (; x < s.w; ++x) {
            uint32_t sp = t[x], dp = d[x], a = (sp >> 24) * s.alpha / 255, out = 0;
            for (int c = 0; c < 32; c += 8)
                out |= ((((sp >> c) & 255) * a + ((dp >> c) & 255) * (255 - a)) / 255) << c;
            d[x] = out;
        }
    }
}

// The reference over the same spans, on state.range(0) threads each taking a band of rows.
void BM_AlphaBlendReferenceAvx2(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2");
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    std::vector<uint32_t> frame(1024 * 768, 0xFF141E28u), tex(64 * 64);
    std::vector<uint8_t> px = spritePixels();
    for (size_t i = 0; i < tex.size(); ++i)
        tex[i] = uint32_t(px[i * 4 + 3]) << 24 | uint32_t(px[i * 4]) << 16 | uint32_t(px[i * 4 + 1]) << 8 | px[i * 4 + 2];
    const std::vector<Span> spans = uprightSpans();
    auto band = [&](int top, int end) {
        for (Span s : spans) {
            int ys = std::max(s.y, top), ye = std::min(s.y + s.h, end);
            if (ys >= ye) continue;
            s.v += ys - s.y, s.h = ye - ys, s.y = ys;
            blendRows(frame.data(), tex.data(), s);
        }
    };
    BandPool pool(threads);
    const int rows = (768 + threads - 1) / threads;
    for (auto _ : state) {
        pool.run(threads, [&](int i) { band(i * rows, std::min(768, (i + 1) * rows)); });
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["spans"] = static_cast<double>(spans.size());
}
BENCHMARK(BM_AlphaBlendReferenceAvx2)->Arg(1)->Arg(kCores)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

#endif  // KV_HAVE_SDL
