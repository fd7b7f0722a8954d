/*
 * Turns each shape into coloured quads in node space as it is added, and transforms them only when
 * drawn. The shape methods build on one another: outlines become lines, while dots and polygon
 * fills become triangles. Degenerate shapes are dropped on entry, so they add no quads.
 */
#include "engine/sprites/DrawNode.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

namespace {
constexpr unsigned kDotSegments = 24;
}

void DrawNode::triangle(Vec2 a, Vec2 b, Vec2 c, Color4B color) {
    // The renderer splits a quad into 0-1-2 and 1-3-2: corners (a, b, a, c) give one triangle.
    _quads.push_back({{a, b, a, c}, color});
}

void DrawNode::drawLine(Vec2 from, Vec2 to, Color4B color, float width) {
    Vec2 d = to - from;
    float len = d.length();
    if (len <= 0 || width <= 0) return;
    // The normal scaled to half the width: from (0, 0) to (10, 0) at width 4 it is (0, 2), so the
    // corners lie at y -2 and 2.
    Vec2 n = Vec2(-d.y, d.x) * (width / 2 / len);
    _quads.push_back({{from - n, to - n, from + n, to + n}, color});
}

void DrawNode::drawSegment(Vec2 from, Vec2 to, float radius, Color4B color) {
    // With equal ends the line adds nothing and the two dots still draw a round spot.
    drawLine(from, to, color, radius * 2);
    drawDot(from, radius, color);
    drawDot(to, radius, color);
}

void DrawNode::drawSolidRect(Vec2 o, Vec2 d, Color4B color) {
    float x0 = std::min(o.x, d.x), x1 = std::max(o.x, d.x), y0 = std::min(o.y, d.y), y1 = std::max(o.y, d.y);
    if (x1 <= x0 || y1 <= y0) return;
    _quads.push_back({{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}, color});
}

void DrawNode::drawRect(Vec2 o, Vec2 d, Color4B color) {
    float x0 = std::min(o.x, d.x), x1 = std::max(o.x, d.x), y0 = std::min(o.y, d.y), y1 = std::max(o.y, d.y);
    // Capped at half of each side so opposite strips meet without overlapping: a rectangle 1 point
    // high gets two strips of 0.5.
    float w = std::min(1.0f, (x1 - x0) / 2), h = std::min(1.0f, (y1 - y0) / 2);
    if (w <= 0 || h <= 0) return;
    drawSolidRect({x0, y0}, {x1, y0 + h}, color);
    drawSolidRect({x0, y1 - h}, {x1, y1}, color);
    // The side strips stop short of the top and bottom ones, so a translucent colour is not
    // blended twice at the corners.
    drawSolidRect({x0, y0 + h}, {x0 + w, y1 - h}, color);
    drawSolidRect({x1 - w, y0 + h}, {x1, y1 - h}, color);
}

void DrawNode::drawPolygon(const std::vector<Vec2>& p, Color4B fill, float borderWidth, Color4B border) {
    if (p.size() < 3) return;
    // Fans out from the first point: five points give triangles 0-1-2, 0-2-3 and 0-3-4. This
    // covers the shape exactly only because it is convex.
    if (fill.a > 0)
        for (size_t i = 1; i + 1 < p.size(); ++i) triangle(p[0], p[i], p[i + 1], fill);
    // The modulo joins the last point back to the first, closing the border.
    if (borderWidth > 0 && border.a > 0)
        for (size_t i = 0; i < p.size(); ++i) drawLine(p[i], p[(i + 1) % p.size()], border, borderWidth);
}

void DrawNode::drawDot(Vec2 c, float radius, Color4B color) {
    if (radius <= 0) return;
    Vec2 prev = c + Vec2(radius, 0);
    for (unsigned i = 1; i <= kDotSegments; ++i) {
        double a = 2 * std::numbers::pi * i / kDotSegments;
        Vec2 next = c + Vec2(float(radius * std::cos(a)), float(radius * std::sin(a)));
        triangle(c, prev, next, color);
        prev = next;
    }
}

void DrawNode::drawCircle(Vec2 c, float radius, unsigned segments, Color4B color, float width) {
    if (radius <= 0 || segments < 3) return;
    Vec2 prev = c + Vec2(radius, 0);
    for (unsigned i = 1; i <= segments; ++i) {
        double a = 2 * std::numbers::pi * i / segments;
        Vec2 next = c + Vec2(float(radius * std::cos(a)), float(radius * std::sin(a)));
        drawLine(prev, next, color, width);
        prev = next;
    }
}

void DrawNode::draw(Renderer& renderer, const Affine& world) {
    const BlendMode blend = toBlendMode(_blend);
    const uint8_t opacity = getDisplayedOpacity();
    for (const Piece& p : _quads) {
        Quad q;
        for (int i = 0; i < 4; ++i) q.pos[i] = world.apply(p.pos[i]);
        q.color = p.color;
        // Scales only the copy, so a later opacity change applies to the stored shapes. The
        // product is computed as int: 200 at opacity 128 gives 25600 / 255, cut to 100.
        q.color.a = static_cast<uint8_t>(p.color.a * opacity / 255);
        q.blend = blend;
        renderer.drawQuad(q);
    }
}

}  // namespace engine
