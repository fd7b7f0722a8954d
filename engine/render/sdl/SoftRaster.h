#pragma once
// Scan conversion of textured quads into an ARGB8888 buffer, for the quads SDL's software
// renderer cannot draw exactly: turned or skewed ones (its triangle path samples a w-texel texture
// as if it had w-1) and stretched ones cut by a clip (its blit rounds the source rectangle).
// Pixel centres are sampled, texels are picked nearest with clamping, and the blend arithmetic is
// SDL's, so these quads match the ones SDL blits.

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

// Corners in Quad order (bottom-left, bottom-right, top-left, top-right), drawn as the triangles
// 0-1-2 and 1-3-2 with a fill rule that covers every pixel of the quad once.
void drawQuad(const Target& t, const Clip& clip, const Texture& tex, const Vertex v[4], Color4B mod, BlendMode blend);

}  // namespace engine::soft
