/*
 * Keeps one element per target with its list of actions, and update steps them in the order in
 * which targets and actions were added. Removing an action stops it and only empties its slot;
 * compact later drops the empty slots and the elements left without actions. While _updating is
 * set, compact is put off, so indices and element pointers held by running loops stay valid even
 * when an action adds or removes others. Nested loops restore the old value of _updating, so the
 * outermost one compacts.
 */
#include "engine/actions/ActionManager.h"

#include <algorithm>
#include <stdexcept>

#include "engine/base/Scheduler.h"
#include "engine/scene/Node.h"

namespace engine {

ActionManager::~ActionManager() {
    _updating = true;  // actions' stop() must not re-enter the containers while they go
    removeAllActions();
    _updating = false;
    _byTarget.clear();
    // Released actions and targets may call back into this object; by then both containers are
    // already empty.
    auto old = std::move(_elements);
}

uint64_t ActionManager::frame() const { return _clock ? _clock->frameIndex() : 0; }

ActionManager::Element* ActionManager::find(const Node* target) const {
    auto it = _byTarget.find(target);
    return it == _byTarget.end() ? nullptr : it->second;
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
    if (!action || !target) return;
    if (action->isRunning()) throw std::logic_error("the action is already running");
    RefPtr<Action> hold(action);
    Element* e = find(target);
    if (!e) {
        auto el = std::make_unique<Element>();
        el->target = target;
        // The paused argument counts only for a target without an element; one already listed
        // keeps its present state.
        el->paused = paused;
        e = el.get();
        _elements.push_back(std::move(el));
        _byTarget[target] = e;
    }
    // An action added now first steps in the next frame, even when a running update still reaches
    // its slot in this one.
    action->setStartFrame(frame() + 1);
    e->actions.push_back(hold);
    action->startWithTarget(target);
}

void ActionManager::removeAt(Element* e, size_t index) {
    // The slot is emptied before stop(), so calls that stop() makes back into the manager no
    // longer find this action; the local reference keeps it alive until the end of this method.
    RefPtr<Action> a = std::move(e->actions[index]);
    _dirty = true;
    if (a && a->isRunning()) a->stop();
    if (!_updating) compact();
}

void ActionManager::compact() {
    if (!_dirty) return;
    _dirty = false;
    // Released targets and actions may run destructors that come back here: collect first.
    std::vector<std::unique_ptr<Element>> gone;
    for (auto& e : _elements) std::erase_if(e->actions, [](const RefPtr<Action>& a) { return !a; });
    // Stable, so the remaining targets keep their stepping order: with A and C empty, A B C D
    // leaves B D.
    auto it = std::stable_partition(_elements.begin(), _elements.end(),
                                    [](const std::unique_ptr<Element>& e) { return !e->actions.empty(); });
    for (auto g = it; g != _elements.end(); ++g) {
        _byTarget.erase((*g)->target.get());
        gone.push_back(std::move(*g));
    }
    _elements.erase(it, _elements.end());
}

void ActionManager::removeAllActions() {
    bool was = _updating;
    _updating = true;
    // Sizes are read again on each pass and elements reached by index, since a stop() may add
    // actions; those are removed too.
    for (size_t i = 0; i < _elements.size(); ++i)
        for (size_t j = 0; j < _elements[i]->actions.size(); ++j)
            if (_elements[i]->actions[j]) removeAt(_elements[i].get(), j);
    _updating = was;
    if (!_updating) compact();
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    Element* e = find(target);
    if (!e) return;
    bool was = _updating;
    _updating = true;
    for (size_t j = 0; j < e->actions.size(); ++j)
        if (e->actions[j]) removeAt(e, j);
    _updating = was;
    if (!_updating) compact();
}

void ActionManager::removeAction(Action* action) {
    if (!action) return;
    Element* e = find(action->getOriginalTarget());
    if (!e) return;
    // Returns right after removeAt, which may compact and free e.
    for (size_t j = 0; j < e->actions.size(); ++j)
        if (e->actions[j].get() == action) return removeAt(e, j);
}

// Removes only the action added first among those with this tag.
void ActionManager::removeActionByTag(int tag, Node* target) {
    Element* e = find(target);
    if (!e) return;
    for (size_t j = 0; j < e->actions.size(); ++j)
        if (e->actions[j] && e->actions[j]->getTag() == tag) return removeAt(e, j);
}

void ActionManager::removeAllActionsByTag(int tag, Node* target) {
    Element* e = find(target);
    if (!e) return;
    bool was = _updating;
    _updating = true;
    for (size_t j = 0; j < e->actions.size(); ++j)
        if (e->actions[j] && e->actions[j]->getTag() == tag) removeAt(e, j);
    _updating = was;
    if (!_updating) compact();
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
    if (Element* e = find(target))
        for (auto& a : e->actions)
            if (a && a->getTag() == tag) return a.get();
    return nullptr;
}

size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
    Element* e = find(target);
    if (!e) return 0;
    // Slots emptied while compact is put off do not count.
    return static_cast<size_t>(std::count_if(e->actions.begin(), e->actions.end(), [](auto& a) { return bool(a); }));
}

size_t ActionManager::getNumberOfRunningActions() const {
    size_t n = 0;
    for (auto& e : _elements) n += getNumberOfRunningActionsInTarget(e->target.get());
    return n;
}

// The paused state lives in the element, so pausing has no effect on a target without actions and
// is forgotten once its last action is compacted away.
void ActionManager::pauseTarget(Node* target) {
    if (Element* e = find(target)) e->paused = true;
}

void ActionManager::resumeTarget(Node* target) {
    if (Element* e = find(target)) e->paused = false;
}

bool ActionManager::isTargetPaused(const Node* target) const {
    Element* e = find(target);
    return e && e->paused;
}

void ActionManager::update(float dt) {
    const Ticks step = secondsToTicks(dt);
    const uint64_t now = frame();
    // An action may remove its node, or itself: deletes wait until the loop is done, so the raw
    // pointers below stay valid without a reference each.
    Ref::DeferDeletes keep;
    bool was = _updating;
    _updating = true;
    for (size_t i = 0; i < _elements.size(); ++i) {
        // Stepping is bound by fetching targets and actions from memory: ask for those a few
        // targets ahead early (their element, its list, its first action and that one's target).
        if (i + 8 < _elements.size()) __builtin_prefetch(_elements[i + 8].get());
        if (i + 4 < _elements.size()) __builtin_prefetch(_elements[i + 4]->actions.data());
        if (i + 2 < _elements.size() && !_elements[i + 2]->actions.empty()) {
            const Element* soon = _elements[i + 2].get();
            __builtin_prefetch(soon->actions.front().get());
            __builtin_prefetch(soon->target.get());
        }
        Element* e = _elements[i].get();
        if (e->paused) continue;
        for (size_t j = 0; j < e->actions.size(); ++j) {
            Action* a = e->actions[j].get();
            if (!a || a->startFrame() > now) continue;
            a->step(step);
            ++_steps;
            // The slot is empty if the action was removed during its step.
            if (e->actions[j].get() == a && a->isDone()) removeAt(e, j);
            // A step may pause its own target; the target's remaining actions then wait as well.
            if (e->paused) break;
        }
    }
    _updating = was;
    if (!_updating) compact();
}

}  // namespace engine
