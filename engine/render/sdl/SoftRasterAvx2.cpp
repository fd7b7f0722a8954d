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

// A span of eight pixels or more whose length is not a multiple of eight ends with the last eight
// pixels, blended from the destination as it was before the span (so before the groups that
// overlap them are stored) and stored last: the overlapping pixels get the very values the groups
// gave them, and no masked load or store is needed.
template <Op O>
KV_AVX2 void span(uint32_t* dst, const uint32_t* src, int n, const Mod& m) {
    const Consts k = consts(m);
    int i = 0;
    if (n >= 8 && n % 8) {
        const int t = n - 8;
        const __m256i last = eight<O>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + t)),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + t)), k);
        for (; i + 8 <= n; i += 8) {
            __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
            __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), eight<O>(s, d, k));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + t), last);
        return;
    }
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

// Eight texels of a stepped row by their coordinates `uv` (lanes outside `mask` are not read;
// `lowest` is the smallest coordinate, unless two runs meet out of order: then the texels are
// read one by one). Texels near one another
// (a scale of 1/2 or more) are loaded together and moved into their lanes; others one by one.
KV_AVX2 inline __m256i texels(const uint32_t* src, int avail, uint32_t lowest, __m256i uv, __m256i mask) {
    const int first = static_cast<int>(lowest >> 16);
    // Lanes outside the mask take the lowest texel: read, never used.
    const __m256i idx = _mm256_blendv_epi8(_mm256_set1_epi32(first), _mm256_srli_epi32(uv, 16), mask);
    const __m256i rel = _mm256_sub_epi32(idx, _mm256_set1_epi32(first));
    if (first + 16 <= avail && _mm256_testz_si256(rel, _mm256_set1_epi32(~15))) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + first));
        if (_mm256_testz_si256(rel, _mm256_set1_epi32(~7))) return _mm256_permutevar8x32_epi32(lo, rel);
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + first + 8));
        return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, rel), _mm256_permutevar8x32_epi32(hi, rel),
                                  _mm256_cmpgt_epi32(rel, _mm256_set1_epi32(7)));
    }
    alignas(32) uint32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), idx);
    const int* p = reinterpret_cast<const int*>(src);
    return _mm256_setr_epi32(p[at[0]], p[at[1]], p[at[2]], p[at[3]], p[at[4]], p[at[5]], p[at[6]], p[at[7]]);
}

// The coordinates of pixels i .. i + 7 and the smallest of them (the first lane's, or the last
// one's when mirrored; where the runs meet, the first lane's).
struct Stepper {
    uint32_t u, du, u2;
    int split;
    bool mirrored;
    __m256i step;  // lane j: j * du
    KV_AVX2 uint32_t at(int i) const {
        return i < split ? u + static_cast<uint32_t>(i) * du : u2 + static_cast<uint32_t>(i - split) * du;
    }
    KV_AVX2 __m256i lanes(int i, uint32_t& lowest) const {
        const uint32_t first = at(i);
        lowest = mirrored ? at(i + 7) : first;
        const __m256i uv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(first)), step);
        if (i >= split || i + 8 <= split) return uv;
        // The runs meet in this group: lanes from the split on step from u2.
        const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i ub = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(u2 - static_cast<uint32_t>(split - i) * du)), step);
        lowest = first;
        return _mm256_blendv_epi8(uv, ub, _mm256_cmpgt_epi32(_mm256_add_epi32(_mm256_set1_epi32(i), lane),
                                                             _mm256_set1_epi32(split - 1)));
    }
};

template <Op O>
KV_AVX2 void stepped(uint32_t* dst, const uint32_t* src, int n, uint32_t u, uint32_t du, int split, uint32_t u2,
                     int avail, const Mod& m) {
    const Consts k = consts(m);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const Stepper st{u, du, u2, split, static_cast<int32_t>(du) < 0, _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(du)))};
    const __m256i all = _mm256_set1_epi32(-1);
    uint32_t lowest = 0;
    int i = 0;
    if (n >= 8 && n % 8) {  // the last eight first, as in span()
        const int t = n - 8;
        const __m256i uv = st.lanes(t, lowest);
        const __m256i last = eight<O>(texels(src, avail, lowest, uv, all),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + t)), k);
        for (; i + 8 <= n; i += 8) {
            const __m256i g = st.lanes(i, lowest);
            __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), eight<O>(texels(src, avail, lowest, g, all), d, k));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + t), last);
        return;
    }
    for (; i + 8 <= n; i += 8) {
        const __m256i g = st.lanes(i, lowest);
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), eight<O>(texels(src, avail, lowest, g, all), d, k));
    }
    if (i < n) {
        __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), lane);
        const __m256i g = st.lanes(i, lowest);
        if (st.mirrored && !(i < split && split < n)) lowest = st.at(n - 1);  // the span's last lane
        __m256i s = texels(src, avail, lowest, g, mask);
        __m256i d = _mm256_maskload_epi32(reinterpret_cast<const int*>(dst + i), mask);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + i), mask, eight<O>(s, d, k));
    }
}

}  // namespace

const Set* avx2Set() {
    static const Set s{span<Op::Alpha>,    span<Op::Additive>,    span<Op::Multiply>,    span<Op::None>,
                       stepped<Op::Alpha>, stepped<Op::Additive>, stepped<Op::Multiply>, stepped<Op::None>};
    return &s;
}

#else

const Set* avx2Set() { return nullptr; }

#endif

}  // namespace engine::soft::kernels
