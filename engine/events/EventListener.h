#pragma once
// Listeners of the event dispatcher. A listener is registered either with a node (scene-graph
// priority: ordered by the node's drawing order, topmost first; paused while the node is off the
// running scene; removed with the node's cleanup) or with a fixed priority (negative values are
// called before all scene-graph listeners, positive ones after; lower first).

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/events/Event.h"

namespace engine {

class Node;
class EventDispatcher;

class EventListener : public Ref {
public:
    enum class Type { TouchOneByOne, TouchAllAtOnce, Custom };

    Type getType() const { return _type; }
    // A disabled listener stays registered but is skipped.
    void setEnabled(bool on) { _enabled = on; }
    bool isEnabled() const { return _enabled; }
    bool isPaused() const { return _paused; }
    bool isRegistered() const { return _registered; }
    // The dispatcher it is registered with, or nullptr. A dispatcher unregisters its listeners
    // when it goes, so the pointer never outlives it.
    EventDispatcher* getDispatcher() const { return _registered ? _dispatcher : nullptr; }
    Node* getAssociatedNode() const { return _node; }
    int getFixedPriority() const { return _fixedPriority; }

protected:
    explicit EventListener(Type t) : _type(t) {}

private:
    friend class EventDispatcher;
    Type _type;
    bool _enabled = true;
    bool _paused = false;
    bool _registered = false;
    EventDispatcher* _dispatcher = nullptr;
    Node* _node = nullptr;  // observed; the node removes its listeners when it goes
    int _fixedPriority = 0;
    uint64_t _order = 0;  // registration order among equal priorities
};

// One touch at a time. onTouchBegan returns whether the listener claims the touch; only a
// claimer gets the touch's moved, ended and cancelled calls. A swallowing claimer keeps the touch
// from the listeners after it.
class EventListenerTouchOneByOne : public EventListener {
public:
    static RefPtr<EventListenerTouchOneByOne> create() { return make<EventListenerTouchOneByOne>(); }
    EventListenerTouchOneByOne() : EventListener(Type::TouchOneByOne) {}

    std::function<bool(Touch*, Event*)> onTouchBegan;
    std::function<void(Touch*, Event*)> onTouchMoved;
    std::function<void(Touch*, Event*)> onTouchEnded;
    std::function<void(Touch*, Event*)> onTouchCancelled;

    void setSwallowTouches(bool on) { _swallow = on; }
    bool isSwallowTouches() const { return _swallow; }
    bool hasClaimed(const Touch* t) const;

private:
    friend class EventDispatcher;
    bool _swallow = false;
    std::vector<const Touch*> _claimed;
};

// Every touch not swallowed by a one-by-one listener, as a list per phase.
class EventListenerTouchAllAtOnce : public EventListener {
public:
    static RefPtr<EventListenerTouchAllAtOnce> create() { return make<EventListenerTouchAllAtOnce>(); }
    EventListenerTouchAllAtOnce() : EventListener(Type::TouchAllAtOnce) {}

    using Handler = std::function<void(const std::vector<Touch*>&, Event*)>;
    Handler onTouchesBegan;
    Handler onTouchesMoved;
    Handler onTouchesEnded;
    Handler onTouchesCancelled;
};

class EventListenerCustom : public EventListener {
public:
    using Callback = std::function<void(EventCustom*)>;
    static RefPtr<EventListenerCustom> create(std::string name, Callback cb) {
        return make<EventListenerCustom>(std::move(name), std::move(cb));
    }
    EventListenerCustom(std::string name, Callback cb)
        : EventListener(Type::Custom), _name(std::move(name)), _callback(std::move(cb)) {}
    const std::string& getEventName() const { return _name; }

private:
    friend class EventDispatcher;
    std::string _name;
    Callback _callback;
};

}  // namespace engine
