/*
 * Copies a picture into a rectangle of a window surface, with black around it. blitScaled copies
 * rows when the picture sits unscaled on whole pixels; otherwise it works out once which two
 * picture columns each window column mixes, does the same for each row, and blends up to four
 * texels into a pixel. windowArea goes the other way, from picture pixels to the window rectangle
 * they affect, which blitScaled can then write.
 */
#include "engine/render/sdl/WindowBlit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace engine::soft {

namespace {

constexpr uint32_t kBlack = 0xFF000000u;

// Where window pixel i samples along one axis: the picture texel to its left and the weight of
// the next one (0..256), or -1 outside the picture.
struct Tap {
    int index;
    int weight;
};

// With scale 2, origin 0 and size 4, pixel 1 has its centre at 0.75, so it takes texel 0 with
// weight 64 for texel 1; pixel 7 is clamped to texel 3 alone, and pixel 8 lies outside.
Tap tapFor(int i, float scale, float origin, int size) {
    const double centre = (i + 0.5 - origin) / scale;  // in picture pixels
    if (centre < 0 || centre >= size) return {-1, 0};
    const double s = std::clamp(centre - 0.5, 0.0, static_cast<double>(size - 1));
    const int i0 = static_cast<int>(s);
    int w = static_cast<int>(std::lround((s - i0) * 256));
    if (i0 + 1 >= size) w = 0;
    if (w == 256) return {i0 + 1, 0};
    return {i0, w};
}

// The two weights add up to 256, so a channel reaches at most 65280 and stays in its lane. Mixing
// drops the alpha; blitScaled sets it at the end.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t w) {
    if (w == 0) return a;
    const uint32_t k = 256 - w;
    const uint32_t rb = (((a & 0x00FF00FFu) * k + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    const uint32_t g = (((a & 0x0000FF00u) * k + (b & 0x0000FF00u) * w) >> 8) & 0x0000FF00u;
    return rb | g;
}

bool whole(float f) { return f == std::floor(f); }

}  // namespace

Clip windowArea(const Placement& p, const Clip& a, int ww, int wh) {
    // Linear filtering reaches half a window pixel plus one picture pixel beyond the area.
    const auto lo = [&](int v, float o) { return static_cast<int>(std::floor(o + (v - 1) * p.scale)) - 1; };
    const auto hi = [&](int v, float o) { return static_cast<int>(std::ceil(o + (v + 1) * p.scale)) + 1; };
    // At scale 2 and origin 0, columns 10 to 20 become 17 to 43 before the window's bounds cut
    // them.
    Clip c{lo(a.x0, p.x0), lo(a.y0, p.y0), hi(a.x1, p.x0), hi(a.y1, p.y0)};
    c.x0 = std::max(c.x0, 0), c.y0 = std::max(c.y0, 0), c.x1 = std::min(c.x1, ww), c.y1 = std::min(c.y1, wh);
    if (c.x0 >= c.x1 || c.y0 >= c.y1) return {0, 0, 0, 0};
    return c;
}

void blitScaled(const Image& win, const Image& pic, const Placement& p, const Clip& r) {
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return;
    const int n = r.x1 - r.x0;
    // The picture at its own size on whole pixels: rows are copied.
    if (p.scale == 1 && whole(p.x0) && whole(p.y0)) {
        const int ox = static_cast<int>(p.x0), oy = static_cast<int>(p.y0);
        for (int y = r.y0; y < r.y1; ++y) {
            uint32_t* row = win.pixels + static_cast<size_t>(y) * win.pitch;
            const int py = y - oy;
            if (py < 0 || py >= pic.height) {
                std::fill(row + r.x0, row + r.x1, kBlack);
                continue;
            }
            // Both ends are clamped to the rectangle, so a picture wholly to one side gives an
            // empty run and the fills cover the row.
            const int xs = std::clamp(ox, r.x0, r.x1), xe = std::clamp(ox + pic.width, r.x0, r.x1);
            std::fill(row + r.x0, row + xs, kBlack);
            const uint32_t* src = pic.pixels + static_cast<size_t>(py) * pic.pitch + (xs - ox);
            for (int x = xs; x < xe; ++x) row[x] = *src++ | kBlack;
            std::fill(row + xe, row + r.x1, kBlack);
        }
        return;
    }
    std::vector<Tap> cols(static_cast<size_t>(n));
    for (int x = r.x0; x < r.x1; ++x) cols[static_cast<size_t>(x - r.x0)] = tapFor(x, p.scale, p.x0, pic.width);
    for (int y = r.y0; y < r.y1; ++y) {
        uint32_t* row = win.pixels + static_cast<size_t>(y) * win.pitch;
        const Tap ty = tapFor(y, p.scale, p.y0, pic.height);
        if (ty.index < 0) {
            std::fill(row + r.x0, row + r.x1, kBlack);
            continue;
        }
        const uint32_t* a = pic.pixels + static_cast<size_t>(ty.index) * pic.pitch;
        // A zero weight reuses the same row, so nothing below the picture's last row is read; the
        // columns do likewise.
        const uint32_t* b = ty.weight ? a + pic.pitch : a;
        for (int i = 0; i < n; ++i) {
            const Tap tx = cols[static_cast<size_t>(i)];
            if (tx.index < 0) {
                row[r.x0 + i] = kBlack;
                continue;
            }
            const int j = tx.index, k = tx.weight ? j + 1 : j;
            row[r.x0 + i] = mix(mix(a[j], a[k], tx.weight), mix(b[j], b[k], tx.weight), ty.weight) | kBlack;
        }
    }
}

}  // namespace engine::soft
