// The services and models inside the real bootstrap: who hears shared events first, and what a
// close of the session clears.
#include <gtest/gtest.h>

#include "engine/scene/Node.h"

#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kv_session_seams.h"
#include "app/kavoria/kvm_friends.h"
#include "app/kavoria/kvm_leaderboard.h"
#include "app/kavoria/kvm_players.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_slots.h"
#include "app/shell/ShellRig.h"
#include "engine/scene/Node.h"
#include "app/utils/InfoTools.h"
#include "info.pb.h"

namespace {

using engine::Value;

// The order of listeners matters here: a screen that hears of new user info must be able to read
// it from the user model already.
TEST(BootstrapServices, OwnUserInfoReachesTheUserModelBeforeAnyLaterListener) {
    shelltest::ShellRig rig;
    rig.boot->loadKavoriaCfg();
    for (const char* n : {"InfoTools", "FacebookTools", "gInfo", "gGift", "gFriend", "gBonus", "gUser", "gFriends",
                          "gFriendsRequests", "gLeaderboard", "gHallPlayer", "gMachinePlayers", "gShareInfo", "gGuide"})
        EXPECT_TRUE(rig.boot->wasCreated(n)) << n;

    kvm::gUser().setUid(77);
    kvm::gFriends().addNewFriend(77, nullptr);  // another listener that acts on the same uid
    bool userFilledFirst = false;
    struct Screen {} screen;
    // This listener is added after the bootstrap has set up its models. It records whether the
    // name had arrived when it was called, and as the flag starts false, a listener that is never
    // called fails the test too.
    kv::EventCenter().addEventListener(
        EventType::EVT_INFO_USER, [&](const Value&) { userFilledFirst = kvm::gUser().getName() == "me"; }, &screen);
    auto info = std::make_shared<kv::pb::info::UserInfo>();
    info->set_name("me");
    info->set_chips(900);
    kv::InfoTools::instance().dealUserInfo(info, 77);
    EXPECT_TRUE(userFilledFirst);
    EXPECT_EQ(kvm::gUser().getChips(), 900);
    EXPECT_TRUE(kvm::gFriends().getFriend(77)->hasComplete());
}

TEST(BootstrapServices, ACloseOfTheSessionClearsThePlayerModels) {
    // Each model is given some content first, since a clear of empty models would prove nothing.
    shelltest::ShellRig rig;
    rig.boot->loadKavoriaCfg();
    kvm::gUser().setUid(5);
    kvm::gUser().setChips(1234);
    kvm::gFriends().addNewFriend(8, nullptr);
    kvm::gFriendsRequests().addNewFriend(9, nullptr);
    kvm::gHallPlayer().initHall();
    kvm::gHallPlayer().addPlayerHall(5);
    // The seam has to be bound before it is called, so an unset one ends the test here.
    ASSERT_TRUE(kv::sessionSeams().clearModels);
    kv::sessionSeams().clearModels();
    EXPECT_EQ(kvm::gUser().getChips(), 0);
    EXPECT_EQ(kvm::gUser().getUid(), 5u);  // the uid stays until the next sign-in
    EXPECT_EQ(kvm::gFriends().getFriendsNum(), 0u);
    EXPECT_EQ(kvm::gFriendsRequests().getFriendsNum(), 0u);
    EXPECT_TRUE(kvm::gHallPlayer().getPlayers().empty());
    // Clearing the hall must also stop its running update, not just empty the player list.
    EXPECT_FALSE(kvm::gHallPlayer().updateRunning());
}

}  // namespace
