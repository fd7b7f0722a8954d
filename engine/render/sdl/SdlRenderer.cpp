#include "engine/render/sdl/SdlRenderer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "engine/base/StartupTimes.h"
#include "engine/platform/LibrarySymbols.h"
#include "engine/render/sdl/BandPool.h"
#include "engine/render/sdl/SoftRaster.h"
#include "engine/render/sdl/WindowBlit.h"

namespace engine {

namespace {

constexpr Uint32 kFormat = SDL_PIXELFORMAT_ARGB8888;

void setError(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + SDL_GetError();
}

// SDL_image is opened at the first picture, not linked: with the decoders of every format under
// it, loading it with the program cost the start-up of a run that draws nothing (headless).
struct ImageLib {
    decltype(&IMG_Init) Init = nullptr;
    decltype(&IMG_Load) Load = nullptr;
    decltype(&IMG_SavePNG) SavePNG = nullptr;
};

// Null when SDL_image cannot be opened: no picture loads or saves then. IMG_Init is
// process-wide and idempotent; a failure only means PNG loading will fail later.
const ImageLib* image() {
    static const ImageLib* lib = []() -> const ImageLib* {
        static ImageLib i;
        LibrarySymbols get(KV_SDL_IMAGE_SONAME);
        get(i.Init, "IMG_Init");
        get(i.Load, "IMG_Load");
        get(i.SavePNG, "IMG_SavePNG");
        if (!get.done()) return nullptr;
        i.Init(IMG_INIT_PNG);
        return &i;
    }();
    return lib;
}

// A picture file decoded into ARGB8888 rows.
struct Decoded {
    bool ok = false;
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
};

Decoded decodePicture(const std::string& path) {
    Decoded d;
    const ImageLib* lib = image();
    if (!lib) return d;
    SDL_Surface* img = lib->Load(path.c_str());
    if (!img) return d;
    SDL_Surface* conv = SDL_ConvertSurfaceFormat(img, kFormat, 0);
    SDL_FreeSurface(img);
    if (!conv) return d;
    d.pixels.resize(static_cast<size_t>(conv->w) * conv->h);
    for (int y = 0; y < conv->h; ++y)
        std::memcpy(&d.pixels[static_cast<size_t>(y) * conv->w],
                    static_cast<const uint8_t*>(conv->pixels) + y * conv->pitch, static_cast<size_t>(conv->w) * 4);
    d.ok = true;
    d.w = conv->w;
    d.h = conv->h;
    SDL_FreeSurface(conv);
    return d;
}

// The decodes started ahead, by path, until taken.
struct Ahead {
    std::mutex lock;
    std::map<std::string, std::future<Decoded>> decodes;
    std::atomic<bool> any{false};
};

Ahead& ahead() {
    static Ahead a;
    return a;
}

// A frame with more separate changed rectangles than this in one band draws their hull.
constexpr size_t kAreasPerBand = 4;
// Changed rectangles closer than this (pixels) are drawn as one.
constexpr int kAreaGap = 16;
// How far ahead in the last frame's draws a draw is looked for before it counts as new.
constexpr size_t kLookAhead = 32;

SdlRenderer::Area hull(const SdlRenderer::Area& a, const SdlRenderer::Area& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// True for a GL renderer that draws on the CPU (a software GL driver).
bool softwareGl() {
    using GetString = const unsigned char* (*)(unsigned);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!get) return false;
    const unsigned char* name = get(0x1F01);  // GL_RENDERER
    if (!name) return false;
    const std::string s(reinterpret_cast<const char*>(name));
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast", "SwiftShader"})
        if (s.find(soft) != std::string::npos) return true;
    return false;
}

}  // namespace

bool SdlRenderer::displayHasOnlySoftwareGl(SDL_Window* window) {
    // A renderer asked for by name is made as asked.
    if (const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER); asked && *asked) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return false;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return false;
    // SDL's X11 driver has libX11 loaded already; nothing new is loaded here.
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return false;
    using List = char** (*)(Display*, int*);
    using Free = int (*)(char**);
    auto list = reinterpret_cast<List>(dlsym(x11, "XListExtensions"));
    auto release = reinterpret_cast<Free>(dlsym(x11, "XFreeExtensionList"));
    bool software = false;
    if (list && release) {
        int n = 0;
        if (char** names = list(info.info.x11.display, &n)) {
            software = true;
            for (int i = 0; i < n; ++i)
                for (const char* direct : {"DRI2", "DRI3", "NV-GLX"})
                    if (std::strcmp(names[i], direct) == 0) software = false;
            release(names);
        }
    }
    dlclose(x11);
    return software;
#else
    (void)window;
    return false;
#endif
}

std::unique_ptr<SdlRenderer> SdlRenderer::createOffscreen(int width, int height, std::string* error) {
    std::unique_ptr<SdlRenderer> r(new SdlRenderer());
    if (!r->initSurface(width, height, error)) return nullptr;
    return r;
}

std::unique_ptr<SdlRenderer> SdlRenderer::createWindow(const std::string& title, int width, int height,
                                                       std::string* error) {
    std::unique_ptr<SdlRenderer> r(new SdlRenderer());
    if (!r->initSurface(static_cast<int>(kDesignSize.width), static_cast<int>(kDesignSize.height), error))
        return nullptr;
    if (!r->initWindow(title, width, height, error)) return nullptr;
    return r;
}

bool SdlRenderer::initSurface(int width, int height, std::string* error) {
    if (width <= 0 || height <= 0) {
        if (error) *error = "surface size must be positive";
        return false;
    }
    _width = width;
    _height = height;
    _sx = static_cast<float>(width) / kDesignSize.width;
    _sy = static_cast<float>(height) / kDesignSize.height;
    _surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, kFormat);
    _frame = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, kFormat);
    if (!_surface || !_frame) {
        setError(error, "cannot create the frame surface");
        return false;
    }
    _white = {1, 1, {0xFFFFFFFFu}};
    _commands.reserve(1024);
    setDrawThreads(defaultDrawThreads());
    return true;
}

int SdlRenderer::defaultDrawThreads() {
    unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(n, 1u, 8u));
}

void SdlRenderer::setDrawThreads(int threads) {
    threads = std::clamp(threads, 1, 64);
    if (threads == _threads && (_pool || threads == 1)) return;
    // Recorded draws wait for the frame's end, whatever pool draws them.
    _pool.reset();
    _threads = threads;
    if (threads > 1) _pool = std::make_unique<BandPool>(threads);
}

bool SdlRenderer::initWindow(const std::string& title, int width, int height, std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        setError(error, "no display");
        return false;
    }
    _videoInit = true;
    startupMark("video init");
    _window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!_window) {
        setError(error, "cannot open the window");
        return false;
    }
    startupMark("window");
    bool surface = displayHasOnlySoftwareGl(_window);
    startupMark(surface ? "presenter: software GL only" : "presenter: GL may be hardware");
    if (!surface) {
        // No vsync: the main loop paces frames itself, and a blocked present would skew the clock.
        _presenter = SDL_CreateRenderer(_window, -1, 0);
        if (!_presenter) {
            setError(error, "cannot create the window renderer");
            return false;
        }
        surface = useSurfacePresenter();
        startupMark("window renderer");
        if (surface) {
            SDL_DestroyRenderer(_presenter);
            _presenter = nullptr;
        }
    }
    if (surface) {
        // The window's surface as plain memory shown through the window system, not a texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_GetWindowSurface(_window)) {
            _presenterKind = Presenter::Surface;
            startupMark("window surface");
            return true;
        }
        _presenter = SDL_CreateRenderer(_window, -1, 0);
        if (!_presenter) {
            setError(error, "cannot create the window renderer");
            return false;
        }
    }
    _presenterKind = Presenter::Texture;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    _frameTexture = SDL_CreateTexture(_presenter, kFormat, SDL_TEXTUREACCESS_STREAMING, _width, _height);
    if (!_frameTexture) {
        setError(error, "cannot create the window texture");
        return false;
    }
    return true;
}

bool SdlRenderer::useSurfacePresenter() {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(_presenter, &info) != 0 || !info.name) return false;
    const std::string name = info.name;
    if (name == "software") return true;
    return name.rfind("opengl", 0) == 0 && softwareGl();
}

SdlRenderer::~SdlRenderer() {
    _pool.reset();
    if (_frameTexture) SDL_DestroyTexture(_frameTexture);
    if (_presenter) SDL_DestroyRenderer(_presenter);
    if (_window) SDL_DestroyWindow(_window);
    if (_surface) SDL_FreeSurface(_surface);
    if (_frame) SDL_FreeSurface(_frame);
    if (_videoInit) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Size SdlRenderer::windowSize() const {
    if (!_window) return {static_cast<float>(_width), static_cast<float>(_height)};
    int w = 0, h = 0;
    SDL_GetWindowSize(_window, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
}

void SdlRenderer::beginFrame(Color4B clear) {
    _clips.clear();
    _commands.clear();  // drawn outside a frame: the clear would cover it anyway
    _clearPending = true;
    _clearPixel = SDL_MapRGBA(_surface->format, clear.r, clear.g, clear.b, clear.a);
    _inFrame = true;
}

void SdlRenderer::endFrame() {
    // Without a beginFrame the drawing goes on top of the last finished picture, all of it new.
    if (!_inFrame) {
        if (_hasFrame) std::memcpy(_surface->pixels, _frame->pixels, static_cast<size_t>(_surface->pitch) * _height);
        _surfaceBehind.clear();
        _hasLast = false;
    }
    flush();
    // The finished picture stays apart, so that a capture during the next frame still sees it.
    // The surface it replaces lacks what this frame drew; that is copied over before the next
    // frame draws into it.
    std::swap(_surface, _frame);
    _surfaceBehind = _damage;
    _hasFrame = true;
    ++_framesDrawn;
    _inFrame = false;
    if (_window) present();
}

bool SdlRenderer::Key::operator==(const Key& o) const {
    // Compared as bytes: the key has no padding, and a command is value-initialised (zeroed) first.
    static_assert(sizeof(Key) == sizeof(soft::Vertex) * 4 + sizeof(soft::Clip) + sizeof(uint32_t) + sizeof(Color4B) + 1 + 3);
    return std::memcmp(this, &o, sizeof(Key)) == 0;
}

void SdlRenderer::addDamage(const Area& a, int rows) {
    if (a.x0 >= a.x1 || a.y0 >= a.y1) return;
    for (int b = a.y0 / rows; b * rows < a.y1; ++b) {
        Area part{a.x0, std::max(a.y0, b * rows), a.x1, std::min(a.y1, (b + 1) * rows)};
        std::vector<Area>& band = _bandDamage[static_cast<size_t>(b)];
        // Merge with what it touches or nearly touches, again as long as the hull grows into more.
        for (bool merged = true; merged;) {
            merged = false;
            for (size_t i = 0; i < band.size(); ++i) {
                const Area& o = band[i];
                if (part.x0 <= o.x1 + kAreaGap && o.x0 <= part.x1 + kAreaGap) {
                    part = hull(part, o);
                    band.erase(band.begin() + static_cast<std::ptrdiff_t>(i));
                    merged = true;
                    break;
                }
            }
        }
        if (band.size() < kAreasPerBand) {
            band.push_back(part);
            continue;
        }
        for (const Area& o : band) part = hull(part, o);
        band.assign(1, part);
    }
}

bool SdlRenderer::findDamage(int bands, int rows) {
    if (!_tracking || !_hasLast || _damageAll || !_clearPending || _clearPixel != _lastClear) return false;
    _bandDamage.resize(static_cast<size_t>(bands));
    for (auto& b : _bandDamage) b.clear();
    // Draws in both frames, in the same order, paint the same pixels: a pixel changes only where
    // a draw of one frame is not matched in the other. Each draw is matched to the next equal one
    // of the last frame, looking a little ahead; the ones skipped there are gone.
    const std::vector<Command>& old = _lastCommands;
    size_t j = 0;
    for (const Command& c : _commands) {
        if (j < old.size() && old[j].key == c.key) {
            ++j;
            continue;
        }
        size_t k = j + 1;
        const size_t stop = std::min(old.size(), j + kLookAhead);
        while (k < stop && !(old[k].key == c.key)) ++k;
        if (k < stop) {
            for (; j < k; ++j) addDamage(old[j].bounds, rows);
            ++j;
        } else {
            addDamage(c.bounds, rows);
        }
    }
    for (; j < old.size(); ++j) addDamage(old[j].bounds, rows);
    return true;
}

void SdlRenderer::flush() {
    if (_commands.empty() && !_clearPending) {
        _damage.clear();
        return;
    }
    // Bands of a few dozen rows keep their part of the frame in the cache while every quad
    // crossing them is drawn, on one thread too.
    const int bands = std::max(_threads * 4, (_height + 47) / 48);
    const int rows = (_height + bands - 1) / bands;
    const bool partial = findDamage(bands, rows);
    if (!partial) {
        _bandDamage.assign(static_cast<size_t>(bands), {});
        for (int i = 0; i < bands; ++i) {
            const int top = std::min(_height, i * rows), end = std::min(_height, (i + 1) * rows);
            if (top < end) _bandDamage[static_cast<size_t>(i)].push_back({0, top, _width, end});
        }
    } else {
        // The surface holds the frame before last: what the last frame changed comes first.
        const auto* from = static_cast<const uint8_t*>(_frame->pixels);
        auto* to = static_cast<uint8_t*>(_surface->pixels);
        const size_t pitch = static_cast<size_t>(_surface->pitch);
        for (const Area& a : _surfaceBehind)
            for (int y = a.y0; y < a.y1; ++y)
                std::memcpy(to + y * pitch + a.x0 * 4u, from + y * pitch + a.x0 * 4u, static_cast<size_t>(a.x1 - a.x0) * 4);
    }
    // Each band walks only the draws that cross its damage (found in one pass over the frame's
    // draws), not every draw of the frame once per damaged rectangle.
    _bandDraws.resize(static_cast<size_t>(bands));
    for (auto& list : _bandDraws) list.clear();
    for (size_t k = 0; k < _commands.size(); ++k) {
        const Area& b = _commands[k].bounds;
        if (b.x0 >= b.x1 || b.y0 >= b.y1) continue;
        const int last = std::min(bands - 1, (b.y1 - 1) / rows);
        for (int i = std::max(0, b.y0 / rows); i <= last; ++i)
            for (const Area& a : _bandDamage[static_cast<size_t>(i)])
                if (b.y1 > a.y0 && b.y0 < a.y1 && b.x1 > a.x0 && b.x0 < a.x1) {
                    _bandDraws[static_cast<size_t>(i)].push_back(static_cast<uint32_t>(k));
                    break;
                }
    }
    auto drawBand = [this](int i) {
        for (const Area& a : _bandDamage[static_cast<size_t>(i)]) drawArea(a, _bandDraws[static_cast<size_t>(i)]);
    };
    // A small change is drawn on this thread: waking the pool would cost more than it shares.
    size_t area = 0;
    for (const auto& band : _bandDamage)
        for (const Area& a : band) area += static_cast<size_t>(a.x1 - a.x0) * static_cast<size_t>(a.y1 - a.y0);
    if (!_pool || area < static_cast<size_t>(_width) * static_cast<size_t>(_height) / 16) {
        for (int i = 0; i < bands; ++i) drawBand(i);
    } else {
        _pool->run(bands, drawBand);
    }
    _damage.clear();
    for (const auto& b : _bandDamage) _damage.insert(_damage.end(), b.begin(), b.end());
    std::swap(_commands, _lastCommands);
    _commands.clear();
    _hasLast = _clearPending;
    _lastClear = _clearPixel;
    _clearPending = false;
    _damageAll = false;
    for (uint32_t id : _dying) _textures.erase(id);
    _dying.clear();
}

void SdlRenderer::drawArea(const Area& a, const std::vector<uint32_t>& draws) {
    auto* pixels = static_cast<uint32_t*>(_surface->pixels);
    const int pitch = _surface->pitch / 4;
    if (_clearPending)
        for (int y = a.y0; y < a.y1; ++y) std::fill_n(pixels + static_cast<size_t>(y) * pitch + a.x0, a.x1 - a.x0, _clearPixel);
    const soft::Target target{pixels, _width, _height, pitch};
    for (uint32_t k : draws) {
        const Command& c = _commands[k];
        const Area& b = c.bounds;
        if (b.y1 <= a.y0 || b.y0 >= a.y1 || b.x1 <= a.x0 || b.x0 >= a.x1) continue;
        soft::Clip clip = c.key.clip;
        clip.x0 = std::max(clip.x0, a.x0), clip.x1 = std::min(clip.x1, a.x1);
        clip.y0 = std::max(clip.y0, a.y0), clip.y1 = std::min(clip.y1, a.y1);
        soft::drawQuad(target, clip, c.tex, c.key.v, c.key.color, c.key.blend);
    }
}

void SdlRenderer::present() {
    if (_presenterKind == Presenter::Surface) return presentSurface();
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(_presenter, &ow, &oh);
    const bool all = ow != _presentedW || oh != _presentedH || _framesPresented == 0 || _presentAll;
    if (_damage.empty() && !all) return;
    _presentedW = ow, _presentedH = oh;
    _presentAll = false;
    Viewport v = windowViewport({static_cast<float>(ow), static_cast<float>(oh)});
    SDL_Rect dst{static_cast<int>(std::lround(v.offset.x)), static_cast<int>(std::lround(v.offset.y)),
                 static_cast<int>(std::lround(kDesignSize.width * v.scale())),
                 static_cast<int>(std::lround(kDesignSize.height * v.scale()))};
    // Only the changed rows and columns travel to the texture.
    const auto* px = static_cast<const uint8_t*>(_frame->pixels);
    for (const Area& a : _damage) {
        SDL_Rect r{a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0};
        SDL_UpdateTexture(_frameTexture, &r, px + static_cast<size_t>(a.y0) * _frame->pitch + a.x0 * 4u, _frame->pitch);
    }
    SDL_SetRenderDrawColor(_presenter, 0, 0, 0, 255);
    SDL_RenderClear(_presenter);
    SDL_RenderCopy(_presenter, _frameTexture, nullptr, &dst);
    SDL_RenderPresent(_presenter);
    ++_framesPresented;
}

void SdlRenderer::presentSurface() {
    SDL_Surface* win = SDL_GetWindowSurface(_window);  // a new one after a resize
    if (!win || win->format->BytesPerPixel != 4) return;
    const bool all = win->w != _presentedW || win->h != _presentedH || _framesPresented == 0 || _presentAll;
    if (_damage.empty() && !all) return;
    _presentedW = win->w, _presentedH = win->h;
    _presentAll = false;
    Viewport v = windowViewport({static_cast<float>(win->w), static_cast<float>(win->h)});
    const soft::Placement place{v.scale(), v.offset.x, v.offset.y};
    const soft::Image to{static_cast<uint32_t*>(win->pixels), win->w, win->h, win->pitch / 4};
    const soft::Image from{static_cast<uint32_t*>(_frame->pixels), _width, _height, _frame->pitch / 4};
    std::vector<SDL_Rect> rects;
    if (all) {
        const soft::Clip whole{0, 0, win->w, win->h};
        soft::blitScaled(to, from, place, whole);
        rects.push_back({0, 0, win->w, win->h});
    } else {
        for (const Area& a : _damage) {
            const soft::Clip w = soft::windowArea(place, {a.x0, a.y0, a.x1, a.y1}, win->w, win->h);
            if (w.x0 >= w.x1) continue;
            soft::blitScaled(to, from, place, w);
            rects.push_back({w.x0, w.y0, w.x1 - w.x0, w.y1 - w.y0});
        }
    }
    SDL_UpdateWindowSurfaceRects(_window, rects.data(), static_cast<int>(rects.size()));
    ++_framesPresented;
}

TextureInfo SdlRenderer::addTexture(int w, int h, std::vector<uint32_t> pixels) {
    uint32_t id = _nextTexture++;
    if (_nextTexture == 0) _nextTexture = 1;
    _textures[id] = {w, h, std::move(pixels)};
    return {id, w, h};
}

void SdlRenderer::decodeAhead(const std::vector<std::string>& paths) {
    Ahead& a = ahead();
    std::lock_guard<std::mutex> hold(a.lock);
    for (const std::string& p : paths) {
        if (a.decodes.count(p)) continue;
        try {
            a.decodes.emplace(p, std::async(std::launch::async, [p] {
                auto picture = decodePicture(p);
                SDL_TLSCleanup();  // SDL keeps per-thread data for threads it did not start
                return picture;
            }));
        } catch (const std::system_error&) {
            break;  // no thread to spare: these are decoded when asked for
        }
    }
    a.any.store(!a.decodes.empty());
}

void SdlRenderer::dropDecodedAhead() {
    Ahead& a = ahead();
    std::map<std::string, std::future<Decoded>> left;
    {
        std::lock_guard<std::mutex> hold(a.lock);
        left.swap(a.decodes);
        a.any.store(false);
    }
}

TextureInfo SdlRenderer::loadTexture(const std::string& path) {
    Decoded d;
    bool taken = false;
    if (Ahead& a = ahead(); a.any.load()) {
        std::future<Decoded> f;
        {
            std::lock_guard<std::mutex> hold(a.lock);
            auto it = a.decodes.find(path);
            if (it != a.decodes.end()) {
                f = std::move(it->second);
                a.decodes.erase(it);
                a.any.store(!a.decodes.empty());
            }
        }
        if (f.valid()) {
            d = f.get();
            taken = true;
        }
    }
    if (!taken) d = decodePicture(path);
    if (!d.ok) return {};
    if (startupTimesOn())
        startupMark(std::string(taken ? "decoded ahead " : "decoded ") + path + " " + std::to_string(d.w) + "x" +
                    std::to_string(d.h));
    return addTexture(d.w, d.h, std::move(d.pixels));
}

TextureInfo SdlRenderer::createTexture(const uint8_t* rgba, int width, int height) {
    if (!rgba || width <= 0 || height <= 0) return {};
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    if (SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGBA32, rgba, width * 4, kFormat, pixels.data(), width * 4) != 0)
        return {};
    return addTexture(width, height, std::move(pixels));
}

void SdlRenderer::releaseTexture(uint32_t id) {
    // Recorded draws may still read its pixels: it goes once they are drawn.
    if (_commands.empty()) _textures.erase(id);
    else if (_textures.count(id)) _dying.push_back(id);
}

void SdlRenderer::drawQuad(const Quad& q) {
    const Tex* tex = &_white;
    if (q.texture) {
        auto it = _textures.find(q.texture);
        if (it == _textures.end()) return;  // released or foreign id: nothing to sample
        tex = &it->second;
    }
    static constexpr Vec2 kWhiteUv[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    draw(q.texture, *tex, q.pos, q.texture ? q.uv : kWhiteUv, q.color, q.blend);
    ++_quads;
}

void SdlRenderer::draw(uint32_t id, const Tex& tex, const Vec2* pos, const Vec2* uv, Color4B color, BlendMode blend) {
    soft::Clip clip{0, 0, _width, _height};
    if (!_clips.empty()) {
        const PixelRect& c = _clips.back();
        clip = {c.x, c.y, c.x + c.w, c.y + c.h};
    }
    if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) return;
    Command& c = _commands.emplace_back();
    float top = 1e30f, bottom = -1e30f, left = 1e30f, right = -1e30f;
    for (int i = 0; i < 4; ++i) {
        Vec2 p = toPixel(pos[i]);
        c.key.v[i] = {p.x, p.y, uv[i].x, uv[i].y};
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
        left = std::min(left, p.x), right = std::max(right, p.x);
    }
    // NaN corners leave the range whole; the scan converter refuses them anyway.
    const auto from = [](float f, int lo) { return f >= static_cast<float>(lo) ? static_cast<int>(std::min(f, 1e9f)) : lo; };
    const auto to = [](float f, int hi) { return f < static_cast<float>(hi) ? static_cast<int>(std::max(f, -1e9f)) + 1 : hi; };
    c.bounds = {from(left, clip.x0), from(top, clip.y0), to(right, clip.x1), to(bottom, clip.y1)};
    c.tex = {tex.pixels.data(), tex.w, tex.h};
    c.key.clip = clip;
    c.key.texture = id;
    c.key.color = color;
    c.key.blend = blend;
}

void SdlRenderer::drawLine(Vec2 a, Vec2 b, Color4B color, float width) {
    Vec2 d = b - a;
    float len = d.length();
    if (len == 0) return;
    // A rectangle around the segment with square-cut ends, at least one pixel wide: a band of one
    // pixel holds a pixel centre in every row or column it crosses, so thin lines have no gaps.
    float w = std::max(width, 1.0f / std::min(_sx, _sy));
    Vec2 n{-d.y / len * w / 2, d.x / len * w / 2};
    Vec2 pos[4] = {a - n, b - n, a + n, b + n};
    static constexpr Vec2 kUv[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    draw(0, _white, pos, kUv, color, BlendMode::Alpha);
}

void SdlRenderer::pushClip(const Rect& r) {
    Vec2 tl = toPixel({r.minX(), r.maxY()}), br = toPixel({r.maxX(), r.minY()});
    int x0 = static_cast<int>(std::lround(tl.x)), y0 = static_cast<int>(std::lround(tl.y));
    int x1 = static_cast<int>(std::lround(br.x)), y1 = static_cast<int>(std::lround(br.y));
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, _width), y1 = std::min(y1, _height);
    if (!_clips.empty()) {
        const PixelRect& p = _clips.back();
        x0 = std::max(x0, p.x), y0 = std::max(y0, p.y);
        x1 = std::min(x1, p.x + p.w), y1 = std::min(y1, p.y + p.h);
    }
    _clips.push_back({x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)});
}

void SdlRenderer::popClip() {
    if (!_clips.empty()) _clips.pop_back();
}

bool SdlRenderer::capturePng(const std::string& path) {
    if (!_hasFrame) return false;
    const ImageLib* lib = image();
    return lib && lib->SavePNG(_frame, path.c_str()) == 0;
}

const uint32_t* SdlRenderer::framePixels() const { return _hasFrame ? static_cast<const uint32_t*>(_frame->pixels) : nullptr; }
int SdlRenderer::framePitch() const { return _frame ? _frame->pitch / 4 : 0; }

Color4B SdlRenderer::pixel(int x, int y) const {
    if (!_hasFrame || x < 0 || y < 0 || x >= _width || y >= _height) return {0, 0, 0, 0};
    const auto* row = static_cast<const uint8_t*>(_frame->pixels) + static_cast<size_t>(y) * _frame->pitch;
    Uint32 p;
    std::memcpy(&p, row + static_cast<size_t>(x) * 4, 4);
    Uint8 r, g, b, a;
    SDL_GetRGBA(p, _frame->format, &r, &g, &b, &a);
    return {r, g, b, a};
}

}  // namespace engine
