// An invitation between two players of different balances against kavoria-server: the whole game
// (its entry and bindings, touched as a player touches it) signed in as a guest in the lobby, and
// a second player on a protocol client in the pair room of his own balance. He invites; the toast
// comes, Accept is tapped, and the game sits in the inviter's very room, although a join by type
// would have put it in another room for its balance.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "Entry.h"
#include "GameHarness.h"
#include "SocialGame.h"
#include "TestModeServer.h"
#include "app/GlobalVar.h"
#include "app/game/GameScene1V1.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kv_friend.h"
#include "app/ui/dialogs/InviteFriendTips.h"
#include "app/ui/scenes/HallScene.h"
#include "app/ui/scenes/LoginScene.h"
#include "engine/platform/TempDir.h"
#include "engine/scene/Director.h"
#include "main.pb.h"
#include "update/LoginLayout.h"

namespace {

namespace pb = kv::pb;

class Game : public gametest::GameHarness {
public:
    Game(int port, const std::string& dataDir) : GameHarness(port, dataDir) {
        pushWaitMs = 2;  // pushes need real time to cross the loopback
        kv::runEntry(*boot);
    }
    static void tap(engine::Node* n) {
        GameHarness::tap(n);
        engine::Director::getInstance().mainLoop(1.0f / 60.0f);
    }
};

TEST(InvitationIntegration, AcceptOnTheToastTakesTheGameIntoTheInvitersPairRoom) {
    testutil::TempDir dir;
    linktest::TestModeServer server;
    ASSERT_TRUE(server.start(dir / "state.json")) << "kavoria-server did not start";
    Game game(server.port(), dir / "data");
    ASSERT_TRUE(game.tapGuestIntoLobby());
    game.run(1);
    const uint32_t a = kvm::gUser().getUid();
    ASSERT_NE(a, 0u);

    // B: a hundred times A's chips, so that the server's choice of a pair room by balance puts
    // him at another bet range than A.
    socialgame::Player b(static_cast<uint16_t>(server.port()));
    ASSERT_NE(b.uid, 0u);
    ASSERT_TRUE(server.ok("chips " + std::to_string(b.uid) + " " + std::to_string(kvm::gUser().getChips() * 100)));
    auto idle = [&] { game.run(0.05); };
    pb::main::Request apply;
    apply.mutable_friend_()->mutable_apply()->set_uid(a);
    ASSERT_EQ(b.client.error(apply), "");
    game.run(0.5);
    kvm::gFriend().accept(b.uid);
    ASSERT_TRUE(game.settle());
    pb::main::Request join;
    join.mutable_slots()->mutable_join_by_type()->set_machine_id(4);
    const auto joined = b.client.call(join);
    ASSERT_FALSE(joined.system().has_error()) << joined.system().error();
    pb::main::Request where;
    where.mutable_info()->mutable_online()->set_uid(b.uid);
    const std::string roomOfB = b.client.call(where).info().online().uuid();
    ASSERT_FALSE(roomOfB.empty());

    pb::main::Request invite;
    invite.mutable_friend_()->mutable_invite()->set_uid(a);
    ASSERT_EQ(b.client.error(invite), "");
    kv::InviteFriendTips* tips = nullptr;
    ASSERT_TRUE(game.runUntil([&] {
        tips = Game::find<kv::InviteFriendTips>(Game::running());
        return tips && !tips->tips().empty();
    }, 5)) << "no toast in the lobby";
    game.run(0.5);  // slid in
    Game::tap(tips->tips()[0]->btnAccept);
    kv::GameScene1V1* room = nullptr;
    ASSERT_TRUE(game.runUntil([&] { return (room = Game::find<kv::GameScene1V1>(Game::running())) != nullptr; }, 15))
        << "Accept did not lead into the pair room";
    game.run(1);
    where.mutable_info()->mutable_online()->set_uid(a);
    EXPECT_EQ(b.client.call(where).info().online().uuid(), roomOfB) << "the game sits in another pair room";
    EXPECT_EQ(GlobalVar().g_betInfos["machine_id"], engine::Value(4));
    auto seated = b.waitPush([&](const pb::main::Response& p) { return p.slots().has_push_join(); }, idle);
    EXPECT_TRUE(seated) << "the inviter was not told that A sat down beside him";
}

}  // namespace
