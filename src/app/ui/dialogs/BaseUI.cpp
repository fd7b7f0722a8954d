/*
 * Gives modal dialogs their touch barrier, layout root, open and close animations and button
 * feedback. The constructor registers a swallowing listener, and a subclass then hands its layout
 * to setRoot, whose node runAnim animates. Button handlers pass each touch phase through
 * onClickercallBackFather or buttonAni and act only on a true result. Scales fall back to built-in
 * defaults when the global variable table is absent.
 */
#include "app/ui/dialogs/BaseUI.h"

#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/game/SlotHelper.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_session_seams.h"
#include "app/ui/dialogs/MessageUI.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/scene/Director.h"

namespace kv {
namespace {

constexpr char kPressFactorKey[] = "_s";

// Looks first for a factor stored on the button by setPressFactor, then for the global scale, and
// uses 0.9 when neither exists.
float pressFactor(engine::Node* button) {
    const engine::Value& s = button->getUserData().get(kPressFactorKey);
    if (s.isNumber()) return static_cast<float>(s.asReal());
    const GlobalVarTable* g = GlobalVarGlobal::find();
    return g ? static_cast<float>(g->gUI_Scale) : 0.9f;
}

bool isIPad() {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    return g && g->g_isIPad;
}

double notPadScale() {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    return g ? g->g_NotPad_UI_Scale : 0.86;
}

}  // namespace

BaseUI::BaseUI() : engine::LayerColor({0, 0, 0, 128}) {
    _swallow = engine::EventListenerTouchOneByOne::create();
    _swallow->setSwallowTouches(true);
    _swallow->onTouchBegan = [](engine::Touch*, engine::Event*) { return true; };
    engine::Director::getInstance().getEventDispatcher().addEventListenerWithSceneGraphPriority(_swallow, this);
}

BaseUI::~BaseUI() {
    // The director may already be gone when a dialog is destroyed, so it is tested for null here,
    // and a listener no longer registered is left alone.
    if (auto* d = engine::Director::instance(); d && _swallow && _swallow->isRegistered())
        d->getEventDispatcher().removeEventListener(_swallow);
}

// A null layout leaves the current root in place; a second layout replaces the first.
void BaseUI::setRoot(engine::Node* root) {
    if (!root) return;
    if (_root) removeChild(_root);
    addChild(root);
    _root = root;
}

void BaseUI::runAnim(std::string_view name, std::function<void()> completion) {
    // A dialog without its layout has nothing to open, but it must still close and go.
    engine::Node* root = _root;
    if (!root) {
        // Without a root, "open1" ends here too and its completion is not called.
        if (name != "close1") return;
        root = this;
    } else {
        // Centres the anchor so that scaling works around the middle of the layout.
        ovChangeAnchorPoint(root, {0.5f, 0.5f});
    }
    engine::RefPtr<engine::FiniteTimeAction> action;
    if (name == "open1" && root == _root)
        action = genOpen1Action(root);
    else if (name == "close1")
        action = genClose1Action(root);
    if (!action) return;
    if (completion)
        root->runAction(engine::Sequence::create(action, engine::CallFunc::create(std::move(completion))));
    else
        root->runAction(action);
}

// Grows the layout from nine tenths of its final scale while it fades in. With the default pad
// factor the target is 0.86 * 0.85 = 0.731 and the start about 0.658; on an iPad they are 1 and
// 0.9.
engine::RefPtr<engine::FiniteTimeAction> BaseUI::genOpen1Action(engine::Node* root) {
    const float target = isIPad() ? 1.0f : static_cast<float>(notPadScale() * 0.85);
    // Lets the fade reach the root's children; otherwise only the root's own opacity would change.
    root->setCascadeOpacityEnabled(true);
    root->setScale(0.9f * target);
    root->setOpacity(0);
    return engine::Spawn::create(engine::ScaleTo::create(0.1f, target), engine::FadeIn::create(0.1f));
}

// A zero delay rather than null: runAnim gives up on a null action, and the close completion would
// never run.
engine::RefPtr<engine::FiniteTimeAction> BaseUI::genClose1Action(engine::Node*) { return engine::DelayTime::create(0); }

void BaseUI::setPressFactor(engine::Node* button, float factor) {
    if (button) button->getUserData()[kPressFactorKey] = factor;
}

bool BaseUI::onClickercallBackFather(engine::Widget* button, engine::Widget::TouchEventType phase) {
    using T = engine::Widget::TouchEventType;
    // Sent ahead of the null test, so a call without a button still counts.
    if (auto* centre = EventCenterGlobal::find()) centre->sendEvent(EventType::EVT_MACHINE_RETIME);
    if (!button) return false;
    const float f = pressFactor(button);
    switch (phase) {
        case T::BEGAN:
            button->setColor({145, 145, 145});
            button->setScale(button->getScaleX() * f, button->getScaleY() * f);
            ovPlayEffect(kClickSound);
            genShowClickAni(button);
            return false;
        case T::MOVED:
            return false;
        case T::ENDED:
            button->setColor({255, 255, 255});
            // Undoes the press by division, so the factor must be the same as at BEGAN: scale 1
            // with factor 0.9 becomes 0.9 and returns to 1. CANCELED does the same but reports
            // false.
            button->setScale(button->getScaleX() / f, button->getScaleY() / f);
            return true;
        case T::CANCELED:
            button->setColor({255, 255, 255});
            button->setScale(button->getScaleX() / f, button->getScaleY() / f);
            return false;
    }
    return false;
}

void BaseUI::showIapPurchase(bool guide) {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    SessionSeams* seams = SessionSeamsGlobal::find();
    // A missing global table is treated like an empty package list. The message box appears even
    // when no seam is there to ask for the lists.
    if (!g || g->g_chipInfos.empty()) {
        if (seams && seams->syncShopLists) seams->syncShopLists();
        ovPushLayer(MessageUI::create(1, kShopListsMissing));
        return;
    }
    if (seams && seams->openChipStore) seams->openChipStore(guide);
}

// Unlike onClickercallBackFather, this ignores the button's own press factor and sends no event.
bool BaseUI::buttonAni(engine::Widget* button, engine::Widget::TouchEventType phase) {
    using T = engine::Widget::TouchEventType;
    if (!button) return false;
    switch (phase) {
        case T::BEGAN:
            button->setScale(button->getScaleX() * 1.05f, button->getScaleY() * 1.05f);
            button->setColor({145, 145, 145});
            return false;
        case T::ENDED:
            button->setScale(button->getScaleX() / 1.05f, button->getScaleY() / 1.05f);
            button->setColor({255, 255, 255});
            ovPlayEffect(kClickSound);
            return true;
        case T::CANCELED:
            button->setScale(button->getScaleX() / 1.05f, button->getScaleY() / 1.05f);
            button->setColor({255, 255, 255});
            return false;
        case T::MOVED:
            return false;
    }
    return false;
}

}  // namespace kv
