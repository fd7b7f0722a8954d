#pragma once
// The per-span blend loops behind SoftRaster, one set per instruction level. Each set computes
// exactly what the scalar set does, bit for bit; SoftRaster picks one at run time.

#include <cstdint>

namespace engine::soft::kernels {

struct Mod {
    uint32_t r, g, b, a;
    bool colour;  // r, g or b below 255
};

// dst[i] = blend(dst[i], modulate(src[i])) for i < n, one function per blend mode.
using SpanFn = void (*)(uint32_t* dst, const uint32_t* src, int n, const Mod& m);

struct Set {
    SpanFn alpha, additive, multiply, none;
};

const Set& scalarSet();
const Set* sse2Set();  // null where the build has no SSE2
const Set* avx2Set();  // null where the compiler cannot target AVX2; check the CPU before use

// x / 255, exact for x < 65535.
inline uint32_t div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

}  // namespace engine::soft::kernels
