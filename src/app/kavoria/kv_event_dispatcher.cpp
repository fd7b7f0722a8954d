/*
 * Keeps, for each event name, an ordered list of callbacks and calls them synchronously with the
 * value sent. Adds and removes go straight to the list unless that same name is being sent; then
 * they wait in one queue shared by all names. The guard in sendEvent marks the name and, on
 * leaving, has endSend replay that name's queued changes in the order they were made. A record is
 * identified by its target together with its key.
 */
#include "app/kavoria/kv_event_dispatcher.h"

#include <algorithm>

#include "app/kavoria/kv_log.h"

namespace kv {
namespace {
// Gives token keys a type of their own, so a token never equals a key of another type that happens
// to hold the same bytes.
struct TokenKind {};
}  // namespace

ListenerKey ListenerKey::token() {
    static uint64_t next = 0;
    ListenerKey k;
    k._type = &typeid(TokenKind);
    uint64_t id = ++next;
    std::memcpy(k._bytes.data(), &id, sizeof id);
    return k;
}

// Two absent keys are equal, an absent and a present one are not. This is settled first because
// the comparison below dereferences both types.
bool ListenerKey::operator==(const ListenerKey& o) const {
    if (absent() || o.absent()) return absent() == o.absent();
    return *_type == *o._type && _bytes == o._bytes;
}

// Marks a name as being sent and, however the send ends (a listener may throw), unmarks it and
// applies what was deferred, so that a failed send never blocks later adds and removes.
class EventDispatcher::SendGuard {
public:
    SendGuard(EventDispatcher& d, std::string_view name) : _d(d), _name(name) { _d._arrSendingEventName.push_back(_name); }
    ~SendGuard() { _d.endSend(_name); }

private:
    EventDispatcher& _d;
    // A copy, since endSend needs the name after the listeners have run.
    std::string _name;
};

ListenerKey EventDispatcher::addEventListener(std::string_view name, Callback fn, const void* target, int priority) {
    // The empty callback is passed on with an absent key only so that the other overload logs and
    // rejects it; the caller gets an absent key back.
    if (!fn) {
        addEventListener(name, ListenerKey{}, std::move(fn), target, priority);
        return {};
    }
    ListenerKey key = ListenerKey::token();
    addEventListener(name, key, std::move(fn), target, priority);
    return key;
}

void EventDispatcher::addEventListener(std::string_view name, ListenerKey key, Callback fn, const void* target,
                                       int priority) {
    if (name.empty() || key.absent() || !fn) {
        logERROR(std::string("addEventListener param invalid! event name = ").append(name));
        return;
    }
    // Inserting now could reallocate the list that sendEvent is walking. A repeated add is
    // therefore noticed only when the queue is replayed.
    if (isSending(name)) {
        _arrDelayAddRemoveEvents.push_back({std::string(name), true, key, std::move(fn), target, priority});
        return;
    }
    applyAdd(name, key, std::move(fn), target, priority);
}

void EventDispatcher::applyAdd(std::string_view name, ListenerKey key, Callback fn, const void* target, int priority) {
    auto it = _listeners.find(name);
    if (it == _listeners.end()) it = _listeners.emplace(std::string(name), std::vector<ListenerRecord>{}).first;
    auto& list = it->second;
    if (list.empty()) {
        list.push_back({target, key, std::move(fn), priority});
        return;
    }
    for (const auto& r : list) {
        // Callback and priority are not compared, so adding the same pair again changes neither.
        if (r.listener == target && r.key == key) {
            logERROR(std::string("addEventListener repeated. event name = ").append(name));
            return;
        }
    }
    // Behind the first record whose priority is not above the new one: with equal priorities the
    // first listener stays first and the rest come newest first.
    auto pos = std::find_if(list.begin(), list.end(), [&](const ListenerRecord& r) { return r.priority <= priority; });
    // Every record ranks above the new one, and pos + 1 would step past the end. Otherwise, adding
    // A, B, C with priority 0 gives A, C, B.
    if (pos == list.end())
        list.push_back({target, key, std::move(fn), priority});
    else
        list.insert(pos + 1, {target, key, std::move(fn), priority});
}

void EventDispatcher::removeEventListener(std::string_view name, ListenerKey key, const void* target) {
    if (_listeners.find(name) == _listeners.end()) return;
    if (isSending(name)) {
        _arrDelayAddRemoveEvents.push_back({std::string(name), false, key, Callback{}, target, 0});
        return;
    }
    applyRemove(name, key, target);
}

void EventDispatcher::applyRemove(std::string_view name, ListenerKey key, const void* target) {
    auto it = _listeners.find(name);
    if (it == _listeners.end()) return;
    auto& list = it->second;
    // An absent key empties the whole list, whatever the target. The map entry itself stays.
    if (key.absent()) {
        list.clear();
        return;
    }
    std::erase_if(list, [&](const ListenerRecord& r) { return r.listener == target && r.key == key; });
}

// A listener added during the send is not called in this pass, and one removed during it still is.
// A listener may send the same name again; that inner send finishes before the outer loop goes on.
void EventDispatcher::sendEvent(std::string_view name, const engine::Value& param) {
    if (name.empty()) {
        logERROR("Event name is null!");
        return;
    }
    auto it = _listeners.find(name);
    if (it == _listeners.end()) return;
    SendGuard guard(*this, name);
    // Every add and remove of this name is deferred while it is sent, so the list stays as it is.
    const auto& list = it->second;
    for (size_t i = 0; i < list.size(); ++i) list[i].callBackFunc(param);
}

void EventDispatcher::endSend(std::string_view name) {
    auto mark = std::find(_arrSendingEventName.begin(), _arrSendingEventName.end(), name);
    // Erases one mark only: with two nested sends of a name, the inner end leaves one mark, and
    // the queue waits for the outer end.
    if (mark != _arrSendingEventName.end()) _arrSendingEventName.erase(mark);
    if (isSending(name)) return;
    std::vector<DeferredRecord> mine;
    // Stable, so a remove followed by an add of the same key still ends registered. Changes queued
    // for other names stay behind for their own sends.
    auto rest = std::stable_partition(_arrDelayAddRemoveEvents.begin(), _arrDelayAddRemoveEvents.end(),
                                      [&](const DeferredRecord& d) { return d.name != name; });
    std::move(rest, _arrDelayAddRemoveEvents.end(), std::back_inserter(mine));
    _arrDelayAddRemoveEvents.erase(rest, _arrDelayAddRemoveEvents.end());
    for (auto& d : mine) {
        if (d.add)
            applyAdd(d.name, d.key, std::move(d.fn), d.target, d.priority);
        else
            applyRemove(d.name, d.key, d.target);
    }
}

// Counts applied records only; changes still queued are not reflected.
size_t EventDispatcher::listenerCount(std::string_view name) const {
    auto it = _listeners.find(name);
    return it == _listeners.end() ? 0 : it->second.size();
}

bool EventDispatcher::hasListener(std::string_view name, ListenerKey key, const void* target) const {
    auto it = _listeners.find(name);
    if (it == _listeners.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const ListenerRecord& r) { return r.listener == target && r.key == key; });
}

bool EventDispatcher::isSending(std::string_view name) const {
    return std::find(_arrSendingEventName.begin(), _arrSendingEventName.end(), name) != _arrSendingEventName.end();
}

}  // namespace kv
