#include "app/kavoria/kvv_effectSupport.h"

#include "app/ShortCode.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_shareInfo.h"
#include "facebook.pb.h"
#include "cpphelper/FbHelperWrapper.h"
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
        button->setUserData(engine::Value(static_cast<double>(button->getScale())));
        button->setScale(button->getScale() * 1.05f);
        button->setColor({145, 145, 145});
        return false;
    }
    if (type == T::MOVED) return false;
    const engine::Value held = button->getUserData();
    if (held.isNumber()) button->setScale(static_cast<float>(held.asReal()));
    button->setUserData({});
    button->setColor({255, 255, 255});
    return type == T::ENDED;
}

engine::Node* find(engine::Node* root, std::string_view name) {
    if (!root) return nullptr;
    if (root->getName() == name) return root;
    return root->findChildByName(name);
}

bool facebookLogin() {
    const auto* account = kvm::AccountGlobal::find();
    return account && account->getLoginType() == 2;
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
                                        if (auto* s = kvm::ShareInfoGlobal::find()) s->reset(shareType);
                                    });
    return true;
}

engine::Vec2 worldCentre(engine::Node* node) {
    if (!node) return {};
    const engine::Size s = node->getContentSize();
    return node->convertToWorldSpace({s.width / 2, s.height / 2});
}

}  // namespace kvv::effect
