#include "engine/render/sdl/SoftRaster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <type_traits>

#include "engine/render/sdl/SoftRasterKernels.h"

namespace engine::soft {

using kernels::Mod;

namespace {

bool cpuHasAvx2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();  // may run before the constructors that would do it
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const kernels::Set* setFor(Simd level) {
    switch (level) {
        case Simd::Avx2: return cpuHasAvx2() ? kernels::avx2Set() : nullptr;
        case Simd::Sse2: return kernels::sse2Set();
        case Simd::Scalar: return &kernels::scalarSet();
    }
    return nullptr;
}

Simd pickLevel(Simd wanted) {
    for (int l = static_cast<int>(wanted); l > 0; --l)
        if (setFor(static_cast<Simd>(l))) return static_cast<Simd>(l);
    return Simd::Scalar;
}

std::atomic<Simd> gLevel{pickLevel(Simd::Avx2)};
std::atomic<bool> gUpright{true};  // the fast paths of upright quads

kernels::SpanFn spanFor(const kernels::Set& s, BlendMode b) {
    switch (b) {
        case BlendMode::Alpha: return s.alpha;
        case BlendMode::Additive: return s.additive;
        case BlendMode::Multiply: return s.multiply;
        case BlendMode::None: return s.none;
    }
    return s.alpha;
}

constexpr float kFix = 65536.0f;  // texture coordinates stepped in 16.16 fixed point
constexpr int kChunk = 64;        // texels gathered per call of a blend loop

// Float to integer without overflow: values far outside any surface or texture are clamped first.
inline int toInt(float f) { return static_cast<int>(std::clamp(f, -1e9f, 1e9f)); }
inline int64_t toFix(float f) { return static_cast<int64_t>(std::clamp(f, -1e15f, 1e15f)); }
// start + step * n, kept within what the span loops can step without overflow.
inline int64_t stepFix(int64_t start, int64_t step, int64_t n) {
    const __int128 r = static_cast<__int128>(start) + static_cast<__int128>(step) * n;
    constexpr __int128 kLimit = __int128{1} << 52;
    return static_cast<int64_t>(std::clamp(r, -kLimit, kLimit));
}

void drawTriangle(const Target& t, const Clip& clip, const Texture& tex, const Vertex& a, const Vertex& b,
                  const Vertex& c, const Mod& mod, kernels::SpanFn blend) {
    float det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (std::fabs(det) < 1e-6f) return;
    // Texture coordinates are affine over the triangle.
    float dudx = ((b.u - a.u) * (c.y - a.y) - (c.u - a.u) * (b.y - a.y)) / det;
    float dudy = ((c.u - a.u) * (b.x - a.x) - (b.u - a.u) * (c.x - a.x)) / det;
    float dvdx = ((b.v - a.v) * (c.y - a.y) - (c.v - a.v) * (b.y - a.y)) / det;
    float dvdy = ((c.v - a.v) * (b.x - a.x) - (b.v - a.v) * (c.x - a.x)) / det;
    const int64_t du = toFix(std::round(dudx * kFix)), dv = toFix(std::round(dvdx * kFix));

    float ymin = std::min({a.y, b.y, c.y}), ymax = std::max({a.y, b.y, c.y});
    int y0 = std::max(clip.y0, toInt(std::ceil(ymin - 0.5f)));
    int y1 = std::min(clip.y1, toInt(std::ceil(ymax - 0.5f)));
    struct Edge {
        float y0, y1, x0, dxdy;
    } edges[3];
    int n = 0;
    for (auto [p, q] : {std::pair{&a, &b}, std::pair{&b, &c}, std::pair{&c, &a}}) {
        if (p->y == q->y) continue;  // a horizontal edge bounds no span
        if (p->y > q->y) std::swap(p, q);
        edges[n++] = {p->y, q->y, p->x, (q->x - p->x) / (q->y - p->y)};
    }
    const int64_t maxU = (int64_t{tex.width} << 16) - 1, maxV = (int64_t{tex.height} << 16) - 1;
    uint32_t gathered[kChunk];

    for (int y = y0; y < y1; ++y) {
        float yc = static_cast<float>(y) + 0.5f;
        float xl = 1e30f, xr = -1e30f;
        for (int i = 0; i < n; ++i) {
            const Edge& e = edges[i];
            // Half-open in y, so that a vertex on the scan line counts once per side.
            if (e.y0 <= yc && yc < e.y1) {
                float x = e.x0 + (yc - e.y0) * e.dxdy;
                xl = std::min(xl, x), xr = std::max(xr, x);
            }
        }
        if (xl >= xr) continue;
        // Pixels whose centre lies in [xl, xr): a shared edge belongs to exactly one triangle.
        const int first = toInt(std::ceil(xl - 0.5f));
        int xs = std::max(clip.x0, first);
        int xe = std::min(clip.x1, toInt(std::ceil(xr - 0.5f)));
        if (xs >= xe) continue;
        // The texture coordinates are found at the span's first pixel and stepped from there, also
        // where the clip cuts the span: a pixel samples the same texel whatever the clip.
        float fx = static_cast<float>(first) + 0.5f - a.x, fy = yc - a.y;
        int64_t u = stepFix(toFix(std::floor((a.u + fx * dudx + fy * dudy) * kFix)), du, xs - first);
        int64_t v = stepFix(toFix(std::floor((a.v + fx * dvdx + fy * dvdy) * kFix)), dv, xs - first);
        uint32_t* row = t.pixels + static_cast<size_t>(y) * t.pitch;
        // Nearest texel, clamped at the edges (where the sample point may fall a hair outside).
        int64_t uEnd = u + du * (xe - 1 - xs), vEnd = v + dv * (xe - 1 - xs);
        bool inside = std::min(u, uEnd) >= 0 && std::max(u, uEnd) <= maxU && std::min(v, vEnd) >= 0 &&
                      std::max(v, vEnd) <= maxV;
        if (inside && du == 65536 && dv == 0) {
            // One texel per pixel along a texture row: read the row in place.
            blend(row + xs, tex.pixels + static_cast<size_t>(v >> 16) * tex.width + (u >> 16), xe - xs, mod);
            continue;
        }
        if (dv == 0 && gUpright.load(std::memory_order_relaxed)) {
            // Upright and scaled: every pixel of the span reads the same texture row, so only u
            // is stepped (in 32 bits where it stays inside the texture); the texels are those of
            // the loop below.
            const uint32_t* src = tex.pixels + static_cast<size_t>(std::clamp<int64_t>(v, 0, maxV) >> 16) * tex.width;
            if (inside && maxU < (int64_t{1} << 32)) {
                uint32_t uu = static_cast<uint32_t>(u);
                const uint32_t step = static_cast<uint32_t>(du);
                for (int x = xs; x < xe;) {
                    const int m = std::min(kChunk, xe - x);
                    for (int i = 0; i < m; ++i, uu += step) gathered[i] = src[uu >> 16];
                    blend(row + x, gathered, m, mod);
                    x += m;
                }
            } else {
                for (int x = xs; x < xe;) {
                    const int m = std::min(kChunk, xe - x);
                    for (int i = 0; i < m; ++i, u += du) gathered[i] = src[std::clamp<int64_t>(u, 0, maxU) >> 16];
                    blend(row + x, gathered, m, mod);
                    x += m;
                }
            }
            continue;
        }
        auto span = [&](auto clampIt) {
            for (int x = xs; x < xe;) {
                int m = std::min(kChunk, xe - x);
                for (int i = 0; i < m; ++i, u += du, v += dv) {
                    int64_t tu = u, tv = v;
                    if constexpr (decltype(clampIt)::value) tu = std::clamp<int64_t>(tu, 0, maxU), tv = std::clamp<int64_t>(tv, 0, maxV);
                    gathered[i] = tex.pixels[static_cast<size_t>(tv >> 16) * tex.width + (tu >> 16)];
                }
                blend(row + x, gathered, m, mod);
                x += m;
            }
        };
        if (inside) span(std::false_type{});
        else span(std::true_type{});
    }
}

// Whole numbers small enough that the scan converter's float arithmetic on them is exact.
inline bool exactWhole(float f) { return f == std::floor(f) && std::fabs(f) < 4194304.0f; }

// An upright quad on whole pixels showing its texture at 1:1, the right way up. For such a quad
// the two triangles cover exactly the pixels [x0, x1) x [y0, y1), each with the texel at the same
// offset from (u0, v0), so the rows can be blended straight from the texture.
bool drawUpright(const Target& t, const Clip& clip, const Texture& tex, const Vertex v[4], const Mod& mod,
                 kernels::SpanFn blend) {
    const Vertex &bl = v[0], &br = v[1], &tl = v[2], &tr = v[3];
    if (bl.x != tl.x || br.x != tr.x || bl.y != br.y || tl.y != tr.y) return false;
    if (bl.u != tl.u || br.u != tr.u || bl.v != br.v || tl.v != tr.v) return false;
    const float x0 = tl.x, x1 = br.x, y0 = tl.y, y1 = br.y, u0 = tl.u, v0 = tl.v;
    if (!(x1 > x0 && y1 > y0) || br.u - u0 != x1 - x0 || bl.v - v0 != y1 - y0) return false;
    for (float f : {x0, x1, y0, y1, u0, v0, br.u, bl.v})
        if (!exactWhole(f)) return false;
    if (u0 < 0 || v0 < 0 || br.u > static_cast<float>(tex.width) || bl.v > static_cast<float>(tex.height)) return false;
    const int X0 = static_cast<int>(x0), Y0 = static_cast<int>(y0), U0 = static_cast<int>(u0), V0 = static_cast<int>(v0);
    const int xs = std::max(clip.x0, X0), xe = std::min(clip.x1, static_cast<int>(x1));
    const int ys = std::max(clip.y0, Y0), ye = std::min(clip.y1, static_cast<int>(y1));
    if (xs >= xe) return true;
    const uint32_t* src = tex.pixels + static_cast<size_t>(V0 + ys - Y0) * tex.width + (U0 + xs - X0);
    uint32_t* dst = t.pixels + static_cast<size_t>(ys) * t.pitch + xs;
    for (int y = ys; y < ye; ++y, src += tex.width, dst += t.pitch) blend(dst, src, xe - xs, mod);
    return true;
}

}  // namespace

Simd bestSimd() { return pickLevel(Simd::Avx2); }
Simd currentSimd() { return gLevel.load(std::memory_order_relaxed); }

Simd setSimd(Simd level) {
    Simd l = pickLevel(level);
    gLevel.store(l, std::memory_order_relaxed);
    return l;
}

void setUprightFastPath(bool on) { gUpright.store(on, std::memory_order_relaxed); }

const char* simdName(Simd level) {
    switch (level) {
        case Simd::Avx2: return "avx2";
        case Simd::Sse2: return "sse2";
        case Simd::Scalar: return "scalar";
    }
    return "?";
}

void drawQuad(const Target& t, const Clip& clipIn, const Texture& tex, const Vertex v[4], Color4B c, BlendMode blend) {
    if (!tex.pixels || tex.width <= 0 || tex.height <= 0) return;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y) || !std::isfinite(v[i].u) || !std::isfinite(v[i].v)) return;
    Clip clip{std::max(clipIn.x0, 0), std::max(clipIn.y0, 0), std::min(clipIn.x1, t.width), std::min(clipIn.y1, t.height)};
    if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) return;
    const Mod mod{c.r, c.g, c.b, c.a, c.r != 255 || c.g != 255 || c.b != 255};
    const kernels::Set* set = setFor(currentSimd());
    kernels::SpanFn fn = spanFor(set ? *set : kernels::scalarSet(), blend);
    if (gUpright.load(std::memory_order_relaxed) && drawUpright(t, clip, tex, v, mod, fn)) return;
    drawTriangle(t, clip, tex, v[0], v[1], v[2], mod, fn);
    drawTriangle(t, clip, tex, v[1], v[3], v[2], mod, fn);
}

}  // namespace engine::soft
