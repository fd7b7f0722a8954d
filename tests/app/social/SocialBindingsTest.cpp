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

namespace {

using namespace socialtest;

TEST_F(SocialRig, TheRoomReachesTheChatPanelAndTheInvitationScreensThroughItsHooks) {
    const kv::RoomHooks& hooks = kv::roomHooks();
    ASSERT_TRUE(hooks.createChatPanel);
    auto panel = hooks.createChatPanel();
    ASSERT_NE(dynamic_cast<kv::ChatSpeak*>(panel.get()), nullptr);
    scene->addChild(panel, 3000);
    hooks.hideChat(panel.get());
    EXPECT_FALSE(hooks.isChatShow(panel.get()));
    EXPECT_FALSE(hooks.chatExists(panel.get()));
    hooks.showChat(panel.get());
    EXPECT_TRUE(hooks.isChatShow(panel.get()));
    EXPECT_TRUE(hooks.chatExists(panel.get()));
    EXPECT_NE(dynamic_cast<kv::InviteFriends*>(hooks.inviteFriends().get()), nullptr);
    EXPECT_NE(dynamic_cast<kv::InviteFriendTips*>(hooks.inviteFriendTips().get()), nullptr);
}

TEST_F(SocialRig, AnAcceptedInvitationJoinsTheRoomByItsUuid) {
    ASSERT_TRUE(kv::socialSeams().enterMachineRoom);
    server->take();
    kv::socialSeams().enterMachineRoom(3, 2, "room-42");
    rig.advanceSeconds(1);
    EXPECT_NE(dynamic_cast<kv::MidLayer*>(rig.director().getRunningScene()), nullptr);
    auto joins = requests("slots.join");
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].envelope.slots().join().uuid(), "room-42");
}

}  // namespace
