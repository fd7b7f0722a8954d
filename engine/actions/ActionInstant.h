/*
 * Each class stores what it needs at creation and applies it in update, which ignores the progress
 * it is given. Nothing is used up by a run, so an action can be started again, for instance by
 * Repeat.
 */
#pragma once
// Instant actions: callbacks and one-off changes, mostly used inside sequences.

#include <functional>

#include "engine/actions/Action.h"
#include "engine/base/Geometry.h"

namespace engine {

// An empty function is accepted and makes the action do nothing.
class CallFunc : public ActionInstant {
public:
    static RefPtr<CallFunc> create(std::function<void()> fn) { return make<CallFunc>(std::move(fn)); }
    explicit CallFunc(std::function<void()> fn) : _fn(std::move(fn)) {}
    void update(double) override;

private:
    std::function<void()> _fn;
};

// The callback gets the node the action runs on.
class CallFuncN : public ActionInstant {
public:
    static RefPtr<CallFuncN> create(std::function<void(Node*)> fn) { return make<CallFuncN>(std::move(fn)); }
    explicit CallFuncN(std::function<void(Node*)> fn) : _fn(std::move(fn)) {}
    void update(double) override;

private:
    std::function<void(Node*)> _fn;
};

class Show : public ActionInstant {
public:
    static RefPtr<Show> create() { return make<Show>(); }
    void update(double) override;
};

class Hide : public ActionInstant {
public:
    static RefPtr<Hide> create() { return make<Hide>(); }
    void update(double) override;
};

// Flips whatever visibility the node has at that moment, so two in a row cancel out.
class ToggleVisibility : public ActionInstant {
public:
    static RefPtr<ToggleVisibility> create() { return make<ToggleVisibility>(); }
    void update(double) override;
};

// Removes the node from its parent (with cleanup unless told otherwise).
class RemoveSelf : public ActionInstant {
public:
    static RefPtr<RemoveSelf> create(bool cleanup = true) { return make<RemoveSelf>(cleanup); }
    explicit RemoveSelf(bool cleanup = true) : _cleanup(cleanup) {}
    void update(double) override;

private:
    bool _cleanup;
};

// Sets an absolute position. A move running on the same node takes the jump as a change by others
// and carries it along.
class Place : public ActionInstant {
public:
    static RefPtr<Place> create(Vec2 p) { return make<Place>(p); }
    explicit Place(Vec2 p) : _p(p) {}
    void update(double) override;

private:
    Vec2 _p;
};

}  // namespace engine
