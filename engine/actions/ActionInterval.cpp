/*
 * Turns a progress t into node changes, either directly or by driving child actions. Starting an
 * action records the node's present state, and updates compute their values from that record, so
 * startWithTarget must come first. The composites convert t to a whole tick position and give each
 * child its own share of it, ending a child with update(1) and then stop. A child's update can
 * stop the composite itself, so _target is checked again after such calls.
 */
#include "engine/actions/ActionInterval.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/scene/Node.h"

namespace engine {

namespace {

// Position within a duration for progress t; exact at both ends.
Ticks positionAt(double t, Ticks duration) {
    if (t >= 1) return duration;
    if (t <= 0) return 0;
    // Rounded half away from zero, as llround, without the library call: x is positive, and below
    // 2^52 its whole part and fraction are exact.
    const double x = t * static_cast<double>(duration);
    if (x >= 4503599627370496.0) return std::min(duration, static_cast<Ticks>(std::llround(x)));
    Ticks whole = static_cast<Ticks>(x);
    if (x - static_cast<double>(whole) >= 0.5) ++whole;
    return std::min(duration, whole);
}

float lerp(float a, float b, double t) {
    // a + (b - a) can miss b by a rounding error, so the end is returned as is. Only exactly 1 is
    // caught: an ease that overshoots past 1 must still go beyond b.
    if (t == 1) return b;
    return static_cast<float>(a + (static_cast<double>(b) - a) * t);
}

uint8_t lerp8(uint8_t a, uint8_t b, double t) {
    if (t >= 1) return b;
    double v = a + (static_cast<double>(b) - a) * t;
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

void checkAll(const std::vector<RefPtr<FiniteTimeAction>>& a) {
    for (auto& x : a)
        if (!x) throw std::invalid_argument("a composite action got a null action");
}

}  // namespace

// ---------------------------------------------------------------- Sequence

Ticks Sequence::total(const std::vector<RefPtr<FiniteTimeAction>>& a) {
    checkAll(a);
    Ticks t = 0;
    for (auto& x : a) t += x->getDurationTicks();
    return t;
}

Sequence::Sequence(std::vector<RefPtr<FiniteTimeAction>> actions)
    : ActionInterval(total(actions), TicksTag{}), _actions(std::move(actions)) {
    Ticks s = 0;
    for (auto& a : _actions) {
        _starts.push_back(s);
        s += a->getDurationTicks();
    }
}

void Sequence::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _next = 0;
    _nextStarted = false;
}

void Sequence::stop() {
    // Only the child at _next can still be running: earlier ones were stopped when they finished
    // and later ones have not started.
    if (_next < _actions.size() && _nextStarted && _actions[_next]->isRunning()) _actions[_next]->stop();
    ActionInterval::stop();
}

// One long frame can finish several children. With children of 10 and 5 ticks and pos 12, the
// first gets update(1) and stop, then the second starts and gets 2/5.
void Sequence::update(double t) {
    const Ticks pos = positionAt(t, _duration);
    while (_target && _next < _actions.size()) {
        FiniteTimeAction* a = _actions[_next].get();
        const Ticks s = _starts[_next], d = a->getDurationTicks();
        // True only when the progress went backwards, as with an overshooting ease; finished
        // children are not replayed.
        if (pos < s) return;
        if (!_nextStarted) {
            _nextStarted = true;
            a->startWithTarget(_target);
        }
        // pos is at least s here, so this holds only when d is above 0, as the division needs. A
        // child without duration goes straight to update(1).
        if (pos < s + d) {
            a->update(static_cast<double>(pos - s) / static_cast<double>(d));
            return;
        }
        a->update(1);
        // The child may have stopped this sequence (a callback removing the node).
        if (!_target) return;
        if (a->isRunning()) a->stop();
        ++_next;
        _nextStarted = false;
    }
}

// ---------------------------------------------------------------- Spawn

Ticks Spawn::longest(const std::vector<RefPtr<FiniteTimeAction>>& a) {
    checkAll(a);
    Ticks t = 0;
    for (auto& x : a) t = std::max(t, x->getDurationTicks());
    return t;
}

Spawn::Spawn(std::vector<RefPtr<FiniteTimeAction>> actions)
    : ActionInterval(longest(actions), TicksTag{}), _actions(std::move(actions)) {}

void Spawn::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _finished.assign(_actions.size(), false);
    for (auto& a : _actions) a->startWithTarget(target);
}

void Spawn::stop() {
    for (size_t i = 0; i < _actions.size(); ++i)
        if (!_finished[i] && _actions[i]->isRunning()) _actions[i]->stop();
    ActionInterval::stop();
}

// With children of 4 and 10 ticks and pos 5, the first gets its final update(1) and the second
// 0.5. A finished child is skipped from then on and no longer writes to the node.
void Spawn::update(double t) {
    const Ticks pos = positionAt(t, _duration);
    for (size_t i = 0; i < _actions.size() && _target; ++i) {
        if (_finished[i]) continue;
        FiniteTimeAction* a = _actions[i].get();
        const Ticks d = a->getDurationTicks();
        if (pos >= d) {
            _finished[i] = true;
            a->update(1);
            if (_target && a->isRunning()) a->stop();
        } else {
            a->update(static_cast<double>(pos) / static_cast<double>(d));
        }
    }
}

// ---------------------------------------------------------------- Repeat

Repeat::Repeat(RefPtr<FiniteTimeAction> inner, unsigned times)
    : ActionInterval(inner ? inner->getDurationTicks() * static_cast<Ticks>(times) : 0, TicksTag{}),
      _inner(std::move(inner)),
      _times(times) {
    if (!_inner) throw std::invalid_argument("Repeat needs an action");
}

void Repeat::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _cycle = 0;
    if (_times > 0) _inner->startWithTarget(target);
}

void Repeat::stop() {
    if (_inner->isRunning()) _inner->stop();
    ActionInterval::stop();
}

// For 3 cycles of 10 ticks at position 25, reached is 2: the loop completes two cycles, then the
// third gets (25 - 20) / 10 = 0.5. An inner action without duration runs all its cycles in the
// update where t reaches 1.
void Repeat::update(double t) {
    const Ticks d = _inner->getDurationTicks();
    const unsigned reached =
        d == 0 ? (t >= 1 ? _times : 0) : static_cast<unsigned>(std::min<Ticks>(_times, positionAt(t, _duration) / d));
    while (_target && _cycle < reached) {
        _inner->update(1);
        if (!_target) return;
        if (_inner->isRunning()) _inner->stop();
        // Starting again makes a relative inner action take the node's present state as its new
        // start. No start follows the last cycle.
        if (++_cycle < _times) _inner->startWithTarget(_target);
    }
    if (_target && _cycle < _times && d > 0)
        _inner->update(static_cast<double>(positionAt(t, _duration) - static_cast<Ticks>(_cycle) * d) /
                       static_cast<double>(d));
}

// ---------------------------------------------------------------- positions

void PositionAction::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _start = _previous = target->getPosition();
    _moved = {};
}

// Whatever separates the node from _previous was done by others. A move from 0 to 100 that was at
// 50 and got dragged to 60 has _moved 10 and ends at 110. _target must be set; the callers check
// it.
void PositionAction::placeRelative(Vec2 offset, bool atEnd) {
    _moved += _target->getPosition() - _previous;
    Vec2 p = atEnd ? _end : _start + offset;
    if (_moved.x != 0 || _moved.y != 0) p += _moved;
    _target->setPosition(p);
    _previous = p;
}

void MoveBy::startWithTarget(Node* target) {
    PositionAction::startWithTarget(target);
    _end = _start + _delta;
    _endOffset = _delta;
}

void MoveBy::update(double t) {
    if (!_target) return;
    placeRelative({lerp(0, _endOffset.x, t), lerp(0, _endOffset.y, t)}, t == 1);
}

void MoveTo::startWithTarget(Node* target) {
    MoveBy::startWithTarget(target);
    _end = _to;
    _endOffset = _to - _start;
}

void JumpBy::startWithTarget(Node* target) {
    PositionAction::startWithTarget(target);
    _end = _start + _delta;
    _endOffset = _delta;
}

void JumpBy::update(double t) {
    if (!_target) return;
    // Each hop is a parabola in frac that peaks at _height halfway: with 2 jumps, t 0.25 gives
    // frac 0.5 and 4 * 0.5 * 0.5 = 1.
    double frac = std::fmod(t * _jumps, 1.0);
    double y = _height * 4 * frac * (1 - frac) + _endOffset.y * t;
    placeRelative({static_cast<float>(_endOffset.x * t), static_cast<float>(y)}, t == 1);
}

void JumpTo::startWithTarget(Node* target) {
    JumpBy::startWithTarget(target);
    _end = _to;
    _endOffset = _to - _start;
}

// ---------------------------------------------------------------- rotation, scale

void RotateBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _start = target->getRotation();
}

void RotateBy::update(double t) {
    if (_target) _target->setRotation(t == 1 ? _start + _delta : static_cast<float>(_start + _delta * t));
}

void RotateTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // From 350 to 10 the raw difference is -340, which becomes 20, so the node turns on to 370
    // instead of back through 340 degrees.
    _start = std::fmod(target->getRotation(), 360.0f);
    _diff = _to - _start;
    _diff = std::fmod(_diff, 360.0f);
    if (_diff > 180) _diff -= 360;
    if (_diff < -180) _diff += 360;
}

void RotateTo::update(double t) {
    if (_target) _target->setRotation(t == 1 ? _start + _diff : static_cast<float>(_start + _diff * t));
}

void ScaleTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _startX = target->getScaleX();
    _startY = target->getScaleY();
    _endX = _toX;
    _endY = _toY;
}

void ScaleTo::update(double t) {
    if (_target) _target->setScale(lerp(_startX, _endX, t), lerp(_startY, _endY, t));
}

// The factors in _toX and _toY stay unchanged, so a repeated run scales again: 2 times 1.5 gives
// 3, the next run 4.5.
void ScaleBy::startWithTarget(Node* target) {
    ScaleTo::startWithTarget(target);
    _endX = _startX * _toX;
    _endY = _startY * _toY;
}

// ---------------------------------------------------------------- colour

void FadeTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _from = target->getOpacity();
}

void FadeTo::update(double t) {
    if (_target) _target->setOpacity(lerp8(_from, _to, t));
}

void TintTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _from = target->getColor();
}

void TintTo::update(double t) {
    if (_target) _target->setColor({lerp8(_from.r, _to.r, t), lerp8(_from.g, _to.g, t), lerp8(_from.b, _to.b, t)});
}

void TintBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _from = target->getColor();
}

// Works from _from each time, so clamping loses nothing on the way: 200 plus 100 shows 250 at half
// and 255 at the end. Progress past 1 is held at 1.
void TintBy::update(double t) {
    if (!_target) return;
    auto ch = [t](uint8_t from, int d) {
        return static_cast<uint8_t>(std::clamp(static_cast<long>(std::lround(from + d * std::min(t, 1.0))), 0L, 255L));
    };
    _target->setColor({ch(_from.r, _dr), ch(_from.g, _dg), ch(_from.b, _db)});
}

void Blink::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _originalVisible = target->isVisible();
}

void Blink::stop() {
    // Must come before the base stop, after which _target is gone.
    if (_target) _target->setVisible(_originalVisible);
    ActionInterval::stop();
}

void Blink::update(double t) {
    if (!_target) return;
    if (t >= 1) {
        _target->setVisible(_originalVisible);
        return;
    }
    // Within each blink (k, k + 1] of t * times: hidden for the first half, shown for the second.
    double x = std::max(t, 0.0) * _times;
    // phase lies in (0, 1]. With 2 blinks, t 0.25 gives 0.5, hidden, and t 0.5 gives 1, shown. At
    // x = 0 it is 1 as well, hence the separate x > 0 test.
    double phase = x - std::ceil(x) + 1;
    _target->setVisible(x > 0 && phase > 0.5);
}

}  // namespace engine
