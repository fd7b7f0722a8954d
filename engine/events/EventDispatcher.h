#pragma once
// Delivers touches and custom events to listeners.
//
// Order of a dispatch: fixed priorities below 0 (lowest first), then scene-graph listeners by the
// drawing order of their nodes, topmost first (global z-order, then local z-order and child
// order, as the renderer draws them), then fixed priorities above 0 (lowest first). Equal
// priorities go in registration order. Disabled listeners and listeners of paused nodes are
// skipped.
//
// Adding and removing listeners during a dispatch is safe: a removed listener gets nothing more,
// an added one gets events from the next dispatch on.
//
// Touch input arrives through touchBegan/Moved/Ended/Cancelled with a touch id and a point in
// design coordinates; the window backend and tests both use them. While touches are blocked (a
// scene transition) new touches are refused and touches in progress end as cancelled.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/events/EventListener.h"

namespace engine {

class EventDispatcher {
public:
    EventDispatcher();
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // ---- Registration (throws std::logic_error for a listener that is already registered) ----
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    // `priority` must not be 0 (that place belongs to the scene graph).
    void addEventListenerWithFixedPriority(EventListener* listener, int priority);
    // A custom-event listener at fixed priority 1.
    EventListenerCustom* addCustomEventListener(const std::string& name, EventListenerCustom::Callback cb);
    template <class T>
    void addEventListenerWithSceneGraphPriority(const RefPtr<T>& l, Node* node) { addEventListenerWithSceneGraphPriority(static_cast<EventListener*>(l.get()), node); }
    template <class T>
    void addEventListenerWithFixedPriority(const RefPtr<T>& l, int priority) { addEventListenerWithFixedPriority(static_cast<EventListener*>(l.get()), priority); }

    void removeEventListener(EventListener* listener);
    void removeEventListenersForTarget(Node* node, bool recursive = false);
    void removeCustomEventListeners(const std::string& name);
    void removeAllEventListeners();
    void setPriority(EventListener* listener, int fixedPriority);

    void pauseEventListenersForTarget(Node* node, bool recursive = false);
    void resumeEventListenersForTarget(Node* node, bool recursive = false);

    size_t listenerCount() const;
    bool hasCustomListeners(std::string_view name) const;

    // ---- Dispatch ----
    void dispatchEvent(Event* event);
    void dispatchCustomEvent(std::string_view name, Value data = {});

    // ---- Touch input, design coordinates ----
    void touchBegan(int id, Vec2 p) { touchesBegan({{id, p}}); }
    void touchMoved(int id, Vec2 p) { touchesMoved({{id, p}}); }
    void touchEnded(int id, Vec2 p) { touchesEnded({{id, p}}); }
    void touchCancelled(int id, Vec2 p) { touchesCancelled({{id, p}}); }
    using TouchPoints = std::vector<std::pair<int, Vec2>>;
    void touchesBegan(const TouchPoints& points);
    void touchesMoved(const TouchPoints& points);
    void touchesEnded(const TouchPoints& points);
    void touchesCancelled(const TouchPoints& points);
    size_t activeTouchCount() const { return _touches.size(); }

    void blockTouches(bool block);
    bool areTouchesBlocked() const { return _touchBlocks > 0; }
    // Touch events handed in so far (blocked ones too): the director draws the frame after one.
    uint64_t touchEventCount() const { return _touchEvents; }

    // The roots whose trees give the scene-graph order, bottom first (the director supplies the
    // running scene, or both scenes of a transition).
    void setSceneRoots(std::function<std::vector<Node*>()> roots) { _roots = std::move(roots); }

private:
    uint64_t _touchEvents = 0;
    using List = std::vector<RefPtr<EventListener>>;
    List& listFor(const EventListener* l);
    const List* findList(const EventListener* l) const;
    void registerListener(EventListener* l);
    List ordered(const List& list);
    void dispatchTouch(EventTouch* event);
    void endDispatch();
    void purge();
    void endTouches(const TouchPoints& points, bool cancelled);

    List _touchOne, _touchAll;
    std::map<std::string, List, std::less<>> _custom;
    std::unordered_map<const Node*, std::vector<EventListener*>> _byNode;
    List _pending;  // added during a dispatch
    std::map<int, RefPtr<Touch>> _touches;
    std::function<std::vector<Node*>()> _roots;
    uint64_t _nextOrder = 1;
    int _inDispatch = 0;
    bool _dirty = false;
    int _touchBlocks = 0;
};

}  // namespace engine
