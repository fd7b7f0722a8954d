/*
 * Turns UTF-8 text into line metrics and white RGBA bitmaps whose alpha holds the glyph coverage.
 * Measuring and drawing both take their face from one cache, keyed by resolved file and rounded
 * point size, and hand the whole call to the null rasterizer when no face can be had. Drawing
 * measures first, so the bitmap's size and the line positions come from the same layout.
 */
#include "engine/render/sdl/SdlTextRasterizer.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace engine {

SdlTextRasterizer::SdlTextRasterizer(std::function<std::string(const std::string&)> locate)
    : _locate(std::move(locate)), _ready(TTF_Init() == 0) {}

SdlTextRasterizer::~SdlTextRasterizer() {
    std::set<TTF_Font*> open;  // a fallback entry shares the default face's pointer
    for (auto& [key, f] : _fonts)
        if (f) open.insert(f);
    // Faces close before TTF_Quit, since they belong to the library it shuts down.
    for (TTF_Font* f : open) TTF_CloseFont(f);
    if (_ready) TTF_Quit();  // reference counted by SDL_ttf
}

std::string SdlTextRasterizer::fontFile(const std::string& name) const {
    if (_locate) {
        std::string found = _locate(name);
        if (!found.empty()) return fontFileFor(found);
    }
    return fontFileFor(name);
}

TTF_Font* SdlTextRasterizer::font(const TextStyle& style) {
    if (!_ready) return nullptr;
    // A size from a damaged file could not be opened or drawn anyway.
    const float size = std::isfinite(style.size) ? std::clamp(style.size, 1.0f, 1000.0f) : 24.0f;
    // Sizes that round alike share a face: 12.4 opens at 12, 12.5 at 13.
    int pt = static_cast<int>(std::lround(size));
    std::string file = fontFile(style.font);
    auto key = std::make_pair(file, pt);
    auto it = _fonts.find(key);
    if (it != _fonts.end()) return it->second;
    TTF_Font* f = TTF_OpenFont(file.c_str(), pt);
    // When the file that failed is the default itself, nothing is left to try and null is cached
    // below.
    if (!f && file != fontFileFor("")) {
        // An unreadable font file: the default face, at the same size.
        TextStyle fallback = style;
        fallback.font.clear();
        f = font(fallback);
        // Stored under the failing file's key too, so later lookups return the default face
        // without trying that file again.
        _fonts[key] = f;
        return f;
    }
    _fonts[key] = f;
    return f;
}

TextMetrics SdlTextRasterizer::measure(const std::string& utf8, const TextStyle& style) {
    TTF_Font* f = font(style);
    if (!f) return _fallback.measure(utf8, style);
    std::string buf;
    return layoutText(utf8, style, static_cast<float>(TTF_FontLineSkip(f)), [&](std::string_view run) {
        if (run.empty()) return 0.0f;
        // A string_view need not end in a null, which TTF_SizeUTF8 needs; one buffer serves all
        // the runs.
        buf.assign(run);
        int w = 0, h = 0;
        TTF_SizeUTF8(f, buf.c_str(), &w, &h);
        return static_cast<float>(w);
    });
}

TextBitmap SdlTextRasterizer::rasterize(const std::string& utf8, const TextStyle& style) {
    TTF_Font* f = font(style);
    if (!f) return _fallback.rasterize(utf8, style);
    TextMetrics m = measure(utf8, style);
    TextBitmap bm;
    bm.width = static_cast<int>(m.size.width);
    bm.height = static_cast<int>(m.size.height);
    bm.rgba.assign(static_cast<size_t>(bm.width) * bm.height * 4, 0);
    // White glyphs: the label's colour tints them.
    for (size_t i = 0; i < bm.rgba.size(); i += 4) bm.rgba[i] = bm.rgba[i + 1] = bm.rgba[i + 2] = 255;
    const SDL_Color white{255, 255, 255, 255};
    for (size_t li = 0; li < m.lines.size(); ++li) {
        const std::string& text = m.lines[li].text;
        if (text.empty()) continue;
        SDL_Surface* s = TTF_RenderUTF8_Blended(f, text.c_str(), white);
        if (!s) continue;
        // A surface already in ARGB8888 is used as it is, so argb may be s itself and must then be
        // freed only once.
        SDL_Surface* argb = s->format->format == SDL_PIXELFORMAT_ARGB8888 ? s : SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
        if (argb) {
            Vec2 o = lineOrigin(m, li, style);
            int ox = static_cast<int>(o.x), oy = static_cast<int>(o.y);
            for (int y = 0; y < argb->h; ++y) {
                int by = oy + y;
                // Glyph pixels that fall outside the measured box are dropped, which keeps the
                // write below in bounds.
                if (by < 0 || by >= bm.height) continue;
                const auto* row = static_cast<const uint8_t*>(argb->pixels) + static_cast<size_t>(y) * argb->pitch;
                for (int x = 0; x < argb->w; ++x) {
                    int bx = ox + x;
                    if (bx < 0 || bx >= bm.width) continue;
                    uint32_t p;
                    std::memcpy(&p, row + static_cast<size_t>(x) * 4, 4);
                    // Alpha is the fourth byte: in a bitmap 10 wide, x 3 of row 2 is byte (2 * 10
                    // + 3) * 4 + 3 = 95.
                    uint8_t& a = bm.rgba[(static_cast<size_t>(by) * bm.width + bx) * 4 + 3];
                    // Where lines overlap the stronger coverage stays: 120 drawn over 200 leaves
                    // 200.
                    a = std::max<uint8_t>(a, static_cast<uint8_t>(p >> 24));
                }
            }
            if (argb != s) SDL_FreeSurface(argb);
        }
        SDL_FreeSurface(s);
    }
    return bm;
}

}  // namespace engine
