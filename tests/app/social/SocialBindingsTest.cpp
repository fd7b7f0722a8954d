// The social screens reached through the machine room's hooks, and the invitation's room join
// through the room module's loading scene, as the bootstrap binds them.
#include <gtest/gtest.h>

#include "SocialRig.h"
#include "app/game/MidLayer.h"
#include "app/game/RoomHooks.h"
#include "app/ui/dialogs/ChatSpeak.h"
#include "app/ui/dialogs/InviteFriendTips.h"
#include "app/ui/dialogs/InviteFriends.h"
#include "app/ui/dialogs/SocialSeams.h"
#include "app/kavoria/kvm_account.h"
#include "app/ui/PlayerPerson.h"
#include "app/ui/dialogs/GiftShop.h"
#include "app/ui/dialogs/UserInformation.h"
#include "engine/ui/Button.h"

namespace {

using namespace socialtest;

TEST_F(SocialRig, TheRoomReachesTheChatPanelAndTheInvitationScreensThroughItsHooks) {
    const kv::RoomHooks& hooks = kv::roomHooks();
    ASSERT_TRUE(hooks.createChatPanel);
    auto panel = hooks.createChatPanel();
    ASSERT_NE(dynamic_cast<kv::ChatSpeak*>(panel.get()), nullptr);
    scene->addChild(panel, 3000);
    // Hiding turns both queries false although `panel` still holds the node, so chatExists does
    // not tell whether the node is alive. Showing must then turn both back to true on the same
    // panel.
    hooks.hideChat(panel.get());
    EXPECT_FALSE(hooks.isChatShow(panel.get()));
    EXPECT_FALSE(hooks.chatExists(panel.get()));
    hooks.showChat(panel.get());
    EXPECT_TRUE(hooks.isChatShow(panel.get()));
    EXPECT_TRUE(hooks.chatExists(panel.get()));
    EXPECT_NE(dynamic_cast<kv::InviteFriends*>(hooks.inviteFriends().get()), nullptr);
    EXPECT_NE(dynamic_cast<kv::InviteFriendTips*>(hooks.inviteFriendTips().get()), nullptr);
}

TEST_F(SocialRig, SeatsAndFiguresReachTheGiftShopAndTheProfile) {
    const kv::RoomHooks& hooks = kv::roomHooks();
    ASSERT_TRUE(hooks.giftShop && hooks.userInformation);
    // The shop is opened for player 201 with two uids in its list, and in that state the
    // buy-a-round button has to be visible.
    auto shopNode = hooks.giftShop(201, {201, 100});
    auto* shop = dynamic_cast<kv::GiftShop*>(shopNode.get());
    ASSERT_NE(shop, nullptr);
    EXPECT_TRUE(shop->node("Button_BuyRound")->isVisible());
    auto profile = hooks.userInformation(202, std::string("room-1"));
    auto* info = dynamic_cast<kv::UserInformation*>(profile.get());
    ASSERT_NE(info, nullptr);
    // Only the uid is checked on this profile. That a room reaches the dialog is checked on the
    // tapped one below, through callerRoom().
    EXPECT_EQ(info->uid(), 202u);
    // The friends dialogs reach the profile through the seams, without a room.
    auto viaSeams = kv::socialSeams().profile(203);
    ASSERT_NE(dynamic_cast<kv::UserInformation*>(viaSeams.get()), nullptr);
    // A seat figure's tap pushes the profile of its player, with the room the player sits in.
    kvm::gAccount().setCurSlotsUUID(std::string("room-9"));
    auto figure = kv::PlayerPerson::create(204);
    figure->setPosition({512, 300});
    scene->addChild(figure);
    // The button sprite is looked up after the figure has joined the running scene and a frame has
    // passed. tap() needs the sprite to work out its world position.
    rig.advance(1);
    ASSERT_TRUE(figure->_btnSprite);
    tap(figure->_btnSprite);
    auto* tapped = dynamic_cast<kv::UserInformation*>(stack().top());
    ASSERT_NE(tapped, nullptr);
    EXPECT_EQ(tapped->uid(), 204u);
    EXPECT_EQ(tapped->callerRoom(), std::optional<std::string>("room-9"));
    // The room id lives in the account behind a global accessor, so it is cleared again once the
    // profile has been checked.
    kvm::gAccount().setCurSlotsUUID(std::nullopt);
    figure->removeMe();
}

TEST_F(SocialRig, AnAcceptedInvitationJoinsTheRoomByItsUuid) {
    ASSERT_TRUE(kv::socialSeams().enterMachineRoom);
    // Throws away what was sent so far, so that the count below covers the join alone.
    server->take();
    kv::socialSeams().enterMachineRoom(3, 2, "room-42");
    // The join passes through a loading scene, so time has to run before MidLayer is the running
    // scene.
    rig.advanceSeconds(1);
    EXPECT_NE(dynamic_cast<kv::MidLayer*>(rig.director().getRunningScene()), nullptr);
    auto joins = requests("slots.join");
    // Exactly one request is wanted: a join that was not sent and a join sent twice both fail
    // here. The assertion also guards the index on the next line.
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].envelope.slots().join().uuid(), "room-42");
}

}  // namespace
