#include "engine/render/sdl/SoftRaster.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine::soft {

namespace {

// x / 255, exact for x < 65535.
inline uint32_t div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }
// The same on the two 16-bit lanes of 0x00XX00YY-shaped words.
inline uint32_t div255x2(uint32_t x) { return ((x + 0x00010001u + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu; }

struct Mod {
    uint32_t r, g, b, a;
    bool colour;  // r, g or b below 255
};

// The source texel after the quad's colour and alpha are applied.
inline uint32_t modulate(uint32_t s, const Mod& m) {
    uint32_t a = div255((s >> 24) * m.a);
    if (!m.colour) return (a << 24) | (s & 0xFFFFFFu);
    return (a << 24) | (div255(((s >> 16) & 255) * m.r) << 16) | (div255(((s >> 8) & 255) * m.g) << 8) |
           div255((s & 255) * m.b);
}

template <BlendMode B>
inline void blendPixel(uint32_t& d, uint32_t texel, const Mod& m) {
    uint32_t s = modulate(texel, m);
    uint32_t sa = s >> 24;
    if constexpr (B == BlendMode::None) {
        d = s;
    } else if constexpr (B == BlendMode::Alpha) {
        // dst = src * a + dst * (1 - a), alpha included (as src alpha 255 weighted by a).
        if (sa == 255) {
            d = s;
        } else if (sa != 0) {
            uint32_t k = 255 - sa;
            uint32_t rb = div255x2((s & 0x00FF00FFu) * sa + (d & 0x00FF00FFu) * k);
            uint32_t ag = div255x2((((s >> 8) & 0xFFu) | 0x00FF0000u) * sa + ((d >> 8) & 0x00FF00FFu) * k);
            d = (ag << 8) | rb;
        }
    } else if constexpr (B == BlendMode::Additive) {
        // dst += src * a; the destination alpha stays.
        if (sa != 0) {
            uint32_t rb = div255x2((s & 0x00FF00FFu) * sa) + (d & 0x00FF00FFu);
            uint32_t g = div255(((s >> 8) & 255) * sa) + ((d >> 8) & 255);
            uint32_t r = std::min(rb >> 16, 255u), b = std::min(rb & 0xFFFFu, 255u);
            d = (d & 0xFF000000u) | (r << 16) | (std::min(g, 255u) << 8) | b;
        }
    } else {  // Multiply: dst *= src; the destination alpha stays.
        d = (d & 0xFF000000u) | (div255(((s >> 16) & 255) * ((d >> 16) & 255)) << 16) |
            (div255(((s >> 8) & 255) * ((d >> 8) & 255)) << 8) | div255((s & 255) * (d & 255));
    }
}

#if defined(__SSE2__)
// Four pixels of the alpha blend at once, bit for bit what blendPixel<Alpha> computes.
struct AlphaBlend4 {
    __m128i mod, zero, c255, one, alphaOne, colourLanes;
    explicit AlphaBlend4(const Mod& m)
        : mod(_mm_setr_epi16(static_cast<short>(m.b), static_cast<short>(m.g), static_cast<short>(m.r),
                             static_cast<short>(m.a), static_cast<short>(m.b), static_cast<short>(m.g),
                             static_cast<short>(m.r), static_cast<short>(m.a))),
          zero(_mm_setzero_si128()), c255(_mm_set1_epi16(255)), one(_mm_set1_epi16(1)),
          alphaOne(_mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255)),
          colourLanes(_mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0)) {}
    static __m128i div255(__m128i t, __m128i one) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, one), _mm_srli_epi16(t, 8)), 8);
    }
    __m128i half(__m128i s, __m128i d) const {  // two pixels in 16-bit lanes
        s = div255(_mm_mullo_epi16(s, mod), one);  // modulated texel
        __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
        s = _mm_or_si128(_mm_and_si128(s, colourLanes), alphaOne);  // source alpha weighs as 255
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, _mm_sub_epi16(c255, a)));
        return div255(t, one);
    }
    void operator()(uint32_t* dst, const uint32_t* texels) const {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
        __m128i lo = half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
        __m128i hi = half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
    }
};
#endif

constexpr float kFix = 65536.0f;  // texture coordinates stepped in 16.16 fixed point

// Float to integer without overflow: values far outside any surface or texture are clamped first.
inline int toInt(float f) { return static_cast<int>(std::clamp(f, -1e9f, 1e9f)); }
inline int64_t toFix(float f) { return static_cast<int64_t>(std::clamp(f, -1e15f, 1e15f)); }

template <BlendMode B>
void drawTriangle(const Target& t, const Clip& clip, const Texture& tex, const Vertex& a, const Vertex& b,
                  const Vertex& c, const Mod& mod) {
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
#if defined(__SSE2__)
    const AlphaBlend4 blend4(mod);
#endif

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
        int xs = std::max(clip.x0, toInt(std::ceil(xl - 0.5f)));
        int xe = std::min(clip.x1, toInt(std::ceil(xr - 0.5f)));
        if (xs >= xe) continue;
        float fx = static_cast<float>(xs) + 0.5f - a.x, fy = yc - a.y;
        int64_t u = toFix(std::floor((a.u + fx * dudx + fy * dudy) * kFix));
        int64_t v = toFix(std::floor((a.v + fx * dvdx + fy * dvdy) * kFix));
        uint32_t* row = t.pixels + static_cast<size_t>(y) * t.pitch;
        // Nearest texel, clamped at the edges (where the sample point may fall a hair outside).
        int64_t uEnd = u + du * (xe - 1 - xs), vEnd = v + dv * (xe - 1 - xs);
        bool inside = std::min(u, uEnd) >= 0 && std::max(u, uEnd) <= maxU && std::min(v, vEnd) >= 0 &&
                      std::max(v, vEnd) <= maxV;
        auto span = [&](auto clampIt) {
            auto texel = [&](int64_t tu, int64_t tv) {
                if constexpr (decltype(clampIt)::value) tu = std::clamp<int64_t>(tu, 0, maxU), tv = std::clamp<int64_t>(tv, 0, maxV);
                return tex.pixels[static_cast<size_t>(tv >> 16) * tex.width + (tu >> 16)];
            };
            int x = xs;
#if defined(__SSE2__)
            if constexpr (B == BlendMode::Alpha) {
                for (; x + 4 <= xe; x += 4) {
                    uint32_t t4[4];
                    for (uint32_t& tx : t4) tx = texel(u, v), u += du, v += dv;
                    blend4(row + x, t4);
                }
            }
#endif
            for (; x < xe; ++x, u += du, v += dv) blendPixel<B>(row[x], texel(u, v), mod);
        };
        if (inside) span(std::false_type{});
        else span(std::true_type{});
    }
}

template <BlendMode B>
void drawQuadT(const Target& t, const Clip& clip, const Texture& tex, const Vertex v[4], const Mod& mod) {
    drawTriangle<B>(t, clip, tex, v[0], v[1], v[2], mod);
    drawTriangle<B>(t, clip, tex, v[1], v[3], v[2], mod);
}

}  // namespace

void drawQuad(const Target& t, const Clip& clipIn, const Texture& tex, const Vertex v[4], Color4B c, BlendMode blend) {
    if (!tex.pixels || tex.width <= 0 || tex.height <= 0) return;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y) || !std::isfinite(v[i].u) || !std::isfinite(v[i].v)) return;
    Clip clip{std::max(clipIn.x0, 0), std::max(clipIn.y0, 0), std::min(clipIn.x1, t.width), std::min(clipIn.y1, t.height)};
    if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) return;
    Mod mod{c.r, c.g, c.b, c.a, c.r != 255 || c.g != 255 || c.b != 255};
    switch (blend) {
        case BlendMode::Alpha: drawQuadT<BlendMode::Alpha>(t, clip, tex, v, mod); break;
        case BlendMode::Additive: drawQuadT<BlendMode::Additive>(t, clip, tex, v, mod); break;
        case BlendMode::Multiply: drawQuadT<BlendMode::Multiply>(t, clip, tex, v, mod); break;
        case BlendMode::None: drawQuadT<BlendMode::None>(t, clip, tex, v, mod); break;
    }
}

}  // namespace engine::soft
