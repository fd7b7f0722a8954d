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

// The same blend of texels read along one texture row: pixel i takes src[u_i >> 16], with
// u_i = u + i * du for i < split and u2 + (i - split) * du from there on (two runs of stepping
// that meet, as where a quad's two triangles meet), in 32-bit wrapping arithmetic. The caller
// keeps every u_i >> 16 inside the row; `avail` texels from src on may be read (the rest of the
// texture), so that neighbouring texels can be loaded together.
using SteppedFn = void (*)(uint32_t* dst, const uint32_t* src, int n, uint32_t u, uint32_t du, int split, uint32_t u2,
                           int avail, const Mod& m);

struct Set {
    SpanFn alpha, additive, multiply, none;
    SteppedFn alphaStepped, additiveStepped, multiplyStepped, noneStepped;
};

const Set& scalarSet();
const Set* sse2Set();  // null where the build has no SSE2
const Set* avx2Set();  // null where the compiler cannot target AVX2; check the CPU before use

// x / 255, exact for x < 65535.
inline uint32_t div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

}  // namespace engine::soft::kernels
