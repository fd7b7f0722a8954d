#pragma once
// Interval actions: composites (Sequence, Spawn, Repeat), delays, and the actions that move,
// jump, rotate, scale, fade, tint and blink a node.
//
// "By" actions are relative to where the node is when the action starts; "To" actions go to an
// absolute value. Moves, jumps, paths and bezier actions stack: if something else moves the node
// while they run (another move, a touch drag), they carry that change along instead of fighting it.
// Every action reaches its end value exactly at its end.

#include <initializer_list>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/base/Geometry.h"

namespace engine {

// Runs actions one after another; leftover time of one goes to the next within the same frame.
class Sequence : public ActionInterval {
public:
    static RefPtr<Sequence> create(std::vector<RefPtr<FiniteTimeAction>> actions) { return make<Sequence>(std::move(actions)); }
    template <class... A>
    static RefPtr<Sequence> create(const A&... actions) {
        return make<Sequence>(std::vector<RefPtr<FiniteTimeAction>>{RefPtr<FiniteTimeAction>(actions)...});
    }
    explicit Sequence(std::vector<RefPtr<FiniteTimeAction>> actions);
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(double t) override;
    size_t size() const { return _actions.size(); }

private:
    static Ticks total(const std::vector<RefPtr<FiniteTimeAction>>& a);
    std::vector<RefPtr<FiniteTimeAction>> _actions;
    std::vector<Ticks> _starts;
    size_t _next = 0;  // first child not finished yet
    bool _nextStarted = false;
};

// Runs actions side by side; it lasts as long as the longest.
class Spawn : public ActionInterval {
public:
    static RefPtr<Spawn> create(std::vector<RefPtr<FiniteTimeAction>> actions) { return make<Spawn>(std::move(actions)); }
    template <class... A>
    static RefPtr<Spawn> create(const A&... actions) {
        return make<Spawn>(std::vector<RefPtr<FiniteTimeAction>>{RefPtr<FiniteTimeAction>(actions)...});
    }
    explicit Spawn(std::vector<RefPtr<FiniteTimeAction>> actions);
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(double t) override;

private:
    static Ticks longest(const std::vector<RefPtr<FiniteTimeAction>>& a);
    std::vector<RefPtr<FiniteTimeAction>> _actions;
    std::vector<bool> _finished;
};

// Runs an action `times` times in a row.
class Repeat : public ActionInterval {
public:
    static RefPtr<Repeat> create(RefPtr<FiniteTimeAction> inner, unsigned times) { return make<Repeat>(std::move(inner), times); }
    Repeat(RefPtr<FiniteTimeAction> inner, unsigned times);
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(double t) override;
    FiniteTimeAction* getInnerAction() const { return _inner.get(); }

private:
    RefPtr<FiniteTimeAction> _inner;
    unsigned _times;
    unsigned _cycle = 0;  // cycles completed
};

class DelayTime : public ActionInterval {
public:
    static RefPtr<DelayTime> create(float seconds) { return make<DelayTime>(seconds); }
    explicit DelayTime(float seconds) : ActionInterval(seconds) {}
    void update(double) override {}
};

// Shared by the stacking position actions: follows the node's own moves made meanwhile.
class PositionAction : public ActionInterval {
protected:
    using ActionInterval::ActionInterval;
    void startWithTarget(Node* target) override;
    // Puts the node at `offset` from where the action started (at the end position when
    // `atEnd`), keeping any change that others made to its position meanwhile.
    void placeRelative(Vec2 offset, bool atEnd);
    Vec2 _start;
    Vec2 _end;        // exact end position, barring changes by others
    Vec2 _endOffset;  // _end - _start
    Vec2 _moved;      // sum of the changes by others
    Vec2 _previous;
};

class MoveBy : public PositionAction {
public:
    static RefPtr<MoveBy> create(float seconds, Vec2 delta) { return make<MoveBy>(seconds, delta); }
    MoveBy(float seconds, Vec2 delta) : PositionAction(seconds), _delta(delta) {}
    void startWithTarget(Node* target) override;
    void update(double t) override;

protected:
    Vec2 _delta;
};

class MoveTo : public MoveBy {
public:
    static RefPtr<MoveTo> create(float seconds, Vec2 position) { return make<MoveTo>(seconds, position); }
    MoveTo(float seconds, Vec2 position) : MoveBy(seconds, {}), _to(position) {}
    void startWithTarget(Node* target) override;

private:
    Vec2 _to;
};

// Jumps along parabolas: `jumps` hops of `height` while moving by `delta`.
class JumpBy : public PositionAction {
public:
    static RefPtr<JumpBy> create(float seconds, Vec2 delta, float height, int jumps) {
        return make<JumpBy>(seconds, delta, height, jumps);
    }
    JumpBy(float seconds, Vec2 delta, float height, int jumps)
        : PositionAction(seconds), _delta(delta), _height(height), _jumps(jumps < 1 ? 1 : jumps) {}
    void startWithTarget(Node* target) override;
    void update(double t) override;

protected:
    Vec2 _delta;
    float _height;
    int _jumps;
};

class JumpTo : public JumpBy {
public:
    static RefPtr<JumpTo> create(float seconds, Vec2 position, float height, int jumps) {
        return make<JumpTo>(seconds, position, height, jumps);
    }
    JumpTo(float seconds, Vec2 position, float height, int jumps) : JumpBy(seconds, {}, height, jumps), _to(position) {}
    void startWithTarget(Node* target) override;

private:
    Vec2 _to;
};

class RotateBy : public ActionInterval {
public:
    static RefPtr<RotateBy> create(float seconds, float degrees) { return make<RotateBy>(seconds, degrees); }
    RotateBy(float seconds, float degrees) : ActionInterval(seconds), _delta(degrees) {}
    void startWithTarget(Node* target) override;
    void update(double t) override;

private:
    float _delta;
    float _start = 0;
};

// Turns to an angle the short way round (at most 180 degrees either way), so the end rotation
// may differ from the one asked by a whole turn.
class RotateTo : public ActionInterval {
public:
    static RefPtr<RotateTo> create(float seconds, float degrees) { return make<RotateTo>(seconds, degrees); }
    RotateTo(float seconds, float degrees) : ActionInterval(seconds), _to(degrees) {}
    void startWithTarget(Node* target) override;
    void update(double t) override;

private:
    float _to;
    float _start = 0, _diff = 0;
};

class ScaleTo : public ActionInterval {
public:
    static RefPtr<ScaleTo> create(float seconds, float s) { return make<ScaleTo>(seconds, s, s); }
    static RefPtr<ScaleTo> create(float seconds, float sx, float sy) { return make<ScaleTo>(seconds, sx, sy); }
    ScaleTo(float seconds, float sx, float sy) : ActionInterval(seconds), _toX(sx), _toY(sy) {}
    void startWithTarget(Node* target) override;
    void update(double t) override;

protected:
    float _toX, _toY;
    float _startX = 1, _startY = 1, _endX = 1, _endY = 1;
};

// Multiplies the scale the node has at the start.
class ScaleBy : public ScaleTo {
public:
    static RefPtr<ScaleBy> create(float seconds, float s) { return make<ScaleBy>(seconds, s, s); }
    static RefPtr<ScaleBy> create(float seconds, float sx, float sy) { return make<ScaleBy>(seconds, sx, sy); }
    using ScaleTo::ScaleTo;
    void startWithTarget(Node* target) override;
};

class FadeTo : public ActionInterval {
public:
    static RefPtr<FadeTo> create(float seconds, uint8_t opacity) { return make<FadeTo>(seconds, opacity); }
    FadeTo(float seconds, uint8_t opacity) : ActionInterval(seconds), _to(opacity) {}
    void startWithTarget(Node* target) override;
    void update(double t) override;

protected:
    uint8_t _to;
    uint8_t _from = 255;
};

// From the current opacity to fully opaque.
class FadeIn : public FadeTo {
public:
    static RefPtr<FadeIn> create(float seconds) { return make<FadeIn>(seconds); }
    explicit FadeIn(float seconds) : FadeTo(seconds, 255) {}
};

// From the current opacity to fully clear.
class FadeOut : public FadeTo {
public:
    static RefPtr<FadeOut> create(float seconds) { return make<FadeOut>(seconds); }
    explicit FadeOut(float seconds) : FadeTo(seconds, 0) {}
};

class TintTo : public ActionInterval {
public:
    static RefPtr<TintTo> create(float seconds, Color3B c) { return make<TintTo>(seconds, c); }
    static RefPtr<TintTo> create(float seconds, uint8_t r, uint8_t g, uint8_t b) { return make<TintTo>(seconds, Color3B{r, g, b}); }
    TintTo(float seconds, Color3B c) : ActionInterval(seconds), _to(c) {}
    void startWithTarget(Node* target) override;
    void update(double t) override;

protected:
    Color3B _to;
    Color3B _from;
};

// Adds signed amounts to each channel, clamped to 0..255.
class TintBy : public ActionInterval {
public:
    static RefPtr<TintBy> create(float seconds, int dr, int dg, int db) { return make<TintBy>(seconds, dr, dg, db); }
    TintBy(float seconds, int dr, int dg, int db) : ActionInterval(seconds), _dr(dr), _dg(dg), _db(db) {}
    void startWithTarget(Node* target) override;
    void update(double t) override;

private:
    int _dr, _dg, _db;
    Color3B _from;
};

// Hides and shows the node `times` times within the duration (hidden for the first half of each
// blink, shown for the second), then restores the visibility it had at the start, also when stopped early.
class Blink : public ActionInterval {
public:
    static RefPtr<Blink> create(float seconds, int times) { return make<Blink>(seconds, times); }
    Blink(float seconds, int times) : ActionInterval(seconds), _times(times < 1 ? 1 : times) {}
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(double t) override;

private:
    int _times;
    bool _originalVisible = true;
};

}  // namespace engine
