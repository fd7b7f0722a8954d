/*
 * Runs per-frame callbacks in priority order and then the timers, all from update. Entries are
 * owned by three lists: updates, timers, and those added while a walk is going on, which join the
 * others when the frame ends. Removal is in two steps: an entry is marked dead and forgotten by
 * handle at once, but destroyed only when no list is being walked. Pausing belongs to the target
 * and not to the entry, through a state record shared by all entries of that target.
 */
#include "engine/base/Scheduler.h"
#include "engine/base/Uncaught.h"

#include <algorithm>
#include <atomic>

namespace engine {

namespace {
// Shared by every scheduler, so a handle names one timer even where two directors run.
std::atomic<Scheduler::Handle> gNextHandle{1};
}  // namespace

struct Scheduler::Entry {
    Handle handle = 0;
    const void* target = nullptr;
    Ref* ref = nullptr;
    // Points into _targets and is shared by the target's entries; null without a target and once
    // the entry is dead.
    TargetState* state = nullptr;
    std::string key;
    Callback fn;
    bool isUpdate = false;
    int priority = 0;
    Ticks interval = 0;
    Ticks delay = 0;
    Ticks elapsed = 0;
    bool inDelay = false;
    // Counts the firings after the first: 0 fires once, 2 fires three times.
    unsigned repeat = 0;
    unsigned fired = 0;
    bool dead = false;

    // An entry without a target has no state and so can never be paused.
    bool paused() const { return state && state->paused; }
};

Scheduler::Scheduler() = default;
Scheduler::~Scheduler() = default;

Scheduler::TargetState* Scheduler::stateFor(const void* target, bool create) {
    if (!target) return nullptr;
    auto it = _targets.find(target);
    if (it != _targets.end()) return &it->second;
    if (!create) return nullptr;
    return &_targets[target];
}

Scheduler::Handle Scheduler::add(std::unique_ptr<Entry> e, bool paused) {
    e->handle = gNextHandle.fetch_add(1, std::memory_order_relaxed);
    e->state = stateFor(e->target, true);
    // The count keeps the state alive while entries point to it. A paused start pauses the whole
    // target, its older entries included, and an unpaused start does not resume one.
    if (e->state) {
        ++e->state->entries;
        if (paused) e->state->paused = true;
    }
    Handle h = e->handle;
    _byHandle[h] = e.get();
    // The walks index or iterate over the lists, so none of them may grow meanwhile. What a
    // callback schedules therefore first runs in the next frame.
    if (_updating) _pending.push_back(std::move(e));
    else if (e->isUpdate) insertUpdate(std::move(e));
    else _timers.push_back(std::move(e));
    return h;
}

void Scheduler::insertUpdate(std::unique_ptr<Entry> e) {
    // Lower priorities run first; the upper bound puts a new entry behind those of equal priority,
    // so they keep the order they were added in.
    auto pos = std::upper_bound(_updates.begin(), _updates.end(), e->priority,
                                [](int p, const std::unique_ptr<Entry>& x) { return p < x->priority; });
    _updates.insert(pos, std::move(e));
}

Scheduler::Handle Scheduler::schedule(Callback cb, TimerTarget target, float interval, unsigned repeat, float delay,
                                      bool paused, std::string_view key) {
    // A key names one timer per target, so scheduling it again replaces the old timer and restarts
    // its time.
    if (!key.empty()) unschedule(key, target.key);
    auto e = std::make_unique<Entry>();
    e->target = target.key;
    e->ref = target.ref;
    e->key = std::string(key);
    e->fn = std::move(cb);
    e->interval = secondsToTicks(interval);
    e->delay = secondsToTicks(delay);
    // The delay replaces the first interval and is not added to it: delay 5 with interval 2 fires
    // at 5, 7 and 9.
    e->inDelay = e->delay > 0;
    e->repeat = repeat;
    return add(std::move(e), paused);
}

Scheduler::Handle Scheduler::scheduleUpdate(Callback cb, TimerTarget target, int priority, bool paused) {
    unscheduleUpdate(target.key);
    auto e = std::make_unique<Entry>();
    e->target = target.key;
    e->ref = target.ref;
    e->fn = std::move(cb);
    e->isUpdate = true;
    e->priority = priority;
    return add(std::move(e), paused);
}

// Safe to call from inside the entry's own callback: during a walk the entry is only marked, so
// the running function is not destroyed under it.
void Scheduler::kill(Entry* e) {
    if (e->dead) return;
    e->dead = true;
    _dirty = true;
    _byHandle.erase(e->handle);
    if (e->state) {
        --e->state->entries;
        // A paused target keeps its state without entries, so whatever is scheduled on it later
        // starts paused as well.
        if (e->state->entries == 0 && !e->state->paused) _targets.erase(e->target);
        e->state = nullptr;
    }
    if (!_updating) purge();
}

void Scheduler::purge() {
    if (!_dirty) return;
    auto dead = [](const std::unique_ptr<Entry>& e) { return e->dead; };
    // Erasing destroys the callbacks; a callback's captures may unschedule more entries from
    // their destructors, so take the dead ones out first and destroy them afterwards.
    std::vector<std::unique_ptr<Entry>> graveyard;
    for (auto* list : {&_updates, &_timers, &_pending}) {
        // The stable partition keeps the survivors in order, on which the priority order of the
        // updates depends.
        auto it = std::stable_partition(list->begin(), list->end(), [&](auto& e) { return !dead(e); });
        std::move(it, list->end(), std::back_inserter(graveyard));
        list->erase(it, list->end());
    }
    // Cleared before the destructors run, because one that unschedules something sets it again and
    // must not have that lost.
    _dirty = false;
    graveyard.clear();
}

void Scheduler::unschedule(Handle h) {
    auto it = _byHandle.find(h);
    if (it != _byHandle.end()) kill(it->second);
}

void Scheduler::unschedule(std::string_view key, const void* target) {
    // Timers scheduled without a key can be removed only by handle or along with their target.
    if (key.empty()) return;
    // The old value is restored and not simply set to false, since this may run from a callback
    // within update, whose walk must go on deferring purges.
    bool was = _updating;
    _updating = true;  // a purge inside kill would change the lists under the scan
    for (auto* list : {&_timers, &_pending})
        for (auto& e : *list)
            if (!e->dead && !e->isUpdate && e->target == target && e->key == key) kill(e.get());
    _updating = was;
    if (!_updating) purge();
}

void Scheduler::unscheduleUpdate(const void* target) {
    bool was = _updating;
    _updating = true;
    for (auto* list : {&_updates, &_pending})
        for (auto& e : *list)
            if (!e->dead && e->isUpdate && e->target == target) kill(e.get());
    _updating = was;
    if (!_updating) purge();
}

void Scheduler::unscheduleAllForTarget(const void* target) {
    bool was = _updating;
    _updating = true;  // defer the purge until the scan is over
    for (auto* list : {&_updates, &_timers, &_pending})
        for (auto& e : *list)
            if (!e->dead && e->target == target) kill(e.get());
    _updating = was;
    // Drops a pause as well, even if there were no entries. By now the loop has cleared the state
    // pointer of each entry of this target, so none is left dangling.
    if (target) _targets.erase(target);
    if (!_updating) purge();
}

void Scheduler::unscheduleAll(bool includeSystem) {
    bool was = _updating;
    _updating = true;
    for (auto* list : {&_updates, &_timers, &_pending})
        for (auto& e : *list)
            if (!e->dead && (includeSystem || !(e->isUpdate && e->priority == kSystemPriority))) kill(e.get());
    _updating = was;
    if (!_updating) purge();
}

bool Scheduler::isScheduled(Handle h) const { return _byHandle.count(h) != 0; }

bool Scheduler::isScheduled(std::string_view key, const void* target) const {
    for (auto* list : {&_timers, &_pending})
        for (auto& e : *list)
            if (!e->dead && !e->isUpdate && e->target == target && e->key == key) return true;
    return false;
}

void Scheduler::pauseTarget(const void* target) {
    // Creates the state if needed, so a target can be paused before anything is scheduled on it.
    if (auto* s = stateFor(target, true)) s->paused = true;
}

void Scheduler::resumeTarget(const void* target) {
    auto it = _targets.find(target);
    if (it == _targets.end()) return;
    it->second.paused = false;
    // Without entries the state existed only to remember the pause.
    if (it->second.entries == 0) _targets.erase(it);
}

bool Scheduler::isTargetPaused(const void* target) const {
    auto it = _targets.find(target);
    return it != _targets.end() && it->second.paused;
}

size_t Scheduler::entryCount() const { return _byHandle.size(); }

void Scheduler::update(float dt) {
    ++_frame;
    const Ticks step = secondsToTicks(dt);
    _updating = true;

    // Index loops: the vectors do not change size during the walk (additions go to _pending).
    for (size_t i = 0; i < _updates.size(); ++i) {
        Entry* e = _updates[i].get();
        // Tested at its turn, so an entry removed or paused by an earlier callback in this frame
        // no longer runs.
        if (e->dead || e->paused()) continue;
        // Keeps a reference-counted target alive through the call, even if the callback drops the
        // last other reference.
        RefPtr<Ref> hold(e->ref);
        callGuarded(e->fn, dt);
    }

    for (size_t i = 0; i < _timers.size(); ++i) {
        Entry* e = _timers[i].get();
        if (e->dead || e->paused()) continue;
        // Time adds up only while the target is not paused, so a resumed timer continues where it
        // stopped.
        e->elapsed += step;
        Ticks due = e->inDelay ? e->delay : e->interval;
        if (e->elapsed < due) continue;
        // The callback is told the time really gathered, not the nominal interval. With interval
        // 100, 90 elapsed and a step of 230, it fires once with 320; 220 remains after the
        // subtraction, and the remainder 20 counts towards the next firing.
        Ticks since = e->elapsed;
        e->elapsed -= due;
        // At most once per frame: drop whole intervals that this frame skipped over.
        if (e->interval > 0) e->elapsed %= e->interval;
        else e->elapsed = 0;
        e->inDelay = false;
        ++e->fired;
        bool last = e->repeat != kRepeatForever && e->fired > e->repeat;
        // A one-shot entry is gone before its callback runs, so the callback may schedule a
        // replacement under the same key.
        RefPtr<Ref> hold(e->ref);
        if (last) {
            Callback fn = std::move(e->fn);
            kill(e);
            callGuarded(fn, static_cast<float>(ticksToSeconds(since)));
        } else {
            callGuarded(e->fn, static_cast<float>(ticksToSeconds(since)));
        }
    }

    _updating = false;
    // Taken out of _pending before the purge, whose destructors may schedule more; with _updating
    // false those go straight into the lists.
    std::vector<std::unique_ptr<Entry>> added;
    added.swap(_pending);
    _dirty = true;
    purge();
    for (auto& e : added) {
        // An entry may have been scheduled and unscheduled within the same frame.
        if (e->dead) continue;
        if (e->isUpdate) insertUpdate(std::move(e));
        else _timers.push_back(std::move(e));
    }
    // Whatever is left in `added` is dead; its callbacks are destroyed here, with the lists whole.
}

}  // namespace engine
