#include "engine/render/sdl/SdlRenderer.h"

#include "engine/render/sdl/SoftRaster.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

namespace {

constexpr Uint32 kFormat = SDL_PIXELFORMAT_ARGB8888;  // the software blitters' native format

// Textures hold straight (not premultiplied) alpha, so additive is src * srcAlpha + dst: on
// opaque pixels the same as one/one, and transparent pixels add nothing.
SDL_BlendMode toSdl(BlendMode m) {
    switch (m) {
        case BlendMode::Alpha: return SDL_BLENDMODE_BLEND;
        case BlendMode::Additive: return SDL_BLENDMODE_ADD;
        case BlendMode::Multiply: return SDL_BLENDMODE_MOD;
        case BlendMode::None: return SDL_BLENDMODE_NONE;
    }
    return SDL_BLENDMODE_BLEND;
}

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
    _sw = SDL_CreateSoftwareRenderer(_surface);
    if (!_sw) {
        setError(error, "cannot create the software renderer");
        return false;
    }
    // Untextured geometry ignores the blend mode in SDL's software renderer, so plain quads sample
    // a white texel instead and take their blending from it.
    _whiteTex.pixels = {0xFFFFFFFFu};
    _whiteTex.w = _whiteTex.h = 1;
    _whiteTex.tex = SDL_CreateTexture(_sw, kFormat, SDL_TEXTUREACCESS_STATIC, 1, 1);
    if (!_whiteTex.tex || SDL_UpdateTexture(_whiteTex.tex, nullptr, _whiteTex.pixels.data(), 4) != 0) {
        setError(error, "cannot create the white texture");
        return false;
    }
    return true;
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
    for (auto& [id, t] : _textures) SDL_DestroyTexture(t.tex);
    if (_whiteTex.tex) SDL_DestroyTexture(_whiteTex.tex);
    if (_sw) SDL_DestroyRenderer(_sw);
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
    _inFrame = true;
    _clips.clear();
    applyClip();
    SDL_SetRenderDrawBlendMode(_sw, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(_sw, clear.r, clear.g, clear.b, clear.a);
    SDL_RenderClear(_sw);
}

void SdlRenderer::endFrame() {
    SDL_RenderFlush(_sw);
    // Keep the finished picture apart so that a capture during the next frame still sees it.
    std::memcpy(_frame->pixels, _surface->pixels, static_cast<size_t>(_surface->pitch) * _height);
    _hasFrame = true;
    _inFrame = false;
    if (_window) present();
}

void SdlRenderer::present() {
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(_presenter, &ow, &oh);
    NoBorderViewport v = NoBorderViewport::make({static_cast<float>(ow), static_cast<float>(oh)});
    SDL_Rect dst{static_cast<int>(std::lround(v.offset.x)), static_cast<int>(std::lround(v.offset.y)),
                 static_cast<int>(std::lround(kDesignSize.width * v.scale)),
                 static_cast<int>(std::lround(kDesignSize.height * v.scale))};
    SDL_UpdateTexture(_frameTexture, nullptr, _frame->pixels, _frame->pitch);
    SDL_SetRenderDrawColor(_presenter, 0, 0, 0, 255);
    SDL_RenderClear(_presenter);
    SDL_RenderCopy(_presenter, _frameTexture, nullptr, &dst);
    SDL_RenderPresent(_presenter);
}

TextureInfo SdlRenderer::addTexture(SDL_Texture* tex, int w, int h, std::vector<uint32_t> pixels) {
    uint32_t id = _nextTexture++;
    if (_nextTexture == 0) _nextTexture = 1;
    _textures[id] = {tex, w, h, std::move(pixels)};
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
    return makeTexture(w, h, std::move(pixels));
}

TextureInfo SdlRenderer::createTexture(const uint8_t* rgba, int width, int height) {
    if (!rgba || width <= 0 || height <= 0) return {};
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    if (SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGBA32, rgba, width * 4, kFormat, pixels.data(), width * 4) != 0)
        return {};
    return makeTexture(width, height, std::move(pixels));
}

TextureInfo SdlRenderer::makeTexture(int w, int h, std::vector<uint32_t> pixels) {
    SDL_Texture* tex = SDL_CreateTexture(_sw, kFormat, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!tex) return {};
    if (SDL_UpdateTexture(tex, nullptr, pixels.data(), w * 4) != 0) {
        SDL_DestroyTexture(tex);
        return {};
    }
    return addTexture(tex, w, h, std::move(pixels));
}

void SdlRenderer::releaseTexture(uint32_t id) {
    auto it = _textures.find(id);
    if (it == _textures.end()) return;
    SDL_DestroyTexture(it->second.tex);  // SDL flushes queued draws that still use it
    _textures.erase(it);
}

void SdlRenderer::drawQuad(const Quad& q) {
    const Tex* tex = &_whiteTex;
    if (q.texture) {
        auto it = _textures.find(q.texture);
        if (it == _textures.end()) return;  // released or foreign id: nothing to sample
        tex = &it->second;
    }
    Vec2 uv[4];
    for (int i = 0; i < 4; ++i)  // the white texel is spanned corner to corner
        uv[i] = q.texture ? q.uv[i] : Vec2(float(i & 1), i < 2 ? 1.0f : 0.0f);
    if (submit(*tex, q.pos, uv, q.color, q.blend)) ++_quads;
}

bool SdlRenderer::submit(const Tex& tex, const Vec2* pos, const Vec2* uv, Color4B color, BlendMode blend) {
    Vec2 p[4];
    float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f;
    for (int i = 0; i < 4; ++i) {
        p[i] = toPixel(pos[i]);
        x0 = std::min(x0, p[i].x), x1 = std::max(x1, p[i].x);
        y0 = std::min(y0, p[i].y), y1 = std::max(y1, p[i].y);
    }
    PixelRect c = _clips.empty() ? PixelRect{0, 0, _width, _height} : _clips.back();
    if (c.w <= 0 || c.h <= 0) return false;
    if (x1 <= float(c.x) || x0 >= float(c.x + c.w) || y1 <= float(c.y) || y0 >= float(c.y + c.h)) return false;
    bool cut = x0 < float(c.x) || x1 > float(c.x + c.w) || y0 < float(c.y) || y1 > float(c.y + c.h);

    // SDL's software renderer draws an upright, unflipped quad on whole texels as an exact blit;
    // a stretched blit cut by the clip rounds its source, so those are drawn here like any other.
    auto whole = [](float f) { return f == std::floor(f); };
    bool blit = p[0].x == p[2].x && p[1].x == p[3].x && p[0].y == p[1].y && p[2].y == p[3].y && p[0].x < p[1].x &&
                p[2].y < p[0].y && uv[0].x == uv[2].x && uv[1].x == uv[3].x && uv[0].y == uv[1].y &&
                uv[2].y == uv[3].y && uv[0].x < uv[1].x && uv[2].y < uv[0].y && whole(uv[0].x) && whole(uv[1].x) &&
                whole(uv[0].y) && whole(uv[2].y);
    if (blit && cut)
        blit = std::fabs((uv[1].x - uv[0].x) - (x1 - x0)) < 0.01f && std::fabs((uv[0].y - uv[2].y) - (y1 - y0)) < 0.01f;
    if (blit) {
        SDL_Vertex v[4];
        float tw = static_cast<float>(tex.w), th = static_cast<float>(tex.h);
        for (int i = 0; i < 4; ++i) {
            v[i].position = {p[i].x, p[i].y};
            v[i].color = {color.r, color.g, color.b, color.a};
            v[i].tex_coord = {uv[i].x / tw, uv[i].y / th};
        }
        SDL_SetTextureBlendMode(tex.tex, toSdl(blend));
        static constexpr int kIndices[6] = {0, 1, 2, 1, 3, 2};
        return SDL_RenderGeometry(_sw, tex.tex, v, 4, kIndices, 6) == 0;
    }
    SDL_RenderFlush(_sw);  // keep the order of what SDL has queued and what is drawn here
    soft::Vertex v[4];
    for (int i = 0; i < 4; ++i) v[i] = {p[i].x, p[i].y, uv[i].x, uv[i].y};
    soft::drawQuad({static_cast<uint32_t*>(_surface->pixels), _width, _height, _surface->pitch / 4},
                   {c.x, c.y, c.x + c.w, c.y + c.h}, {tex.pixels.data(), tex.w, tex.h}, v, color, blend);
    return true;
}

void SdlRenderer::drawLine(Vec2 a, Vec2 b, Color4B color, float width) {
    if (!_clips.empty() && (_clips.back().w <= 0 || _clips.back().h <= 0)) return;
    Vec2 pa = toPixel(a), pb = toPixel(b);
    float len = (pb - pa).length();
    float px = width * (_sx + _sy) / 2;
    if (px <= 1.5f || len == 0) {
        SDL_SetRenderDrawBlendMode(_sw, color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(_sw, color.r, color.g, color.b, color.a);
        SDL_RenderDrawLineF(_sw, pa.x, pa.y, pb.x, pb.y);
        return;
    }
    // A wide line is a rectangle around the segment, with square-cut ends, in design space.
    Vec2 d = b - a;
    float dl = d.length();
    Vec2 n{-d.y / dl * width / 2, d.x / dl * width / 2};
    Vec2 pos[4] = {a - n, b - n, a + n, b + n};
    Vec2 uv[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    submit(_whiteTex, pos, uv, color, BlendMode::Alpha);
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
    applyClip();
}

void SdlRenderer::popClip() {
    if (!_clips.empty()) _clips.pop_back();
    applyClip();
}

void SdlRenderer::applyClip() {
    if (_clips.empty()) {
        SDL_RenderSetClipRect(_sw, nullptr);
        return;
    }
    // An empty clip is handled by skipping draws: SDL treats a zero-sized rectangle as "no clip".
    const PixelRect& c = _clips.back();
    if (c.w <= 0 || c.h <= 0) return;
    SDL_Rect r{c.x, c.y, c.w, c.h};
    SDL_RenderSetClipRect(_sw, &r);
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
