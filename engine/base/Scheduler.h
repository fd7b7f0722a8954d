#pragma once
// Timers of the main loop.
//
// Two kinds of entries: per-frame updates (called every frame, ordered by priority, lower first,
// equal priorities in the order they were added) and interval timers (called when their interval
// has elapsed, in the order they were added, after all updates). A timer fires at most once per
// frame: when a frame is longer than the interval the missed firings are dropped, not caught up.
// Interval 0 means every frame.
//
// Entries belong to a target (any address used as a key; nullptr for global entries that no
// scene pauses). Pausing a target stops its entries' clocks. When the target is a Ref it is kept
// alive while its callback runs, so a callback may remove its own node from the tree.
//
// Scheduling and unscheduling are safe from inside callbacks: entries added during an update run
// from the next frame on; entries removed stop at once.

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Time.h"

namespace engine {

// The owner of a scheduler entry: an opaque key, and the Ref to keep alive during calls.
struct TimerTarget {
    const void* key = nullptr;
    Ref* ref = nullptr;
    TimerTarget() = default;
    TimerTarget(std::nullptr_t) {}
    TimerTarget(const void* k) : key(k) {}
    TimerTarget(Ref* r) : key(r), ref(r) {}
};

class Scheduler {
public:
    using Callback = std::function<void(float)>;
    using Handle = uint64_t;  // 0 is never a valid handle; no two schedulers hand out the same one
    // `repeat` counts the firings after the first one, so a repeat of 2 fires three times.
    static constexpr unsigned kRepeatForever = UINT_MAX;
    // Priority of the action manager's update: before everything the game schedules.
    static constexpr int kSystemPriority = INT_MIN;

    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Interval timer: first firing after `delay` seconds when delay > 0, else after `interval`,
    // then every `interval` seconds, repeat + 1 times in all. The callback gets the time elapsed
    // since the previous firing. A non-empty key replaces an entry of the same key and target.
    Handle schedule(Callback cb, TimerTarget target, float interval, unsigned repeat, float delay, bool paused,
                    std::string_view key = {});
    Handle schedule(Callback cb, TimerTarget target, float interval, bool paused, std::string_view key = {}) {
        return schedule(std::move(cb), target, interval, kRepeatForever, 0, paused, key);
    }
    // One firing after `delay` seconds (a delay of 0 fires on the next frame).
    Handle scheduleOnce(Callback cb, TimerTarget target, float delay, std::string_view key = {}) {
        return schedule(std::move(cb), target, 0, 0, delay, false, key);
    }
    // Called every frame with the frame's delta. One update per target: a second call replaces it.
    Handle scheduleUpdate(Callback cb, TimerTarget target, int priority, bool paused = false);

    void unschedule(Handle h);
    void unschedule(std::string_view key, const void* target);
    void unscheduleUpdate(const void* target);
    // Removes every entry of the target and forgets whether it was paused.
    void unscheduleAllForTarget(const void* target);
    // Removes everything, the system priority entries (the action manager) included only when asked.
    void unscheduleAll(bool includeSystem = false);

    bool isScheduled(Handle h) const;
    bool isScheduled(std::string_view key, const void* target) const;

    // A paused target's entries keep their elapsed time and stay scheduled.
    void pauseTarget(const void* target);
    void resumeTarget(const void* target);
    bool isTargetPaused(const void* target) const;

    // Runs one frame of `dt` seconds.
    void update(float dt);

    // Frames begun so far; increases at the start of every update.
    uint64_t frameIndex() const { return _frame; }
    bool isUpdating() const { return _updating; }
    size_t entryCount() const;

private:
    struct Entry;
    struct TargetState {
        bool paused = false;
        int entries = 0;
    };
    Handle add(std::unique_ptr<Entry> e, bool paused);
    void kill(Entry* e);
    void purge();
    TargetState* stateFor(const void* target, bool create);
    void insertUpdate(std::unique_ptr<Entry> e);

    std::vector<std::unique_ptr<Entry>> _updates;  // sorted by priority, stable
    std::vector<std::unique_ptr<Entry>> _timers;   // insertion order
    std::vector<std::unique_ptr<Entry>> _pending;  // added during an update
    std::unordered_map<Handle, Entry*> _byHandle;
    std::unordered_map<const void*, TargetState> _targets;
    uint64_t _frame = 0;
    bool _updating = false;
    bool _dirty = false;
};

}  // namespace engine
