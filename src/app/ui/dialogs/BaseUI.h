#pragma once
// The base of modal dialogs: a full-screen layer, black at opacity 128, that claims and swallows
// every touch so nothing beneath (the scene, lower dialogs) reacts while the dialog is up. The
// dialog's layout is its first child, the root the open and close animations act on.
//
// A subclass sets `_NAME` (its kind) and, when it shows a 3D figure, `_has3D`, loads its layout
// and hands it to setRoot in its constructor.

#include <functional>
#include <string>
#include <string_view>

#include "app/DialogStack.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Layer.h"
#include "engine/ui/Widget.h"

namespace engine {
class FiniteTimeAction;
}

namespace kv {

class BaseUI : public engine::LayerColor, public DialogContract {
public:
    static constexpr const char kClickSound[] = "effect_click.mp3";

    BaseUI();
    ~BaseUI() override;

    const std::string& dialogName() const override { return _NAME; }
    bool dialogHas3D() const override { return _has3D; }
    // "open1" and "close1" on the root; any other name runs nothing and never completes.
    void runAnim(std::string_view name, std::function<void()> completion) override;

    engine::RefPtr<engine::FiniteTimeAction> genOpen1Action(engine::Node* root);
    engine::RefPtr<engine::FiniteTimeAction> genClose1Action(engine::Node* root);

    // The dialog's layout; call it before adding anything else, so that it is the first child.
    void setRoot(engine::Node* root);
    engine::Node* root() const { return _root; }

    // The standard press feedback every dialog button handler calls first: grey and pressed scale
    // while held, the click sound at the press; true only at the end of a touch.
    // EVT_MACHINE_RETIME goes to the event centre for every phase.
    bool onClickercallBackFather(engine::Widget* button, engine::Widget::TouchEventType phase);
    // The second press feedback (1.05 scale, click at the release); true only at the end.
    bool buttonAni(engine::Widget* button, engine::Widget::TouchEventType phase);

    // Opens the chip store; while the chip packages have not arrived it asks for them again and
    // shows a one-button message box instead. `guide` makes the store show its guide hint.
    static void showIapPurchase(bool guide = false);
    static constexpr const char kShopListsMissing[] = "正在下载iap信息";

    // A press factor of a button other than the global one (several tab buttons use 1).
    static void setPressFactor(engine::Node* button, float factor);

    std::string _NAME;
    bool _has3D = false;

private:
    engine::Node* _root = nullptr;
    engine::RefPtr<engine::EventListenerTouchOneByOne> _swallow;
};

}  // namespace kv
