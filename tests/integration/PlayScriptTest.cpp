// The game executable headless against kavoria-server, driven by an input script as a person
// would play: sign in as a guest on the login screen, open the lobby panel, choose machine 1 and
// its first bet range, tap SPIN in the room, then hold SPIN until automatic spinning starts.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ClientRun.h"
#include "ServerProcess.h"
#include "engine/platform/TempDir.h"

namespace {

using linktest::ClientRun;

// The script played headless from an empty data folder against a fresh kavoria-server; with
// `newPlayer` the guest has not seen the guides yet.
ClientRun playScript(const std::string& script, bool newPlayer = false) {
    testutil::TempDir dir;
    linktest::ServerProcess server;
    server.newPlayerGuides = newPlayer;
    if (!server.start(dir / "state.json")) {
        ADD_FAILURE() << "kavoria-server did not start";
        return {};
    }
    const std::string file = dir / "play.txt";
    std::ofstream(file) << script;
    return linktest::runClient("--headless --frames 9000 --server 127.0.0.1:" + std::to_string(server.port()) +
                               " --data \"" + (dir / "data") + "\" --input \"" + file + "\"");
}

// How often `what` stands in the run's output.
size_t count(const ClientRun& r, const std::string& what) {
    size_t n = 0;
    for (size_t at = r.output.find(what); at != std::string::npos; at = r.output.find(what, at + 1)) ++n;
    return n;
}

// The game quit by itself with status 0, no step of the script failed, and each of `steps` ran.
void expectPlayed(const ClientRun& r, std::initializer_list<const char*> steps) {
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char* step : steps) EXPECT_NE(r.output.find(step), std::string::npos) << step << "\n" << r.output;
    EXPECT_EQ(r.output.find("input script failed"), std::string::npos) << r.output;
}

TEST(PlayScriptTest, AScriptSignsInReachesTheRoomSpinsAndHoldsIntoAutomaticSpinning) {
    const ClientRun r = playScript("wait @Button_Guest 1800\n"
                             "tap @Button_Guest\n"
                             "wait @Button_Lobby 2400       # the lobby, after sign-in and the start-up data\n"
                             "after 30 tap @Button_Lobby\n"
                             "wait @Button_machine_1 600\n"
                             "after 30 tap @Button_machine_1\n"
                             "wait @Button_play 600              # the bet-range chooser: its first range\n"
                             "after 30 tap @Button_play\n"
                             "wait @Button_Spin 2400        # the room, after the join\n"
                             "after 60 tap @Button_Spin\n"
                             "after 900 hold @Button_Spin 90\n"
                             "after 91 wait @Button_AutoSpin 10\n"
                             "after 300 quit\n");
    expectPlayed(r, {});
    // Each step that ran is printed once.
    for (const char* step : {": tap @Button_Guest", ": tap @Button_machine_1", ": tap @Button_Spin", ": hold @Button_Spin", ": wait @Button_AutoSpin", ": quit"})
        EXPECT_EQ(count(r, step), 1u) << step << "\n" << r.output;
}

// The road into machine 1's room and back: the room's back button leads to the lobby again, whose
// machine list still opens. No spin here (the test above spins): a random big win's layer or a
// free-spin pop-up would cover the back button.
TEST(PlayScriptTest, AScriptPlaysMachineOneAndLeavesBackToTheLobby) {
    const ClientRun r = playScript("wait @Button_Guest 1800\n"
                             "tap @Button_Guest\n"
                             "wait @Button_Lobby 2400\n"
                             "after 30 tap @Button_Lobby\n"
                             "wait @Button_machine_1 600\n"
                             "after 30 tap @Button_machine_1\n"
                             "wait @Button_play 600\n"
                             "after 30 tap @Button_play\n"
                             "wait @Button_Spin 2400\n"
                             "after 60 tap @Button_Back_Lobby\n"
                             "wait @Button_Lobby 2400        # the lobby again\n"
                             "after 30 tap @Button_Lobby\n"
                             "wait @Button_machine_1 600\n"
                             "after 30 quit\n");
    expectPlayed(r, {": tap @Button_Back_Lobby", ": wait @Button_machine_1", ": quit"});
}

// The pair room is reached from the lobby as a player reaches it: the hot list's second entry,
// Heart of Passion (machine 4), at its place on the lobby's screen; the join lets the server choose
// the bet range, and the room with its middle panel (prize and heart bars) opens; SPIN spins.
TEST(PlayScriptTest, TheHotListLeadsIntoThePairRoom) {
    const ClientRun r = playScript("wait @Button_Guest 1800\n"
                             "tap @Button_Guest\n"
                             "wait @Button_Hot_Enter 2400\n"
                             "after 60 tap @Button_Hot_Enter\n"
                             "after 120 tap 316 130         # Heart of Passion in the hot list\n"
                             "wait @Panel_middle 2400       # the pair room, after the join\n"
                             "after 60 tap @Button_Spin\n"
                             "after 300 quit\n");
    expectPlayed(r, {": tap @Button_Hot_Enter", ": wait @Panel_middle", ": tap @Button_Spin", ": quit"});
}

// A new guest follows the guide as a person would, tapping the one button of each step: the
// welcome chips, the casino, a machine after the hall's tour, then SPIN in the machine's room.
TEST(PlayScriptTest, ANewGuestFollowsTheGuideFromTheWelcomeChipsToItsFirstSpin) {
    const ClientRun r = playScript("wait @Button_Guest 1800\n"
                                   "tap @Button_Guest\n"
                                   "wait @Button_GuideStep 2400   # the welcome chips\n"
                                   "after 30 tap @Button_GuideStep\n"
                                   "after 180 wait @Button_GuideStep 600   # the casino, once the chips have flown\n"
                                   "after 30 tap @Button_GuideStep\n"
                                   "after 60 wait @Button_GuideStep 2400   # a machine of the hall, after its tour\n"
                                   "after 30 tap @Button_GuideStep\n"
                                   "after 60 wait @Button_GuideStep 2400   # SPIN in the machine's room\n"
                                   "after 30 tap @Button_GuideStep\n"
                                   "after 120 quit\n",
                                   true);
    expectPlayed(r, {": quit"});
    EXPECT_EQ(count(r, ": tap @Button_GuideStep"), 4u) << r.output;
}

// A port nobody listens on now (the kernel's choice for a socket bound to port 0).
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// scripts/play itself, without a display, in a home folder of the test's own: its server, its
// game, its data folders. The script builds the dev preset first, which is a no-op only when this
// test runs from that build.
ClientRun playFromTheScript(const std::string& home, const std::string& script) {
    const std::string file = home + "/play.txt";
    std::ofstream(file) << script;
    const std::string cmd = "cd \"" KV_SOURCE_DIR "\" && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME "
                            "-u KAVORIA_DATA -u KAVORIA_SERVER_DATA HOME=\"" + home + "\" KAVORIA_PORT=" +
                            std::to_string(freePort()) + " scripts/play --frames 6000 --input \"" + file + "\" 2>&1";
    return linktest::runCommand(cmd);
}

// Stopping and starting scripts/play keeps the account: a guest who followed the guide to its end
// (its first spin, in machine 1's room) signs in again after the server was restarted and is taken
// back into the room his account still sits in. A fresh account would open the lobby with the
// welcome chips of the guide instead.
TEST(PlayScriptTest, ScriptsPlayKeepsEveryAccountAcrossAServerRestart) {
    if (std::string(KV_CLIENT_EXE) != std::string(KV_SOURCE_DIR) + "/build/dev/src/kavoria")
        GTEST_SKIP() << "scripts/play builds and runs the dev preset; this is another build";
    testutil::TempDir home;
    const ClientRun first = playFromTheScript(home.path(),
                                              "wait @Button_Guest 1800\n"
                                              "tap @Button_Guest\n"
                                              "wait @Button_GuideStep 2400\n"
                                              "after 30 tap @Button_GuideStep\n"
                                              "after 180 wait @Button_GuideStep 600\n"
                                              "after 30 tap @Button_GuideStep\n"
                                              "after 60 wait @Button_GuideStep 2400\n"
                                              "after 30 tap @Button_GuideStep\n"
                                              "after 60 wait @Button_GuideStep 2400\n"
                                              "after 30 tap @Button_GuideStep\n"
                                              "after 120 quit\n");
    expectPlayed(first, {"accounts in " , ": quit"});
    struct stat st{};
    EXPECT_EQ(::stat((home / ".local/share/kavoria-server/accounts.sqlite").c_str(), &st), 0) << first.output;

    // The same game folder signs in again with its guest token, against a new server process.
    const ClientRun second = playFromTheScript(home.path(),
                                               "wait @Button_Guest 1800\n"
                                               "tap @Button_Guest\n"
                                               "wait @Button_Spin 2400   # the room the account sits in\n"
                                               "after 30 quit\n");
    expectPlayed(second, {": wait @Button_Spin", ": quit"});
}

// docs/input-script.md's example, run as the document says: the server with the options its
// command line names, the game on an empty data folder, the example's steps as its script.
TEST(PlayScriptTest, TheDocumentedExampleRunsAsWritten) {
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/docs/input-script.md");
    ASSERT_TRUE(in);
    std::vector<std::string> serverOptions;
    std::string script, line;
    bool inExample = false, sawServer = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            if (inExample) break;
            inExample = line.rfind("## Example", 0) == 0;
            continue;
        }
        if (!inExample || line.rfind("    ", 0) != 0) continue;
        const std::string code = line.substr(4);
        if (code.find("kavoria-server ") != std::string::npos) {
            sawServer = true;
            std::istringstream words(code.substr(code.find("kavoria-server ") + 15));
            for (std::string w; words >> w;) {
                if (w == "--port") words >> w;  // the test's own port
                else serverOptions.push_back(w);
            }
        } else if (code.find("kavoria ") == std::string::npos) {
            script += code + "\n";
        }
    }
    ASSERT_TRUE(sawServer) << "the example names no kavoria-server command line";
    ASSERT_NE(script.find("quit"), std::string::npos) << script;

    testutil::TempDir dir;
    linktest::ServerProcess server;
    server.newPlayerGuides = true;  // only the options the document names
    ASSERT_TRUE(server.start(dir / "state.json", 0, serverOptions));
    const std::string file = dir / "example.txt";
    std::ofstream(file) << script;
    const ClientRun r = linktest::runClient("--headless --frames 9000 --server 127.0.0.1:" +
                                            std::to_string(server.port()) + " --data \"" + (dir / "data") +
                                            "\" --input \"" + file + "\"");
    expectPlayed(r, {": tap @Button_Spin", ": hold @Button_Spin", ": quit"});
}

}  // namespace
