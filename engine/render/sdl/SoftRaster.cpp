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

kernels::SteppedFn steppedFor(const kernels::Set& s, BlendMode b) {
    switch (b) {
        case BlendMode::Alpha: return s.alphaStepped;
        case BlendMode::Additive: return s.additiveStepped;
        case BlendMode::Multiply: return s.multiplyStepped;
        case BlendMode::None: return s.noneStepped;
    }
    return s.alphaStepped;
}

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
constexpr int kChunk = 256;       // texels gathered per call of a blend loop

// Float to integer without overflow: values far outside any surface or texture are clamped first.
inline int toInt(float f) { return static_cast<int>(std::clamp(f, -1e9f, 1e9f)); }
// toInt(std::ceil(f)) and toFix(std::floor(f)), without the library call: the truncated value is
// exact in this range, and a float beyond 2^23 is whole already. NaN goes to the low end.
[[gnu::always_inline]] inline int ceilInt(float f) {
    f = f >= -1e9f ? std::min(f, 1e9f) : -1e9f;
    const int i = static_cast<int>(f);
    return i + (static_cast<float>(i) < f);
}
[[gnu::always_inline]] inline int64_t floorFix(float f) {
    f = f >= -1e15f ? std::min(f, 1e15f) : -1e15f;
    const int64_t i = static_cast<int64_t>(f);
    return i - (static_cast<float>(i) > f);
}
inline int64_t toFix(float f) { return static_cast<int64_t>(std::clamp(f, -1e15f, 1e15f)); }
// start + step * n, kept within what the span loops can step without overflow.
inline int64_t stepFix(int64_t start, int64_t step, int64_t n) {
    if (n == 0) return start;  // within the limit already: start comes from toFix
    const __int128 r = static_cast<__int128>(start) + static_cast<__int128>(step) * n;
    constexpr __int128 kLimit = __int128{1} << 52;
    return static_cast<int64_t>(std::clamp(r, -kLimit, kLimit));
}

struct Edge {
    float y0, y1, x0, dxdy;
};

// A triangle made ready for scanning: its texture gradients, its edges and its rows.
struct Tri {
    Vertex a;
    float dudx, dudy, dvdx, dvdy;
    int64_t du, dv;  // per pixel along a row, 16.16
    int y0, y1;      // rows within the clip
    Edge edges[3];
    int n;
    int64_t maxU, maxV;
};

// False for a triangle without area.
bool setUp(Tri& t, const Clip& clip, const Texture& tex, const Vertex& a, const Vertex& b, const Vertex& c) {
    float det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (std::fabs(det) < 1e-6f) return false;
    t.a = a;
    // Texture coordinates are affine over the triangle.
    t.dudx = ((b.u - a.u) * (c.y - a.y) - (c.u - a.u) * (b.y - a.y)) / det;
    t.dudy = ((c.u - a.u) * (b.x - a.x) - (b.u - a.u) * (c.x - a.x)) / det;
    t.dvdx = ((b.v - a.v) * (c.y - a.y) - (c.v - a.v) * (b.y - a.y)) / det;
    t.dvdy = ((c.v - a.v) * (b.x - a.x) - (b.v - a.v) * (c.x - a.x)) / det;
    t.du = toFix(std::round(t.dudx * kFix)), t.dv = toFix(std::round(t.dvdx * kFix));

    float ymin = std::min({a.y, b.y, c.y}), ymax = std::max({a.y, b.y, c.y});
    t.y0 = std::max(clip.y0, ceilInt(ymin - 0.5f));
    t.y1 = std::min(clip.y1, ceilInt(ymax - 0.5f));
    t.n = 0;
    for (auto [p, q] : {std::pair{&a, &b}, std::pair{&b, &c}, std::pair{&c, &a}}) {
        if (p->y == q->y) continue;  // a horizontal edge bounds no span
        if (p->y > q->y) std::swap(p, q);
        t.edges[t.n++] = {p->y, q->y, p->x, (q->x - p->x) / (q->y - p->y)};
    }
    t.maxU = (int64_t{tex.width} << 16) - 1, t.maxV = (int64_t{tex.height} << 16) - 1;
    return true;
}

// The pixels [xs, xe) of one row that a triangle covers within the clip, its texture coordinates
// at xs, and whether every texel of the span lies inside the texture (no clamping needed).
struct Span {
    int xs, xe;
    int64_t u, v;
    bool inside;
};

bool spanOf(const Tri& t, const Clip& clip, int y, Span& s) {
    float yc = static_cast<float>(y) + 0.5f;
    float xl = 1e30f, xr = -1e30f;
    for (int i = 0; i < t.n; ++i) {
        const Edge& e = t.edges[i];
        // Half-open in y, so that a vertex on the scan line counts once per side.
        if (e.y0 <= yc && yc < e.y1) {
            float x = e.x0 + (yc - e.y0) * e.dxdy;
            xl = std::min(xl, x), xr = std::max(xr, x);
        }
    }
    if (xl >= xr) return false;
    // Pixels whose centre lies in [xl, xr): a shared edge belongs to exactly one triangle.
    const int first = ceilInt(xl - 0.5f);
    s.xs = std::max(clip.x0, first);
    s.xe = std::min(clip.x1, ceilInt(xr - 0.5f));
    if (s.xs >= s.xe) return false;
    // The texture coordinates are found at the span's first pixel and stepped from there, also
    // where the clip cuts the span: a pixel samples the same texel whatever the clip.
    const Vertex& a = t.a;
    float fx = static_cast<float>(first) + 0.5f - a.x, fy = yc - a.y;
    s.u = stepFix(floorFix((a.u + fx * t.dudx + fy * t.dudy) * kFix), t.du, s.xs - first);
    s.v = stepFix(floorFix((a.v + fx * t.dvdx + fy * t.dvdy) * kFix), t.dv, s.xs - first);
    // Nearest texel, clamped at the edges (where the sample point may fall a hair outside).
    int64_t uEnd = s.u + t.du * (s.xe - 1 - s.xs), vEnd = s.v + t.dv * (s.xe - 1 - s.xs);
    s.inside = std::min(s.u, uEnd) >= 0 && std::max(s.u, uEnd) <= t.maxU && std::min(s.v, vEnd) >= 0 &&
               std::max(s.v, vEnd) <= t.maxV;
    return true;
}

// n texels of one texture row, stepping u by du from u (which is left past them); clamped at the
// row's ends unless the span lies inside. The same texels as the general loop's where v is fixed.
inline void gatherRow(uint32_t* out, const uint32_t* src, int64_t& u, int64_t du, int n, bool inside, int64_t maxU) {
    if (inside && maxU < (int64_t{1} << 32)) {
        // In 32 bits: inside the texture the low 32 bits are the whole coordinate.
        uint32_t uu = static_cast<uint32_t>(u);
        const uint32_t step = static_cast<uint32_t>(du);
        for (int i = 0; i < n; ++i, uu += step) out[i] = src[uu >> 16];
        u += du * n;
    } else {
        for (int i = 0; i < n; ++i, u += du) out[i] = src[std::clamp<int64_t>(u, 0, maxU) >> 16];
    }
}

inline const uint32_t* texRow(const Texture& tex, int64_t v, int64_t maxV) {
    return tex.pixels + static_cast<size_t>(std::clamp<int64_t>(v, 0, maxV) >> 16) * tex.width;
}

void drawTriangle(const Target& t, const Clip& clip, const Texture& tex, const Vertex& a, const Vertex& b,
                  const Vertex& c, const Mod& mod, kernels::SpanFn blend) {
    Tri tri;
    if (!setUp(tri, clip, tex, a, b, c)) return;
    const int64_t du = tri.du, dv = tri.dv, maxU = tri.maxU, maxV = tri.maxV;
    uint32_t gathered[kChunk];

    for (int y = tri.y0; y < tri.y1; ++y) {
        Span s;
        if (!spanOf(tri, clip, y, s)) continue;
        const int xs = s.xs, xe = s.xe;
        int64_t u = s.u, v = s.v;
        uint32_t* row = t.pixels + static_cast<size_t>(y) * t.pitch;
        if (s.inside && du == 65536 && dv == 0) {
            // One texel per pixel along a texture row: read the row in place.
            blend(row + xs, tex.pixels + static_cast<size_t>(v >> 16) * tex.width + (u >> 16), xe - xs, mod);
            continue;
        }
        if (dv == 0 && gUpright.load(std::memory_order_relaxed)) {
            // Upright and scaled: every pixel of the span reads the same texture row, so only u
            // is stepped; the texels are those of the loop below.
            const uint32_t* src = texRow(tex, v, maxV);
            for (int x = xs; x < xe;) {
                const int m = std::min(kChunk, xe - x);
                gatherRow(gathered, src, u, du, m, s.inside, maxU);
                blend(row + x, gathered, m, mod);
                x += m;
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
        if (s.inside) span(std::false_type{});
        else span(std::true_type{});
    }
}

// An upright quad whose u follows x alone and v follows y alone: scaled, mirrored or not, on any
// pixel positions. Its two triangles cover each row in two spans that meet at the diagonal, and
// both read one texture row. The spans and texture coordinates are what drawTriangle finds for
// each triangle; they are only found more cheaply, from what such a quad keeps from row to row:
// - the sides are vertical, so a side's x is the same on every row, and (ceil being monotonic)
//   a span's ends are the side's and the diagonal's rounded x, in order;
// - u does not change along y (du/dy is zero), so a span's u depends on its first pixel alone;
// - v does not change along x, and both triangles find the same v on a row (checked below).
// The row is then blended in one pass, the texels read in registers. Anything else (a diagonal
// too steep to step safely, coordinates the 32-bit stepping cannot hold) goes the general way.
bool drawUprightScaled(const Target& t, const Clip& clip, const Texture& tex, const Vertex v[4], const Mod& mod,
                       kernels::SpanFn blend, kernels::SteppedFn stepped) {
    const Vertex &bl = v[0], &br = v[1], &tl = v[2], &tr = v[3];
    if (bl.x != tl.x || br.x != tr.x || bl.y != br.y || tl.y != tr.y) return false;
    if (bl.u != tl.u || br.u != tr.u || bl.v != br.v || tl.v != tr.v) return false;
    Tri ta, tb;
    const bool hasA = setUp(ta, clip, tex, v[0], v[1], v[2]), hasB = setUp(tb, clip, tex, v[1], v[3], v[2]);
    if (!hasA || !hasB) return !hasA && !hasB;  // neither has area: nothing to draw
    // Triangle A (bl, br, tl): edges diagonal (br-tl) and left side (tl-bl); B (br, tr, tl):
    // right side (br-tr) and the same diagonal.
    if (ta.n != 2 || tb.n != 2) return false;
    const Edge &diag = ta.edges[0], &left = ta.edges[1], &right = tb.edges[0];
    const Edge& diagB = tb.edges[1];
    if (diag.y0 != diagB.y0 || diag.y1 != diagB.y1 || diag.x0 != diagB.x0 || diag.dxdy != diagB.dxdy) return false;
    if (left.dxdy != 0 || right.dxdy != 0 || !std::isfinite(diag.dxdy) || std::fabs(diag.dxdy) > 1e6f) return false;
    for (const Edge* e : {&left, &right})
        if (e->y0 != diag.y0 || e->y1 != diag.y1) return false;
    if (ta.dv != 0 || tb.dv != 0 || ta.dudy != 0 || tb.dudy != 0 || ta.dvdx != 0 || tb.dvdx != 0 ||
        ta.dvdy != tb.dvdy || ta.du != tb.du || ta.maxU >= (int64_t{1} << 32))
        return false;
    const int64_t du = ta.du, maxU = ta.maxU, maxV = ta.maxV;
    // A side's x on every row is its x0 (x0 + (yc - y0) * 0), rounded as drawTriangle rounds.
    const int sideA = ceilInt(left.x0 - 0.5f), sideB = ceilInt(right.x0 - 0.5f);
    // u at a span's first pixel, stepped to where the clip lets it start.
    auto uAt = [&](const Tri& tri, int first, int xs, float fy) {
        const float fx = static_cast<float>(first) + 0.5f - tri.a.x;
        return stepFix(floorFix((tri.a.u + fx * tri.dudx + fy * tri.dudy) * kFix), du, xs - first);
    };
    int cachedFirst = INT32_MIN;
    int64_t cachedU = 0;
    uint32_t gathered[kChunk];
    const uint32_t lastU = static_cast<uint32_t>(maxU);
    auto inside = [&](int64_t u, int n) {
        const int64_t end = u + du * (n - 1);
        return std::min(u, end) >= 0 && std::max(u, end) <= static_cast<int64_t>(lastU);
    };
    const uint32_t* texEnd = tex.pixels + static_cast<size_t>(tex.width) * tex.height;
    auto avail = [&](const uint32_t* src) { return static_cast<int>(std::min<ptrdiff_t>(texEnd - src, INT32_MAX)); };
    // A texture one texel wide (a plain colour) gives every pixel of a row the same texel.
    const bool oneWide = tex.width == 1;
    uint32_t filled = 0;
    bool hasFill = false;
    // One run of a row on its own: along the texture row where it reads it at 1:1, stepped in
    // registers where it stays inside, else clamped.
    auto run = [&](uint32_t* row, const uint32_t* src, int xs, int xe, int64_t u) {
        if (oneWide) {
            if (!hasFill || filled != src[0]) std::fill_n(gathered, kChunk, src[0]), filled = src[0], hasFill = true;
            for (int x = xs; x < xe; x += kChunk) blend(row + x, gathered, std::min(kChunk, xe - x), mod);
            return;
        }
        if (inside(u, xe - xs)) {
            if (du == 65536) blend(row + xs, src + (u >> 16), xe - xs, mod);
            else stepped(row + xs, src, xe - xs, static_cast<uint32_t>(u), static_cast<uint32_t>(du), xe - xs, 0, avail(src), mod);
            return;
        }
        for (int x = xs; x < xe;) {
            const int m = std::min(kChunk, xe - x);
            gatherRow(gathered, src, u, du, m, false, maxU);
            blend(row + x, gathered, m, mod);
            x += m;
        }
    };
    for (int y = std::min(ta.y0, tb.y0), end = std::max(ta.y1, tb.y1); y < end; ++y) {
        const float yc = static_cast<float>(y) + 0.5f;
        if (!(diag.y0 <= yc && yc < diag.y1)) continue;  // no edge on this row: neither triangle has a span
        const int d = ceilInt(diag.x0 + (yc - diag.y0) * diag.dxdy - 0.5f);
        const int firstA = std::min(sideA, d), endA = std::max(sideA, d);
        const int firstB = std::min(d, sideB), endB = std::max(d, sideB);
        const int xsA = std::max(clip.x0, firstA), xeA = std::min(clip.x1, endA);
        const int xsB = std::max(clip.x0, firstB), xeB = std::min(clip.x1, endB);
        const bool runA = y >= ta.y0 && y < ta.y1 && xsA < xeA, runB = y >= tb.y0 && y < tb.y1 && xsB < xeB;
        if (!runA && !runB) continue;
        // v as the triangle of the row's first run finds it (both find the same).
        const Tri& vt = runA ? ta : tb;
        const int vFirst = runA ? firstA : firstB;
        const float fx = static_cast<float>(vFirst) + 0.5f - vt.a.x, fy = yc - vt.a.y;
        const int64_t vv = floorFix((vt.a.v + fx * vt.dvdx + fy * vt.dvdy) * kFix);
        const uint32_t* src = texRow(tex, vv, maxV);
        uint32_t* row = t.pixels + static_cast<size_t>(y) * t.pitch;
        int64_t uA = 0, uB = 0;
        if (runA) {
            if (firstA != cachedFirst) cachedFirst = firstA, cachedU = uAt(ta, firstA, xsA, yc - ta.a.y);
            uA = cachedU;
        }
        if (runB) uB = uAt(tb, firstB, xsB, yc - tb.a.y);
        const bool meet = runA && runB && xeA == xsB && !oneWide;
        if (meet && du == 65536 && uB >> 16 == (uA >> 16) + (xeA - xsA) && inside(uA, xeB - xsA)) {
            // At 1:1 the two spans read on along the row as one.
            blend(row + xsA, src + (uA >> 16), xeB - xsA, mod);
            continue;
        }
        if (meet && du != 65536 && inside(uA, xeA - xsA) && inside(uB, xeB - xsB)) {
            stepped(row + xsA, src, xeB - xsA, static_cast<uint32_t>(uA), static_cast<uint32_t>(du), xeA - xsA,
                    static_cast<uint32_t>(uB), avail(src), mod);
            continue;
        }
        if (runA) run(row, src, xsA, xeA, uA);
        if (runB) run(row, src, xsB, xeB, uB);
    }
    return true;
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
    const kernels::Set* found = setFor(currentSimd());
    const kernels::Set& set = found ? *found : kernels::scalarSet();
    kernels::SpanFn fn = spanFor(set, blend);
    if (gUpright.load(std::memory_order_relaxed) &&
        (drawUpright(t, clip, tex, v, mod, fn) || drawUprightScaled(t, clip, tex, v, mod, fn, steppedFor(set, blend))))
        return;
    drawTriangle(t, clip, tex, v[0], v[1], v[2], mod, fn);
    drawTriangle(t, clip, tex, v[1], v[3], v[2], mod, fn);
}

}  // namespace engine::soft
