#include "app/ui/dialogs/SocialBindings.h"

#include "app/AppMacroScene.h"
#include "app/game/GameScene.h"
#include "app/game/GameScene1V1.h"
#include "app/game/GameTools.h"
#include "app/game/MidLayer.h"
#include "app/game/RoomHooks.h"
#include "app/kavoria/kvm_account.h"
#include "app/ui/PlayerPerson.h"
#include "app/ui/dialogs/ChatSpeak.h"
#include "app/ui/dialogs/FreeChips.h"
#include "app/ui/dialogs/GiftShop.h"
#include "app/ui/dialogs/InviteFriendTips.h"
#include "app/ui/dialogs/InviteFriends.h"
#include "app/ui/dialogs/SocialSeams.h"
#include "app/ui/dialogs/UserInformation.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

namespace kv {

void bindSocialRoomHooks(RoomHooks& room) {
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
}

void bindFigureProfile() {
    // A tapped figure, on the map or at a seat, opens its player's profile; from a machine room
    // with that room's uuid, so that a friend beside the player cannot be "joined".
    PlayerPerson::setProfileFactory([](uint32_t uid) {
        const auto* account = kvm::AccountGlobal::find();
        return engine::RefPtr<engine::Node>(
            UserInformation::create(uid, account ? account->getCurSlotsUUID() : std::nullopt));
    });
}

void bindSocialScreenSeams(SocialSeams& social) {
    // The profile dialog is the room module's entry; asked for at the time of the tap.
    social.userInformation = [](uint32_t uid) -> engine::RefPtr<engine::Node> {
        const RoomHooks& h = roomHooks();
        return h.userInformation ? h.userInformation(uid, std::nullopt) : nullptr;
    };
    social.enterMachineRoom = [](int64_t gradeId, int64_t machineId, const std::string& uuid) {
        ovEnterScene(MidLayer::create(static_cast<int>(gradeId), static_cast<int>(machineId), uuid));
    };
    // The room the player sits in, left before another is entered (a profile's Join, an
    // invitation's Accept), so that the server seats the player in one room only.
    social.leaveCurrentRoom = [] {
        auto* director = engine::Director::instance();
        engine::Scene* running = director ? director->getRunningScene() : nullptr;
        if (auto* room = dynamic_cast<GameScene*>(running)) return room->leaveRoom();
        if (auto* pair = dynamic_cast<GameScene1V1*>(running)) return pair->leaveRoom();
        return false;
    };
    social.enterLoginScreen = [] { roomEnterLogin(); };
    social.freeChips = [] { return engine::RefPtr<engine::Node>(FreeChips::create()); };
    social.showTips = [](const std::string& text) { ::showTips(text); };
    social.showFriendGuide = [] { return genShowGuideWithType(g_GuideType::type_friend, nullptr, "uinfo"); };
}

}  // namespace kv
