#pragma once
// The renderer seam. Nodes draw through this interface in design coordinates (1024 x 768, origin
// bottom-left, y up); a backend maps design space to its pixels. The null renderer serves headless
// runs and tests; the SDL backend (engine/render/sdl) draws to a window or an offscreen surface.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"

namespace engine {

enum class BlendMode : uint8_t {
    Alpha,     // src alpha, one minus src alpha (the default)
    Additive,  // one, one
    Multiply,  // dst colour, zero
    None,      // one, zero
};

// A texture known to the renderer. Width and height are in pixels; id 0 means "no texture".
struct TextureInfo {
    uint32_t id = 0;
    int width = 0;
    int height = 0;
    bool valid() const { return id != 0; }
};

// One textured (or plain, when texture is 0) quadrilateral. Corners in world (design) space in the
// order bottom-left, bottom-right, top-left, top-right; uv in texture pixels of the same corners.
struct Quad {
    uint32_t texture = 0;
    Vec2 pos[4];
    Vec2 uv[4];
    Color4B color;
    BlendMode blend = BlendMode::Alpha;
};

class Renderer {
public:
    virtual ~Renderer() = default;

    virtual void beginFrame(Color4B clear) = 0;
    virtual void endFrame() = 0;

    // Decodes an image file (PNG) into a texture; an invalid info when it cannot be read.
    virtual TextureInfo loadTexture(const std::string& path) = 0;
    // Makes a texture of RGBA8 pixels, rows top first (for generated pictures and text).
    virtual TextureInfo createTexture(const uint8_t* rgba, int width, int height) = 0;
    virtual void releaseTexture(uint32_t id) = 0;

    virtual void drawQuad(const Quad& q) = 0;
    virtual void drawLine(Vec2 a, Vec2 b, Color4B color, float width) = 0;

    // Scissor in world space; nested clips intersect.
    virtual void pushClip(const Rect& worldRect) = 0;
    virtual void popClip() = 0;

    // Writes the last finished frame as a PNG; false when the backend keeps no pixels.
    virtual bool capturePng(const std::string& path) { return false; }

    // True when the next frame must reach the renderer even if it would draw what the last one
    // drew (the director skips such frames otherwise): no picture kept yet, a recording started.
    virtual bool needsFrame() const { return false; }
    // The next drawn frame is drawn and shown whole (the window was uncovered or resized).
    virtual void redrawAll() {}

    // Counters for tests and benchmarks.
    virtual uint64_t quadsDrawn() const { return 0; }
};

}  // namespace engine
