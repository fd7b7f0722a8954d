/*
 * Keeps the open dialogs in a list, newest first, with the one below hidden while another is on
 * top. push adds a layer to the running scene; pop and close take the entry out of the list at
 * once, but the node leaves the scene only when its closing animation completes. Entries can
 * outlast the scene they were added to, so live checks a node against the running scene before it
 * is shown, hidden or closed.
 */
#include "app/DialogStack.h"

#include <algorithm>

#include "app/AppMacroScene.h"
#include "app/event_type.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

namespace kv {
namespace {

const std::string kNoName;

const std::string& nameOf(engine::Node* n) {
    auto* d = dynamic_cast<DialogContract*>(n);
    return d ? d->dialogName() : kNoName;
}

bool has3D(engine::Node* n) {
    auto* d = dynamic_cast<DialogContract*>(n);
    return d && d->dialogHas3D();
}

// A node without the contract has nothing to animate, so the completion runs at once; otherwise
// closeNode would never remove such a node.
void runAnim(engine::Node* n, std::string_view name, std::function<void()> completion) {
    if (auto* d = dynamic_cast<DialogContract*>(n))
        d->runAnim(name, std::move(completion));
    else if (completion)
        completion();
}

engine::Scene* runningScene() {
    auto* director = engine::Director::instance();
    return director ? director->getRunningScene() : nullptr;
}

// A node that is not a DialogContract counts as having no 3D content and so sends the hall event.
void sendTopEvent(engine::Node* top) {
    ovEvtDispatcher(has3D(top) ? EventType::EVT_Hidden_LAST_3D_PERSON : EventType::EVT_SHOW_3D_PERSON_Hall);
}

}  // namespace

// Live means being a direct child of the running scene, so after a scene switch the entries of the
// old scene give null.
engine::Node* DialogStack::live(const Entry& e) {
    engine::Scene* scene = runningScene();
    return scene && e.node && e.node->getParent() == scene ? e.node.get() : nullptr;
}

void DialogStack::push(engine::Node* layer) {
    engine::Scene* scene = runningScene();
    // A layer that already has a parent (one pushed twice) cannot be added again.
    if (!layer || !scene || layer->getParent()) return;
    if (!_entries.empty()) {
        if (engine::Node* top = live(_entries.front())) {
            // The dialog on top is not opened a second time. Layers without the contract share the
            // empty name, so one of them is not stacked directly on another.
            if (nameOf(top) == nameOf(layer)) return;
            top->setVisible(false);
        } else {
            _entries.erase(_entries.begin());
        }
    }
    // Counted from the entries present: the first dialog gets kFirstTag, and one pushed over two
    // others kFirstTag + 2.
    const int tag = kFirstTag + static_cast<int>(_entries.size());
    _entries.insert(_entries.begin(), Entry{tag, layer});
    scene->addChild(layer, kZOrder, tag);
    sendTopEvent(layer);
    runAnim(layer, "open1", {});
}

void DialogStack::closeNode(engine::Node* node) {
    if (has3D(node)) {
        ovEvtDispatcher(EventType::EVT_SHOW_LAST_3D_PERSON);
        ovEvtDispatcher(EventType::EVT_SHOW_3D_PERSON_Hall);
    }
    node->setVisible(false);
    // The list has already let go of the node, and removing it from its parent may drop the last
    // other reference, so the completion holds its own until the animation has ended.
    engine::RefPtr<engine::Node> keep(node);
    runAnim(node, "close1", [keep] { keep->removeFromParentAndCleanup(true); });
}

void DialogStack::reopenTop() {
    if (_entries.empty()) return;
    if (engine::Node* top = live(_entries.front())) {
        top->setVisible(true);
        sendTopEvent(top);
        runAnim(top, "open1", {});
    } else {
        _entries.erase(_entries.begin());
    }
}

void DialogStack::pop() {
    if (_entries.empty()) return;
    // Taken out before closing, so that a handler run by the events or the animation no longer
    // finds this dialog in the stack. An entry that is not live is dropped without events.
    Entry first = std::move(_entries.front());
    _entries.erase(_entries.begin());
    if (engine::Node* node = live(first)) closeNode(node);
    reopenTop();
}

bool DialogStack::close(engine::Node* layer) {
    auto it = std::find_if(_entries.begin(), _entries.end(), [layer](const Entry& e) { return e.node.get() == layer; });
    if (it == _entries.end()) return false;
    // Closing the front dialog goes through pop so that the one below reappears. A deeper one is
    // hidden already, so it leaves without reopening anything.
    if (it == _entries.begin()) {
        pop();
        return true;
    }
    Entry e = std::move(*it);
    _entries.erase(it);
    if (engine::Node* node = live(e)) closeNode(node);
    return true;
}

std::vector<int> DialogStack::tags() const {
    std::vector<int> t;
    for (const auto& e : _entries) t.push_back(e.tag);
    return t;
}

// Unlike live, this does not check the scene, so after a scene switch it can still return a node
// of the old one.
engine::Node* DialogStack::top() const { return _entries.empty() ? nullptr : _entries.front().node.get(); }

bool DialogStack::contains(const engine::Node* layer) const {
    return std::any_of(_entries.begin(), _entries.end(), [layer](const Entry& e) { return e.node.get() == layer; });
}

}  // namespace kv

// Does nothing while no stack is installed.
void ovPushLayer(engine::Node* layer) {
    if (auto* stack = kv::DialogStackGlobal::find()) stack->push(layer);
}

void ovPopLayer() {
    if (auto* stack = kv::DialogStackGlobal::find()) stack->pop();
}
