#include "engine/render/sdl/SoftRaster.h"

#include <algorithm>
#include <cmath>

namespace engine::soft {

namespace {

inline uint32_t div255(uint32_t x) { return x / 255; }

struct Mod {
    uint32_t r, g, b, a;
};

template <BlendMode B>
inline void blendPixel(uint32_t& d, uint32_t s, const Mod& m) {
    uint32_t sa = div255((s >> 24) * m.a);
    uint32_t sr = div255(((s >> 16) & 255) * m.r);
    uint32_t sg = div255(((s >> 8) & 255) * m.g);
    uint32_t sb = div255((s & 255) * m.b);
    if constexpr (B == BlendMode::None) {
        d = (sa << 24) | (sr << 16) | (sg << 8) | sb;
        return;
    }
    uint32_t da = d >> 24, dr = (d >> 16) & 255, dg = (d >> 8) & 255, db = d & 255;
    if constexpr (B == BlendMode::Multiply) {
        d = (da << 24) | (div255(sr * dr) << 16) | (div255(sg * dg) << 8) | div255(sb * db);
        return;
    }
    if (sa == 0) return;
    if (sa < 255) {
        sr = div255(sr * sa), sg = div255(sg * sa), sb = div255(sb * sa);
    }
    if constexpr (B == BlendMode::Additive) {
        dr = std::min(255u, dr + sr), dg = std::min(255u, dg + sg), db = std::min(255u, db + sb);
    } else {
        uint32_t k = 255 - sa;
        dr = sr + div255(k * dr), dg = sg + div255(k * dg), db = sb + div255(k * db);
        da = sa + div255(k * da);
    }
    d = (da << 24) | (dr << 16) | (dg << 8) | db;
}

template <BlendMode B>
void drawTriangle(const Target& t, const Clip& clip, const Texture& tex, const Vertex& a, const Vertex& b,
                  const Vertex& c, const Mod& mod) {
    float det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (std::fabs(det) < 1e-6f) return;
    // Texture coordinates are affine over the triangle.
    float dudx = ((b.u - a.u) * (c.y - a.y) - (c.u - a.u) * (b.y - a.y)) / det;
    float dudy = ((c.u - a.u) * (b.x - a.x) - (b.u - a.u) * (c.x - a.x)) / det;
    float dvdx = ((b.v - a.v) * (c.y - a.y) - (c.v - a.v) * (b.y - a.y)) / det;
    float dvdy = ((c.v - a.v) * (b.x - a.x) - (b.v - a.v) * (c.x - a.x)) / det;

    float ymin = std::min({a.y, b.y, c.y}), ymax = std::max({a.y, b.y, c.y});
    int y0 = std::max(clip.y0, static_cast<int>(std::ceil(ymin - 0.5f)));
    int y1 = std::min(clip.y1, static_cast<int>(std::ceil(ymax - 0.5f)));
    const Vertex* e[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
    const int maxU = tex.width - 1, maxV = tex.height - 1;

    for (int y = y0; y < y1; ++y) {
        float yc = static_cast<float>(y) + 0.5f;
        float xl = 1e30f, xr = -1e30f;
        for (auto& edge : e) {
            const Vertex& p = *edge[0];
            const Vertex& q = *edge[1];
            // Half-open in y, so that a vertex on the scan line counts once per side.
            if ((p.y <= yc && yc < q.y) || (q.y <= yc && yc < p.y)) {
                float x = p.x + (yc - p.y) * (q.x - p.x) / (q.y - p.y);
                xl = std::min(xl, x), xr = std::max(xr, x);
            }
        }
        if (xl >= xr) continue;
        // Pixels whose centre lies in [xl, xr): a shared edge belongs to exactly one triangle.
        int xs = std::max(clip.x0, static_cast<int>(std::ceil(xl - 0.5f)));
        int xe = std::min(clip.x1, static_cast<int>(std::ceil(xr - 0.5f)));
        if (xs >= xe) continue;
        float fx = static_cast<float>(xs) + 0.5f - a.x, fy = yc - a.y;
        float u = a.u + fx * dudx + fy * dudy;
        float v = a.v + fx * dvdx + fy * dvdy;
        uint32_t* row = t.pixels + static_cast<size_t>(y) * t.pitch;
        for (int x = xs; x < xe; ++x, u += dudx, v += dvdx) {
            int tu = std::clamp(static_cast<int>(std::floor(u)), 0, maxU);
            int tv = std::clamp(static_cast<int>(std::floor(v)), 0, maxV);
            blendPixel<B>(row[x], tex.pixels[static_cast<size_t>(tv) * tex.width + tu], mod);
        }
    }
}

template <BlendMode B>
void drawQuadT(const Target& t, const Clip& clip, const Texture& tex, const Vertex v[4], const Mod& mod) {
    drawTriangle<B>(t, clip, tex, v[0], v[1], v[2], mod);
    drawTriangle<B>(t, clip, tex, v[1], v[3], v[2], mod);
}

}  // namespace

void drawQuad(const Target& t, const Clip& clipIn, const Texture& tex, const Vertex v[4], Color4B c, BlendMode blend) {
    if (!tex.pixels || tex.width <= 0 || tex.height <= 0) return;
    Clip clip{std::max(clipIn.x0, 0), std::max(clipIn.y0, 0), std::min(clipIn.x1, t.width), std::min(clipIn.y1, t.height)};
    if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) return;
    Mod mod{c.r, c.g, c.b, c.a};
    switch (blend) {
        case BlendMode::Alpha: drawQuadT<BlendMode::Alpha>(t, clip, tex, v, mod); break;
        case BlendMode::Additive: drawQuadT<BlendMode::Additive>(t, clip, tex, v, mod); break;
        case BlendMode::Multiply: drawQuadT<BlendMode::Multiply>(t, clip, tex, v, mod); break;
        case BlendMode::None: drawQuadT<BlendMode::None>(t, clip, tex, v, mod); break;
    }
}

}  // namespace engine::soft
