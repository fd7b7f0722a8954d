/*
 * Blends a row of 32-bit texels into a destination row, in a scalar and an SSE2 form. Each texel
 * is modulated by the quad's colour and alpha, then combined by one of four blend rules, which the
 * loops take as a template argument. Texels are read side by side or through a 16.16 fixed-point
 * position. The SSE2 loops handle four pixels at once and leave the last n % 4 to the scalar rule,
 * so a rule's rounding has to change in both forms together.
 */
#include "engine/render/sdl/SoftRasterKernels.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine::soft::kernels {

namespace {

// The same division on the two 16-bit lanes of 0x00XX00YY-shaped words.
inline uint32_t div255x2(uint32_t x) { return ((x + 0x00010001u + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu; }

// The source texel after the quad's colour and alpha are applied.
inline uint32_t modulate(uint32_t s, const Mod& m) {
    uint32_t a = div255((s >> 24) * m.a);
    // With colour false, r, g and b must all be 255: div255(c * 255) is c, so skipping the
    // multiplications gives what the SSE2 path gets by doing them.
    if (!m.colour) return (a << 24) | (s & 0xFFFFFFu);
    return (a << 24) | (div255(((s >> 16) & 255) * m.r) << 16) | (div255(((s >> 8) & 255) * m.g) << 8) |
           div255((s & 255) * m.b);
}

inline void alphaPixel(uint32_t& d, uint32_t texel, const Mod& m) {
    uint32_t s = modulate(texel, m);
    uint32_t sa = s >> 24;
    // dst = src * a + dst * (1 - a), alpha included (as src alpha 255 weighted by a).
    if (sa == 255) {
        // Both shortcuts agree with the full formula: weight 255 yields s itself and weight 0
        // leaves d.
        d = s;
    } else if (sa != 0) {
        uint32_t k = 255 - sa;
        // Red and blue share one word. The two weights add up to 255, so a lane's sum stays within
        // 65025 and cannot carry into its neighbour. With s = 200, sa = 128 and d = 100 a lane
        // holds 25600 + 12700 = 38300, which gives 150.
        uint32_t rb = div255x2((s & 0x00FF00FFu) * sa + (d & 0x00FF00FFu) * k);
        // The source's alpha lane is set to 255 because it is multiplied by sa here: over a
        // destination alpha of 0, sa = 128 gives 128, where weighting the alpha by itself would
        // give 64.
        uint32_t ag = div255x2((((s >> 8) & 0xFFu) | 0x00FF0000u) * sa + ((d >> 8) & 0x00FF00FFu) * k);
        d = (ag << 8) | rb;
    }
}

inline void additivePixel(uint32_t& d, uint32_t texel, const Mod& m) {
    uint32_t s = modulate(texel, m);
    uint32_t sa = s >> 24;
    // dst += src * a; the destination alpha stays.
    if (sa != 0) {
        uint32_t rb = div255x2((s & 0x00FF00FFu) * sa) + (d & 0x00FF00FFu);
        uint32_t g = div255(((s >> 8) & 255) * sa) + ((d >> 8) & 255);
        uint32_t r = std::min(rb >> 16, 255u), b = std::min(rb & 0xFFFFu, 255u);
        d = (d & 0xFF000000u) | (r << 16) | (std::min(g, 255u) << 8) | b;
    }
}

// The modulated alpha plays no part in the result, so a texel with alpha 0 still multiplies by its
// colour.
inline void multiplyPixel(uint32_t& d, uint32_t texel, const Mod& m) {
    uint32_t s = modulate(texel, m);
    // dst *= src; the destination alpha stays.
    d = (d & 0xFF000000u) | (div255(((s >> 16) & 255) * ((d >> 16) & 255)) << 16) |
        (div255(((s >> 8) & 255) * ((d >> 8) & 255)) << 8) | div255((s & 255) * (d & 255));
}

inline void nonePixel(uint32_t& d, uint32_t texel, const Mod& m) { d = modulate(texel, m); }

template <void (*P)(uint32_t&, uint32_t, const Mod&)>
void scalarSpan(uint32_t* dst, const uint32_t* src, int n, const Mod& m) {
    for (int i = 0; i < n; ++i) P(dst[i], src[i], m);
}

template <void (*P)(uint32_t&, uint32_t, const Mod&)>
void scalarStepped(uint32_t* dst, const uint32_t* src, int n, uint32_t u, uint32_t du, int split, uint32_t u2, int,
                   const Mod& m) {
    int i = 0;
    // The minimum keeps the first run inside n when split lies beyond it. With split = 3 and n = 5
    // the pixels read at u, u + du, u + 2du, u2 and u2 + du.
    for (const int a = std::min(split, n); i < a; ++i, u += du) P(dst[i], src[u >> 16], m);
    for (; i < n; ++i, u2 += du) P(dst[i], src[u2 >> 16], m);
}

#if defined(__SSE2__)
// Pixels in 16-bit lanes (b, g, r, a, b, g, r, a): two at a time per register.
struct Sse2 {
    __m128i mod, zero, c255, one, alphaOne, colourLanes;
    explicit Sse2(const Mod& m)
        : mod(_mm_setr_epi16(static_cast<short>(m.b), static_cast<short>(m.g), static_cast<short>(m.r),
                             static_cast<short>(m.a), static_cast<short>(m.b), static_cast<short>(m.g),
                             static_cast<short>(m.r), static_cast<short>(m.a))),
          zero(_mm_setzero_si128()), c255(_mm_set1_epi16(255)), one(_mm_set1_epi16(1)),
          alphaOne(_mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255)),
          colourLanes(_mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0)) {}
    // Lanes hold unsigned products up to 65025; adding 1 and 254 gives 65280, so the 16-bit sums
    // do not wrap. The shifts must be logical, as such values have the top bit set.
    __m128i div255(__m128i t) const {
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, one), _mm_srli_epi16(t, 8)), 8);
    }
    __m128i modulated(__m128i s) const { return div255(_mm_mullo_epi16(s, mod)); }
    static __m128i alphas(__m128i s) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF); }

    __m128i alpha(__m128i s, __m128i d) const {
        s = modulated(s);
        __m128i a = alphas(s);
        s = _mm_or_si128(_mm_and_si128(s, colourLanes), alphaOne);  // source alpha weighs as 255
        return div255(_mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, _mm_sub_epi16(c255, a))));
    }
    // The weighted source colour with a zero alpha lane, to be added with saturation.
    __m128i additive(__m128i s, __m128i) const {
        s = modulated(s);
        return _mm_and_si128(div255(_mm_mullo_epi16(s, alphas(s))), colourLanes);
    }
    __m128i multiply(__m128i s, __m128i d) const {
        s = _mm_or_si128(_mm_and_si128(modulated(s), colourLanes), alphaOne);  // alpha: dst * 255 / 255
        return div255(_mm_mullo_epi16(s, d));
    }
    __m128i none(__m128i s, __m128i) const { return modulated(s); }
};

// Four pixels: texels s blended into d.
template <__m128i (Sse2::*Op)(__m128i, __m128i) const, bool Add>
inline __m128i four(const Sse2& k, __m128i s, __m128i d) {
    __m128i lo = (k.*Op)(_mm_unpacklo_epi8(s, k.zero), _mm_unpacklo_epi8(d, k.zero));
    __m128i hi = (k.*Op)(_mm_unpackhi_epi8(s, k.zero), _mm_unpackhi_epi8(d, k.zero));
    __m128i r = _mm_packus_epi16(lo, hi);
    // The saturating add does the scalar rule's clamp to 255, and the zero alpha lane leaves d's
    // alpha alone.
    if constexpr (Add) r = _mm_adds_epu8(d, r);
    return r;
}

template <__m128i (Sse2::*Op)(__m128i, __m128i) const, bool Add, void (*P)(uint32_t&, uint32_t, const Mod&)>
void sse2Span(uint32_t* dst, const uint32_t* src, int n, const Mod& m) {
    const Sse2 k(m);
    int i = 0;
    // With n = 10 this runs twice and leaves two pixels to P. The unaligned loads and stores let a
    // span start at any pixel.
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), four<Op, Add>(k, s, d));
    }
    for (; i < n; ++i) P(dst[i], src[i], m);
}

template <__m128i (Sse2::*Op)(__m128i, __m128i) const, bool Add, void (*P)(uint32_t&, uint32_t, const Mod&)>
void sse2Stepped(uint32_t* dst, const uint32_t* src, int n, uint32_t u, uint32_t du, int split, uint32_t u2, int,
                 const Mod& m) {
    const Sse2 k(m);
    int i = 0;
    auto texel = [&](int j) {
        // Positions are computed from j rather than stepped, so a group of four may straddle
        // split. Unsigned multiplication wraps just as repeated addition does, which keeps the
        // positions equal to scalarStepped's.
        uint32_t t = j < split ? u + static_cast<uint32_t>(j) * du : u2 + static_cast<uint32_t>(j - split) * du;
        return static_cast<int>(src[t >> 16]);
    };
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_setr_epi32(texel(i), texel(i + 1), texel(i + 2), texel(i + 3));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), four<Op, Add>(k, s, d));
    }
    for (; i < n; ++i) P(dst[i], static_cast<uint32_t>(texel(i)), m);
}
#endif

}  // namespace

const Set& scalarSet() {
    // The entries follow the field order of Set. The functions in each half share one type, so the
    // compiler would accept a swapped pair.
    static const Set s{scalarSpan<alphaPixel>,    scalarSpan<additivePixel>,    scalarSpan<multiplyPixel>,
                       scalarSpan<nonePixel>,     scalarStepped<alphaPixel>, scalarStepped<additivePixel>,
                       scalarStepped<multiplyPixel>, scalarStepped<nonePixel>};
    return s;
}

const Set* sse2Set() {
#if defined(__SSE2__)
    static const Set s{sse2Span<&Sse2::alpha, false, alphaPixel>,       sse2Span<&Sse2::additive, true, additivePixel>,
                       sse2Span<&Sse2::multiply, false, multiplyPixel>, sse2Span<&Sse2::none, false, nonePixel>,
                       sse2Stepped<&Sse2::alpha, false, alphaPixel>,    sse2Stepped<&Sse2::additive, true, additivePixel>,
                       sse2Stepped<&Sse2::multiply, false, multiplyPixel>, sse2Stepped<&Sse2::none, false, nonePixel>};
    return &s;
#else
    return nullptr;
#endif
}

}  // namespace engine::soft::kernels
