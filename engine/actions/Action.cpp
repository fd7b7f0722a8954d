/*
 * Advances actions in whole ticks and hands back what a finished action did not use, so that a
 * caller can pass the rest on. Intervals turn elapsed ticks into progress for update(), instants
 * fire once, and the two wrappers forward start, step and stop to an inner action.
 * startWithTarget() has to come before step(), since it resets the progress. A null target marks
 * an action as stopped.
 */
#include "engine/actions/Action.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/scene/Node.h"

namespace engine {

void Action::startWithTarget(Node* target) {
    _target = target;
    _originalTarget = target;
}

void Action::stop() { _target = nullptr; }

void ActionInterval::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    _elapsed = 0;
    _stepped = false;
}

Ticks ActionInterval::step(Ticks dt) {
    if (dt < 0) dt = 0;
    // With 90 of 100 ticks elapsed, a step of 25 uses 10, updates to 1.0 and returns 15.
    const Ticks used = std::min(dt, _duration - _elapsed);
    _elapsed += used;
    // Without this flag a zero-length action would count as done before its first update.
    _stepped = true;
    update(_duration > 0 ? static_cast<double>(_elapsed) / static_cast<double>(_duration) : 1.0);
    return _elapsed >= _duration ? dt - used : 0;
}

void ActionInstant::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    _done = false;
}

Ticks ActionInstant::step(Ticks dt) {
    if (!_done) {
        // Set before update(), so a callback that steps this action again cannot fire it twice.
        _done = true;
        update(1);
    }
    return dt;
}

RepeatForever::RepeatForever(RefPtr<ActionInterval> inner) : _inner(std::move(inner)) {
    if (!_inner) throw std::invalid_argument("RepeatForever needs an action");
}

void RepeatForever::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    _inner->startWithTarget(target);
}

void RepeatForever::stop() {
    if (_inner->isRunning()) _inner->stop();
    Action::stop();
}

Ticks RepeatForever::step(Ticks dt) {
    Ticks left = _inner->step(dt);
    // The inner callback may stop this action, which clears _target and must end the loop. For a
    // 10-tick inner action, a step of 25 completes two runs and leaves the third at 5.
    while (_target && _inner->isDone()) {
        _inner->stop();
        _inner->startWithTarget(_target);
        // A zero-length action repeats once per frame, not endlessly within one.
        if (left <= 0 || _inner->getDurationTicks() == 0) break;
        left = _inner->step(left);
    }
    return 0;
}

Speed::Speed(RefPtr<Action> inner, float speed) : _inner(std::move(inner)), _speed(speed < 0 ? 0 : speed) {
    if (!_inner) throw std::invalid_argument("Speed needs an action");
}

void Speed::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    _carry = 0;
    _inner->startWithTarget(target);
}

void Speed::stop() {
    if (_inner->isRunning()) _inner->stop();
    Action::stop();
}

Ticks Speed::step(Ticks dt) {
    double scaled = static_cast<double>(dt) * _speed + _carry;
    Ticks whole = static_cast<Ticks>(std::floor(scaled));
    // The fraction is kept so slow speeds lose no time: at 0.5, two steps of 3 ticks pass on 1,
    // then 2.
    _carry = scaled - static_cast<double>(whole);
    Ticks left = _inner->step(whole);
    // Leftover goes back in the caller's ticks: at speed 2, 6 inner ticks become 3. Speed 0 must
    // not reach the division.
    return _speed > 0 ? static_cast<Ticks>(static_cast<double>(left) / _speed) : 0;
}

}  // namespace engine
