/*
 * Reshapes the progress of an inner interval action: the ease runs the clock, and update() passes
 * the bent value on. The inner action is started and stopped along with the ease but gets only
 * update() calls from here, never step(), so its own elapsed time does not advance. The curves are
 * pure functions of progress.
 */
#include "engine/actions/ActionEase.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace engine {

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kBack = 1.70158;
}  // namespace

// The base is built before _inner, so the duration is read before the move. A null action gives 0
// there and reaches the throw.
ActionEase::ActionEase(RefPtr<ActionInterval> inner)
    : ActionInterval(inner ? inner->getDurationTicks() : 0, TicksTag{}), _inner(std::move(inner)) {
    if (!_inner) throw std::invalid_argument("an ease needs an action");
}

void ActionEase::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _inner->startWithTarget(target);
}

void ActionEase::stop() {
    if (_inner->isRunning()) _inner->stop();
    ActionInterval::stop();
}

void ActionEase::update(double t) { _inner->update(ease(t)); }

double EaseIn::curve(double t) const { return std::pow(t, _rate); }
double EaseOut::curve(double t) const { return std::pow(t, 1.0 / _rate); }
// Each half covers half the range: at rate 2, progress 0.25 gives 0.125 and 0.75 gives 0.875.
double EaseInOut::curve(double t) const {
    t *= 2;
    if (t < 1) return 0.5 * std::pow(t, _rate);
    return 1.0 - 0.5 * std::pow(2 - t, _rate);
}

double EaseSineIn::curve(double t) const { return 1 - std::cos(t * kPi / 2); }
double EaseSineOut::curve(double t) const { return std::sin(t * kPi / 2); }
double EaseSineInOut::curve(double t) const { return -0.5 * (std::cos(kPi * t) - 1); }

double EaseCubicActionIn::curve(double t) const { return t * t * t; }
double EaseCubicActionOut::curve(double t) const {
    t -= 1;
    return t * t * t + 1;
}
double EaseCubicActionInOut::curve(double t) const {
    t *= 2;
    if (t < 1) return 0.5 * t * t * t;
    t -= 2;
    return 0.5 * (t * t * t + 2);
}

// Dips below 0 before rising: progress 0.5 gives about -0.088, so the inner action must accept
// values outside 0 to 1.
double EaseBackIn::curve(double t) const { return t * t * ((kBack + 1) * t - kBack); }
// Mirrors EaseBackIn, passing 1 before settling: 0.5 gives about 1.088.
double EaseBackOut::curve(double t) const {
    t -= 1;
    return t * t * ((kBack + 1) * t + kBack) + 1;
}
double EaseBackInOut::curve(double t) const {
    const double o = kBack * 1.525;
    t *= 2;
    if (t < 1) return (t * t * ((o + 1) * t - o)) / 2;
    t -= 2;
    return (t * t * ((o + 1) * t + o)) / 2 + 1;
}

}  // namespace engine
