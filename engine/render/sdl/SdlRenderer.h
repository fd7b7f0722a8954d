#pragma once
// The SDL backend of the renderer. Every frame is scan-converted into one ARGB8888 surface at
// design size (SoftRaster); a window, when there is one, shows that surface scaled under the
// game's show-all policy (letterboxed: the whole design area, black borders). Headless and windowed runs therefore produce the same pixels for the same
// frames, and the offscreen path needs no display at all.
//
// Draws are recorded during the frame and scan-converted at its end in horizontal bands, spread
// over a small pool of drawing threads; the picture does not depend on the number of threads.
// Only what changed since the last frame is drawn again: the frame's draws are compared with the
// last frame's, and the pixels of every draw that is not in both (in the same order) are redrawn
// whole, clear first. Those parts alone are uploaded and shown in the window; a frame that changes
// nothing is not shown.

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

    // Starts decoding these picture files, each on a thread of its own, before any renderer
    // exists (the start-up does it while the window opens); a later loadTexture of one of them
    // takes that result, the same as decoding it then. Only the same spelling of a path matches.
    static void decodeAhead(const std::vector<std::string>& paths);
    // Forgets decodes started ahead that nobody took (waiting for those still running).
    static void dropDecodedAhead();
    TextureInfo createTexture(const uint8_t* rgba, int width, int height) override;
    void releaseTexture(uint32_t id) override;
    void drawQuad(const Quad& q) override;
    void drawLine(Vec2 a, Vec2 b, Color4B color, float width) override;
    void pushClip(const Rect& worldRect) override;
    void popClip() override;
    bool capturePng(const std::string& path) override;
    uint64_t quadsDrawn() const override { return _quads; }
    bool needsFrame() const override { return !_hasFrame; }
    void redrawAll() override { _damageAll = _presentAll = true; }
    uint64_t framesDrawn() const { return _framesDrawn; }
    // Windowed frames handed to the window (frames that changed nothing are not).
    uint64_t framesPresented() const { return _framesPresented; }

    // A rectangle of surface pixels, half-open.
    struct Area {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool operator==(const Area&) const = default;
    };
    // What the last drawn frame drew again (at most a few rectangles per band, empty when
    // nothing changed); the whole surface band by band after a full redraw.
    const std::vector<Area>& lastDamage() const { return _damage; }
    // Off: every frame is drawn whole (the reference the partial frames must equal).
    void setDamageTracking(bool on) { _tracking = on; }

    // How a window shows its frames: a texture of the window's renderer, or (where that renderer
    // works on the CPU and so repaints the whole window at each present) the window's own surface,
    // where only the changed rectangles are copied.
    enum class Presenter { None, Texture, Surface };
    Presenter presenter() const { return _presenterKind; }
    // True where the window's X server can only give a software GL, told without making a GL
    // renderer (which loads the whole GL driver just to say so): the server offers no direct
    // rendering (DRI2, DRI3) and no GLX of a vendor driver of its own. Such a window takes the
    // surface presenter at once; anywhere else the renderer is made and its GL string asked.
    static bool displayHasOnlySoftwareGl(SDL_Window* window);

    int pixelWidth() const { return _width; }
    int pixelHeight() const { return _height; }
    // Surface pixel (x right, y down, fractional) of a design point.
    Vec2 toPixel(Vec2 design) const { return {design.x * _sx, static_cast<float>(_height) - design.y * _sy}; }
    // A pixel of the last finished frame; transparent black outside the surface or before any frame.
    Color4B pixel(int x, int y) const;
    size_t textureCount() const { return _textures.size(); }
    // The last finished frame, ARGB8888 rows of framePitch() pixels; null before any frame.
    const uint32_t* framePixels() const;
    int framePitch() const;

    // Threads that draw a frame, the calling one included (at least 1). By default as many as
    // the machine has cores, at most 8.
    void setDrawThreads(int threads);
    int drawThreads() const { return _threads; }
    static int defaultDrawThreads();

    bool hasWindow() const { return _window != nullptr; }
    SDL_Window* window() const { return _window; }
    // The window's size in points (what mouse positions are given in); the surface size offscreen.
    Size windowSize() const;
    Viewport viewport() const { return windowViewport(windowSize()); }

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
    // What a draw is, compared byte for byte with the last frame's draws (texture ids are never
    // reused, so equal keys draw equal pixels).
    struct Key {
        soft::Vertex v[4];
        soft::Clip clip;
        uint32_t texture;
        Color4B color;
        BlendMode blend;
        uint8_t pad[3];
        bool operator==(const Key& o) const;
    };
    struct Command {
        Key key;
        soft::Texture tex;
        Area bounds;  // pixels the quad may touch, within its clip
    };

    void draw(uint32_t id, const Tex& tex, const Vec2* pos, const Vec2* uv, Color4B color, BlendMode blend);
    // Scan-converts the recorded commands (and a pending clear) into the surface.
    void flush();
    // The rectangles to draw again, band by band, into _damage; false when everything is.
    bool findDamage(int bands, int rows);
    void addDamage(const Area& a, int rows);
    // Draws again, clear first, the pixels of `a` (in one band) with the given draws, in order.
    void drawArea(const Area& a, const std::vector<uint32_t>& draws);
    void present();
    void presentSurface();
    bool useSurfacePresenter();
    TextureInfo addTexture(int w, int h, std::vector<uint32_t> pixels);

    int _width = 0, _height = 0;
    float _sx = 1, _sy = 1;
    SDL_Surface* _surface = nullptr;  // drawn into
    SDL_Surface* _frame = nullptr;    // the last finished frame
    bool _hasFrame = false;
    bool _inFrame = false;
    std::vector<PixelRect> _clips;
    std::vector<Command> _commands;  // kept between frames
    std::vector<Command> _lastCommands;  // of the last drawn frame
    bool _hasLast = false;  // _lastCommands and _lastClear describe the finished frame
    uint32_t _lastClear = 0;
    bool _clearPending = false;
    uint32_t _clearPixel = 0;
    bool _tracking = true;
    bool _damageAll = false;
    bool _presentAll = false;  // the next present shows the whole window
    std::vector<Area> _damage;       // of the frame drawn last
    std::vector<Area> _surfaceBehind;  // where _surface differs from _frame before the next frame
    std::vector<std::vector<Area>> _bandDamage;
    std::vector<std::vector<uint32_t>> _bandDraws;  // per band, the draws that cross its damage
    std::vector<uint32_t> _dying;  // textures released while draws that read them wait
    int _threads = 1;
    std::unique_ptr<class BandPool> _pool;

    Tex _white;  // 1 x 1, for untextured quads and lines
    std::unordered_map<uint32_t, Tex> _textures;
    uint32_t _nextTexture = 1;
    uint64_t _quads = 0;
    uint64_t _framesDrawn = 0;
    uint64_t _framesPresented = 0;

    SDL_Window* _window = nullptr;
    SDL_Renderer* _presenter = nullptr;
    SDL_Texture* _frameTexture = nullptr;
    Presenter _presenterKind = Presenter::None;
    int _presentedW = 0, _presentedH = 0;  // window size of the last present
    bool _videoInit = false;
};

}  // namespace engine
