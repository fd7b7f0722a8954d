// The pair room as two players play it, headless against kavoria-server in test mode: two games,
// each in its own process, sign in as guests and enter machine 4 through the room entry, landing
// in one room; each taps SPIN 100 times with forced outcomes (awards, scatters, hearts), picks a
// box whenever the box bonus opens, and after every spin has the balance the server has; each
// sees every spin of the other replayed on its left machine.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <iostream>
#include <set>

#include "GameHarness.h"
#include "RoomDriver.h"
#include "ServerProcess.h"
#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/event_type.h"
#include "app/game/GameScene1V1.h"
#include "app/game/GameTools.h"
#include "app/game/MidLayer.h"
#include "app/game/RoomHooks.h"
#include "app/game/machine/Machine.h"
#include "app/game/machine/PopupWindow.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvm_players.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_Info.h"
#include "app/utils/InfoTools.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/ui/Widget.h"
#include "update/UpdateApp.h"

namespace {

using kv::Login;
namespace pb = kv::pb;
constexpr int kSpins = 100;

// One player's game: the configuration, the bundle's folders, a first scene; pushes that nothing
// waits on get a millisecond of real time each frame.
class Game : public gametest::GameHarness {
public:
    Game(int port, const std::string& dataDir) : GameHarness(port, dataDir) {
        startBare();
        pushWaitMs = 1;
    }
    kv::GameScene1V1* room() { return dynamic_cast<kv::GameScene1V1*>(running()); }
    // The balance as the server has it, asked through this game's connection.
    std::optional<int64_t> serverChips(uint32_t uid) { return roomtest::serverChips(uid, [this] { return settle(); }); }
};

struct Tally {
    int spins = 0;
    int replays = 0;     // the other player's spins that reached this game
    int bonuses = 0;     // box bonuses this game saw through to the result
    int heartSpins = 0;  // own spins that brought hearts
};

bool pairIdle(kv::GameScene1V1* r) {
    return r && !r->spinStatus() && r->machine(1) && !r->machine(1)->getSpinStatus() && liWinMoney() == 0 &&
           r->betInFlight() == 0 && r->queuedOwn() == 0 && !r->bonusRunning() &&
           r->gameLayer()->getChildByTag(kv::PopupWindow::kTag) == nullptr;
}

// A tap on SPIN as the window gives it: began, then ended on the next frame.
void tapSpin(Game& game, kv::GameScene1V1* r) {
    engine::Widget* b = r->_btnSpin;
    const engine::Size s = b->getContentSize();
    const engine::Vec2 at = b->convertToWorldSpace({s.width / 2, s.height / 2});
    auto& d = engine::Director::getInstance().getEventDispatcher();
    d.touchBegan(0, at);
    game.frame();
    d.touchEnded(0, at);
}

// Opens a box whenever the bonus has started and the boxes show.
void pickWhenAsked(kv::GameScene1V1* r, int box) {
    if (r && r->bonusStarted() && r->panelBonusShown()) r->touchBoxuu(box);
}

// One player: signs in, enters machine 4, plays kSpins spins and waits for the other's kSpins.
void play(int port, const std::string& dataDir, bool first, Tally& tally) {
    Game game(port, dataDir);
    auto& g = GlobalVar();
    g.g_debugModel.debug_main = true;
    g.g_debugModel.debug_testspin = true;
    kv::RoomHooks& hooks = kv::RoomHooksGlobal::get();
    hooks.levelUp = [](int, int64_t chips) -> kv::RoomHooks::NodeRef {
        kvm::gUser().addChips(chips);
        return nullptr;
    };
    int lobbies = 0;
    hooks.enterLobby = [&] { ++lobbies; };
    auto detail = engine::EventListenerCustom::create(EventType::EVT_SLOTS_BET_DETAIL_PUSH, [&](engine::EventCustom*) { ++tally.replays; });
    kv::shortCode().eventDispatcher.addEventListenerWithFixedPriority(detail, 2);

    kv::gLogin().check(Login::LOGIN_BY_GUEST);  // a guest sign-in starts
    const std::optional<uint32_t> signedIn = game.awaitGuestLogin();
    ASSERT_TRUE(signedIn) << "the guest login or the user's record never came";
    const uint32_t uid = *signedIn;
    kvm::gGuide().set_guide_new(4);

    ovEnterScene(kv::MidLayer::create(1, 4));
    auto room = [&] { return game.room(); };
    ASSERT_TRUE(game.runUntil([&] { return room() != nullptr; }, 10)) << "the pair room never came";
    ASSERT_TRUE(game.runUntil([&] { return pairIdle(room()); }, 5));
    ASSERT_TRUE(room()->seat(1)._player);
    EXPECT_EQ(room()->seat(1)._player->getUid(), uid);
    // The other player: already seated, or arriving soon.
    ASSERT_TRUE(game.runUntil([&] { return room()->seat(2)._player != nullptr; }, 300)) << "nobody sat down beside";

    // Machine 4's forced outcomes: 1 big win, 2 mega win, 3 scatter pays, 4 no win, 5 a line win,
    // 6 five of a kind, 7 a heart on every cell (four of them fill a bar: 60 of 50 hearts).
    const int heartsFrom = first ? 10 : 60;
    bool running = false;
    // Counts each box bonus once it is over.
    auto watch = [&](kv::GameScene1V1* r) {
        if (r && r->bonusRunning()) running = true;
        else if (running) {
            running = false;
            ++tally.bonuses;
        }
        pickWhenAsked(r, 1 + tally.spins % 3);
    };
    int retries = 0;
    for (int i = 0; i < kSpins; ++i) {
        kv::GameScene1V1* r = room();
        ASSERT_NE(r, nullptr) << "spin " << i;
        ASSERT_TRUE(game.runUntil([&] {
            watch(r);
            return pairIdle(r);
        }, 120)) << "not idle before spin " << i;
        const int mock = i >= heartsFrom && i < heartsFrom + 4 ? 7 : std::vector<int>{5, 4, 0, 3, 5, 1, 0, 6, 2, 4}[static_cast<std::size_t>(i % 10)];
        if (mock) testOption() = mock;
        else testOption().reset();
        const int64_t before = kvm::gUser().getChips();
        tapSpin(game, r);
        game.frame();
        if (r->bonusRunning() || (!r->machine(1)->getSpinStatus() && kvm::gUser().getChips() == before)) {
            // The bonus began between the check and the tap, or its start is still on its way
            // from the server: this spin waits for it, with real time for the push to arrive (a
            // loaded machine took longer than 50 quick retries).
            ASSERT_LT(++retries, 50) << "spin " << i << " never starts";
            game.runLoose([&] { return r->bonusRunning(); }, 0.5, 20);
            --i;
            continue;
        }
        retries = 0;
        ASSERT_TRUE(r->machine(1)->getSpinStatus()) << "spin " << i << " did not start";
        ++tally.spins;
        bool hearts = false;
        ASSERT_TRUE(game.runUntil([&] {
            if (r->spinStatus())
                if (const auto* res = r->machine(1)->currentResult())
                    for (const auto& b : res->bonuses()) hearts = hearts || b.type() == pb::slots::BONUS_PAIR_COLL;
            watch(r);
            return pairIdle(r);
        }, 240)) << "spin " << i << " (mock " << mock << ") never ended";
        if (hearts) ++tally.heartSpins;
        const auto chips = game.serverChips(uid);
        ASSERT_TRUE(chips) << "spin " << i;
        ASSERT_EQ(kvm::gUser().getChips(), *chips) << "after spin " << i << " (mock " << mock << ")";
    }
    // The other player's spins, every one of them.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(12);
    while (tally.replays < kSpins && std::chrono::steady_clock::now() < giveUp) {
        room()->resetIdleTime();
        game.runUntil([&] {
            watch(room());
            return tally.replays >= kSpins;
        }, 1);
    }
    EXPECT_EQ(tally.replays, kSpins) << "the other player's spins seen here";
    ASSERT_TRUE(game.runUntil([&] {
        room()->resetIdleTime();
        watch(room());
        return pairIdle(room()) && room()->queuedOther() == 0;
    }, 240));
    const auto chips = game.serverChips(uid);
    ASSERT_TRUE(chips);
    EXPECT_EQ(kvm::gUser().getChips(), *chips) << "at the end";
    EXPECT_EQ(lobbies, 0) << "nobody was sent to the lobby";
    EXPECT_GE(tally.bonuses, 1) << "a box bonus played through";
    std::cout << "[ pair " << (first ? "A" : "B") << " ] " << tally.spins << " spins, " << tally.replays << " replays, "
              << tally.heartSpins << " with hearts, " << tally.bonuses << " box bonuses, " << kvm::gUser().getChips() << " chips\n";
    kv::shortCode().eventDispatcher.removeEventListener(detail.get());
}

TEST(PairIntegration, TwoPlayersInOnePairRoomPlayAHundredSpinsEachWithTheServersBalance) {
    testutil::TempDir dir;
    linktest::ServerProcess server;
    ASSERT_TRUE(server.start(dir / "state.json", 0, {"--test", "--seed", "44"})) << "kavoria-server did not start";
    std::cout.flush();
    // The second player, in a process of its own (the game's objects are one per process); it
    // goes when the test does.
    pid_t other = linktest::forkChild([&] {
        Tally t;
        play(server.port(), dir / "dataB", false, t);
        std::cout.flush();
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    ASSERT_GE(other, 0);
    Tally t;
    play(server.port(), dir / "dataA", true, t);
    if (::testing::Test::HasFailure()) ::kill(other, SIGTERM);
    EXPECT_EQ(linktest::waitChild(other), 0) << "the second player failed (its output is above)";
}

}  // namespace
