// The game executable headless against kavoria-server as a new player meets it: a first start
// that signs in as a guest and plays into machine 1 prints no error line, and a server that dies
// while the player is in the lobby brings up the connection box.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ServerProcess.h"
#include "engine/platform/TempDir.h"

namespace {

// Runs the client with its output read as it comes; `onOutput` sees everything read so far after
// each read. Returns the exit status (-1 when killed) and fills `out`.
int runClient(const std::vector<std::string>& args, std::string& out, const std::function<void(const std::string&)>& onOutput = {}) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    std::vector<std::string> all = {KV_CLIENT_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        execv(KV_CLIENT_EXE, argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (;;) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ::kill(pid, SIGKILL);
            out += "\n[test] the client ran over five minutes and was killed\n";
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[1024];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (onOutput) onOutput(out);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
