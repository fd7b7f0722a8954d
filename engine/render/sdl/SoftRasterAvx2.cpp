// The AVX2 span loops: eight pixels at a time, the short tail through masked loads and stores.
// Only these functions are compiled for AVX2 (per-function target, not a file-wide flag), so no
// shared inline code built for AVX2 can end up in the paths of a machine without it.
#include "engine/render/sdl/SoftRasterKernels.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define KV_AVX2 __attribute__((target("avx2")))
#define KV_HAVE_AVX2_KERNELS 1
#endif

namespace engine::soft::kernels {

#if defined(KV_HAVE_AVX2_KERNELS)

namespace {

enum class Op { Alpha, Additive, Multiply, None };

struct Consts {
    __m256i mod, c255, one, alphaOne, colourLanes;
};

KV_AVX2 inline Consts consts(const Mod& m) {
    auto s = [](uint32_t v) { return static_cast<short>(v); };
    return {_mm256_setr_epi16(s(m.b), s(m.g), s(m.r), s(m.a), s(m.b), s(m.g), s(m.r), s(m.a), s(m.b), s(m.g),
                              s(m.r), s(m.a), s(m.b), s(m.g), s(m.r), s(m.a)),
            _mm256_set1_epi16(255), _mm256_set1_epi16(1), _mm256_set1_epi64x(int64_t{255} << 48),
            _mm256_set1_epi64x(0x0000FFFFFFFFFFFFll)};
}

KV_AVX2 inline __m256i div255(__m256i t, const Consts& k) {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(t, k.one), _mm256_srli_epi16(t, 8)), 8);
}

KV_AVX2 inline __m256i alphas(__m256i s) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF); }

// Two pixels per 128-bit lane in 16-bit lanes; the same arithmetic as the SSE2 loop.
template <Op O>
KV_AVX2 inline __m256i half(__m256i s, __m256i d, const Consts& k) {
    s = div255(_mm256_mullo_epi16(s, k.mod), k);  // modulated texel
    if constexpr (O == Op::Alpha) {
        __m256i a = alphas(s);
        s = _mm256_or_si256(_mm256_and_si256(s, k.colourLanes), k.alphaOne);
        return div255(_mm256_add_epi16(_mm256_mullo_epi16(s, a), _mm256_mullo_epi16(d, _mm256_sub_epi16(k.c255, a))), k);
    } else if constexpr (O == Op::Additive) {
        return _mm256_and_si256(div255(_mm256_mullo_epi16(s, alphas(s)), k), k.colourLanes);
    } else if constexpr (O == Op::Multiply) {
        s = _mm256_or_si256(_mm256_and_si256(s, k.colourLanes), k.alphaOne);
        return div255(_mm256_mullo_epi16(s, d), k);
    } else {
        return s;
    }
}

template <Op O>
KV_AVX2 inline __m256i eight(__m256i s, __m256i d, const Consts& k) {
    const __m256i zero = _mm256_setzero_si256();
    // Unpacking and packing both work within 128-bit lanes, so pixel order survives the round trip.
    __m256i lo = half<O>(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero), k);
    __m256i hi = half<O>(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero), k);
    __m256i r = _mm256_packus_epi16(lo, hi);
    if constexpr (O == Op::Additive) r = _mm256_adds_epu8(d, r);
    return r;
}

template <Op O>
KV_AVX2 void span(uint32_t* dst, const uint32_t* src, int n, const Mod& m) {
    const Consts k = consts(m);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), eight<O>(s, d, k));
    }
    if (i < n) {
        __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        __m256i s = _mm256_maskload_epi32(reinterpret_cast<const int*>(src + i), mask);
        __m256i d = _mm256_maskload_epi32(reinterpret_cast<const int*>(dst + i), mask);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + i), mask, eight<O>(s, d, k));
    }
}

}  // namespace

const Set* avx2Set() {
    static const Set s{span<Op::Alpha>, span<Op::Additive>, span<Op::Multiply>, span<Op::None>};
    return &s;
}

#else

const Set* avx2Set() { return nullptr; }

#endif

}  // namespace engine::soft::kernels
