#pragma once
// Where nodes are drawn, for tests of a screen's layout: a node's box in world (design)
// coordinates, and whether two boxes cover a common area (touching edges do not count); for
// turned nodes, their four corners and whether two such quads overlap.

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/base/Geometry.h"
#include "engine/scene/Node.h"

namespace boxtest {

// The four corners of the node's content in world coordinates, in order around it.
inline std::array<engine::Vec2, 4> worldQuad(const engine::Node* n) {
    const engine::Size s = n->getContentSize();
    return {n->convertToWorldSpace({0, 0}), n->convertToWorldSpace({s.width, 0}), n->convertToWorldSpace({s.width, s.height}),
            n->convertToWorldSpace({0, s.height})};
}

// The upright box around the node's content, through every scale, turn and position of its
// ancestors.
inline engine::Rect worldBox(const engine::Node* n) {
    const auto q = worldQuad(n);
    float x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
    for (const auto& p : q) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    return {x0, y0, x1 - x0, y1 - y0};
}

// A node's quad pushed out by `d` on every side, along its own edges: two grown quads that do not
// overlap stand at least 2 d apart.
inline std::array<engine::Vec2, 4> grown(std::array<engine::Vec2, 4> q, float d) {
    auto unit = [](engine::Vec2 v) {
        const float len = std::hypot(v.x, v.y);
        return len > 0 ? engine::Vec2{v.x / len, v.y / len} : engine::Vec2{0, 0};
    };
    const engine::Vec2 ex = unit(q[1] - q[0]), ey = unit(q[3] - q[0]);
    const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
    for (size_t i = 0; i < 4; ++i) q[i] = {q[i].x + d * (sx[i] * ex.x + sy[i] * ey.x), q[i].y + d * (sx[i] * ex.y + sy[i] * ey.y)};
    return q;
}

// The upright box around the node and every shown node under it, as drawn (hidden branches and
// empty nodes left out).
inline engine::Rect drawnBox(const engine::Node* n) {
    engine::Rect box = worldBox(n);
    bool any = n->getContentSize().width > 0 && n->getContentSize().height > 0;
    for (const auto& c : n->getChildren()) {
        if (!c->isVisible()) continue;
        const engine::Rect b = drawnBox(c.get());
        if (b.size.width <= 0 && b.size.height <= 0) continue;
        if (!any) {
            box = b;
            any = true;
            continue;
        }
        const float x0 = std::min(box.minX(), b.minX()), y0 = std::min(box.minY(), b.minY());
        box = {x0, y0, std::max(box.maxX(), b.maxX()) - x0, std::max(box.maxY(), b.maxY()) - y0};
    }
    return any ? box : engine::Rect{box.origin.x, box.origin.y, 0, 0};
}

// `a` is drawn before (beneath) its sibling `b`: their order among the parent's children once a
// frame has sorted them.
inline bool drawnBefore(const engine::Node* a, const engine::Node* b) {
    if (!a || !b || !a->getParent() || a->getParent() != b->getParent()) return false;
    int ia = -1, ib = -1, i = 0;
    for (const auto& c : a->getParent()->getChildren()) {
        if (c.get() == a) ia = i;
        if (c.get() == b) ib = i;
        ++i;
    }
    return ia >= 0 && ib >= 0 && ia < ib;
}

// Two convex quads share an area: no edge direction of either separates them (more than `slack`).
inline bool quadsOverlap(const std::array<engine::Vec2, 4>& a, const std::array<engine::Vec2, 4>& b, float slack = 0.5f) {
    for (const auto* q : {&a, &b})
        for (size_t i = 0; i < 4; ++i) {
            const engine::Vec2 e = (*q)[(i + 1) % 4] - (*q)[i];
            const float len = std::hypot(e.x, e.y);
            if (len == 0) continue;
            const engine::Vec2 axis{-e.y / len, e.x / len};
            float amin = INFINITY, amax = -INFINITY, bmin = INFINITY, bmax = -INFINITY;
            for (const auto& p : a) amin = std::min(amin, p.x * axis.x + p.y * axis.y), amax = std::max(amax, p.x * axis.x + p.y * axis.y);
            for (const auto& p : b) bmin = std::min(bmin, p.x * axis.x + p.y * axis.y), bmax = std::max(bmax, p.x * axis.x + p.y * axis.y);
            if (amax <= bmin + slack || bmax <= amin + slack) return false;
        }
    return true;
}

// The area both boxes cover, 0 when they are apart or only touch.
inline float overlapArea(const engine::Rect& a, const engine::Rect& b) {
    const float w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const float h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    return w > 0 && h > 0 ? w * h : 0;
}

// `inner` lies within `outer`, up to `slack` points on each side.
inline bool within(const engine::Rect& inner, const engine::Rect& outer, float slack = 0.5f) {
    return inner.minX() >= outer.minX() - slack && inner.maxX() <= outer.maxX() + slack &&
           inner.minY() >= outer.minY() - slack && inner.maxY() <= outer.maxY() + slack;
}

}  // namespace boxtest
