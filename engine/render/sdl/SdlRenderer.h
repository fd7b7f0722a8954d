#pragma once
// The SDL backend of the renderer. Every frame is scan-converted into one ARGB8888 surface at
// design size (SoftRaster); a window, when there is one, shows that surface scaled under the
// no-border policy. Headless and windowed runs therefore produce the same pixels for the same
// frames, and the offscreen path needs no display at all.
//
// Draws are recorded during the frame and scan-converted at its end in horizontal bands, spread
// over a small pool of drawing threads; the picture does not depend on the number of threads.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/Renderer.h"
#include "engine/render/Viewport.h"
#include "engine/render/sdl/SoftRaster.h"

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;
struct SDL_Window;

namespace engine {

class SdlRenderer : public Renderer {
public:
    // A surface of width x height pixels showing the whole design area.
    static std::unique_ptr<SdlRenderer> createOffscreen(int width = 1024, int height = 768,
                                                        std::string* error = nullptr);
    // The same surface at design size, shown in a resizable window of the given initial size.
    // Fails (null, with the reason) where there is no display.
    static std::unique_ptr<SdlRenderer> createWindow(const std::string& title, int width = 1024, int height = 768,
                                                     std::string* error = nullptr);
    ~SdlRenderer() override;
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    void beginFrame(Color4B clear) override;
    void endFrame() override;
    TextureInfo loadTexture(const std::string& path) override;
    TextureInfo createTexture(const uint8_t* rgba, int width, int height) override;
    void releaseTexture(uint32_t id) override;
    void drawQuad(const Quad& q) override;
    void drawLine(Vec2 a, Vec2 b, Color4B color, float width) override;
    void pushClip(const Rect& worldRect) override;
    void popClip() override;
    bool capturePng(const std::string& path) override;
    uint64_t quadsDrawn() const override { return _quads; }
    bool needsFrame() const override { return !_hasFrame; }
    uint64_t framesDrawn() const { return _framesDrawn; }

    int pixelWidth() const { return _width; }
    int pixelHeight() const { return _height; }
    // Surface pixel (x right, y down, fractional) of a design point.
    Vec2 toPixel(Vec2 design) const { return {design.x * _sx, static_cast<float>(_height) - design.y * _sy}; }
    // A pixel of the last finished frame; transparent black outside the surface or before any frame.
    Color4B pixel(int x, int y) const;
    size_t textureCount() const { return _textures.size(); }

    // Threads that draw a frame, the calling one included (at least 1). By default as many as
    // the machine has cores, at most 8.
    void setDrawThreads(int threads);
    int drawThreads() const { return _threads; }
    static int defaultDrawThreads();

    bool hasWindow() const { return _window != nullptr; }
    SDL_Window* window() const { return _window; }
    // The window's size in points (what mouse positions are given in); the surface size offscreen.
    Size windowSize() const;
    NoBorderViewport viewport() const { return NoBorderViewport::make(windowSize()); }

private:
    struct Tex {
        int w = 0, h = 0;
        std::vector<uint32_t> pixels;  // ARGB8888, rows top first
    };
    struct PixelRect {
        int x = 0, y = 0, w = 0, h = 0;
    };

    SdlRenderer() = default;
    bool initSurface(int width, int height, std::string* error);
    bool initWindow(const std::string& title, int width, int height, std::string* error);
    struct Command {
        soft::Vertex v[4];
        soft::Texture tex;
        soft::Clip clip;
        int rowTop, rowEnd;  // rows the quad may touch
        Color4B color;
        BlendMode blend;
    };

    void draw(const Tex& tex, const Vec2* pos, const Vec2* uv, Color4B color, BlendMode blend);
    // Scan-converts the recorded commands (and a pending clear) into the surface.
    void flush();
    void drawBand(int top, int end);
    void present();
    TextureInfo addTexture(int w, int h, std::vector<uint32_t> pixels);

    int _width = 0, _height = 0;
    float _sx = 1, _sy = 1;
    SDL_Surface* _surface = nullptr;  // drawn into
    SDL_Surface* _frame = nullptr;    // the last finished frame
    bool _hasFrame = false;
    bool _inFrame = false;
    std::vector<PixelRect> _clips;
    std::vector<Command> _commands;  // kept between frames
    bool _clearPending = false;
    uint32_t _clearPixel = 0;
    int _threads = 1;
    std::unique_ptr<class BandPool> _pool;

    Tex _white;  // 1 x 1, for untextured quads and lines
    std::unordered_map<uint32_t, Tex> _textures;
    uint32_t _nextTexture = 1;
    uint64_t _quads = 0;
    uint64_t _framesDrawn = 0;

    SDL_Window* _window = nullptr;
    SDL_Renderer* _presenter = nullptr;
    SDL_Texture* _frameTexture = nullptr;
    bool _videoInit = false;
};

}  // namespace engine
