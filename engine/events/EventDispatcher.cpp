/*
 * Delivers custom events and touches to listeners: negative fixed priorities first, then
 * scene-graph listeners from the topmost node down, then positive priorities. Touch input becomes
 * Touch objects kept by finger id from press to release, and each batch goes through
 * `dispatchEvent` like any other event. While a dispatch runs, `_inDispatch` is above zero: new
 * listeners wait in `_pending` and removed ones only lose their `_registered` flag, so the lists
 * in use keep their shape. The end of the outermost dispatch merges the waiting listeners and
 * sweeps out the removed ones.
 */
#include "engine/events/EventDispatcher.h"
#include "engine/base/Uncaught.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "engine/scene/Node.h"

namespace engine {

namespace {
// The touches that a single-touch listener claimed and swallowed when they began: their later
// phases go to that listener only, never to the multi-touch listeners beneath, also when the
// claimer is gone by then (a box that closed on the press, a button switched off mid-touch).
// A touch stays here from its beginning to its end (one director, so one dispatcher, at a time).
std::unordered_set<const Touch*>& swallowedTouches() {
    // Keyed by address, so an entry must go before its Touch is freed; a later Touch at the same
    // address would otherwise count as swallowed from the start.
    static std::unordered_set<const Touch*> touches;
    return touches;
}
}  // namespace

bool EventListenerTouchOneByOne::hasClaimed(const Touch* t) const {
    return std::find(_claimed.begin(), _claimed.end(), t) != _claimed.end();
}

EventDispatcher::EventDispatcher() = default;

EventDispatcher::~EventDispatcher() {
    // Fingers still down will get no end from this dispatcher, and the set outlives it, so their
    // entries are dropped here.
    for (auto& [id, t] : _touches) swallowedTouches().erase(t.get());
    // Listeners may live on through other references. With the flag cleared they can be registered
    // elsewhere, and `removeEventListener` returns before it looks at their old `_dispatcher`.
    for (auto* list : {&_touchOne, &_touchAll, &_pending})
        for (auto& l : *list) l->_registered = false;
    for (auto& [name, list] : _custom)
        for (auto& l : list) l->_registered = false;
}

// ---------------------------------------------------------------- registration

EventDispatcher::List& EventDispatcher::listFor(const EventListener* l) {
    switch (l->getType()) {
        case EventListener::Type::TouchOneByOne: return _touchOne;
        case EventListener::Type::TouchAllAtOnce: return _touchAll;
        case EventListener::Type::Custom: break;
    }
    // The index operator creates the list for a name on first use; `findList` looks the name up
    // without adding one.
    return _custom[static_cast<const EventListenerCustom*>(l)->getEventName()];
}

const EventDispatcher::List* EventDispatcher::findList(const EventListener* l) const {
    switch (l->getType()) {
        case EventListener::Type::TouchOneByOne: return &_touchOne;
        case EventListener::Type::TouchAllAtOnce: return &_touchAll;
        case EventListener::Type::Custom: break;
    }
    auto it = _custom.find(static_cast<const EventListenerCustom*>(l)->getEventName());
    return it == _custom.end() ? nullptr : &it->second;
}

void EventDispatcher::registerListener(EventListener* l) {
    if (l->_registered) throw std::logic_error("the listener is already registered");
    l->_registered = true;
    l->_dispatcher = this;
    // The growing number breaks ties in `ordered`, because std::sort does not keep equal elements
    // in their sequence.
    l->_order = _nextOrder++;
    if (_inDispatch > 0) _pending.emplace_back(l);
    else listFor(l).emplace_back(l);
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node) {
    if (!listener || !node) return;
    // Tested before a field is touched, so a refused call leaves the listener's node, priority and
    // pause state as they were.
    if (listener->_registered) throw std::logic_error("the listener is already registered");
    listener->_node = node;
    listener->_fixedPriority = 0;
    // On a node that is not running the listener starts paused and is skipped until
    // `resumeEventListenersForTarget` reaches that node.
    listener->_paused = !node->isRunning();
    // `_byNode` holds plain pointers; the owning reference sits in the type's list or in
    // `_pending`. `removeEventListener` therefore takes the pointer out before the reference can
    // go.
    _byNode[node].push_back(listener);
    registerListener(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int priority) {
    if (!listener) return;
    if (priority == 0) throw std::invalid_argument("fixed priority 0 is the scene graph's");
    listener->_node = nullptr;
    listener->_fixedPriority = priority;
    listener->_paused = false;
    registerListener(listener);
}

EventListenerCustom* EventDispatcher::addCustomEventListener(const std::string& name, EventListenerCustom::Callback cb) {
    auto l = EventListenerCustom::create(name, std::move(cb));
    // Priority 1 places it after the scene-graph listeners. The list or `_pending` keeps the
    // listener alive once the local reference ends, so the returned pointer does not own it.
    addEventListenerWithFixedPriority(l, 1);
    return l.get();
}

void EventDispatcher::removeEventListener(EventListener* l) {
    // A listener registered with another dispatcher is not this one's to remove.
    if (!l || !l->_registered || l->_dispatcher != this) return;
    // The lists may hold the last reference, and `purge` below would then destroy the listener
    // while it is still in use here.
    RefPtr<EventListener> hold(l);
    l->_registered = false;
    // The claims are plain touch pointers. Left in place, they would make a listener that is
    // registered again answer for touches from its earlier registration.
    if (l->getType() == EventListener::Type::TouchOneByOne) static_cast<EventListenerTouchOneByOne*>(l)->_claimed.clear();
    if (l->_node) {
        auto it = _byNode.find(l->_node);
        if (it != _byNode.end()) {
            std::erase(it->second, l);
            if (it->second.empty()) _byNode.erase(it);
        }
        l->_node = nullptr;
    }
    _dirty = true;
    // Inside a dispatch the sweep has to wait, as a list or map entry erased now may be the one
    // being read further up the stack. `endDispatch` does it then.
    if (_inDispatch == 0) purge();
}

void EventDispatcher::removeEventListenersForTarget(Node* node, bool recursive) {
    if (!node) return;
    auto it = _byNode.find(node);
    if (it != _byNode.end()) {
        // Work on a copy: each removal erases from this vector, and the last one erases the map
        // entry that holds it.
        std::vector<EventListener*> copy = it->second;
        for (auto* l : copy) removeEventListener(l);
    }
    if (recursive)
        for (auto& c : node->getChildren()) removeEventListenersForTarget(c.get(), true);
}

// The listeners are collected before the first removal, because outside a dispatch removing the
// last one erases the name's entry and invalidates `it`. Those still in `_pending` are matched by
// name, since they are not in a named list yet.
void EventDispatcher::removeCustomEventListeners(const std::string& name) {
    auto it = _custom.find(name);
    List copy;
    if (it != _custom.end()) copy = it->second;
    for (auto& l : _pending)
        if (l->getType() == EventListener::Type::Custom && static_cast<EventListenerCustom*>(l.get())->getEventName() == name)
            copy.push_back(l);
    for (auto& l : copy) removeEventListener(l.get());
}

void EventDispatcher::removeAllEventListeners() {
    // Copied for the same reason as above: each removal may purge the lists it came from.
    List copy = _touchOne;
    copy.insert(copy.end(), _touchAll.begin(), _touchAll.end());
    copy.insert(copy.end(), _pending.begin(), _pending.end());
    for (auto& [name, list] : _custom) copy.insert(copy.end(), list.begin(), list.end());
    for (auto& l : copy) removeEventListener(l.get());
}

void EventDispatcher::setPriority(EventListener* l, int fixedPriority) {
    // Scene-graph listeners take their place from the drawing order, so a fixed priority is
    // ignored for them, and 0 is refused as it is on adding. Nothing is re-sorted here: the order
    // is worked out anew for each dispatch.
    if (!l || !l->_registered || l->_node || fixedPriority == 0) return;
    l->_fixedPriority = fixedPriority;
}

// The flag is set on the listeners the node has now. One added later takes its state from
// `isRunning` instead.
void EventDispatcher::pauseEventListenersForTarget(Node* node, bool recursive) {
    if (!node) return;
    auto it = _byNode.find(node);
    if (it != _byNode.end())
        for (auto* l : it->second) l->_paused = true;
    if (recursive)
        for (auto& c : node->getChildren()) pauseEventListenersForTarget(c.get(), true);
}

void EventDispatcher::resumeEventListenersForTarget(Node* node, bool recursive) {
    if (!node) return;
    auto it = _byNode.find(node);
    if (it != _byNode.end())
        for (auto* l : it->second) l->_paused = false;
    if (recursive)
        for (auto& c : node->getChildren()) resumeEventListenersForTarget(c.get(), true);
}

size_t EventDispatcher::listenerCount() const {
    size_t n = 0;
    // Count by flag, not by list size: listeners removed during a dispatch stay in the lists until
    // it ends.
    auto live = [](const List& l) {
        return static_cast<size_t>(std::count_if(l.begin(), l.end(), [](auto& x) { return x->_registered; }));
    };
    n += live(_touchOne) + live(_touchAll) + live(_pending);
    for (auto& [name, list] : _custom) n += live(list);
    return n;
}

bool EventDispatcher::hasCustomListeners(std::string_view name) const {
    // Looks at the named lists only, so a listener added during a dispatch does not count until
    // that dispatch has ended.
    auto it = _custom.find(name);
    if (it != _custom.end())
        for (auto& l : it->second)
            if (l->_registered) return true;
    return false;
}

void EventDispatcher::purge() {
    if (!_dirty) return;
    _dirty = false;
    List gone;  // released after the lists are consistent again
    auto sweep = [&gone](List& list) {
        for (auto& l : list)
            if (!l->_registered) gone.push_back(l);
        // `gone` still holds a reference to each erased listener, so no listener is destroyed in
        // mid-sweep. Destroying one also destroys what its callbacks captured, and that may call
        // back into the dispatcher.
        std::erase_if(list, [](const RefPtr<EventListener>& l) { return !l->_registered; });
    };
    sweep(_touchOne);
    sweep(_touchAll);
    sweep(_pending);
    for (auto it = _custom.begin(); it != _custom.end();) {
        sweep(it->second);
        // A name whose list became empty loses its entry, so names used once do not pile up in the
        // map.
        it = it->second.empty() ? _custom.erase(it) : std::next(it);
    }
}

void EventDispatcher::endDispatch() {
    // Nested dispatches only count down; an outer one is still reading the lists.
    if (--_inDispatch > 0) return;
    List added;
    added.swap(_pending);
    for (auto& l : added)
        if (l->_registered) listFor(l).push_back(l);
    _dirty = true;
    purge();
}

// ---------------------------------------------------------------- ordering

namespace {
struct Drawn {
    const Node* node;
    float globalZ;
    size_t seq;
};

// Appends the wanted nodes in drawing order: children with a negative local z-order, the node
// itself, then its other children. Children are sorted first because the split at 0 relies on
// their order. For a parent P with children A (-1) and B (0) the result is A, P, B.
void walk(Node* n, const std::unordered_set<const Node*>& wanted, std::vector<Drawn>& out) {
    n->sortAllChildren();
    const auto& ch = n->getChildren();
    size_t i = 0;
    for (; i < ch.size() && ch[i]->getLocalZOrder() < 0; ++i) walk(ch[i].get(), wanted, out);
    if (wanted.count(n)) out.push_back({n, n->getGlobalZOrder(), out.size()});
    for (; i < ch.size(); ++i) walk(ch[i].get(), wanted, out);
}
}  // namespace

// Returns a new list of references, so callbacks may add, remove or re-prioritise listeners
// without disturbing the loop over it. Priorities 10, -1, 1 and -5 plus a node listener come out
// as -5, -1, node, 1, 10.
EventDispatcher::List EventDispatcher::ordered(const List& list) {
    List below, graph, above;
    for (auto& l : list) {
        if (!l->_registered) continue;
        if (l->_node) graph.push_back(l);
        else if (l->_fixedPriority < 0) below.push_back(l);
        else above.push_back(l);
    }
    auto byPriority = [](const RefPtr<EventListener>& a, const RefPtr<EventListener>& b) {
        if (a->_fixedPriority != b->_fixedPriority) return a->_fixedPriority < b->_fixedPriority;
        return a->_order < b->_order;
    };
    std::sort(below.begin(), below.end(), byPriority);
    std::sort(above.begin(), above.end(), byPriority);

    // A single scene-graph listener needs no ranking, which saves walking the whole tree.
    if (graph.size() > 1) {
        std::unordered_set<const Node*> wanted;
        for (auto& l : graph) wanted.insert(l->_node);
        std::vector<Drawn> drawn;
        if (_roots)
            for (Node* root : _roots())
                if (root) walk(root, wanted, drawn);
        // Drawing order: global z-order first, tree order among equals.
        std::stable_sort(drawn.begin(), drawn.end(), [](const Drawn& a, const Drawn& b) { return a.globalZ < b.globalZ; });
        std::unordered_map<const Node*, size_t> rank;
        // Ranks start at 1 so that 0 can mean "not drawn". With A, P, B drawn in that order the
        // ranks are 1, 2, 3 and B is asked first; if A had a higher global z-order than the
        // others, it would rank 3 and come first.
        for (size_t i = 0; i < drawn.size(); ++i) rank[drawn[i].node] = i + 1;
        // Topmost (drawn last) first; nodes outside the drawn trees last.
        std::sort(graph.begin(), graph.end(), [&rank](const RefPtr<EventListener>& a, const RefPtr<EventListener>& b) {
            size_t ra = rank.count(a->_node) ? rank[a->_node] : 0, rb = rank.count(b->_node) ? rank[b->_node] : 0;
            if (ra != rb) return ra > rb;
            return a->_order < b->_order;
        });
    }
    List out;
    out.reserve(below.size() + graph.size() + above.size());
    out.insert(out.end(), below.begin(), below.end());
    out.insert(out.end(), graph.begin(), graph.end());
    out.insert(out.end(), above.begin(), above.end());
    return out;
}

// ---------------------------------------------------------------- dispatch

namespace {
// Tested right before each listener's turn, not once per event, because an earlier callback may
// have removed, disabled or paused a listener that is already in the ordered copy.
bool available(const EventListener& l) { return l.isRegistered() && l.isEnabled() && !l.isPaused(); }
}  // namespace

void EventDispatcher::dispatchEvent(Event* event) {
    if (!event) return;
    ++_inDispatch;
    // Without an installed handler `callGuarded` lets exceptions through. The count must still
    // come down, or later additions would stay in `_pending` and removals would not be swept.
    try {
        if (event->getType() == Event::Type::Touch) {
            dispatchTouch(static_cast<EventTouch*>(event));
        } else {
            auto* custom = static_cast<EventCustom*>(event);
            auto it = _custom.find(custom->getEventName());
            if (it != _custom.end()) {
                for (auto& l : ordered(it->second)) {
                    if (!available(*l)) continue;
                    // Keeps the node alive during its callback, which may remove it from the tree;
                    // removing the listener also clears `_node`.
                    RefPtr<Node> node(l->_node);
                    event->setCurrentTarget(node.get());
                    auto* cl = static_cast<EventListenerCustom*>(l.get());
                    if (cl->_callback) callGuarded(cl->_callback, custom);
                    if (event->isStopped()) break;
                }
            }
        }
    } catch (...) {
        event->setCurrentTarget(nullptr);
        endDispatch();
        throw;
    }
    event->setCurrentTarget(nullptr);
    endDispatch();
}

void EventDispatcher::dispatchCustomEvent(std::string_view name, Value data) {
    // The event lives on this stack frame, so a listener must not keep the pointer past its
    // callback.
    EventCustom e(name, std::move(data));
    dispatchEvent(&e);
}

void EventDispatcher::dispatchTouch(EventTouch* event) {
    using Code = EventTouch::EventCode;
    const Code code = event->getEventCode();
    // `rest` is what the multi-touch listeners will get. If A and B begin together and a listener
    // swallows A, they get only B, and this filter keeps A from them in later phases too. The loop
    // below runs over the event's own touches, so erasing from `rest` does not disturb it.
    std::vector<Touch*> rest = event->getTouches();
    if (code != Code::BEGAN) std::erase_if(rest, [](Touch* t) { return swallowedTouches().count(t) > 0; });

    if (!_touchOne.empty()) {
        List listeners = ordered(_touchOne);
        for (Touch* touch : event->getTouches()) {
            for (auto& base : listeners) {
                auto* l = static_cast<EventListenerTouchOneByOne*>(base.get());
                if (!available(*l)) continue;
                RefPtr<Node> node(l->_node);
                event->setCurrentTarget(node.get());
                bool claimed = false;
                if (code == Code::BEGAN) {
                    if (l->onTouchBegan) {
                        claimed = callGuardedOr(false, l->onTouchBegan, touch, event);
                        // The callback may have removed its own listener, which cleared its
                        // claims; adding one now would leave a touch pointer that nobody takes
                        // back. The touch still counts as claimed below and can be swallowed.
                        if (claimed && l->isRegistered()) l->_claimed.push_back(touch);
                    }
                } else if (l->hasClaimed(touch)) {
                    claimed = true;
                    if (code == Code::MOVED) {
                        if (l->onTouchMoved) callGuarded(l->onTouchMoved, touch, event);
                    } else {
                        // Dropped before the callback, so the claim is gone even when the callback
                        // throws.
                        std::erase(l->_claimed, touch);
                        auto& fn = code == Code::ENDED ? l->onTouchEnded : l->onTouchCancelled;
                        if (fn) callGuarded(fn, touch, event);
                    }
                }
                if (event->isStopped()) return;
                // A claim without swallowing lets the touch go on, so several single-touch
                // listeners can follow the same finger. Swallowing ends the search for this touch
                // only; the next one starts again at the first listener.
                if (claimed && l->_swallow) {
                    std::erase(rest, touch);
                    if (code == Code::BEGAN) swallowedTouches().insert(touch);
                    break;
                }
            }
        }
    }

    // When single-touch listeners swallowed all the touches, the multi-touch ones are not called
    // with an empty list.
    if (!_touchAll.empty() && !rest.empty()) {
        for (auto& base : ordered(_touchAll)) {
            auto* l = static_cast<EventListenerTouchAllAtOnce*>(base.get());
            if (!available(*l)) continue;
            RefPtr<Node> node(l->_node);
            event->setCurrentTarget(node.get());
            const auto& fn = code == Code::BEGAN   ? l->onTouchesBegan
                             : code == Code::MOVED ? l->onTouchesMoved
                             : code == Code::ENDED ? l->onTouchesEnded
                                                   : l->onTouchesCancelled;
            if (fn) callGuarded(fn, rest, event);
            if (event->isStopped()) return;
        }
    }
}

// ---------------------------------------------------------------- touch input

namespace {

// The active touches among the points, moved there and held in `hold` through the dispatch;
// `forget` drops them from the active ones (an end or a cancel).
std::vector<Touch*> knownTouches(std::map<int, RefPtr<Touch>>& active, const EventDispatcher::TouchPoints& points,
                                 std::vector<RefPtr<Touch>>& hold, bool forget) {
    std::vector<Touch*> touches;
    for (auto& [id, p] : points) {
        auto it = active.find(id);
        // An id without an active touch is skipped: its press was blocked, or it has already
        // ended.
        if (it == active.end()) continue;
        it->second->moveTo(p);
        // `hold` takes its reference before the erase below, which would otherwise free the Touch
        // that `touches` points to.
        hold.push_back(it->second);
        touches.push_back(it->second.get());
        if (forget) active.erase(it);
    }
    return touches;
}

}  // namespace

void EventDispatcher::touchesBegan(const TouchPoints& points) {
    ++_touchEvents;
    // No Touch is made for a blocked press, so the later moves and the end of that finger find
    // nothing, even if the block is lifted meanwhile.
    if (areTouchesBlocked()) return;
    // A repeated id means its end was lost: cancel the old touch first.
    TouchPoints stale;
    for (auto& [id, p] : points)
        if (_touches.count(id)) stale.push_back({id, _touches[id]->getLocation()});
    // Must run before the map entry is replaced, so that listeners can drop their claims on the
    // old Touch. It is cancelled at its own last location, which makes its delta zero.
    if (!stale.empty()) endTouches(stale, true);

    std::vector<RefPtr<Touch>> hold;
    std::vector<Touch*> touches;
    for (auto& [id, p] : points) {
        auto t = make<Touch>(id, p);
        _touches[id] = t;
        hold.push_back(t);
        touches.push_back(t.get());
    }
    if (touches.empty()) return;
    EventTouch e(EventTouch::EventCode::BEGAN, touches);
    dispatchEvent(&e);
}

void EventDispatcher::touchesMoved(const TouchPoints& points) {
    ++_touchEvents;
    std::vector<RefPtr<Touch>> hold;
    // Locations are updated even while touches are blocked, so the first move delivered afterwards
    // has only its own step as delta, not the whole distance covered during the block.
    const std::vector<Touch*> touches = knownTouches(_touches, points, hold, false);
    if (touches.empty() || areTouchesBlocked()) return;
    EventTouch e(EventTouch::EventCode::MOVED, touches);
    dispatchEvent(&e);
}

void EventDispatcher::touchesEnded(const TouchPoints& points) {
    ++_touchEvents;
    // A release during a block is delivered as a cancel, so a claimer can let go without treating
    // it as a completed tap.
    endTouches(points, areTouchesBlocked());
}
void EventDispatcher::touchesCancelled(const TouchPoints& points) {
    ++_touchEvents;
    endTouches(points, true);
}

void EventDispatcher::endTouches(const TouchPoints& points, bool cancelled) {
    std::vector<RefPtr<Touch>> hold;
    // The touches leave the active map before the dispatch, so a callback that feeds in a new
    // press with the same id starts a fresh Touch.
    const std::vector<Touch*> touches = knownTouches(_touches, points, hold, true);
    if (touches.empty()) return;
    EventTouch e(cancelled ? EventTouch::EventCode::CANCELLED : EventTouch::EventCode::ENDED, touches);
    try {
        dispatchEvent(&e);
    } catch (...) {
        for (Touch* t : touches) swallowedTouches().erase(t);
        throw;
    }
    // Only after the dispatch, which needs the entries to keep swallowed touches from the
    // multi-touch listeners. `hold` keeps the addresses in use until the entries are gone, on the
    // throwing path as well.
    for (Touch* t : touches) swallowedTouches().erase(t);
}

void EventDispatcher::blockTouches(bool block) {
    // Blocks nest: two calls with true need two with false. The floor at 0 keeps a surplus unblock
    // from cancelling out the next block.
    _touchBlocks += block ? 1 : -1;
    if (_touchBlocks < 0) _touchBlocks = 0;
}

}  // namespace engine
