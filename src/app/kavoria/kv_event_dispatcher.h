#pragma once
// The application's synchronous publish-and-subscribe channel, and the class of the models' own
// dispatchers. A listener is a callback plus its identity: the target object and a comparable key
// (a member-function pointer, or a token handed out at registration), so that removal can find it.
//
// Call order: the first listener of a name stays first; the others follow newest first (with
// priorities, a new record goes directly behind the first one whose priority is <= its own).
// Adds and removes of a name while that name is being sent wait until the send ends.

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "app/kavoria/kv_global.h"
#include "engine/base/Value.h"

namespace kv {

// The comparable half of a listener's identity. Default-constructed it is absent ("no function").
class ListenerKey {
public:
    ListenerKey() = default;

    template <class M>
        requires std::is_member_function_pointer_v<M>
    static ListenerKey of(M method) {
        ListenerKey k;
        if (method == nullptr) return k;
        static_assert(sizeof(M) <= sizeof(k._bytes), "member-function pointer larger than expected");
        k._type = &typeid(M);
        std::memcpy(k._bytes.data(), &method, sizeof(M));
        return k;
    }
    // A key that equals no other key made in this run.
    static ListenerKey token();

    bool absent() const { return _type == nullptr; }
    explicit operator bool() const { return !absent(); }
    bool operator==(const ListenerKey& o) const;

private:
    const std::type_info* _type = nullptr;
    std::array<unsigned char, 16> _bytes{};
};

class EventDispatcher {
public:
    using Callback = std::function<void(const engine::Value& param)>;

    EventDispatcher() = default;
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // A method of `target` registered with `target` itself, as every object of the game does:
    //     EventCenter().addEventListener(EventType::EVT_INFO_USER, &User::onInfoUser, this);
    template <class C, class T>
        requires std::is_base_of_v<C, T>
    void addEventListener(std::string_view name, void (C::*method)(const engine::Value&), T* target, int priority = 0) {
        Callback fn;
        if (method && target) fn = [method, target](const engine::Value& p) { (static_cast<C*>(target)->*method)(p); };
        addEventListener(name, ListenerKey::of(method), std::move(fn), target, priority);
    }
    template <class C, class T>
        requires std::is_base_of_v<C, T>
    void addEventListener(std::string_view name, void (C::*method)(), T* target, int priority = 0) {
        Callback fn;
        if (method && target) fn = [method, target](const engine::Value&) { (static_cast<C*>(target)->*method)(); };
        addEventListener(name, ListenerKey::of(method), std::move(fn), target, priority);
    }
    // Any callable; a fresh token is its key. Keep the token to remove it: removeEventListener(name, token, target).
    ListenerKey addEventListener(std::string_view name, Callback fn, const void* target = nullptr, int priority = 0);
    // The general form: the caller supplies the key. An absent key or an empty callback is refused.
    void addEventListener(std::string_view name, ListenerKey key, Callback fn, const void* target, int priority = 0);

    template <class C, class T>
    void removeEventListener(std::string_view name, void (C::*method)(const engine::Value&), const T* target) {
        removeEventListener(name, ListenerKey::of(method), target);
    }
    template <class C, class T>
    void removeEventListener(std::string_view name, void (C::*method)(), const T* target) {
        removeEventListener(name, ListenerKey::of(method), target);
    }
    // Removes the records of `target` with `key`; an absent key removes every listener of the name.
    void removeEventListener(std::string_view name, ListenerKey key, const void* target);
    void removeEventListener(std::string_view name) { removeEventListener(name, ListenerKey{}, nullptr); }

    // Calls every listener of the name with the parameter (nil when absent). An empty name is the
    // absent name and is logged as an error.
    void sendEvent(std::string_view name, const engine::Value& param = engine::Value::nil());

    // Inspection, for tests and diagnostics.
    size_t listenerCount(std::string_view name) const;
    bool hasListener(std::string_view name, ListenerKey key, const void* target) const;
    bool isSending(std::string_view name) const;
    size_t deferredCount() const { return _arrDelayAddRemoveEvents.size(); }

private:
    struct ListenerRecord {
        const void* listener;
        ListenerKey key;
        Callback callBackFunc;
        int priority;
    };
    struct DeferredRecord {
        std::string name;
        bool add;
        ListenerKey key;
        Callback fn;
        const void* target;
        int priority;
    };
    class SendGuard;

    void applyAdd(std::string_view name, ListenerKey key, Callback fn, const void* target, int priority);
    void applyRemove(std::string_view name, ListenerKey key, const void* target);
    void endSend(std::string_view name);

    std::map<std::string, std::vector<ListenerRecord>, std::less<>> _listeners;
    std::vector<std::string> _arrSendingEventName;
    std::vector<DeferredRecord> _arrDelayAddRemoveEvents;
};

// The application-wide event centre, created once by the bootstrap.
struct EventCenterTag {
    static constexpr const char name[] = "EventCenter";
};
using EventCenterGlobal = Global<EventDispatcher, EventCenterTag>;
inline EventDispatcher& EventCenter() { return EventCenterGlobal::get(); }

}  // namespace kv
