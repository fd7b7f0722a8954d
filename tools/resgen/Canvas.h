#pragma once
// A small RGBA canvas with anti-aliased shapes drawn from signed distances, for the placeholder
// art of tools/resgen. Straight alpha, "over" compositing, pixel centres at (x + 0.5, y + 0.5),
// y down.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace resgen {

struct RGBA {
    float r = 0, g = 0, b = 0, a = 0;  // 0..1
};

inline RGBA mix(RGBA x, RGBA y, float t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}
inline RGBA shade(RGBA c, float k) {  // k < 1 darker, > 1 lighter
    auto f = [k](float v) { return k <= 1 ? v * k : v + (1 - v) * (k - 1); };
    return {f(c.r), f(c.g), f(c.b), c.a};
}
inline RGBA withAlpha(RGBA c, float a) { return {c.r, c.g, c.b, a}; }

struct P {
    float x, y;
};

class Canvas {
public:
    Canvas(int w, int h) : _w(w), _h(h), _px(size_t(w) * h) {}
    int width() const { return _w; }
    int height() const { return _h; }
    RGBA& at(int x, int y) { return _px[size_t(y) * _w + x]; }
    const RGBA& at(int x, int y) const { return _px[size_t(y) * _w + x]; }

    // Composites `c` over the pixel with coverage `cov`.
    void blend(int x, int y, RGBA c, float cov) {
        if (x < 0 || y < 0 || x >= _w || y >= _h) return;
        float sa = c.a * std::clamp(cov, 0.0f, 1.0f);
        if (sa <= 0) return;
        RGBA& d = at(x, y);
        float oa = sa + d.a * (1 - sa);
        if (oa <= 0) return;
        d.r = (c.r * sa + d.r * d.a * (1 - sa)) / oa;
        d.g = (c.g * sa + d.g * d.a * (1 - sa)) / oa;
        d.b = (c.b * sa + d.b * d.a * (1 - sa)) / oa;
        d.a = oa;
    }

    // Fills where sd(x, y) < 0 with colour(x, y), anti-aliased over one pixel.
    // The distances change by at most the distance moved, so a block whose centre lies further
    // out than its half diagonal (plus the half pixel of smoothing) is skipped whole.
    void fill(const std::function<float(P)>& sd, const std::function<RGBA(P)>& colour) {
        constexpr int kBlock = 8;
        const float reach = kBlock * 0.7072f + 0.5f;
        for (int by = 0; by < _h; by += kBlock)
            for (int bx = 0; bx < _w; bx += kBlock) {
                if (sd({bx + kBlock / 2.0f, by + kBlock / 2.0f}) >= reach) continue;
                for (int y = by; y < std::min(by + kBlock, _h); ++y)
                    for (int x = bx; x < std::min(bx + kBlock, _w); ++x) {
                        P p{x + 0.5f, y + 0.5f};
                        float d = sd(p);
                        if (d >= 0.5f) continue;
                        blend(x, y, colour(p), 0.5f - d);
                    }
            }
    }
    void fill(const std::function<float(P)>& sd, RGBA c) {
        fill(sd, [c](P) { return c; });
    }

    // 8-bit RGBA rows, top first.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out(_px.size() * 4);
        for (size_t i = 0; i < _px.size(); ++i) {
            const RGBA& c = _px[i];
            auto q = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
            out[i * 4] = q(c.r);
            out[i * 4 + 1] = q(c.g);
            out[i * 4 + 2] = q(c.b);
            out[i * 4 + 3] = q(c.a);
        }
        return out;
    }

    // Copies `src` with its top-left at (x, y), replacing pixels.
    void put(const Canvas& src, int x, int y) {
        for (int j = 0; j < src._h; ++j)
            for (int i = 0; i < src._w; ++i)
                if (x + i >= 0 && y + j >= 0 && x + i < _w && y + j < _h) at(x + i, y + j) = src.at(i, j);
    }

private:
    int _w, _h;
    std::vector<RGBA> _px;
};

// ---- signed distances (negative inside)

inline float sdCircle(P p, P c, float r) { return std::hypot(p.x - c.x, p.y - c.y) - r; }

inline float sdEllipse(P p, P c, float rx, float ry) {
    // Good enough near the edge for anti-aliasing.
    float dx = (p.x - c.x) / rx, dy = (p.y - c.y) / ry;
    float k = std::hypot(dx, dy);
    return (k - 1) * std::min(rx, ry);
}

inline float sdRoundRect(P p, P c, float hw, float hh, float r) {
    r = std::min({r, hw, hh});
    float qx = std::fabs(p.x - c.x) - hw + r, qy = std::fabs(p.y - c.y) - hh + r;
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

inline float sdSegment(P p, P a, P b, float r) {
    float px = p.x - a.x, py = p.y - a.y, bx = b.x - a.x, by = b.y - a.y;
    float len2 = bx * bx + by * by;
    float h = len2 > 0 ? std::clamp((px * bx + py * by) / len2, 0.0f, 1.0f) : 0;
    return std::hypot(px - bx * h, py - by * h) - r;
}

inline float sdPolygon(P p, const std::vector<P>& v) {
    float d = (p.x - v[0].x) * (p.x - v[0].x) + (p.y - v[0].y) * (p.y - v[0].y);
    float s = 1;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
        float ex = v[j].x - v[i].x, ey = v[j].y - v[i].y;
        float wx = p.x - v[i].x, wy = p.y - v[i].y;
        float l2 = ex * ex + ey * ey;
        float h = l2 > 0 ? std::clamp((wx * ex + wy * ey) / l2, 0.0f, 1.0f) : 0;
        float bx = wx - ex * h, by = wy - ey * h;
        d = std::min(d, bx * bx + by * by);
        bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = ex * wy > ey * wx;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * std::sqrt(d);
}

// A star of `points` tips between radii r0 (inner) and r1 (outer), turned by `turn` radians.
inline std::vector<P> starPoints(P c, int points, float r0, float r1, float turn) {
    std::vector<P> v;
    for (int i = 0; i < points * 2; ++i) {
        float a = turn - float(M_PI) / 2 + float(i) * float(M_PI) / points;
        float r = i % 2 ? r0 : r1;
        v.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return v;
}

}  // namespace resgen
