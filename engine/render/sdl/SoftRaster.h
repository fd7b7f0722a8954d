#pragma once
// Scan conversion of textured quads into an ARGB8888 buffer: pixel centres sampled, the nearest
// texel picked with clamping, colour and alpha modulation, and the renderer's four blend modes.
// Exact where SDL 2.26's software renderer is not (docs/rendering.md), and faster than it.
//
// The blend loops exist for plain C++, SSE2 and AVX2; the best one the processor runs is used
// unless another is chosen. All of them give the same pixels, bit for bit, as does drawing a
// frame in horizontal bands (the result of a pixel depends on nothing but the quad and that pixel).

#include <cstdint>

#include "engine/render/Renderer.h"

namespace engine::soft {

struct Target {
    uint32_t* pixels;
    int width, height;
    int pitch;  // in pixels
};

struct Texture {
    const uint32_t* pixels;  // ARGB8888, rows top first
    int width, height;
};

struct Clip {
    int x0, y0, x1, y1;  // half-open
};

struct Vertex {
    float x, y;  // pixels, y down
    float u, v;  // texels
};

enum class Simd : uint8_t { Scalar, Sse2, Avx2 };

// The widest level this build and processor can run.
Simd bestSimd();
// The level drawQuad uses (process-wide). setSimd picks the given level, or the best below it
// when this machine lacks it, and returns the one now in use.
Simd currentSimd();
Simd setSimd(Simd level);
const char* simdName(Simd level);
// Upright 1:1 quads on whole pixels are blended row by row from the texture, and the rows of
// upright scaled quads read one texture row stepping only across it, unless this is off; off,
// every quad goes through the general triangle scan (the reference the fast paths must match).
void setUprightFastPath(bool on);

// Corners in Quad order (bottom-left, bottom-right, top-left, top-right), drawn as the triangles
// 0-1-2 and 1-3-2 with a fill rule that covers every pixel of the quad once.
void drawQuad(const Target& t, const Clip& clip, const Texture& tex, const Vertex v[4], Color4B mod, BlendMode blend);

}  // namespace engine::soft
