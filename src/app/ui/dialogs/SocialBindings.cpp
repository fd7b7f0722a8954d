#include "app/ui/dialogs/SocialBindings.h"

#include "app/AppMacroScene.h"
#include "app/game/MidLayer.h"
#include "app/game/RoomHooks.h"
#include "app/kavoria/kvm_account.h"
#include "app/ui/PlayerPerson.h"
#include "app/ui/dialogs/ChatSpeak.h"
#include "app/ui/dialogs/GiftShop.h"
#include "app/ui/dialogs/InviteFriendTips.h"
#include "app/ui/dialogs/InviteFriends.h"
#include "app/ui/dialogs/SocialSeams.h"
#include "app/ui/dialogs/UserInformation.h"

namespace kv {

void bindSocialScreens(RoomHooks& room, SocialSeams& social) {
    room.createChatPanel = [] { return RoomHooks::NodeRef(ChatSpeak::create()); };
    auto panel = [](engine::Node* n) { return dynamic_cast<ChatSpeak*>(n); };
    room.showChat = [panel](engine::Node* n) {
        if (auto* p = panel(n)) p->show();
    };
    room.hideChat = [panel](engine::Node* n) {
        if (auto* p = panel(n)) p->hide();
    };
    room.isChatShow = [panel](engine::Node* n) {
        auto* p = panel(n);
        return p && p->isChatShow();
    };
    room.chatExists = [panel](engine::Node* n) {
        auto* p = panel(n);
        return p && p->isExist();
    };
    room.inviteFriends = [] { return RoomHooks::NodeRef(InviteFriends::create()); };
    room.inviteFriendTips = [] { return RoomHooks::NodeRef(CreateInviteFriendTips()); };
    room.giftShop = [](uint32_t uid, std::vector<uint32_t> uids) {
        return RoomHooks::NodeRef(GiftShop::create(uid, std::move(uids)));
    };
    room.userInformation = [](uint32_t uid, std::optional<std::string> roomUuid) {
        return RoomHooks::NodeRef(UserInformation::create(uid, std::move(roomUuid)));
    };
    // A tapped figure, on the map or at a seat, opens its player's profile; from a machine room
    // with that room's uuid, so that a friend beside the player cannot be "joined".
    PlayerPerson::setProfileFactory([](uint32_t uid) {
        const auto* account = kvm::AccountGlobal::find();
        return engine::RefPtr<engine::Node>(
            UserInformation::create(uid, account ? account->getCurSlotsUUID() : std::nullopt));
    });

    // The profile dialog is the room module's entry; asked for at the time of the tap.
    social.userInformation = [](uint32_t uid) -> engine::RefPtr<engine::Node> {
        const RoomHooks& h = roomHooks();
        return h.userInformation ? h.userInformation(uid, std::nullopt) : nullptr;
    };
    social.enterMachineRoom = [](int64_t gradeId, int64_t machineId, const std::string& uuid) {
        ovEnterScene(MidLayer::create(static_cast<int>(gradeId), static_cast<int>(machineId), uuid));
    };
    social.enterLoginScreen = [] { roomEnterLogin(); };
}

}  // namespace kv
