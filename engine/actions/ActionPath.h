#pragma once
// Path actions: cubic Bezier curves and cardinal splines (Catmull-Rom is the spline of tension
// 0.5). Like moves they stack with other changes of the node's position.

#include <vector>

#include "engine/actions/ActionInterval.h"

namespace engine {

// Control points and end point of a cubic Bezier curve that starts where the node is.
struct BezierConfig {
    Vec2 controlPoint1;
    Vec2 controlPoint2;
    Vec2 endPosition;
};

// The configuration is relative to the start position.
class BezierBy : public PositionAction {
public:
    static RefPtr<BezierBy> create(float seconds, const BezierConfig& c) { return make<BezierBy>(seconds, c); }
    BezierBy(float seconds, const BezierConfig& c) : PositionAction(seconds), _config(c) {}
    void startWithTarget(Node* target) override;
    void update(double t) override;

protected:
    BezierConfig _config;
    BezierConfig _relative;
};

// The configuration is in the parent's coordinates.
class BezierTo : public BezierBy {
public:
    static RefPtr<BezierTo> create(float seconds, const BezierConfig& c) { return make<BezierTo>(seconds, c); }
    using BezierBy::BezierBy;
    void startWithTarget(Node* target) override;
};

// A cardinal spline through the points, which are in the parent's coordinates; the node starts
// on the first point. Tension 0 gives the loosest curve, 1 straight segments.
class CardinalSplineTo : public PositionAction {
public:
    static RefPtr<CardinalSplineTo> create(float seconds, std::vector<Vec2> points, float tension) {
        return make<CardinalSplineTo>(seconds, std::move(points), tension);
    }
    CardinalSplineTo(float seconds, std::vector<Vec2> points, float tension);
    void startWithTarget(Node* target) override;
    void update(double t) override;
    const std::vector<Vec2>& getPoints() const { return _points; }

    // The point of the spline through p0..p3 between p1 (t = 0) and p2 (t = 1).
    static Vec2 splineAt(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, float tension, double t);

protected:
    // Point of the whole path at progress t.
    Vec2 pathAt(double t) const;
    virtual Vec2 origin() const { return {}; }
    std::vector<Vec2> _points;
    float _tension;
};

// The points are offsets from where the node is at the start.
class CardinalSplineBy : public CardinalSplineTo {
public:
    static RefPtr<CardinalSplineBy> create(float seconds, std::vector<Vec2> points, float tension) {
        return make<CardinalSplineBy>(seconds, std::move(points), tension);
    }
    using CardinalSplineTo::CardinalSplineTo;
    void startWithTarget(Node* target) override;

protected:
    Vec2 origin() const override { return _origin; }
    Vec2 _origin;
};

class CatmullRomTo : public CardinalSplineTo {
public:
    static RefPtr<CatmullRomTo> create(float seconds, std::vector<Vec2> points) {
        return make<CatmullRomTo>(seconds, std::move(points));
    }
    CatmullRomTo(float seconds, std::vector<Vec2> points) : CardinalSplineTo(seconds, std::move(points), 0.5f) {}
};

class CatmullRomBy : public CardinalSplineBy {
public:
    static RefPtr<CatmullRomBy> create(float seconds, std::vector<Vec2> points) {
        return make<CatmullRomBy>(seconds, std::move(points));
    }
    CatmullRomBy(float seconds, std::vector<Vec2> points) : CardinalSplineBy(seconds, std::move(points), 0.5f) {}
};

}  // namespace engine
