#include "engine/render/sdl/SdlRenderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/render/sdl/BandPool.h"
#include "engine/render/sdl/SoftRaster.h"

namespace engine {

namespace {

constexpr Uint32 kFormat = SDL_PIXELFORMAT_ARGB8888;

void setError(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + SDL_GetError();
}

// IMG_Init is process-wide and idempotent; a failure only means PNG loading will fail later.
void initImageOnce() {
    static const bool done = (IMG_Init(IMG_INIT_PNG), true);
    (void)done;
}

}  // namespace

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
    initImageOnce();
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
    flush();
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
    _window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!_window) {
        setError(error, "cannot open the window");
        return false;
    }
    // No vsync: the main loop paces frames itself, and a blocked present would skew the clock.
    _presenter = SDL_CreateRenderer(_window, -1, 0);
    if (!_presenter) {
        setError(error, "cannot create the window renderer");
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    _frameTexture = SDL_CreateTexture(_presenter, kFormat, SDL_TEXTUREACCESS_STREAMING, _width, _height);
    if (!_frameTexture) {
        setError(error, "cannot create the window texture");
        return false;
    }
    return true;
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
    // Without a beginFrame the drawing goes on top of the last finished picture.
    if (!_inFrame && _hasFrame)
        std::memcpy(_surface->pixels, _frame->pixels, static_cast<size_t>(_surface->pitch) * _height);
    flush();
    // The finished picture stays apart, so that a capture during the next frame still sees it;
    // the surface it replaces is cleared by the next frame's start.
    std::swap(_surface, _frame);
    _hasFrame = true;
    ++_framesDrawn;
    _inFrame = false;
    if (_window) present();
}

void SdlRenderer::flush() {
    if (_commands.empty() && !_clearPending) return;
    // Bands of a few dozen rows keep their part of the frame in the cache while every quad
    // crossing them is drawn, on one thread too.
    const int bands = std::max(_threads * 4, (_height + 47) / 48);
    const int rows = (_height + bands - 1) / bands;
    if (!_pool) {
        for (int i = 0; i < bands; ++i) drawBand(std::min(_height, i * rows), std::min(_height, (i + 1) * rows));
    } else {
        _pool->run(bands, [&](int i) { drawBand(std::min(_height, i * rows), std::min(_height, (i + 1) * rows)); });
    }
    _commands.clear();
    _clearPending = false;
}

void SdlRenderer::drawBand(int top, int end) {
    if (top >= end) return;
    auto* pixels = static_cast<uint32_t*>(_surface->pixels);
    const int pitch = _surface->pitch / 4;
    if (_clearPending)
        for (int y = top; y < end; ++y) std::fill_n(pixels + static_cast<size_t>(y) * pitch, _width, _clearPixel);
    const soft::Target target{pixels, _width, _height, pitch};
    for (const Command& c : _commands) {
        if (c.rowEnd <= top || c.rowTop >= end) continue;
        soft::Clip clip = c.clip;
        clip.y0 = std::max(clip.y0, top), clip.y1 = std::min(clip.y1, end);
        soft::drawQuad(target, clip, c.tex, c.v, c.color, c.blend);
    }
}

void SdlRenderer::present() {
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(_presenter, &ow, &oh);
    NoBorderViewport v = NoBorderViewport::make({static_cast<float>(ow), static_cast<float>(oh)});
    SDL_Rect dst{static_cast<int>(std::lround(v.offset.x)), static_cast<int>(std::lround(v.offset.y)),
                 static_cast<int>(std::lround(kDesignSize.width * v.scale())),
                 static_cast<int>(std::lround(kDesignSize.height * v.scale()))};
    SDL_UpdateTexture(_frameTexture, nullptr, _frame->pixels, _frame->pitch);
    SDL_SetRenderDrawColor(_presenter, 0, 0, 0, 255);
    SDL_RenderClear(_presenter);
    SDL_RenderCopy(_presenter, _frameTexture, nullptr, &dst);
    SDL_RenderPresent(_presenter);
}

TextureInfo SdlRenderer::addTexture(int w, int h, std::vector<uint32_t> pixels) {
    uint32_t id = _nextTexture++;
    if (_nextTexture == 0) _nextTexture = 1;
    _textures[id] = {w, h, std::move(pixels)};
    return {id, w, h};
}

TextureInfo SdlRenderer::loadTexture(const std::string& path) {
    SDL_Surface* img = IMG_Load(path.c_str());
    if (!img) return {};
    SDL_Surface* conv = SDL_ConvertSurfaceFormat(img, kFormat, 0);
    SDL_FreeSurface(img);
    if (!conv) return {};
    int w = conv->w, h = conv->h;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        std::memcpy(&pixels[static_cast<size_t>(y) * w], static_cast<const uint8_t*>(conv->pixels) + y * conv->pitch,
                    static_cast<size_t>(w) * 4);
    SDL_FreeSurface(conv);
    return addTexture(w, h, std::move(pixels));
}

TextureInfo SdlRenderer::createTexture(const uint8_t* rgba, int width, int height) {
    if (!rgba || width <= 0 || height <= 0) return {};
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    if (SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGBA32, rgba, width * 4, kFormat, pixels.data(), width * 4) != 0)
        return {};
    return addTexture(width, height, std::move(pixels));
}

void SdlRenderer::releaseTexture(uint32_t id) {
    if (_textures.count(id)) flush();  // recorded draws may still read its pixels
    _textures.erase(id);
}

void SdlRenderer::drawQuad(const Quad& q) {
    const Tex* tex = &_white;
    if (q.texture) {
        auto it = _textures.find(q.texture);
        if (it == _textures.end()) return;  // released or foreign id: nothing to sample
        tex = &it->second;
    }
    static constexpr Vec2 kWhiteUv[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    draw(*tex, q.pos, q.texture ? q.uv : kWhiteUv, q.color, q.blend);
    ++_quads;
}

void SdlRenderer::draw(const Tex& tex, const Vec2* pos, const Vec2* uv, Color4B color, BlendMode blend) {
    soft::Clip clip{0, 0, _width, _height};
    if (!_clips.empty()) {
        const PixelRect& c = _clips.back();
        clip = {c.x, c.y, c.x + c.w, c.y + c.h};
    }
    if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) return;
    Command& c = _commands.emplace_back();
    float top = 1e30f, bottom = -1e30f;
    for (int i = 0; i < 4; ++i) {
        Vec2 p = toPixel(pos[i]);
        c.v[i] = {p.x, p.y, uv[i].x, uv[i].y};
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    // NaN corners leave the range empty; the scan converter refuses them anyway.
    c.rowTop = top >= static_cast<float>(clip.y0) ? static_cast<int>(std::min(top, 1e9f)) : clip.y0;
    c.rowEnd = bottom < static_cast<float>(clip.y1) ? static_cast<int>(std::max(bottom, -1e9f)) + 1 : clip.y1;
    c.tex = {tex.pixels.data(), tex.w, tex.h};
    c.clip = clip;
    c.color = color;
    c.blend = blend;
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
    draw(_white, pos, kUv, color, BlendMode::Alpha);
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
    return IMG_SavePNG(_frame, path.c_str()) == 0;
}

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
