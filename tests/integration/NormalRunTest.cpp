// The game executable headless against kavoria-server as a new player meets it: a first start
// that signs in as a guest and plays into machine 1 prints no error line, and a server that dies
// while the player is in the lobby brings up the connection box.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "GameProcess.h"
#include "ServerProcess.h"
#include "engine/platform/TempDir.h"

namespace {

// Runs the client with its output read as it comes; `onOutput` sees everything read so far after
// each read. Returns the exit status (-1 when killed) and fills `out`.
int runClient(const std::vector<std::string>& args, std::string& out, const std::function<void(const std::string&)>& onOutput = {}) {
    linktest::GameProcess game;
    if (!game.start(args)) return -1;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (size_t seen = 0;; game.await(100)) {
        const bool running = game.drain();
        if (onOutput && game.output.size() > seen) onOutput(game.output);
        seen = game.output.size();
        if (!running) break;
        if (std::chrono::steady_clock::now() > giveUp) {
            game.kill();
            game.output += "\n[test] the client ran over five minutes and was killed\n";
            break;
        }
    }
    out += game.output;
    return game.exitStatus();
}

std::vector<std::string> lines(const std::string& text, const std::string& start) {
    std::vector<std::string> found;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.find(start) != std::string::npos) found.push_back(line);
        at = end + 1;
    }
    return found;
}

// Sign-in as a guest and the road from the login screen into the lobby.
constexpr const char kToLobby[] =
    "wait @Button_Guest 1800\n"
    "tap @Button_Guest\n"
    "wait @Button_Lobby 2400\n";

TEST(NormalRunTest, AFirstStartThatSignsInAndPlaysInMachineOnePrintsNoErrorLine) {
    testutil::TempDir dir;
    linktest::ServerProcess server;
    ASSERT_TRUE(server.start(dir / "state.db"));
    const std::string script = dir / "play.txt";
    std::ofstream(script) << kToLobby
                          << "after 30 tap @Button_Lobby\n"
                             "wait @Button_machine_1 600\n"
                             "after 30 tap @Button_machine_1\n"
                             "wait @Button_play 600\n"
                             "after 30 tap @Button_play\n"
                             "wait @Button_Spin 2400\n"
                             "after 60 tap @Button_Spin\n"
                             "after 600 quit\n";
    std::string out;
    // A fresh data folder: no saved state, no settings, nothing downloaded.
    const int status = runClient({"--headless", "--frames", "9000", "--server", "127.0.0.1:" + std::to_string(server.port()),
                                  "--data", dir / "data", "--input", script},
                                 out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(lines(out, ": quit").size(), 1u) << out;
    EXPECT_EQ(lines(out, "[ERROR]"), std::vector<std::string>{}) << out;
}

TEST(NormalRunTest, AServerThatDiesWhileThePlayerIsInTheLobbyBringsUpTheConnectionBox) {
    testutil::TempDir dir;
    linktest::ServerProcess server;
    ASSERT_TRUE(server.start(dir / "state.db"));
    const std::string script = dir / "lost.txt";
    // The box's one button; the lobby has none of that name.
    std::ofstream(script) << kToLobby << "wait @Panel_one_buttons/Button_ok 6000\n"
                                         "after 30 quit\n";
    std::string out;
    bool killed = false;
    const int status = runClient({"--headless", "--frames", "20000", "--server", "127.0.0.1:" + std::to_string(server.port()),
                                  "--data", dir / "data", "--input", script},
                                 out, [&](const std::string& sofar) {
                                     if (!killed && sofar.find(": wait @Button_Lobby") != std::string::npos) {
                                         server.kill();
                                         killed = true;
                                     }
                                 });
    EXPECT_TRUE(killed) << out;
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(lines(out, ": wait @Panel_one_buttons/Button_ok").size(), 1u) << out;
    EXPECT_EQ(lines(out, "input script failed"), std::vector<std::string>{}) << out;
}

}  // namespace
