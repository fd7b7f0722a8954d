// A paid purchase survives a crash: the game executable, headless against kavoria-server in test
// mode, buys a package in the chip store; the server books the receipt but its reply is dropped,
// and the game is killed (SIGKILL) before any answer. Started again on the same data folder, the
// game confirms the kept receipt at sign-in: the server answers the repeat without booking it a
// second time, the kept receipt is gone, and the game shows the server's balance.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Entry.h"
#include "GameHarness.h"
#include "GameProcess.h"
#include "TestModeServer.h"
#include "app/GameState.h"
#include "app/ReceiptBook.h"
#include "app/kavoria/kvm_user.h"
#include "app/ui/scenes/HallScene.h"
#include "app/ui/scenes/LoginScene.h"
#include "engine/platform/TempDir.h"
#include "update/LoginLayout.h"

namespace {

std::optional<int64_t> chipsOn(linktest::TestModeServer& server, uint32_t uid) {
    const std::string answer = server.command("chips " + std::to_string(uid));
    const std::string prefix = "ok chips " + std::to_string(uid) + " ";
    if (answer.rfind(prefix, 0) != 0) return std::nullopt;
    return std::stoll(answer.substr(prefix.size()));
}

class Game : public gametest::GameHarness {
public:
    Game(int port, const std::string& dataDir) : GameHarness(port, dataDir) { kv::runEntry(*boot); }
    static void tap(engine::Node* n) {
        GameHarness::tap(n);
        engine::Director::getInstance().mainLoop(1.0f / 60.0f);
    }
};

// The first guest of a new server, its chips at the start and after the first purchase of the
// first package (booked twice over: the first purchase of a package gives its chips again).
constexpr uint32_t kGuest = 100001;
constexpr int64_t kStartChips = 50000;
constexpr int64_t kBoughtChips = kStartChips + 2 * 20000;

// The receipts kept in the saved state the game left in `dataDir`.
engine::Value keptOnDisk(const std::string& dataDir) {
    kv::GameState state(dataDir + "/" + kv::GameState::kFileName, shelltest::testSettings().stateKey,
                        shelltest::testSettings().gameStateKey);
    return state.load()["user_" + std::to_string(kGuest)][kv::ReceiptBook::kKey];
}

struct Fault {
    const char* name;
    const char* command;  // what the server does with the confirmation
    const char* logged;   // the server's log line once it has done it
    int64_t chipsAtKill;  // the server's books when the game is killed
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

struct ReceiptCrash : ::testing::TestWithParam<Fault> {};

TEST_P(ReceiptCrash, AGameKilledBeforeTheConfirmationsReplyBooksThePurchaseOnceWhenStartedAgain) {
    const Fault& fault = GetParam();
    testutil::TempDir dir;
    linktest::TestModeServer server;
    ASSERT_TRUE(server.start(dir / "state.json", {}, true)) << "kavoria-server did not start";
    ASSERT_TRUE(server.ok(fault.command));

    const std::string script = dir / "buy.txt";
    std::ofstream(script) << "wait @Button_Guest 1800\n"
                             "tap @Button_Guest\n"
                             "wait @Button_Buy 2400\n"
                             "after 60 tap @Button_Buy\n"
                             "wait @Button_chips_1 600\n"
                             "after 30 tap @Button_chips_1\n"
                             "wait @Button_Sheet_Buy 600      # the store's purchase sheet\n"
                             "after 30 tap @Button_Sheet_Buy\n"
                             "after 1800 quit\n";
    {
        linktest::GameProcess game;
        // The saved state under the keys the in-process game below reads it with.
        ASSERT_TRUE(game.start({"--headless", "--frames", "20000", "--server", "127.0.0.1:" + std::to_string(server.port()),
                                "--data", dir / "data", "--input", script},
                               {"KAVORIA_STATE_KEY=" + std::string(shelltest::testSettings().stateKey),
                                "KAVORIA_GAME_STATE_KEY=" + shelltest::testSettings().gameStateKey}));
        // Killed as soon as the server has met the confirmation.
        bool met = false;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!met && std::chrono::steady_clock::now() < giveUp) {
            if (!game.drain()) break;
            met = server.log().find(fault.logged) != std::string::npos;
            if (!met) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        game.kill();
        ASSERT_TRUE(met) << "the confirmation never reached the server\n" << game.output << server.log();
    }
    EXPECT_EQ(chipsOn(server, kGuest), fault.chipsAtKill);
    const engine::Value kept = keptOnDisk(dir / "data");
    ASSERT_EQ(kept.size(), 1u) << "the paid receipt is in the saved state";
    EXPECT_EQ(kept.items()[0]["product"].asString(), "kavoria.chips.pack1");

    // Started again: the guest signs in on the same device and the kept receipt is confirmed.
    Game game(server.port(), dir / "data");
    ASSERT_TRUE(game.tapGuestIntoLobby());
    ASSERT_EQ(kvm::gUser().getUid(), kGuest);
    ASSERT_TRUE(game.runUntil([] { return kv::ReceiptBook::kept().empty(); }, 30)) << "the kept receipt was confirmed";
    game.run(2);
    EXPECT_EQ(chipsOn(server, kGuest), kBoughtChips) << "booked once";
    EXPECT_EQ(kvm::gUser().getChips(), kBoughtChips) << "the game shows the server's balance";
    EXPECT_TRUE(keptOnDisk(dir / "data").items().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReceiptCrash,
    ::testing::Values(Fault{"BookedReplyLost", "drop payment.apple", "test: dropped a reply to \"payment.apple\"", kBoughtChips},
                      Fault{"RequestLost", "lose payment.apple", "test: lost a request \"payment.apple\"", kStartChips}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
