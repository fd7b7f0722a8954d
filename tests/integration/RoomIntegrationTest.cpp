// The machine room as the game plays it, headless against kavoria-server in test mode: sign in
// as a guest, enter machine 1 through the room entry, and play 200 spins through the console with
// forced outcomes that bring every kind of award, the client's balance equal to the server's after
// every spin (free spins, respins, celebrations and level-ups played out); then the server is
// killed in the middle of a spin and started again, and once the game has signed in again the
// balances are equal once more.
//
// Frames run on virtual time; before each frame the harness waits (bounded in real time) for the
// loopback, so that the virtual clock never outruns the server.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <chrono>
#include <functional>
#include <iostream>
#include <set>
#include <thread>

#include "RoomDriver.h"
#include "GameHarness.h"
#include "ServerProcess.h"
#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/game/GameScene.h"
#include "app/game/GameTools.h"
#include "app/game/MidLayer.h"
#include "app/game/RoomHooks.h"
#include "app/game/machine/Machine.h"
#include "app/game/machine/PopupWindow.h"
#include "app/game/machine/ZiravAzuza.h"
#include "app/kavoria/kavoria_cfg.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvm_user.h"
#include "app/kavoria/kvv_awardEffect.h"
#include "engine/ui/Widget.h"
#include "app/model/kvm_Info.h"
#include "app/shell/ShellRig.h"
#include "app/utils/InfoTools.h"
#include "app/utils/SocketUtil.h"
#include "cpphelper/init.h"
#include "engine/audio/NullAudioEngine.h"
#include "engine/platform/TempDir.h"
#include "engine/render/NullRenderer.h"
#include "engine/scene/Director.h"
#include "main.pb.h"
#include "native/DesktopCoreHelper.h"
#include "update/LoginLayout.h"

namespace {

using engine::Value;
namespace pb = kv::pb;
using kv::Login;

class Game : public gametest::GameHarness {
public:
    Game(int port, const std::string& dataDir) : GameHarness(port, dataDir) {
        startBare();
    }
    kv::GameScene* room() { return dynamic_cast<kv::GameScene*>(running()); }
};

std::optional<int64_t> serverChips(Game& game, uint32_t uid) { return roomtest::serverChips(uid, [&] { return game.settle(); }); }

using roomtest::pressCollect;
using roomtest::pressStart;
using roomtest::roomIdle;

struct Room : ::testing::Test {
    testutil::TempDir dir;
    linktest::ServerProcess server;
    void SetUp() override {
        ASSERT_TRUE(server.start(dir / "state.json", 0, {"--test", "--seed", "12"})) << "kavoria-server did not start";
    }
};

TEST_F(Room, TwoHundredForcedSpinsKeepTheBalanceAndAServerKilledMidSpinEndsEqualToo) {
    struct Listener {} me;
    Game game(server.port(), dir / "data");
    auto& g = GlobalVar();
    // Forced outcomes go out only with both debug switches on.
    g.g_debugModel.debug_main = true;
    g.g_debugModel.debug_testspin = true;
    // The level-up celebration pays its reward when it closes: here at once.
    kv::RoomHooks& hooks = kv::RoomHooksGlobal::get();
    int levelUps = 0;
    hooks.levelUp = [&](int, int64_t chips) -> kv::RoomHooks::NodeRef {
        ++levelUps;
        kvm::gUser().addChips(chips);
        return nullptr;
    };
    int lobbies = 0;
    hooks.enterLobby = [&] { ++lobbies; };

    EXPECT_FALSE(kv::gLogin().check(Login::LOGIN_BY_GUEST));
    const std::optional<uint32_t> signedIn = game.awaitGuestLogin();
    ASSERT_TRUE(signedIn) << "the guest login or the user's record never came";
    const uint32_t uid = *signedIn;
    kvm::gGuide().set_guide_new(4);  // the new-player guide is done: no overlay over SPIN

    ovEnterScene(kv::MidLayer::create(1, 1));
    ASSERT_TRUE(game.runUntil([&] { return game.room() != nullptr; }, 10)) << "the room scene never came";
    ASSERT_TRUE(game.runUntil([&] { return roomIdle(game.room()); }, 5));
    EXPECT_EQ(game.room()->seat(7)._uid, uid);

    // Machine 1's test menu: 1 sticky respins, 2 big win, 3 free spins, 4 mega win, 5 jackpot,
    // 6 five of a kind; then 7 no win, 8 a line win. Free spins come twice (15 each).
    std::set<int> kinds;
    int spins = 0, freeRounds = 0;
    for (int i = 0; i < 200; ++i) {
        const int mock = (i == 10 || i == 120) ? 3 : std::vector<int>{1, 2, 4, 5, 6, 7, 8}[static_cast<std::size_t>(i % 7)];
        testOption() = mock;
        kv::GameScene* room = game.room();
        ASSERT_NE(room, nullptr) << "spin " << i;
        room->spinFunction();
        auto* console = dynamic_cast<kv::ZiravAzuza*>(room->console());
        ASSERT_TRUE(console->machine()->getSpinStatus()) << "spin " << i << " did not start";
        ++spins;
        bool sawFree = false;
        ASSERT_TRUE(game.runUntil([&] {
            if (game.room() != room || !console->machine()) return true;  // left: the check below fails
            pressCollect(room);
            if (const auto* r = console->machine()->currentResult())
                for (const auto& b : r->bonuses()) kinds.insert(b.type());
            if (console->_freeSpinStatus == 1 && room->getChildByTag(kv::PopupWindow::kTag)) {
                sawFree = true;
                pressStart(room);
            }
            if (console->_freeSpinStatus == 2 && console->machine()->getSpinStatus()) ++freeRounds;
            return roomIdle(room);
        }, 240)) << "spin " << i << " (mock " << mock << ") never ended";
        ASSERT_EQ(game.room(), room) << "the room was left during spin " << i << " (mock " << mock << ")";
        ASSERT_NE(console->machine(), nullptr) << "spin " << i;
        if (mock == 3) {
            EXPECT_TRUE(sawFree) << "spin " << i;
        }
        const auto chips = serverChips(game, uid);
        ASSERT_TRUE(chips) << "spin " << i;
        ASSERT_EQ(kvm::gUser().getChips(), *chips) << "after spin " << i << " (mock " << mock << ")";
    }
    for (int kind : {pb::slots::BONUS_BASE_LINE, pb::slots::BONUS_BASE_FIVE, pb::slots::BONUS_BASE_BIG,
                     pb::slots::BONUS_BASE_MEGA, pb::slots::BONUS_BASE_FREE, pb::slots::BONUS_BASE_JACKPOT,
                     pb::slots::BONUS_STICKY_RESPIN})
        EXPECT_TRUE(kinds.count(kind)) << "no award of kind " << kind;
    std::cout << "[ room ] " << spins << " paid spins, level " << kvm::gUser().getLevel() << ", " << levelUps
              << " level-ups, " << kvm::gUser().getChips() << " chips\n";

    // The server dies with a spin on the way; it comes back on the same port with its state.
    const int port = server.port();
    testOption().reset();
    game.room()->spinFunction();
    server.kill();
    ASSERT_TRUE(server.start(dir / "state.json", port, {"--test"})) << "the server did not come back";
    // The game notices, signs in again on its own and, asked again, has the server's balance.
    ASSERT_TRUE(game.runLoose([] { return Login::hasLogin() == 0; }, 60, 1)) << "the lost connection went unnoticed";
    ASSERT_TRUE(game.runLoose([] { return Login::hasLogin() > 0; }, 120, 2)) << "no sign-in after the restart";
    ASSERT_TRUE(game.runLoose([] { return kv::SocketUtil::instance().pendingCount() == 0; }, 60, 2));
    ASSERT_TRUE(game.runUntil([&] { return roomIdle(game.room()); }, 30));
    const auto chips = serverChips(game, uid);
    ASSERT_TRUE(chips);
    EXPECT_EQ(kvm::gUser().getChips(), *chips) << "after the server was killed mid-spin";
    (void)me;
}

}  // namespace
