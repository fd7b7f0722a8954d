/*
 * Sizes text from fixed per-character widths and paints a white bar for each character except
 * spaces and tabs. measure() gives layoutText() a callback that sums advance() over a run;
 * rasterize() calls measure() first and then steps through its lines with the same advances, so
 * the bars match the measured widths.
 */
#include "engine/render/NullTextRasterizer.h"

#include <algorithm>
#include <cmath>

namespace engine {

float NullTextRasterizer::advance(char32_t c, float size) {
    if (c == ' ') return 0.32f * size;
    if (c == '\t') return 1.28f * size;
    if (c >= 0x2E80) return size;  // CJK and other full-width characters
    // These narrow and wide cases must come before the general capitals test, or 'I', 'M' and 'W'
    // would get 0.68.
    if (c == 'i' || c == 'j' || c == 'l' || c == '.' || c == ',' || c == ':' || c == ';' || c == '\'' ||
        c == '!' || c == '|' || c == 'I')
        return 0.28f * size;
    if (c == 'm' || c == 'w' || c == 'M' || c == 'W' || c == '@') return 0.86f * size;
    if (c >= 'A' && c <= 'Z') return 0.68f * size;
    return 0.56f * size;
}

float NullTextRasterizer::lineHeightFor(float size) { return std::ceil(size * 1.17f); }

TextMetrics NullTextRasterizer::measure(const std::string& utf8, const TextStyle& style) {
    float size = style.size;
    return layoutText(utf8, style, lineHeightFor(size), [size](std::string_view run) {
        float w = 0;
        // The loop needs no increment: nextCodePoint() moves i on by at least one byte.
        for (size_t i = 0; i < run.size();) w += advance(nextCodePoint(run, i), size);
        return w;
    });
}

TextBitmap NullTextRasterizer::rasterize(const std::string& utf8, const TextStyle& style) {
    TextMetrics m = measure(utf8, style);
    TextBitmap bm;
    bm.width = static_cast<int>(m.size.width);
    bm.height = static_cast<int>(m.size.height);
    // Widening to size_t before multiplying keeps the byte count out of int arithmetic.
    bm.rgba.assign(static_cast<size_t>(bm.width) * bm.height * 4, 0);
    for (size_t li = 0; li < m.lines.size(); ++li) {
        Vec2 o = lineOrigin(m, li, style);
        const std::string& t = m.lines[li].text;
        float x = o.x;
        for (size_t i = 0; i < t.size();) {
            char32_t c = nextCodePoint(t, i);
            float adv = advance(c, style.size);
            if (c != ' ' && c != '\t') {
                // A bar in the glyph's cell, from the x-height to the baseline.
                int x0 = static_cast<int>(x + adv * 0.12f), x1 = static_cast<int>(x + adv * 0.88f);
                int y0 = static_cast<int>(o.y + m.lineHeight * 0.3f), y1 = static_cast<int>(o.y + m.lineHeight * 0.78f);
                // Text can overflow its box or start at a negative origin, so the bar is clamped
                // to the bitmap. At size 24 the line height is 29, and a first line at y 0 fills
                // rows 8 to 21.
                for (int y = std::max(y0, 0); y < std::min(y1, bm.height); ++y)
                    for (int px = std::max(x0, 0); px < std::min(x1, bm.width); ++px) {
                        uint8_t* p = &bm.rgba[(static_cast<size_t>(y) * bm.width + px) * 4];
                        p[0] = p[1] = p[2] = p[3] = 255;
                    }
            }
            x += adv;
        }
    }
    return bm;
}

}  // namespace engine
