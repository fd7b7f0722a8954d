// The chip store and the special bonus's big wheel headless against kavoria-server (test mode, so
// its clock can be moved) on 127.0.0.1, by taps from the lobby: a package bought with a coupon,
// the buy-again wheel spun with a second purchase and collected, the special bonus collected four
// times and its big wheel spun and collected; after each the client's balance equals the server's.
//
// Frames run on virtual time; before each frame the harness waits (bounded in real time) until
// the requests the codec waits on are answered, so the virtual clock never outruns the loopback.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>

#include "Entry.h"
#include "GameHarness.h"
#include "RoomDriver.h"
#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/ReceiptBook.h"
#include "app/kavoria/kavoria_cfg.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_bonus.h"
#include "app/shell/ShellRig.h"
#include "app/ui/dialogs/SuperSale.h"
#include "app/ui/dialogs/SuperSaleWheel.h"
#include "app/ui/scenes/HallScene.h"
#include "app/ui/scenes/LoginScene.h"
#include "app/ui/scenes/SpecialBonusNew.h"
#include "app/utils/SocketUtil.h"
#include "cpphelper/init.h"
#include "engine/platform/TempDir.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/Widget.h"
#include "info.pb.h"
#include "main.pb.h"
#include "native/DesktopCoreHelper.h"
#include "update/LoginLayout.h"

extern char** environ;

namespace {

using engine::Value;
namespace pb = kv::pb;

// kavoria-server in test mode, its commands on standard input.
class TestModeServer {
public:
    ~TestModeServer() {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            int status = 0;
            waitpid(_pid, &status, 0);
            close(_in);
            close(_out);
        }
    }
    bool start(const std::string& stateFile) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args = {KV_SERVER_EXE, "--port", "0", "--state", stateFile, "--test", "--seed", "19"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&_pid, KV_SERVER_EXE, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        _in = in[1];
        _out = out[0];
        if (rc != 0) {
            _pid = -1;
            return false;
        }
        const std::string first = line();
        const std::string prefix = "listening on 127.0.0.1:";
        if (first.rfind(prefix, 0) != 0) return false;
        _port = std::stoi(first.substr(prefix.size()));
        return true;
    }
    std::string command(const std::string& cmd) {
        const std::string l = cmd + "\n";
        if (write(_in, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return "write failed";
        return line();
    }
    int port() const { return _port; }

private:
    std::string line() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const auto nl = _buf.find('\n');
            if (nl != std::string::npos) {
                std::string l = _buf.substr(0, nl);
                _buf.erase(0, nl + 1);
                return l;
            }
            if (std::chrono::steady_clock::now() > giveUp) return "no answer";
            pollfd p{_out, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char b[256];
            const ssize_t n = read(_out, b, sizeof b);
            if (n <= 0) return "closed";
            _buf.append(b, static_cast<std::size_t>(n));
        }
    }
    pid_t _pid = -1;
    int _in = -1, _out = -1;
    int _port = 0;
    std::string _buf;
};

// The whole game; its device clock can jump as the server's does, so the server-corrected time
// stays right.
class Game : public gametest::GameHarness {
public:
    Game(int port, const std::string& dataDir) : GameHarness(port, dataDir) { kv::runEntry(*boot); }
    void skip(int64_t seconds) { frames += seconds * 60; }
    static void tap(engine::Node* n) {
        GameHarness::tap(n);
        engine::Director::getInstance().mainLoop(1.0f / 60.0f);
    }
    std::optional<int64_t> serverChips() {
        return roomtest::serverChips(kvm::gUser().getUid(), [this] { return settle(); });
    }
};

struct Shop : ::testing::Test {
    testutil::TempDir dir;
    TestModeServer server;
    void SetUp() override {
        ASSERT_TRUE(server.start(dir / "state.json")) << "kavoria-server did not start";
        ASSERT_EQ(server.command("time freeze " + std::to_string(Game::kClockBase * 1000)).rfind("ok", 0), 0u);
    }
    kv::MainLayer* signIn(Game& game) {
        EXPECT_TRUE(game.runUntil([] {
            auto* l = Game::find<kv::LoginScene>(Game::running());
            return l && l->buttonsShown();
        }, 10));
        game.run(0.2);
        auto* login = Game::find<kv::LoginScene>(Game::running());
        if (!login) return nullptr;
        Game::tap(kv::layoutNode(login->layout(), "Panel_down/Panel_Button/Button_Guest"));
        EXPECT_TRUE(game.runUntil([] { return Game::find<kv::MainLayer>(Game::running()) != nullptr; }, 20));
        game.run(1);
        return Game::find<kv::MainLayer>(Game::running());
    }
    // The server's clock and the device's move on together.
    void skip(Game& game, int64_t seconds) {
        ASSERT_EQ(server.command("time +" + std::to_string(seconds)).rfind("ok", 0), 0u);
        game.skip(seconds);
    }
};

TEST_F(Shop, APackageWithACouponAndTheBuyAgainWheelKeepTheBalanceEqualToTheServers) {
    Game game(server.port(), dir / "data");
    kv::MainLayer* lobby = signIn(game);
    ASSERT_TRUE(lobby);
    const int64_t before = kvm::gUser().getChips();
    ASSERT_EQ(game.serverChips(), before);

    Game::tap(lobby->node("Button_Buy"));
    kv::SuperSale* sale = nullptr;
    ASSERT_TRUE(game.runUntil([&] {
        sale = dynamic_cast<kv::SuperSale*>(kv::DialogStackGlobal::get().top());
        return sale && GlobalVar().g_chipInfos.size() >= 1 && GlobalVar().g_couponInfos.size() >= 1 &&
               sale->packageButton(1)->isVisible() && sale->couponSlot(4, false)->isEnabled();
    }, 10));
    game.run(1);
    // The coupon page: the last slot's coupon, back to the packages, buy the first one.
    Game::tap(sale->node("Button_mark_blue"));
    game.run(0.5);
    Game::tap(sale->couponSlot(4, false));
    game.run(0.5);
    ASSERT_EQ(sale->selectedCouponSlot(), "Button_coupons_4");
    Game::tap(sale->node("Button_mark_yellow"));
    game.run(0.5);
    Game::tap(sale->packageButton(1));
    kv::SuperSaleWheel* wheel = nullptr;
    ASSERT_TRUE(game.runUntil([&] {
        wheel = dynamic_cast<kv::SuperSaleWheel*>(Game::running()->getChildByTag(999));
        return wheel != nullptr;
    }, 10)) << "the buy-again wheel after the confirmed purchase";
    EXPECT_GT(sale->lastCouponPercent(), 0);
    EXPECT_TRUE(kv::ReceiptBook::kept().empty());
    game.run(2);

    // The second purchase spins the wheel to the server's multiplier; Collect credits it.
    Game::tap(wheel->button("Image_bg_right/Panel_spin/Button_spin"));
    ASSERT_TRUE(game.runUntil([&] { return wheel->factor() > 0 && !wheel->awaitingReceipt(); }, 10));
    const int factor = wheel->factor();
    ASSERT_TRUE(game.runUntil([&] { return wheel->button("Image_bg_right/Panel_collect/Button_collect")->isEnabled() &&
                                            wheel->button("Image_bg_right/Panel_collect/Button_collect")->isVisible(); },
                              30));
    game.run(0.5);
    Game::tap(wheel->button("Image_bg_right/Panel_collect/Button_collect"));
    ASSERT_TRUE(game.runUntil([&] { return wheel->credited(); }, 10));
    game.run(1);
    Game::tap(wheel->button("Image_bg_result/Button_ok"));
    game.run(4);
    EXPECT_TRUE(kv::ReceiptBook::kept().empty());
    const auto server = game.serverChips();
    ASSERT_TRUE(server);
    EXPECT_GT(*server, before);
    EXPECT_EQ(kvm::gUser().getChips(), *server) << "after a purchase with coupon and a wheel of factor " << factor;
    std::printf("shop: factor %d, %lld chips after the purchases\n", factor, static_cast<long long>(*server));
}

TEST_F(Shop, TheFourthSpecialBonusOpensTheBigWheelWhoseCollectKeepsTheBalanceEqual) {
    Game game(server.port(), dir / "data");
    kv::MainLayer* lobby = signIn(game);
    ASSERT_TRUE(lobby);
    // Four small special bonuses, each when its count-down has run out.
    for (int i = 1; i <= 4; ++i) {
        skip(game, 901);
        kvm::gBonus().playSpecBonus();
        ASSERT_TRUE(game.settle());
        game.run(2);
    }
    skip(game, 901);
    ASSERT_EQ(game.serverChips(), kvm::gUser().getChips());
    const int64_t before = kvm::gUser().getChips();
    kvm::gBonus().playBigBonus();
    kv::SpecialBonusNew* wheel = nullptr;
    ASSERT_TRUE(game.runUntil([&] {
        wheel = dynamic_cast<kv::SpecialBonusNew*>(Game::running());
        return wheel != nullptr;
    }, 10)) << "the router enters the big wheel";
    game.run(1);
    Game::tap(wheel->widget("Image_bg_wheel/Button_spin_center"));
    ASSERT_TRUE(game.runUntil([&] { return wheel->widget("Image_bottom/Button_collect")->isEnabled(); }, 20));
    const double rest = std::fmod(wheel->node("Image_bg_wheel/Image_bg_color")->getRotation(), 360.0);
    EXPECT_NEAR(rest, 360 - wheel->stopAngle(), 1e-3);
    Game::tap(wheel->widget("Image_bottom/Button_collect"));
    game.run(0.5);
    EXPECT_GT(kvm::gUser().getChips(), before);
    ASSERT_TRUE(game.runUntil([] { return Game::find<kv::MainLayer>(Game::running()) != nullptr; }, 10))
        << "back to the lobby";
    game.run(1);
    const auto server = game.serverChips();
    ASSERT_TRUE(server);
    EXPECT_EQ(kvm::gUser().getChips(), *server);
}

}  // namespace
