/*
 * Moves a node along cubic Bezier curves and cardinal splines. On start the parent's
 * startWithTarget runs before _start is read or replaced, then _end and _endOffset are set to
 * match the path. On update the curve is evaluated at progress t and handed to placeRelative as an
 * offset from _start. The relative and absolute variants share one update and differ in what the
 * start prepares.
 */
#include "engine/actions/ActionPath.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/Node.h"

namespace engine {

namespace {
double bezierAt(double a, double b, double c, double d, double t) {
    double u = 1 - t;
    return u * u * u * a + 3 * t * u * u * b + 3 * t * t * u * c + t * t * t * d;
}
}  // namespace

void BezierBy::startWithTarget(Node* target) {
    PositionAction::startWithTarget(target);
    _relative = _config;
    _endOffset = _relative.endPosition;
    _end = _start + _endOffset;
}

void BezierBy::update(double t) {
    if (!_target) return;
    const auto& c = _relative;
    Vec2 offset(static_cast<float>(bezierAt(0, c.controlPoint1.x, c.controlPoint2.x, c.endPosition.x, t)),
                static_cast<float>(bezierAt(0, c.controlPoint1.y, c.controlPoint2.y, c.endPosition.y, t)));
    placeRelative(offset, t == 1);
}

// Turns the absolute points into offsets, so the inherited update works unchanged: from a start at
// (100, 50), an end at (300, 50) becomes (200, 0). _config stays untouched, so a later start can
// convert it again from another position.
void BezierTo::startWithTarget(Node* target) {
    BezierBy::startWithTarget(target);
    _relative = {_config.controlPoint1 - _start, _config.controlPoint2 - _start, _config.endPosition - _start};
    _endOffset = _relative.endPosition;
    _end = _config.endPosition;
}

CardinalSplineTo::CardinalSplineTo(float seconds, std::vector<Vec2> points, float tension)
    : PositionAction(seconds), _points(std::move(points)), _tension(tension) {}

// The four weights add up to 1 for any t, so shifting all points shifts the result equally. At
// tension 1, s is 0 and p0 and p3 drop out.
Vec2 CardinalSplineTo::splineAt(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, float tension, double t) {
    double t2 = t * t, t3 = t2 * t;
    double s = (1 - tension) / 2.0;
    double b1 = s * ((-t3 + 2 * t2) - t);
    double b2 = s * (-t3 + t2) + (2 * t3 - 3 * t2 + 1);
    double b3 = s * (t3 - 2 * t2 + t) + (-2 * t3 + 3 * t2);
    double b4 = s * (t3 - t2);
    return {static_cast<float>(p0.x * b1 + p1.x * b2 + p2.x * b3 + p3.x * b4),
            static_cast<float>(p0.y * b1 + p1.y * b2 + p2.y * b3 + p3.y * b4)};
}

Vec2 CardinalSplineTo::pathAt(double t) const {
    const size_t n = _points.size();
    if (n == 1) return _points[0];
    if (t >= 1) return _points[n - 1];
    const double segment = 1.0 / static_cast<double>(n - 1);
    t = std::max(t, 0.0);
    // With 5 points a segment is 0.25, so t = 0.6 gives p = 2 and local = 0.4. The min keeps
    // rounding just below t = 1 from selecting a segment past the last.
    size_t p = std::min(n - 2, static_cast<size_t>(t / segment));
    double local = (t - segment * static_cast<double>(p)) / segment;
    // The first and last segments lack an outer neighbour; clamping the index repeats the end
    // point there.
    auto at = [&](long i) { return _points[static_cast<size_t>(std::clamp<long>(i, 0, static_cast<long>(n) - 1))]; };
    long i = static_cast<long>(p);
    return splineAt(at(i - 1), at(i), at(i + 1), at(i + 2), _tension, local);
}

void CardinalSplineTo::startWithTarget(Node* target) {
    PositionAction::startWithTarget(target);
    if (_points.empty()) return;
    // The path itself says where the node is; changes by others count from the start on.
    _start = origin() + _points.front();
    _end = origin() + _points.back();
    _endOffset = _end - _start;
}

void CardinalSplineTo::update(double t) {
    if (!_target || _points.empty()) return;
    placeRelative(origin() + pathAt(t) - _start, t >= 1);
}

void CardinalSplineBy::startWithTarget(Node* target) {
    // Must be set before the base call, which already reads origin() to work out the start and
    // end.
    _origin = target->getPosition();
    CardinalSplineTo::startWithTarget(target);
}

}  // namespace engine
