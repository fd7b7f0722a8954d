#pragma once
// A node that draws shapes in its own space: lines of a width, rectangles, filled polygons, dots
// and circles. Everything becomes plain renderer quads (a triangle is a quad with a repeated
// corner), tinted by the node's displayed opacity. Shapes stay until clear().

#include <vector>

#include "engine/scene/Node.h"
#include "engine/sprites/BlendFunc.h"

namespace engine {

class DrawNode : public Node {
public:
    static RefPtr<DrawNode> create() { return make<DrawNode>(); }

    // A line `width` points wide, centred on the segment.
    void drawLine(Vec2 from, Vec2 to, Color4B color, float width = 1);
    // A line of `radius` each side with round ends.
    void drawSegment(Vec2 from, Vec2 to, float radius, Color4B color);
    // Outline (1 point, inside the corners) and filled rectangle between two corners.
    void drawRect(Vec2 origin, Vec2 destination, Color4B color);
    void drawSolidRect(Vec2 origin, Vec2 destination, Color4B color);
    // A convex polygon filled, with an optional border of `borderWidth` along its edges.
    void drawPolygon(const std::vector<Vec2>& points, Color4B fill, float borderWidth = 0, Color4B border = {});
    void drawDot(Vec2 centre, float radius, Color4B color);
    void drawCircle(Vec2 centre, float radius, unsigned segments, Color4B color, float width = 1);
    void clear() { _quads.clear(); }

    void setBlendFunc(const BlendFunc& f) { _blend = f; }
    const BlendFunc& getBlendFunc() const { return _blend; }

    // The shapes as quads in node space.
    struct Piece {
        Vec2 pos[4];
        Color4B color;
    };
    const std::vector<Piece>& pieces() const { return _quads; }

    void draw(Renderer& renderer, const Affine& world) override;

private:
    void triangle(Vec2 a, Vec2 b, Vec2 c, Color4B color);
    std::vector<Piece> _quads;
    BlendFunc _blend;
};

}  // namespace engine
