// Machines 2 and 3 as the game plays them, headless against kavoria-server in test mode: sign in
// as a guest, enter the machine through the room entry and play 100 paid spins, with free spins,
// dolphin respins, pop-ups and pick games played out, the client's balance equal to the server's
// after every one.
#include <gtest/gtest.h>

#include <iostream>
#include <set>

#include "GameHarness.h"
#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/shell/ShellRig.h"
#include "RoomDriver.h"
#include "ServerProcess.h"
#include "TestModeServer.h"
#include "app/game/GameScene.h"
#include "app/game/GameTools.h"
#include "app/game/MidLayer.h"
#include "app/game/RoomHooks.h"
#include "app/game/machine/Dolphin.h"
#include "app/game/machine/Levelup.h"
#include "app/kavoria/kvv_levelup.h"
#include "app/game/machine/Machine.h"
#include "app/game/machine/OlderPickGames.h"
#include "app/game/machine/PopupWindow.h"
#include "app/game/machine/Volcano.h"
#include "engine/events/EventDispatcher.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_Info.h"
#include "app/utils/InfoTools.h"
#include "engine/platform/TempDir.h"
#include "app/kavoria/kavoria_cfg.h"
#include "Entry.h"
#include "app/ui/scenes/HallScene.h"
#include "app/ui/scenes/LoginScene.h"
#include "engine/ui/ListView.h"
#include "update/LoginLayout.h"

namespace {

namespace pb = kv::pb;
using kv::Login;

class Game : public gametest::GameHarness {
public:
    Game(int port, const std::string& dataDir) : GameHarness(port, dataDir) {
        boot->loadKavoriaCfg();
        kv::UpdateApp::addSeatchPath(kv::shortCode().fileUtils);
        ovInit();
        engine::Director::getInstance().runWithScene(engine::Scene::create());
    }
    kv::GameScene* room() { return dynamic_cast<kv::GameScene*>(running()); }

    // Signs in as a guest and waits for the own user info, with the new-player guide done (no
    // overlay over SPIN); the uid, or 0 when a step failed.
    uint32_t signInAsGuest() {
        EXPECT_FALSE(kv::gLogin().check(Login::LOGIN_BY_GUEST));
        if (!runUntil([] { return Login::hasLogin() == Login::LOGIN_BY_GUEST; }, 5)) return 0;
        const uint32_t uid = kvm::gAccount().getUserId();
        GlobalVar().g_userId = std::to_string(uid);
        kvm::gUser().setUid(uid);
        kv::InfoTools::instance().getUserInfoWithUid(uid, true);
        kvm::gInfo().getGuide();
        if (!runUntil([] { return kvm::gUser().hasInit(); }, 5)) return 0;
        kvm::gGuide().set_guide_new(4);
        return uid;
    }
};

kv::OlderConsole* olderOf(kv::GameScene* room) { return room ? dynamic_cast<kv::OlderConsole*>(room->console()) : nullptr; }

using roomtest::olderRoomIdle;

struct OlderMachines : ::testing::Test {
    testutil::TempDir dir;
    linktest::ServerProcess server;
    void SetUp() override {
        ASSERT_TRUE(server.start(dir / "state.json", 0, {"--test", "--seed", "21"})) << "kavoria-server did not start";
    }

    // 100 paid spins of the machine; `mockFor(i)` the test option of spin i (machine 2 sends it).
    void play(int machine, const std::function<std::optional<int64_t>(int)>& mockFor, std::set<int>& kinds,
              std::set<std::string>& seen) {
        Game game(server.port(), dir / "data");
        auto& g = GlobalVar();
        g.g_debugModel.debug_main = true;
        g.g_debugModel.debug_testspin = true;
        kv::RoomHooks& hooks = kv::RoomHooksGlobal::get();
        hooks.levelUp = [](int, int64_t chips) -> kv::RoomHooks::NodeRef {
            kvm::gUser().addChips(chips);  // the celebration pays its reward when it closes: here at once
            return nullptr;
        };
        const uint32_t uid = game.signInAsGuest();
        ASSERT_NE(uid, 0u);
        ovEnterScene(kv::MidLayer::create(1, machine));
        ASSERT_TRUE(game.runUntil([&] { return game.room() != nullptr; }, 10)) << "the room scene never came";
        ASSERT_TRUE(game.runUntil([&] { return olderRoomIdle(game.room()); }, 5));
        ASSERT_NE(olderOf(game.room()), nullptr);
        EXPECT_EQ(olderOf(game.room())->machineId(), machine);
        int freeSpins = 0, respins = 0;
        for (int i = 0; i < 100; ++i) {
            testOption().reset();
            if (auto m = mockFor(i)) testOption() = *m;
            kv::GameScene* room = game.room();
            ASSERT_NE(room, nullptr) << "spin " << i;
            kv::OlderConsole* c = olderOf(room);
            room->spinFunction();
            ASSERT_TRUE(c->machine()->getSpinStatus()) << "spin " << i << " did not start";
            bool wasFree = false;
            int lastSpec = 0;
            ASSERT_TRUE(game.runUntil([&] {
                if (game.room() != room) return true;  // left: the check below fails
                for (const auto& r : c->results())
                    for (int k : {r.kinds.isBingoFree ? 5 : 0, r.kinds.isBingoDolphin ? 9 : 0, r.kinds.isBingoNormal ? 11 : 0,
                                  r.kinds.isBingoBigBonus ? 12 : 0, r.kinds.isBingoJackpot ? 6 : 0, r.kinds.isBingoMegaWin ? 4 : 0,
                                  r.kinds.isBingoBigWin ? 3 : 0, r.kinds.isBingoFive ? 2 : 0})
                        if (k) kinds.insert(k);
                if (c->specNum() > lastSpec) ++respins;
                lastSpec = c->specNum();
                if (c->freeSpinMode() && c->machine()->getSpinStatus() && !wasFree) {
                    wasFree = true;
                    ++freeSpins;
                }
                if (!c->machine()->getSpinStatus()) wasFree = false;
                if (const std::string what = roomtest::playOut(room); !what.empty()) seen.insert(what);
                return olderRoomIdle(room);
            }, 400)) << "spin " << i << " never ended";
            ASSERT_EQ(game.room(), room) << "the room was left during spin " << i;
            const auto chips = roomtest::serverChips(uid, [&] { return game.settle(); });
            ASSERT_TRUE(chips) << "spin " << i;
            ASSERT_EQ(kvm::gUser().getChips(), *chips) << "after spin " << i << " of machine " << machine;
        }
        std::cout << "[ machine " << machine << " ] 100 paid spins, " << freeSpins << " free spins, " << respins
                  << " dolphin respins, " << seen.size() << " kinds of things to press, " << kvm::gUser().getChips()
                  << " chips\n";
        testOption().reset();
    }
};

TEST_F(OlderMachines, MachineTwoPlaysAHundredSpinsWithTheBalanceEqualAfterEach) {
    // Machine 2's test menu: 1 to 3 free spins, 4 the dolphin, 5 jackpot, 6 mega, 7 big, 8 no win,
    // 9 a line win, 10 five of a kind.
    std::set<int> kinds;
    std::set<std::string> seen;
    play(2, [](int i) -> std::optional<int64_t> {
        if (i == 10 || i == 60) return 1;
        if (i == 35) return 2;
        return std::vector<int64_t>{4, 5, 6, 7, 8, 9, 10}[static_cast<std::size_t>(i % 7)];
    }, kinds, seen);
    for (int k : {2, 3, 4, 5, 6, 9}) EXPECT_TRUE(kinds.count(k)) << "no result of kind " << k;
    EXPECT_TRUE(seen.count("popup"));
}

TEST_F(OlderMachines, MachineThreePlaysAHundredSpinsWithItsPickGamesAndTheBalanceEqualAfterEach) {
    std::set<int> kinds;
    std::set<std::string> seen;
    play(3, [](int) { return std::optional<int64_t>(); }, kinds, seen);
    EXPECT_TRUE(kinds.count(11)) << "no card pick in 100 spins";
    EXPECT_TRUE(seen.count("pick"));
}

// The lobby's hot list lists machines 2 and 3 beside 1 and 4: its entry for each opens that
// machine's room, whose console plays a spin with the balance the server's after it.
TEST_F(OlderMachines, TheLobbysHotListEntersMachinesTwoAndThree) {
    struct Lobby : gametest::GameHarness {
        Lobby(int port, const std::string& data) : GameHarness(port, data) { kv::runEntry(*boot); }
    };
    for (int machine : {2, 3}) {
        SCOPED_TRACE(machine);
        // A new guest for each machine: signed in again, the game would go back to the room the
        // server still lists instead of the lobby.
        Lobby game(server.port(), dir / ("lobby-" + std::to_string(machine)));
        ASSERT_TRUE(game.runUntil([] {
            auto* l = Lobby::find<kv::LoginScene>(Lobby::running());
            return Lobby::find<kv::MainLayer>(Lobby::running()) || (l && l->buttonsShown());
        }, 15));
        if (auto* l = Lobby::find<kv::LoginScene>(Lobby::running()); l && l->buttonsShown()) {
            game.run(0.2);
            Lobby::tap(kv::layoutNode(l->layout(), "Panel_down/Panel_Button/Button_Guest"));
        }
        ASSERT_TRUE(game.runUntil([] { return Lobby::find<kv::MainLayer>(Lobby::running()) != nullptr; }, 15));
        game.run(0.5);
        kv::MainLayer* lobby = Lobby::find<kv::MainLayer>(Lobby::running());
        kvm::gGuide().set_guide_new(4);
        Lobby::tap(lobby->node("Panel_hot/Button_Hot_Enter"));
        game.run(2);
        auto* list = dynamic_cast<engine::ListView*>(lobby->node("Panel_hot/Image_Hot_Popup_bg/ListView_HotEnter"));
        ASSERT_NE(list, nullptr);
        engine::Widget* entry = nullptr;
        for (const auto& item : list->getItems())
            if (item->getTag() == machine) entry = item.get();
        ASSERT_NE(entry, nullptr) << "no hot-list entry for machine " << machine;
        Lobby::tap(entry);
        kv::GameScene* room = nullptr;
        ASSERT_TRUE(game.runUntil([&] {
            room = dynamic_cast<kv::GameScene*>(Lobby::running());
            return olderRoomIdle(room);
        }, 15)) << "the room of machine " << machine << " never came";
        ASSERT_EQ(olderOf(room)->machineId(), machine);
        room->spinFunction();
        ASSERT_TRUE(olderOf(room)->machine()->getSpinStatus());
        ASSERT_TRUE(game.runUntil([&] {
            roomtest::playOut(room);
            return olderRoomIdle(room);
        }, 60));
        const auto chips = roomtest::serverChips(kvm::gUser().getUid(), [&] { return game.settle(); });
        ASSERT_TRUE(chips);
        EXPECT_EQ(kvm::gUser().getChips(), *chips);
    }
}

// A guest signed in, with the developer's test menu switched on, in the room of the machine at
// rest; its uid.
uint32_t enterMachine(Game& game, int machine) {
    auto& g = GlobalVar();
    g.g_debugModel.debug_main = true;
    g.g_debugModel.debug_testspin = true;
    const uint32_t uid = game.signInAsGuest();
    EXPECT_NE(uid, 0u);
    ovEnterScene(kv::MidLayer::create(1, machine));
    EXPECT_TRUE(game.runUntil([&] { return game.room() != nullptr; }, 10));
    EXPECT_TRUE(game.runUntil([&] { return olderRoomIdle(game.room()); }, 5)) << "machine " << machine << "'s room";
    return uid;
}

// The level-up celebrations on screen that show their close button are closed (the game's own
// celebration, as the bootstrap binds it).
void closeLevelUps(engine::Node* node) {
    if (!node) return;
    if (auto* l = dynamic_cast<kvv::Levelup*>(node); l && l->state() == kvv::Levelup::State::Ready) {
        if (engine::Node* b = l->findChildByName("Button_Close"); b && b->isVisible()) roomtest::tapCentre(b);
        return;
    }
    const auto kids = node->getChildren();
    for (const auto& c : kids) closeLevelUps(c.get());
}

// Machine 2's "FREE 5" item (mock 3): five scatter columns, a free-spin pop-up that says
// "10 FREE SPINS", then ten free spins, none charged, the free-spin-over pop-up, and the balance
// equal to the server's; "FREE 3" and "FREE 4" give 3 and 7.
TEST_F(OlderMachines, MachineTwosFreeItemsGiveTheFreeSpinsTheirPopUpAnnounces) {
    Game game(server.port(), dir / "data");
    const uint32_t uid = enterMachine(game, 2);
    ASSERT_TRUE(uid != 0 && olderRoomIdle(game.room()));
    for (auto [mock, spins] : std::vector<std::pair<int, int>>{{3, 10}, {1, 3}, {2, 7}}) {
        SCOPED_TRACE(mock);
        kv::GameScene* room = game.room();
        kv::OlderConsole* c = olderOf(room);
        testOption() = mock;
        room->spinFunction();
        ASSERT_TRUE(c->machine()->getSpinStatus());
        std::string announced;
        int freeSpins = 0;
        bool wasTurning = true, over = false;
        ASSERT_TRUE(game.runUntil([&] {
            closeLevelUps(room);
            if (engine::Node* p = room->getChildByTag(kv::PopupWindow::kTag)) {
                if (engine::Node* label = kv::layoutNode(p, "Sprite_FreeSpin/BitmapFontLabel_Num")) announced = kv::layoutText(label);
                over = over || kv::layoutNode(p, "Sprite_FreeSpin/Button_Collect") != nullptr;
            }
            roomtest::playOut(room);
            const bool turning = c->machine()->getSpinStatus();
            if (turning && !wasTurning && c->freeSpinMode()) ++freeSpins;
            wasTurning = turning;
            return olderRoomIdle(room);
        }, 120)) << "the free spins never ended";
        EXPECT_EQ(announced, std::to_string(spins) + " FREE SPINS");
        EXPECT_EQ(freeSpins, spins);
        EXPECT_TRUE(over) << "the free-spin-over pop-up";
        const auto chips = roomtest::serverChips(uid, [&] { return game.settle(); });
        ASSERT_TRUE(chips);
        EXPECT_EQ(kvm::gUser().getChips(), *chips);
    }
    testOption().reset();
}

// Machine 3's big bonus (mock 12) shows its prize as its coins light, credits it when it closes,
// and the balance is the server's, which pays it.
TEST(OlderMachinesTestMode, MachineThreesBigBonusShowsAndPaysItsPrize) {
    testutil::TempDir dir;
    linktest::TestModeServer server;
    ASSERT_TRUE(server.start(dir / "state.db", {"--seed", "21"})) << "kavoria-server did not start";
    Game game(server.port(), dir / "data");
    const uint32_t uid = enterMachine(game, 3);
    ASSERT_TRUE(uid != 0 && olderRoomIdle(game.room()));
    kv::GameScene* room = game.room();
    kv::OlderConsole* c = olderOf(room);
    // Machine 3 sends no test option: the server's own hook forces the next spin.
    ASSERT_TRUE(server.ok("spin " + std::to_string(uid) + " bigbonus"));
    room->spinFunction();
    ASSERT_TRUE(c->machine()->getSpinStatus());
    std::string prizeShown;
    int64_t prize = 0;
    ASSERT_TRUE(game.runUntil([&] {
        closeLevelUps(room);
        for (const auto& r : c->results()) prize = std::max(prize, r.bonusWin);
        if (auto* big = dynamic_cast<kv::BigBonusGame*>(dynamic_cast<kv::Volcano*>(c)->pickGame()))
            if (engine::Node* over = big->layout()->findChildByName("Node_Over"); over && over->isVisible())
                prizeShown = kv::layoutText(big->layout()->findChildByName("BitmapFontLabel_Win"));
        roomtest::playOut(room);
        return olderRoomIdle(room);
    }, 60)) << "the big bonus never ended";
    ASSERT_GT(prize, 0) << "the big bonus pays";
    EXPECT_EQ(prizeShown, ovFormatNum1(prize));
    const auto chips = roomtest::serverChips(uid, [&] { return game.settle(); });
    ASSERT_TRUE(chips);
    EXPECT_EQ(kvm::gUser().getChips(), *chips);
}

}  // namespace
