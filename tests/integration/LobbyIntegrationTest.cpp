// The whole start headless against kavoria-server on 127.0.0.1, by taps as a player would: the
// login screen offers its buttons, Guest signs in and the start-up data lead to the lobby; the
// first lobby machine opens the bet-range chooser with the server's grades and jackpots; its first
// range enters machine 1's room, ten spins are played with the balance the server's, and the back
// button returns to the lobby; the settings switch the account back to the login screen; a second start of the game on the same
// data folder signs the same guest in again.
//
// Frames run on virtual time; before each frame the harness waits (bounded in real time) until the
// requests the codec waits on are answered, so the virtual clock never outruns the loopback.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

#include "Entry.h"
#include "RoomDriver.h"
#include "GameHarness.h"
#include "ServerProcess.h"
#include "app/DialogStack.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/kavoria/kvm_account.h"
#include "app/MyApp.h"
#include "app/GlobalVar.h"
#include "app/kavoria/kavoria_cfg.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_user.h"
#include "app/kavoria/kvv_loading.h"
#include "app/model/kvm_slots.h"
#include "app/shell/ShellRig.h"
#include "app/ui/dialogs/LobbySecond.h"
#include "app/ui/dialogs/SettingNew.h"
#include "app/ui/scenes/HallScene.h"
#include "app/ui/scenes/LoginScene.h"
#include "app/utils/SocketUtil.h"
#include "cpphelper/init.h"
#include "engine/platform/TempDir.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "native/DesktopCoreHelper.h"
#include "update/LoginLayout.h"

namespace {

using kv::Login;

class Game : public gametest::GameHarness {
public:
    Game(int port, const std::string& dataDir) : GameHarness(port, dataDir) { kv::runEntry(*boot); }
    static kv::LoginScene* login() { return find<kv::LoginScene>(running()); }
    static kv::MainLayer* lobby() { return find<kv::MainLayer>(running()); }
};

struct LobbyRoad : ::testing::Test {
    testutil::TempDir dir;
    linktest::ServerProcess server;
    void SetUp() override { ASSERT_TRUE(server.start(dir / "state.json")) << "kavoria-server did not start"; }
};

TEST_F(LobbyRoad, GuestSignsInPlaysTenSpinsOnMachineOneFromTheLobbyComesBackSignsOutAndIsSignedInAgainOnTheNextStart) {
    uint32_t uid = 0;
    {
        Game game(server.port(), dir / "data");
        // A first start: nobody to sign in again, so the buttons.
        ASSERT_TRUE(game.runUntil([] { return Game::login() && Game::login()->buttonsShown(); }, 10));
        game.run(0.2);
        Game::tap(kv::layoutNode(Game::login()->layout(), "Panel_down/Panel_Button/Button_Guest"));
        // Measured, not asserted: real time from the last start-up reply and from the bar's 100 to
        // the lobby's first frame.
        using Clock = std::chrono::steady_clock;
        std::optional<Clock::time_point> dataIn, full;
        ASSERT_TRUE(game.runUntil([&] {
            kv::LoginScene* l = Game::login();
            if (l && !dataIn && l->percent() == 100) dataIn = Clock::now();
            if (l && !full && l->bar() >= 100) full = Clock::now();
            return Game::lobby() != nullptr;
        }, 15));
        game.frame();
        const auto shown = Clock::now();
        auto ms = [&](Clock::time_point from) { return std::chrono::duration<double, std::milli>(shown - from).count(); };
        if (dataIn && full)
            std::printf("lobby: first frame %.1f ms after the last start-up reply, %.1f ms after the bar's 100\n",
                        ms(*dataIn), ms(*full));
        game.run(0.5);
        kv::MainLayer* lobby = Game::lobby();
        uid = kvm::gUser().getUid();
        ASSERT_GT(uid, 0u);
        EXPECT_EQ(GlobalVar().g_userId, std::to_string(uid));
        EXPECT_EQ(kv::layoutText(lobby->node("Image_Coin_Bg/BitmapFontLabel_Coin")), "50,000");
        EXPECT_EQ(kv::layoutText(lobby->node("Image_Exp_Bg/Image_Level_Star/BitmapFontLabel_Level")), "1");

        // The lobby panel's first machine: the chooser fills with the server's four ranges.
        Game::tap(lobby->node("Button_Lobby"));
        game.run(0.3);
        ASSERT_EQ(lobby->showStatus(), kv::MainLayer_status::status_lobby);
        Game::tap(lobby->node("Panel_Lobby/Button_machine_1"));
        kv::LobbySecond* chooser = nullptr;
        ASSERT_TRUE(game.runUntil([&] {
            chooser = dynamic_cast<kv::LobbySecond*>(kv::DialogStackGlobal::get().top());
            return chooser && chooser->filled();
        }, 5));
        EXPECT_EQ(kvv::gLoading::current(), nullptr);
        const auto& grades = kvm::gSlots()._gardes;
        ASSERT_GE(grades.size(), 4u);
        for (int i = 1; i <= 4; ++i) {
            const auto& gr = grades[static_cast<size_t>(i - 1)];
            EXPECT_EQ(kv::layoutText(chooser->row(i)->getChildByName("bet_num")),
                      kv::LobbySecond::formatRange(gr.min_bet, gr.max_bet));
            EXPECT_NE(kv::layoutText(chooser->row(i)->getChildByName("coin_num")), "") << i;
            EXPECT_EQ(chooser->rowGrade(i), gr.grade_id);
        }
        game.run(0.3);
        Game::tap(chooser->row(1)->getChildByName("Button_play"));
        kv::GameScene* room = nullptr;
        ASSERT_TRUE(game.runUntil([&] {
            room = dynamic_cast<kv::GameScene*>(Game::running());
            return roomtest::roomIdle(room);
        }, 15)) << "machine 1's room never came";
        EXPECT_EQ(Game::find<kv::LobbySecond>(room), nullptr) << "the chooser went with the lobby";
        EXPECT_EQ(GlobalVar().g_betInfos["grade_id"].asInt(), grades[0].grade_id);

        // Ten spins by taps on SPIN, each played out, the balance the server's after each.
        engine::Node* spin = Game::find<engine::Node>(room, "Button_Spin");
        ASSERT_TRUE(spin);
        for (int i = 0; i < 10; ++i) {
            Game::tap(spin);
            game.frame();
            auto* console = dynamic_cast<kv::ZiravAzuza*>(room->console());
            ASSERT_TRUE(console && console->machine()->getSpinStatus()) << "spin " << i << " did not start";
            ASSERT_TRUE(game.runUntil([&] {
                roomtest::pressStart(room);
                roomtest::pressCollect(room);
                return roomtest::roomIdle(room);
            }, 120)) << "spin " << i << " never ended";
            const auto chips = roomtest::serverChips(uid, [&] { return game.settle(); });
            ASSERT_TRUE(chips);
            EXPECT_EQ(kvm::gUser().getChips(), *chips) << "after spin " << i;
        }
        Game::tap(Game::find<engine::Node>(room, "Button_Back_Lobby"));
        ASSERT_TRUE(game.runUntil([] { return Game::lobby() != nullptr; }, 15)) << "the back button did not reach the lobby";
        game.run(0.5);
        lobby = Game::lobby();

        // Settings: switch account.
        Game::tap(lobby->node("Button_Option"));
        game.run(0.5);
        auto* settings = dynamic_cast<kv::SettingNew*>(kv::DialogStackGlobal::get().top());
        ASSERT_TRUE(settings);
        EXPECT_EQ(kv::layoutText(settings->node("BitmapFontLabel_uid")), std::to_string(uid));
        Game::tap(settings->node("Button_login"));
        ASSERT_TRUE(game.runUntil([] { return Game::login() && Game::login()->buttonsShown(); }, 10));
        EXPECT_EQ(Login::hasLogin(), 0);
        EXPECT_TRUE(Login::isClosed());
        game.run(1);
        EXPECT_EQ(kv::DialogStackGlobal::get().size(), 0u);  // no connection box for a chosen sign-out
    }
    {
        // The next start on the same data folder: the device's guest is the same account.
        Game game(server.port(), dir / "data");
        ASSERT_TRUE(game.runUntil([] { return Game::login() && Game::login()->buttonsShown(); }, 10));
        game.run(0.2);
        Game::tap(kv::layoutNode(Game::login()->layout(), "Panel_down/Panel_Button/Button_Guest"));
        ASSERT_TRUE(game.runUntil([] { return Game::lobby() != nullptr; }, 15));
        EXPECT_EQ(kvm::gUser().getUid(), uid);
    }
}

// The server process stopped under the lobby and started again: the connection box shows while
// it is gone, and once it answers the game connects and signs in again by itself within a
// couple of seconds, closes the box and stays in the lobby; nobody presses anything.
TEST_F(LobbyRoad, TheServerStoppedAndStartedAgainTheLobbyIsBackWithinSecondsWithoutAPress) {
    Game game(server.port(), dir / "data");
    ASSERT_TRUE(game.runUntil([] { return Game::login() && Game::login()->buttonsShown(); }, 10));
    game.run(0.2);
    Game::tap(kv::layoutNode(Game::login()->layout(), "Panel_down/Panel_Button/Button_Guest"));
    ASSERT_TRUE(game.runUntil([] { return Game::lobby() != nullptr; }, 15));
    game.run(1);
    const uint32_t uid = kvm::gAccount().getUserId();
    auto connectionBox = [] {
        auto* box = dynamic_cast<kv::MessageUI*>(kv::DialogStackGlobal::get().top());
        return box && kv::layoutText(box->node("Text_message")) == kv::MyApp::kConnectionText;
    };

    const int port = server.port();
    server.kill();
    ASSERT_TRUE(game.runLoose([] { return !Login::hasConnected(); }, 5, 5));
    ASSERT_TRUE(game.runLoose(connectionBox, 1, 5));
    game.runLoose([] { return false; }, 10, 5);  // ten seconds offline
    EXPECT_EQ(Login::hasLogin(), 0);
    EXPECT_TRUE(connectionBox()) << "still told";

    ASSERT_TRUE(server.start(dir / "state.json", port));
    const int64_t back = game.frames;
    ASSERT_TRUE(game.runLoose([] { return Login::hasLogin() > 0; }, 10, 5)) << "never signed in again";
    const double seconds = static_cast<double>(game.frames - back) / 60;
    std::printf("signed in again %.2f s (virtual) after the server was back\n", seconds);
    EXPECT_LE(seconds, 3.0);
    game.run(1);
    EXPECT_EQ(kvm::gAccount().getUserId(), uid);
    EXPECT_TRUE(Game::lobby()) << "still in the lobby";
    EXPECT_FALSE(connectionBox()) << "the box has gone";
}

}  // namespace
