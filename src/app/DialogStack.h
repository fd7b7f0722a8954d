#pragma once
// The dialog stack: every modal dialog opens and closes through ovPushLayer and ovPopLayer.
// The newest dialog is the visible top; the one beneath is hidden; a dialog of the same kind
// (`_NAME`) as the visible top is refused. Dialogs are children of the running scene at z-order
// 1 with the tags 1800 upward (1800 + the number of dialogs already listed).
//
// The stack holds each dialog's node and finds it by that node, not by a tag lookup among the
// scene's children: a dialog pushed in the frame in which the top was popped may get the
// closing dialog's tag, and a lookup by tag would then find the closing one. A listed dialog
// whose node is no longer a child of the running scene (its scene was replaced, or it was
// removed by other means) is stale; each push or pop that meets a stale top drops that one entry.
//
// The stack tells the screens behind when a dialog with a 3D figure comes or goes, on the engine
// channel: EVT_Hidden_LAST_3D_PERSON, EVT_SHOW_3D_PERSON_Hall, EVT_SHOW_LAST_3D_PERSON.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kavoria/kv_global.h"
#include "engine/base/Ref.h"

namespace engine {
class Node;
}

namespace kv {

// What a layer handed to the stack offers. A plain node counts as a dialog without a kind,
// without a figure, whose animations end at once.
class DialogContract {
public:
    virtual ~DialogContract() = default;
    // `_NAME`, "" when the dialog has none.
    virtual const std::string& dialogName() const = 0;
    // `_has3D`.
    virtual bool dialogHas3D() const { return false; }
    // "open1" or "close1"; the completion runs when the animation ends.
    virtual void runAnim(std::string_view name, std::function<void()> completion) = 0;
};

class DialogStack {
public:
    static constexpr int kFirstTag = 1800;
    static constexpr int kZOrder = 1;

    void push(engine::Node* layer);
    void pop();
    // Closes `layer` if it is listed: as pop() when it is the visible top, else it is taken out of
    // the list and removed without touching the others. False when it is not listed.
    bool close(engine::Node* layer);

    size_t size() const { return _entries.size(); }
    // The tags, newest first.
    std::vector<int> tags() const;
    engine::Node* top() const;  // the newest listed node (stale or not), or null
    bool contains(const engine::Node* layer) const;

private:
    struct Entry {
        int tag;
        engine::RefPtr<engine::Node> node;
    };
    // The node of an entry while it is a child of the running scene, else null.
    static engine::Node* live(const Entry& e);
    void closeNode(engine::Node* node);
    void reopenTop();

    std::vector<Entry> _entries;  // newest first
};

struct DialogStackTag {
    static constexpr const char name[] = "DialogStack";
};
using DialogStackGlobal = Global<DialogStack, DialogStackTag>;

}  // namespace kv

// Extra arguments some callers pass have no effect and are not taken.
void ovPushLayer(engine::Node* layer);
// A fresh dialog: the stack keeps it, or it goes when refused.
template <class T>
void ovPushLayer(const engine::RefPtr<T>& layer) {
    ovPushLayer(static_cast<engine::Node*>(layer.get()));
}
void ovPopLayer();
