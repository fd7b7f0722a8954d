/*
 * Gives the celebration layers their button feedback, node lookup, dimmed touch-blocking ground
 * and Facebook share. A layer passes its button's touch events through one of the press helpers
 * and acts when the result is true, which happens on ENDED. The login type is read once when the
 * share box is wired; postShare later hands over the stored texts, and the answer clears them.
 */
#include "app/kavoria/kvv_effectSupport.h"

#include "app/ShortCode.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_shareInfo.h"
#include "facebook.pb.h"
#include "cpphelper/FbHelperWrapper.h"
#include "app/AppMacroScene.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Layer.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/Widget.h"

namespace kvv::effect {

void loadAtlases() {
    auto& frames = kv::shortCode().media.frames();
    frames.addSpriteFramesWithFile(kAtlas);
    frames.addSpriteFramesWithFile("common_ui.plist");
}

bool pressLook(engine::Widget* button, int touchType) {
    if (!button) return false;
    using T = engine::Widget::TouchEventType;
    const auto type = static_cast<T>(touchType);
    // The look before the press is kept in the button's user data while it is held.
    if (type == T::BEGAN) {
        // The scale is saved on BEGAN because 1.05 multiplies whatever the layout set: a button at
        // 0.8 is held at 0.84 and must come back to 0.8, not to 1.
        button->setUserData(engine::Value(static_cast<double>(button->getScale())));
        button->setScale(button->getScale() * 1.05f);
        button->setColor({145, 145, 145});
        return false;
    }
    if (type == T::MOVED) return false;
    const engine::Value held = button->getUserData();
    // ENDED and CANCELED both arrive here. Without a stored number the scale stays as it is, and
    // emptying the user data afterwards keeps a later event from restoring an outdated scale.
    if (held.isNumber()) button->setScale(static_cast<float>(held.asReal()));
    button->setUserData({});
    button->setColor({255, 255, 255});
    return type == T::ENDED;
}

bool greyLook(engine::Widget* button, int touchType) {
    using T = engine::Widget::TouchEventType;
    const auto type = static_cast<T>(touchType);
    if (!button || type == T::MOVED) return false;
    button->setColor(type == T::BEGAN ? engine::Color3B{145, 145, 145} : engine::Color3B{255, 255, 255});
    return type == T::ENDED;
}

engine::Node* find(engine::Node* root, std::string_view name) {
    if (!root) return nullptr;
    if (root->getName() == name) return root;
    return root->findChildByName(name);
}

bool facebookLogin() {
    // With no account present the user counts as not signed in through Facebook.
    const auto* account = kvm::AccountGlobal::find();
    return account && account->getLoginType() == 2;
}

engine::RefPtr<engine::LayerColor> addSwallowingDark(engine::Node* owner, std::function<void()> began,
                                                     std::function<void()> ended) {
    auto dark = engine::LayerColor::create({0, 0, 0, 128});
    dark->setContentSize(ovGetVisiableSize());
    owner->addChild(dark, 0);
    auto listener = engine::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [began = std::move(began)](engine::Touch*, engine::Event*) {
        began();
        // Claiming the touch is what lets the swallowing take effect and the ended or cancelled
        // callback follow.
        return true;
    };
    listener->onTouchEnded = [ended = std::move(ended)](engine::Touch*, engine::Event*) { ended(); };
    listener->onTouchCancelled = listener->onTouchEnded;
    kv::shortCode().eventDispatcher.addEventListenerWithSceneGraphPriority(listener, dark.get());
    return dark;
}

bool wireShareBox(engine::Widget* button, engine::Node* tick, std::function<void()> onPress) {
    const bool on = facebookLogin();
    if (button) {
        button->setVisible(on);
        if (on)
            button->addTouchEventListener([onPress = std::move(onPress)](engine::Widget*, engine::Widget::TouchEventType t) {
                if (t == engine::Widget::TouchEventType::ENDED) onPress();
            });
        else
            button->setTouchEnabled(false);
    }
    // The tick starts equal to the returned value, so a layer that stores the result as its share
    // state begins in step with what is shown.
    if (tick) tick->setVisible(on);
    return on;
}

bool postShare(int shareType, std::function<void()> onSuccess) {
    auto* shares = kvm::ShareInfoGlobal::find();
    if (!shares) return false;
    auto record = shares->getShareInfo(shareType);
    if (!record) return false;
    FbHelper::getInstance().fbShare(record->name(), record->caption(), record->description(), record->link(),
                                    record->logo(), [shareType, onSuccess = std::move(onSuccess)](bool ok) {
                                        if (ok) {
                                            logINFO("facebook share success...");
                                            if (onSuccess) onSuccess();
                                        } else {
                                            logINFO("facebook share failed...");
                                        }
                                        // The texts are dropped after success and failure alike.
                                        // The store is looked up again because the answer may come
                                        // after it is gone.
                                        if (auto* s = kvm::ShareInfoGlobal::find()) s->reset(shareType);
                                    });
    return true;
}

engine::Vec2 worldCentre(engine::Node* node) {
    if (!node) return {};
    const engine::Size s = node->getContentSize();
    // Half the content size is the middle in the node's own coordinates whatever its anchor: a 200
    // by 80 button gives (100, 40) before conversion.
    return node->convertToWorldSpace({s.width / 2, s.height / 2});
}

}  // namespace kvv::effect
