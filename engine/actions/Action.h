#pragma once
// Actions change a node over time. The action manager steps every running action once per frame
// with the frame's time in ticks (see engine/base/Time.h), so an action of d seconds started
// before frame 1 reaches its end value on frame d * 60 of a 60 Hz clock, exactly.
//
//   Action            anything the manager can step (Speed, RepeatForever)
//   FiniteTimeAction  has a duration and can be driven by progress t in [0, 1]: update(t)
//   ActionInterval    duration > 0 (or 0, completing on its first step)
//   ActionInstant     happens at once (CallFunc, Show, Hide, ...)
//
// An action runs on one node at a time. Actions are Refs: the manager and the composite actions
// hold them, so an action may stop itself, or remove its node, from inside its own callback.
// Factories and composites take RefPtr handles, so actions nest in one expression:
//   node->runAction(EaseOut::create(MoveTo::create(0.3f, p), 2));
// Composite actions (Sequence, Spawn, Repeat) drive their children by progress; leftover time
// passes from one child to the next within the frame.

#include <cstdint>

#include "engine/base/Ref.h"
#include "engine/base/Time.h"

namespace engine {

class Node;

class Action : public Ref {
public:
    static constexpr int kInvalidTag = -1;

    // Called by the manager when the action is run on `target`; resets the action's state.
    virtual void startWithTarget(Node* target);
    // Ends the action (done, removed or stopped); it leaves the node as it is at that moment,
    // except where an action restores what it changed temporarily (Blink's visibility).
    virtual void stop();
    // Advances by `dt` ticks; returns the ticks left over if the action finished within them.
    virtual Ticks step(Ticks dt) = 0;
    virtual bool isDone() const = 0;

    Node* getTarget() const { return _target; }
    Node* getOriginalTarget() const { return _originalTarget; }
    bool isRunning() const { return _target != nullptr; }
    void setTag(int tag) { _tag = tag; }
    int getTag() const { return _tag; }

    // Frame index of the scheduler from which the manager steps this action (set on run).
    uint64_t startFrame() const { return _startFrame; }
    void setStartFrame(uint64_t f) { _startFrame = f; }

protected:
    Node* _target = nullptr;
    Node* _originalTarget = nullptr;
    int _tag = kInvalidTag;
    uint64_t _startFrame = 0;
};

class FiniteTimeAction : public Action {
public:
    float getDuration() const { return static_cast<float>(ticksToSeconds(_duration)); }
    Ticks getDurationTicks() const { return _duration; }
    // Puts the action at progress t (0 = start, 1 = end). Composite and easing actions call it;
    // easing may pass values slightly outside [0, 1].
    virtual void update(double t) = 0;

protected:
    explicit FiniteTimeAction(Ticks duration) : _duration(duration < 0 ? 0 : duration) {}
    Ticks _duration;
};

class ActionInterval : public FiniteTimeAction {
public:
    void startWithTarget(Node* target) override;
    Ticks step(Ticks dt) override;
    bool isDone() const override { return _stepped && _elapsed >= _duration; }
    float getElapsed() const { return static_cast<float>(ticksToSeconds(_elapsed)); }
    Ticks getElapsedTicks() const { return _elapsed; }

protected:
    explicit ActionInterval(float seconds) : FiniteTimeAction(secondsToTicks(seconds)) {}
    struct TicksTag {};
    ActionInterval(Ticks ticks, TicksTag) : FiniteTimeAction(ticks) {}
    Ticks _elapsed = 0;
    bool _stepped = false;
};

class ActionInstant : public FiniteTimeAction {
public:
    void startWithTarget(Node* target) override;
    Ticks step(Ticks dt) override;
    bool isDone() const override { return _done; }

protected:
    ActionInstant() : FiniteTimeAction(0) {}
    bool _done = false;
};

// Repeats an interval action until stopped.
class RepeatForever : public Action {
public:
    static RefPtr<RepeatForever> create(RefPtr<ActionInterval> inner) { return make<RepeatForever>(std::move(inner)); }
    explicit RepeatForever(RefPtr<ActionInterval> inner);
    void startWithTarget(Node* target) override;
    void stop() override;
    Ticks step(Ticks dt) override;
    bool isDone() const override { return false; }
    ActionInterval* getInnerAction() const { return _inner.get(); }

private:
    RefPtr<ActionInterval> _inner;
};

// Runs another action faster (speed > 1) or slower.
class Speed : public Action {
public:
    static RefPtr<Speed> create(RefPtr<Action> inner, float speed) { return make<Speed>(std::move(inner), speed); }
    Speed(RefPtr<Action> inner, float speed);
    void startWithTarget(Node* target) override;
    void stop() override;
    Ticks step(Ticks dt) override;
    bool isDone() const override { return _inner->isDone(); }
    void setSpeed(float s) { _speed = s < 0 ? 0 : s; }
    float getSpeed() const { return _speed; }
    Action* getInnerAction() const { return _inner.get(); }

private:
    RefPtr<Action> _inner;
    float _speed;
    double _carry = 0;  // fractional ticks not yet handed on
};

}  // namespace engine
