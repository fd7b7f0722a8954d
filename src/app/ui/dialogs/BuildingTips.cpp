/*
 * Shows one of two panels of a layout, chosen by which optional argument is given, and wires the
 * OK button of the coming-soon panel. OK runs a short delayed action that removes the layout and
 * then calls the dismiss callback; the node itself stays for its owner to remove.
 */
#include "app/ui/dialogs/BuildingTips.h"

#include "app/AppMacro.h"
#include "app/kavoria/kv_log.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/ui/Text.h"
#include "update/LoginLayout.h"

namespace kv {

BuildingTips::BuildingTips(const std::string& title, std::optional<std::vector<std::string>> machines,
                           std::optional<std::string> tips) {
    auto root = engine::LayoutLoader::createNode("BuildingTips.csb");
    _rootNode = root.get();
    addChild(root);
    engine::Node* panel = root->getChildByName("Panel_Root");
    engine::Node* soon = panel ? panel->getChildByName("Panel_coming_soon") : nullptr;
    engine::Node* all = panel ? panel->getChildByName("Panel_all_machine") : nullptr;
    setLayoutText(all ? all->getChildByName("BitmapFontLabel_Title") : nullptr, title);
    // `machines` wins when both arguments are given. With neither, the panels keep the visibility
    // the layout gave them.
    if (machines) {
        if (all) all->setVisible(true);
        if (soon) soon->setVisible(false);
        std::string list;
        for (const auto& m : *machines) list += (list.empty() ? "" : ", ") + m;
        logINFO("building " + title + ": " + list);
    } else if (tips) {
        if (auto* t = dynamic_cast<engine::Text*>(soon ? soon->getChildByName("Text_Tips") : nullptr)) {
            t->setFontSize(40);
            t->setString(*tips);
        }
        if (all) all->setVisible(false);
        if (soon) soon->setVisible(true);
    }
    auto* ok = dynamic_cast<engine::Widget*>(soon ? soon->getChildByName("Button_ok") : nullptr);
    if (!ok) return;
    ok->setSwallowTouches(true);
    ok->addTouchEventListener([this](engine::Widget* b, engine::Widget::TouchEventType t) {
        using T = engine::Widget::TouchEventType;
        if (t == T::BEGAN) {
            b->setScale(b->getScaleX() * 1.1f, b->getScaleY() * 1.1f);
            b->setColor({145, 145, 145});
            return;
        }
        if (t == T::MOVED) return;
        // Only ENDED and CANCELED get this far, and both must undo the press scale; just ENDED
        // goes on to dismiss.
        b->setScale(b->getScaleX() / 1.1f, b->getScaleY() / 1.1f);
        b->setColor({255, 255, 255});
        if (t != T::ENDED) return;
        ovPlayEffect("effect_click.mp3");
        // Keeps the tip alive until the delayed action has run, even if its owner drops it
        // meanwhile. The delay also means the button is not removed inside its own touch handler.
        engine::RefPtr<BuildingTips> self(this);
        runAction(engine::Sequence::create(engine::DelayTime::create(0.1f), engine::CallFunc::create([self] {
            // A second tap within the delay queues another action, which finds the pointer null
            // and does not remove the layout again.
            if (self->_rootNode) {
                self->_rootNode->removeFromParent();
                self->_rootNode = nullptr;
            }
            if (self->_onDismiss) self->_onDismiss();
        })));
    });
}

}  // namespace kv
