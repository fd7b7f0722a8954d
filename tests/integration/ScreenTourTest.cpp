// The screens a player reaches, visited headless through the game's own entry and bootstrap
// against kavoria-server in test mode: the login screen, the lobby with every dialog of its top
// bar, the store and its coupons, the bet-range chooser, the casino hall, every machine's room at
// rest, spinning and in each kind of win the server's forced outcomes give (celebrations, free
// spins, bonus games and level-ups played out as a player would), and the connection-lost box.
// After every step nothing may be missing: no picture frame, image, atlas, bitmap font, layout,
// sound, particle file or figure model that the game asked for and did not find, and no
// placeholder drawn in the place of one (engine::MissingMedia counts them all).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Entry.h"
#include "GameHarness.h"
#include "RoomDriver.h"
#include "SocialGame.h"
#include "TestModeServer.h"
#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/game/GameScene.h"
#include "app/game/GameScene1V1.h"
#include "app/game/GameTools.h"
#include "app/game/MidLayer.h"
#include "app/game/machine/Levelup.h"
#include "app/game/machine/Machine.h"
#include "app/game/machine/OlderConsole.h"
#include "app/game/machine/OlderPickGames.h"
#include "app/game/machine/PopupWindow.h"
#include "app/game/machine/ZiravAzuza.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_user.h"
#include "app/kavoria/kvv_loading.h"
#include "app/ui/scenes/HallMapLayer.h"
#include "app/ui/scenes/HallScene.h"
#include "app/ui/scenes/LoginScene.h"
#include "app/ui/scenes/SpecialBonusNew.h"
#include "app/model/kvm_bonus.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvm_friends.h"
#include "app/kavoria/kvm_players.h"
#include "app/ui/dialogs/UserInformation.h"
#include "app/ui/dialogs/GiftShop.h"
#include "app/ui/dialogs/InviteFriends.h"
#include "main.pb.h"
#include "app/ui/dialogs/AddFriend.h"
#include "app/ui/dialogs/ChatSpeak.h"
#include "app/ui/dialogs/DailyBonusNew.h"
#include "app/ui/dialogs/DailyBonusSale.h"
#include "app/ui/dialogs/FriendsRequests.h"
#include "app/ui/dialogs/FriendsUI.h"
#include "app/ui/dialogs/PurchaseSheet.h"
#include "app/ui/dialogs/SuperSale.h"
#include "engine/base/MissingMedia.h"
#include "engine/sprites/Media.h"
#include "engine/platform/TempDir.h"
#include "engine/ui/Button.h"
#ifdef KV_TOUR_SHOTS
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/render/sdl/SdlTextRasterizer.h"
#endif
#include "engine/ui/Widget.h"
#include "update/LoginLayout.h"

namespace {

using engine::MissingMedia;

// With KAVORIA_TOUR_SHOTS set to a folder, the tour draws offscreen with the SDL renderer and
// saves each screen it looks at there as a PNG, to be looked at by a person.
struct Shots {
    std::string folder;
#ifdef KV_TOUR_SHOTS
    std::unique_ptr<engine::SdlRenderer> renderer;
    std::unique_ptr<engine::SdlTextRasterizer> text;
#endif
    Shots() {
        const char* f = std::getenv("KAVORIA_TOUR_SHOTS");
        if (!f || !*f) return;
#ifdef KV_TOUR_SHOTS
        folder = f;
        std::filesystem::create_directories(folder);
        renderer = engine::SdlRenderer::createOffscreen(1024, 768);
        text = std::make_unique<engine::SdlTextRasterizer>();
#endif
    }
    engine::Renderer* drawInto() {
#ifdef KV_TOUR_SHOTS
        return renderer.get();
#else
        return nullptr;
#endif
    }
};

class Tour : private Shots, public gametest::GameHarness {
public:
    Tour(int port, const std::string& dataDir) : GameHarness(port, dataDir, drawInto()) {
        MissingMedia::clear();
        kv::runEntry(*boot);
#ifdef KV_TOUR_SHOTS
        if (text) engine::Director::getInstance().getMedia().setTextRasterizer(text.get());
#endif
    }
    ~Tour() {
#ifdef KV_TOUR_SHOTS
        if (auto* d = engine::Director::instance(); d && text) d->getMedia().setTextRasterizer(nullptr);
#endif
    }
    static kv::LoginScene* login() { return find<kv::LoginScene>(running()); }
    static kv::MainLayer* lobby() { return find<kv::MainLayer>(running()); }
    static kv::GameScene* room() { return dynamic_cast<kv::GameScene*>(running()); }
    static kv::GameScene1V1* pair() { return dynamic_cast<kv::GameScene1V1*>(running()); }

    // The screen as it is now: a few frames drawn, then nothing may be missing.
    void look(const std::string& screen, double seconds = 0.5) {
        run(seconds);
        check(screen);
    }
    // The same while the server is gone: frames that wait for nothing.
    void lookLoose(const std::string& screen, double seconds = 0.5) {
        runLoose([] { return false; }, seconds, 1);
        check(screen);
    }
    void check(const std::string& screen) {
        std::fflush(stdout);
        std::printf("[ tour ] %s (frame %lld, %zu dialogs, login %d, missing %zu)\n", screen.c_str(), static_cast<long long>(frames),
                    kv::DialogStackGlobal::get().size(), kv::Login::hasLogin(), MissingMedia::count());
        std::fflush(stdout);
        const auto reports = MissingMedia::reports();
        std::ostringstream what;
        for (const auto& [name, n] : reports) what << "\n  " << name << " (" << n << "x)";
        EXPECT_TRUE(reports.empty()) << screen << ": missing" << what.str();
        MissingMedia::clear();
        if (!folder.empty()) {
            std::string file;
            for (char ch : screen) file += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '-';
            char number[16];
            std::snprintf(number, sizeof number, "%03d-", ++_shot);
            const std::string path = folder + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + number + file + ".png";
            EXPECT_TRUE(engine::Director::getInstance().getRenderer()->capturePng(path)) << path;
        }
    }

    // From the login screen's Guest button to the lobby.
    void signIn() {
        ASSERT_TRUE(runUntil([] { return login() && login()->buttonsShown(); }, 10));
        look("login screen", 0.2);
        tap(kv::layoutNode(login()->layout(), "Panel_down/Panel_Button/Button_Guest"));
        ASSERT_TRUE(runUntil([] { return lobby() != nullptr; }, 15)) << "no lobby after the guest sign-in";
        look("lobby", 1.5);
        busy("lobby");
    }

    // The busy spinner that waits for a reply, over the screen as it is.
    void busy(const std::string& screen) {
        kvv::gLoading::showLoading();
        look(screen + ", busy", 0.3);
        kvv::gLoading::hideLoading();
    }

    // The room's chat panel, when it is out, slid away with its own close button.
    void closeChat() {
        if (auto* chat = find<kv::ChatSpeak>(running()); chat && chat->isChatShow()) {
            tap(chat->node("btn_exit"));
            run(1);
        }
    }

    // Closes whatever dialogs are open, each as its stack closes it.
    void closeDialogs() {
        for (int i = 0; i < 10 && kv::DialogStackGlobal::get().size() > 0; ++i) {
            kv::DialogStackGlobal::get().pop();
            run(0.5);
        }
    }

    int _shot = 0;
};

// Nothing turning, counting, popped up or awaited in a machine room of machines 1 to 3.
bool roomIdle(kv::GameScene* room) {
    if (room && dynamic_cast<kv::OlderConsole*>(room->console())) return roomtest::olderRoomIdle(room);
    return roomtest::roomIdle(room);
}

bool spinning(kv::GameScene* room) {
    if (auto* older = dynamic_cast<kv::OlderConsole*>(room->console())) return older->machine() && older->machine()->getSpinStatus();
    auto* tiger = dynamic_cast<kv::ZiravAzuza*>(room->console());
    return tiger && tiger->machine() && tiger->machine()->getSpinStatus();
}

struct ScreenTour : ::testing::Test {
    testutil::TempDir dir;
    linktest::TestModeServer server;
    void SetUp() override { ASSERT_TRUE(server.start("", {"--seed", "31"})) << "kavoria-server did not start"; }

    // Signs in, enters machine `machine` through the room entry and plays one spin of each forced
    // outcome in `mocks` (0: none), looking at the room at rest, while it spins and after each win.
    void playMachine(int machine, const std::vector<int>& mocks) {
        Tour game(server.port(), dir / "data");
        game.signIn();
        auto& g = GlobalVar();
        g.g_debugModel.debug_main = true;
        g.g_debugModel.debug_testspin = true;
        ovEnterScene(kv::MidLayer::create(1, machine));
        ASSERT_TRUE(game.runUntil([] { return Tour::room() != nullptr; }, 10)) << "machine " << machine << "'s room never came";
        ASSERT_TRUE(game.runUntil([] { return roomIdle(Tour::room()); }, 10));
        game.look("machine " + std::to_string(machine) + " at rest", 1);
        game.busy("machine " + std::to_string(machine));
        // The room's own dialogs: pay table, settings, store, chat, gifts, tasks, the next level.
        for (const char* button : {"Panel_Root/ProjectNode_Top_Bar/Button_PayTable", "Panel_Root/ProjectNode_Top_Bar/Button_Setting",
                                   "Panel_Root/ProjectNode_Top_Bar/Image_Chips_Bg/Button_Buy", "Panel_Root/ProjectNode_Top_Bar/Button_Task",
                                   "Panel_Root/ProjectNode_Top_Bar/Button_Next", "Panel_Root/Panel_Bottom_Bar/Button_ChatSpeak",
                                   "Panel_Root/Panel_Bottom_Bar/Image_Info_Board/Button_Gift"}) {
            engine::Node* b = Tour::room() ? Tour::room()->node(button) : nullptr;
            if (!b || !b->isVisible()) continue;
            Tour::tap(b);
            game.look("machine " + std::to_string(machine) + ", " + button, 1.5);
            game.closeDialogs();
            game.closeChat();
        }
        ASSERT_TRUE(game.runUntil([] { return roomIdle(Tour::room()); }, 10));
        for (int mock : mocks) {
            const std::string step = "machine " + std::to_string(machine) + ", forced outcome " + std::to_string(mock);
            kv::GameScene* room = Tour::room();
            ASSERT_NE(room, nullptr) << step;
            if (mock) testOption() = mock;
            else testOption().reset();
            // Machine 3 sends no test option with its spins: the server is told instead.
            if (machine == 3 && mock) ASSERT_TRUE(server.ok("spin " + std::to_string(kvm::gUser().getUid()) + " " + std::to_string(mock)));
            room->spinFunction();
            ASSERT_TRUE(spinning(room)) << step << ": the spin did not start";
            game.look(step + ", spinning", 0.3);
            // A bonus game of the older machines is looked at while it is up: SPIN is grey then.
            if (auto* older = dynamic_cast<kv::OlderConsole*>(room->console())) {
                auto picking = [&] { return older->awaiting() == kv::OlderConsole::Awaiting::Pick; };
                ASSERT_TRUE(game.runUntil([&] {
                    if (Tour::room() != room || picking()) return true;
                    roomtest::playOut(room);
                    return roomIdle(room);
                }, 400)) << step << " never ended";
                if (picking()) {
                    game.look(step + ", its bonus game", 1);
                    auto* spin = dynamic_cast<engine::Widget*>(room->node("Panel_Root/Panel_Bottom_Bar/Button_Spin"));
                    ASSERT_TRUE(spin);
                    EXPECT_FALSE(spin->isTouchEnabled()) << step << ": SPIN takes taps under the bonus game";
                    EXPECT_EQ(spin->getColor(), (engine::Color3B{145, 145, 145})) << step << ": SPIN looks lit under the bonus game";
                }
            }
            ASSERT_TRUE(game.runUntil([&] {
                if (Tour::room() != room) return true;
                roomtest::playOut(room);
                return roomIdle(room);
            }, 400)) << step << " never ended";
            ASSERT_EQ(Tour::room(), room) << step << ": the room was left";
            game.look(step + ", played out", 0.3);
        }
        testOption().reset();
    }
};

TEST_F(ScreenTour, LoginLobbyTopBarDialogsStoreChooserAndHall) {
    Tour game(server.port(), dir / "data");
    game.signIn();
    kv::MainLayer* lobby = Tour::lobby();
    ASSERT_TRUE(lobby);
    // Every button of the top bar and the lobby's corners opens its dialog.
    for (const char* button : {"Image_Head_Box/Button_Head", "Image_Exp_Bg/Button_Exp", "Image_Coin_Bg/Button_Buy",
                               "Button_Mail", "Button_Option", "Button_Leader_Board", "Button_Friends",
                               "Button_daily_box_sale", "Panel_hot/Button_Hot_Enter", "Panel_special_bonus/Button_Collect"}) {
        engine::Node* b = lobby->node(button);
        if (!b || !b->isVisible()) continue;
        Tour::tap(b);
        game.look(std::string("lobby, ") + button, 1.5);
        game.closeDialogs();
        game.look(std::string("lobby, after ") + button, 0.5);
    }
    // The store: its coupons tab, back to the chips, and the fifth pack bought on the store's
    // purchase sheet (the buy-again wheel and the purchase's summary follow it).
    Tour::tap(lobby->node("Image_Coin_Bg/Button_Buy"));
    game.run(1);
    auto* store = dynamic_cast<kv::SuperSale*>(kv::DialogStackGlobal::get().top());
    ASSERT_TRUE(store) << "Buy opened no store";
    Tour::tap(store->node("Button_mark_blue"));
    game.look("store, coupons tab", 1);
    Tour::tap(store->node("Button_mark_yellow"));
    game.look("store, chips tab", 1);
    Tour::tap(store->node("Panel_chips/Button_chips_5"));
    game.look("store, purchase sheet", 0.5);
    auto* sheet = Tour::find<kv::PurchaseSheet>(Tour::running());
    ASSERT_TRUE(sheet) << "the fifth pack was bought without the store's sheet";
    Tour::tap(sheet->button(true));
    game.look("store, fifth pack", 3);
    game.closeDialogs();
    game.look("lobby, after the store", 0.5);
    // The lobby panel and the chooser of its first machine.
    Tour::tap(lobby->node("Button_Lobby"));
    game.look("lobby panel", 0.5);
    Tour::tap(lobby->node("Panel_Lobby/Button_machine_1"));
    game.look("bet-range chooser", 1.5);
    game.closeDialogs();
    Tour::tap(lobby->node("Button_Lobby"));
    game.look("lobby panel closed", 0.5);
    // The casino hall of the map.
    kv::HallMapLayer* map = lobby->_hallMapLayer;
    ASSERT_TRUE(map);
    map->moveOverLogic(std::string("ProjectNode_MGM"));
    ASSERT_TRUE(game.runUntil([] { return Tour::lobby() && Tour::lobby()->_hallMapLayer &&
                                          Tour::lobby()->_hallMapLayer->configKey() == "ProjectNode_MGM"; }, 20));
    game.look("casino hall", 2);
    // The hall's MAIL leads back to the map it came from, opened on the lobby panel.
    engine::Node* mail = Tour::lobby()->node("Button_Mail");
    ASSERT_TRUE(mail && mail->isVisible()) << "no MAIL in the casino hall";
    Tour::tap(mail);
    ASSERT_TRUE(game.runUntil([] { return Tour::lobby() && Tour::lobby()->_hallMapLayer &&
                                          Tour::lobby()->_hallMapLayer->configKey() != "ProjectNode_MGM"; }, 20));
    game.look("lobby panel, from the hall's MAIL", 2);
}

TEST_F(ScreenTour, MachineOneInEveryKindOfWin) {
    // 1 sticky respins, 2 big win, 3 free spins, 4 mega win, 5 jackpot, 6 five of a kind, 7 no
    // win, 8 a line win.
    playMachine(1, {7, 8, 1, 2, 3, 4, 5, 6});
}

TEST_F(ScreenTour, MachineTwoInEveryKindOfWin) {
    // 1 to 3 free spins, 4 the dolphin's respin, 5 jackpot, 6 mega, 7 big, 8 none, 9 line, 10 five.
    playMachine(2, {8, 9, 1, 4, 5, 6, 7, 10});
}

TEST_F(ScreenTour, MachineThreeWithItsPickGames) {
    // 11 the card pick, 12 the big bonus, then the wins.
    playMachine(3, {8, 9, 11, 12, 5, 6, 7, 10});
}

TEST_F(ScreenTour, ThePairRoomInEveryKindOfWinAndItsBoxBonus) {
    Tour game(server.port(), dir / "data");
    game.pushWaitMs = 1;
    game.signIn();
    auto& g = GlobalVar();
    g.g_debugModel.debug_main = true;
    g.g_debugModel.debug_testspin = true;
    ovEnterScene(kv::MidLayer::create(1, 4));
    auto idle = [] {
        kv::GameScene1V1* r = Tour::pair();
        return r && !r->spinStatus() && r->machine(1) && !r->machine(1)->getSpinStatus() && liWinMoney() == 0 &&
               r->betInFlight() == 0 && r->queuedOwn() == 0 && !r->bonusRunning() &&
               r->gameLayer()->getChildByTag(kv::PopupWindow::kTag) == nullptr;
    };
    // What a win brings played out (pop-ups, celebrations, the middle box of the bonus); true once idle.
    auto playedOut = [&](kv::GameScene1V1* r) {
        roomtest::playOut(r);
        roomtest::playOut(r->gameLayer());
        if (r->bonusStarted() && r->panelBonusShown()) r->touchBoxuu(2);
        return idle();
    };
    ASSERT_TRUE(game.runUntil([] { return Tour::pair() != nullptr; }, 10)) << "the pair room never came";
    ASSERT_TRUE(game.runUntil(idle, 10));
    game.look("pair room at rest", 1);
    game.busy("pair room");
    // 1 big win, 2 mega win, 3 scatter pays, 4 no win, 5 a line win, 6 five of a kind, 7 a heart
    // on every cell (four of them fill the bar and start the box bonus).
    for (int mock : {4, 5, 3, 1, 2, 6, 7, 7, 7, 7}) {
        const std::string step = "pair room, forced outcome " + std::to_string(mock);
        kv::GameScene1V1* r = Tour::pair();
        ASSERT_NE(r, nullptr) << step;
        ASSERT_TRUE(game.runUntil([&] { return playedOut(r); }, 120)) << step << ": not idle before the spin";
        testOption() = mock;
        r->spinFunction();
        game.look(step + ", spinning", 0.3);
        ASSERT_TRUE(game.runUntil([&] { return playedOut(r); }, 240)) << step << " never ended";
        game.look(step + ", played out", 0.3);
    }
    testOption().reset();
}

TEST_F(ScreenTour, TheSpecialBonusBigWheel) {
    Tour game(server.port(), dir / "data");
    game.signIn();
    // Each count-down's 900 s go by, on the server's clock and on the game's; the first collects
    // pay small prizes, the fifth opens the big wheel.
    kv::SpecialBonusNew* wheel = nullptr;
    for (int round = 1; round <= 5 && !wheel; ++round) {
        const std::string step = "special bonus " + std::to_string(round);
        ASSERT_TRUE(server.ok("time +1000"));
        game.frames += 60 * 1000;
        engine::Node* collect = nullptr;
        ASSERT_TRUE(game.runUntil([&] {
            collect = Tour::lobby() ? Tour::lobby()->node("Panel_special_bonus/Button_Collect") : nullptr;
            return collect && collect->isVisible();
        }, 10)) << step << ": never offered Collect";
        game.look("lobby, " + step + " ready", 0.5);
        Tour::tap(collect);
        game.runUntil([&] { return (wheel = dynamic_cast<kv::SpecialBonusNew*>(Tour::running())) != nullptr; }, 4);
        if (wheel) break;
        game.look("lobby, " + step + " collected", 1);
        game.closeDialogs();
    }
    ASSERT_TRUE(wheel) << "five collects and no big wheel";
    game.look("big wheel", 1);
    Tour::tap(Tour::find<engine::Node>(wheel, "Button_spin_center"));
    game.look("big wheel, turning", 1);
    engine::Node* done = nullptr;
    ASSERT_TRUE(game.runUntil([&] {
        done = dynamic_cast<kv::SpecialBonusNew*>(Tour::running()) ? Tour::find<engine::Node>(wheel, "Button_collect") : nullptr;
        return done && done->isVisible() && static_cast<engine::Widget*>(done)->isEnabled();
    }, 30)) << "the wheel never offered its COLLECT";
    game.look("big wheel, prize lines and COLLECT", 1);
    Tour::tap(done);
    ASSERT_TRUE(game.runUntil([] { return Tour::lobby() != nullptr; }, 20)) << "COLLECT did not return to the lobby";
    game.look("lobby, after the big wheel", 1);
}

TEST_F(ScreenTour, TheConnectionLostBox) {
    Tour game(server.port(), dir / "data");
    game.signIn();
    server.kill();
    ASSERT_TRUE(game.runLoose([] { return kv::Login::hasLogin() == 0; }, 60, 1)) << "the lost connection went unnoticed";
    game.runLoose([] { return false; }, 3, 1);
    ASSERT_GT(kv::DialogStackGlobal::get().size(), 0u) << "no box says the connection is lost";
    game.lookLoose("connection lost box");
    // OK on the box: the game tries again, its busy spinner over the lobby, the server still gone.
    auto* ok = Tour::find<engine::Button>(kv::DialogStackGlobal::get().top());
    ASSERT_TRUE(ok);
    Tour::tap(ok);
    game.runLoose([] { return false; }, 3, 1);
    game.lookLoose("reconnecting");
}

// The dialog on top of the stack, as a T, or none.
template <class T>
T* topDialog() {
    return dynamic_cast<T*>(kv::DialogStackGlobal::get().top());
}

// Taps `button`, waits for a dialog of type T on top of the stack and looks at the screen.
template <class T>
T* opens(Tour& game, engine::Node* button, const std::string& screen) {
    Tour::tap(button);
    T* dialog = nullptr;
    EXPECT_TRUE(game.runUntil([&] { return (dialog = topDialog<T>()) != nullptr; }, 3)) << screen << ": no dialog opened";
    if (dialog) game.look(screen, 1.5);
    return dialog;
}

// The second player's calls on his protocol client.
struct Second : socialgame::Player {
    using Player::Player;
    std::string call(const std::function<void(kv::pb::main::Request&)>& fill) {
        kv::pb::main::Request r;
        fill(r);
        return client.error(r);
    }
    kv::pb::slots::ChannelInfo joinByType(int machine, int grade) {
        kv::pb::main::Request r;
        r.mutable_slots()->mutable_join_by_type()->set_machine_id(machine);
        r.mutable_slots()->mutable_join_by_type()->set_grade_id(grade);
        return client.call(r).slots().join_by_type();
    }
};

// The friends dialog as a player reaches it with a request waiting: the requests dialog, the
// requester's profile, accepting him; adding a friend by code; the friend in the list, his
// profile and the gift shop for him. The request comes while the player is in the lobby; he
// plays a few spins in a room and comes back, and the lobby's top bar shows the level and the
// experience he has on the server.
TEST_F(ScreenTour, TheFriendsDialogsAndAFriendsProfile) {
    Tour game(server.port(), dir / "data");
    game.pushWaitMs = 2;
    game.signIn();
    const uint32_t a = kvm::gUser().getUid();
    Second b(static_cast<uint16_t>(server.port()));
    ASSERT_NE(b.uid, 0u);
    ASSERT_EQ(b.call([&](auto& r) { r.mutable_friend_()->mutable_apply()->set_uid(a); }), "");
    game.run(1);
    // A request from someone the game has no record of is listed at the lobby's next fetch.
    auto& g = GlobalVar();
    g.g_debugModel.debug_main = true;
    g.g_debugModel.debug_testspin = true;
    ovEnterScene(kv::MidLayer::create(1, 1));
    ASSERT_TRUE(game.runUntil([] { return roomIdle(Tour::room()); }, 10)) << "no room";
    for (int spin = 0; spin < 3; ++spin) {
        kv::GameScene* room = Tour::room();
        testOption() = 8;
        room->spinFunction();
        ASSERT_TRUE(game.runUntil([&] {
            roomtest::playOut(room);
            return roomIdle(room);
        }, 60)) << "spin " << spin;
    }
    testOption().reset();
    Tour::tap(Tour::room()->node("Panel_Root/ProjectNode_Top_Bar/Button_Back_Lobby"));
    ASSERT_TRUE(game.runUntil([] { return Tour::lobby() != nullptr; }, 15)) << "Back did not lead to the lobby";
    game.look("lobby, back from a room", 1.5);
    kv::pb::main::Request ask;
    ask.mutable_info()->mutable_get_by_uid()->set_uid(a);
    const auto record = b.client.call(ask).info().get_by_uid();
    ASSERT_GT(record.exp(), 0) << "three winning spins brought no experience";
    EXPECT_EQ(kv::layoutText(Tour::lobby()->node("Image_Exp_Bg/Image_Level_Star/BitmapFontLabel_Level")), std::to_string(record.level()));
    EXPECT_EQ(kv::layoutText(Tour::lobby()->node("Image_Exp_Bg/LoadingBar_Exp/BitmapFontLabel_Exp")), std::to_string(record.exp()));
    ASSERT_TRUE(game.runUntil([] { return kvm::gFriendsRequests().getFriendsNum() > 0; }, 5)) << "the request is not listed";
    Tour::tap(Tour::lobby()->node("Button_Friends"));
    game.look("friends, a request waiting", 1.5);
    auto* friends = topDialog<kv::FriendsUI>();
    ASSERT_TRUE(friends) << "Friends opened no friends dialog";
    Tour::tap(friends->node("Button_Friends_Requests"));
    kv::FriendsRequests* requests = nullptr;
    ASSERT_TRUE(game.runUntil([&] { return (requests = topDialog<kv::FriendsRequests>()) && !requests->listedUids().empty(); }, 5))
        << "no request listed";
    game.look("friend requests", 1);
    opens<kv::UserInformation>(game, Tour::find<engine::Node>(requests->cell(1), "Button_head"), "friend requests, the requester's profile");
    kv::DialogStackGlobal::get().pop();
    game.run(0.5);
    Tour::tap(Tour::find<engine::Node>(requests->cell(1), "Button_Confirm"));
    ASSERT_TRUE(game.runUntil([&] { return kvm::gFriends().getFriend(b.uid) != nullptr; }, 5)) << "the request was not accepted";
    game.look("friend requests, accepted", 1);
    kv::DialogStackGlobal::get().pop();
    game.run(0.5);

    Tour::tap(friends->node("Button_Add_Friends"));
    auto* add = topDialog<kv::AddFriend>();
    ASSERT_TRUE(add) << "no add-friend dialog";
    game.look("add friend", 1);
    add->editBox()->openKeyboard();
    add->editBox()->insertText("987654");
    game.look("add friend, a code typed", 0.3);
    add->submit();
    ASSERT_TRUE(game.runUntil([&] { return kv::layoutText(add->node("BitmapFontLabel_Tips")) != "SEARCHING..."; }, 5));
    game.look("add friend, an unknown code", 0.5);
    kv::DialogStackGlobal::get().pop();
    game.run(0.5);

    // Closed and opened again, the dialog lists the new friend; his cell opens his profile.
    friends->press("Button_Close");
    game.run(1);
    Tour::tap(Tour::lobby()->node("Button_Friends"));
    ASSERT_TRUE(game.runUntil([&] { return (friends = topDialog<kv::FriendsUI>()) && !friends->listedUids().empty(); }, 5));
    game.look("friends, one friend", 1.5);
    auto* profile = opens<kv::UserInformation>(game, friends->cell(1), "a friend's profile");
    ASSERT_TRUE(profile);
    opens<kv::GiftShop>(game, profile->panelNode("Button_SendGifts"), "gift shop, for a friend");
    game.closeDialogs();
    game.look("lobby, after the friends", 0.5);
}

// A machine room with a second player seated: his seat, his profile and the gift shop from his
// seat, and the invitation dialog from an empty seat.
TEST_F(ScreenTour, AMachineRoomWithASecondPlayer) {
    Tour game(server.port(), dir / "data");
    game.pushWaitMs = 2;
    game.signIn();
    Second b(static_cast<uint16_t>(server.port()));
    ASSERT_GT(b.joinByType(1, 1).machine_id(), 0);
    ovEnterScene(kv::MidLayer::create(1, 1));
    ASSERT_TRUE(game.runUntil([] { return Tour::room() != nullptr; }, 10));
    int seatOfB = 0;
    ASSERT_TRUE(game.runUntil([&] {
        for (int n = 1; n <= 6 && Tour::room(); ++n)
            if (Tour::room()->seat(n)._uid == b.uid) seatOfB = n;
        return seatOfB > 0 && roomIdle(Tour::room());
    }, 10)) << "the second player is not seated";
    game.look("machine 1, a second player seated", 1.5);
    kv::GameScene* room = Tour::room();
    opens<kv::UserInformation>(game, room->seat(seatOfB)._btnUser, "machine 1, the profile from a seat");
    game.closeDialogs();
    opens<kv::GiftShop>(game, room->seat(seatOfB)._btnSendGift, "machine 1, the gift shop for a seat");
    game.closeDialogs();
    const int empty = seatOfB == 1 ? 2 : 1;
    ASSERT_TRUE(room->seat(empty)._btnInvite && room->seat(empty)._btnInvite->isVisible());
    opens<kv::InviteFriends>(game, room->seat(empty)._btnInvite, "machine 1, inviting friends from an empty seat");
    game.closeDialogs();
    game.look("machine 1, after its seat dialogs", 0.5);
}

// The pair room (machine 4) with a second player seated beside: his spins replayed on the left
// machine, the room's own dialogs, his profile and the gift shop from his seat.
TEST_F(ScreenTour, ThePairRoomWithASecondPlayerAndItsDialogs) {
    Tour game(server.port(), dir / "data");
    game.pushWaitMs = 2;
    game.signIn();
    Second b(static_cast<uint16_t>(server.port()));
    const auto joined = b.joinByType(4, 1);
    ASSERT_GT(joined.machine_id(), 0);
    ASSERT_GT(joined.bets_size(), 0);
    ovEnterScene(kv::MidLayer::create(1, 4));
    ASSERT_TRUE(game.runUntil([&] {
        kv::GameScene1V1* r = Tour::pair();
        return r && r->seat(2)._player && r->seat(2)._player->getUid() == b.uid;
    }, 15)) << "the second player is not seated in the pair room";
    game.look("pair room, a second player seated", 1.5);
    for (int spin = 1; spin <= 3; ++spin) {
        ASSERT_EQ(b.call([&](auto& r) { r.mutable_slots()->mutable_spin()->set_bet(joined.bets(0)); }), "");
        game.look("pair room, the second player's spin " + std::to_string(spin), 0.4);
        game.run(6);
    }
    game.look("pair room, after the second player's spins", 0.5);
    const std::string top = "Panel_root/ProjectNode_Top/", bottom = "Panel_root/Panel_Bottom/";
    for (const std::string& button : {top + "Button_PayTable", top + "Button_Setting", top + "Image_Chips_Bg/Button_Buy",
                                      top + "Button_Next", bottom + "Button_Speak"}) {
        engine::Node* n = Tour::pair() ? Tour::pair()->node(button) : nullptr;
        if (!n || !n->isVisible()) continue;
        Tour::tap(n);
        game.look("pair room, " + button, 1.5);
        game.closeDialogs();
        game.closeChat();
    }
    kv::GameScene1V1* r = Tour::pair();
    ASSERT_TRUE(r);
    opens<kv::UserInformation>(game, r->seat(2)._btnPlayer, "pair room, the profile from his seat");
    game.closeDialogs();
    for (int seat : {2, 1}) {
        engine::Widget* send = r->seat(seat)._btnSendGift;
        if (!send || !send->isVisible()) continue;
        opens<kv::GiftShop>(game, send, "pair room, the gift shop of seat " + std::to_string(seat));
        game.closeDialogs();
    }
    game.look("pair room, after its dialogs", 0.5);
}

// The daily calendar and its box-day sale. The lobby as shipped never asks for the day's bonus;
// its handler of the reply is what shows both, so the tour asks as that handler's sync would,
// a day apart, until the third (a box day) opens the sale; then the lobby's box-sale button.
TEST_F(ScreenTour, TheDailyCalendarAndItsBoxDaySale) {
    Tour game(server.port(), dir / "data");
    game.signIn();
    kvm::gGuide().set_guide_new(5);
    kvm::gGuide().set_guide_head(2);
    kvm::gGuide().set_guide_daily(1);
    ASSERT_TRUE(game.settle());
    for (int day = 1; day <= 3; ++day) {
        const std::string step = "daily bonus, day " + std::to_string(day);
        kvm::gBonus().getDailyBonus();
        engine::RefPtr<kv::DailyBonusNew> calendar;
        ASSERT_TRUE(game.runUntil([&] { return (calendar = topDialog<kv::DailyBonusNew>()) != nullptr; }, 10)) << step;
        game.look(step, 1);
        Tour::tap(calendar->node("Button_collect"));
        ASSERT_TRUE(game.runUntil([&] { return calendar->progress() == day; }, 10)) << step;
        game.look(step + ", collected", 4);
        if (day == 3) break;
        Tour::tap(calendar->node("Button_backtogame"));
        game.run(1);
        ASSERT_TRUE(server.ok("time +86400"));
        game.frames += 60 * 86400;
    }
    ASSERT_TRUE(topDialog<kv::DailyBonusSale>()) << "the box day opened no sale";
    game.look("box-day sale, over the calendar", 0.5);
    game.closeDialogs();
    engine::Node* button = Tour::lobby()->node("Button_daily_box_sale");
    ASSERT_TRUE(game.runUntil([&] { return button->isVisible(); }, 2)) << "the lobby shows no box-sale button";
    game.look("lobby, the box-sale button", 0.5);
    Tour::tap(button);
    auto* sale = topDialog<kv::DailyBonusSale>();
    ASSERT_TRUE(sale) << "the box-sale button opened no sale";
    game.look("box-day sale, from the lobby", 1);
    Tour::tap(sale->buyButton());
    game.look("box-day sale, the purchase sheet", 0.5);
    auto* sheet = Tour::find<kv::PurchaseSheet>(Tour::running());
    ASSERT_TRUE(sheet) << "Buy showed no purchase sheet";
    EXPECT_EQ(kv::layoutText(sheet->node("Text_message")), "Buy 30,000 chips for $0.99?") << "the sheet names the sale's package and price";
    Tour::tap(sheet->button(false));
    game.run(0.5);
    game.closeDialogs();
    game.look("lobby, after the box-day sale", 0.5);
}

}  // namespace
