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
