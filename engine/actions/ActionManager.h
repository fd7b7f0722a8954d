#pragma once
// Runs the actions of all nodes; the director steps it first thing every frame.
//
// An action starts (captures its start values) when it is added and is first stepped on the next
// frame, also when it is added from inside another action or a timer during a frame. Actions of a
// node are stepped in the order they were added; nodes in the order they got their first action.
// While a node has actions, the manager keeps it alive. Adding and removing actions is safe at any
// time, including from an action's own callback.

#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/actions/Action.h"

namespace engine {

class Node;
class Scheduler;

class ActionManager {
public:
    explicit ActionManager(const Scheduler* clock = nullptr) : _clock(clock) {}
    ~ActionManager();
    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;

    // Starts `action` on `target`. Throws std::logic_error if the action is already running.
    void addAction(Action* action, Node* target, bool paused);

    void removeAllActions();
    void removeAllActionsFromTarget(Node* target);
    void removeAction(Action* action);
    void removeActionByTag(int tag, Node* target);
    void removeAllActionsByTag(int tag, Node* target);

    Action* getActionByTag(int tag, const Node* target) const;
    size_t getNumberOfRunningActionsInTarget(const Node* target) const;
    size_t getNumberOfRunningActions() const;

    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    bool isTargetPaused(const Node* target) const;

    void update(float dt);
    // Action steps taken so far: the director draws the frame after one.
    uint64_t stepCount() const { return _steps; }

private:
    uint64_t _steps = 0;
    struct Element {
        RefPtr<Node> target;
        std::vector<RefPtr<Action>> actions;  // null slots are removed actions, compacted later
        bool paused = false;
    };
    Element* find(const Node* target) const;
    void removeAt(Element* e, size_t index);
    void compact();
    uint64_t frame() const;

    const Scheduler* _clock;
    std::vector<std::unique_ptr<Element>> _elements;
    std::unordered_map<const Node*, Element*> _byTarget;
    bool _updating = false;
    bool _dirty = false;
};

}  // namespace engine
