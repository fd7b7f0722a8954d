// The road from the login screen to the bet-range chooser in a real window (Xvfb in CI), against
// kavoria-server: the same input script is played windowed and headless, and the two pictures
// agree. Each run signs a new guest in, so texts that depend on the second (the special bonus
// count-down) may differ by a glyph; everything else must be the same.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "integration/ClientRun.h"
#include "integration/ServerProcess.h"
#include "server/support/TestClient.h"

namespace fs = std::filesystem;

namespace {

using linktest::ClientRun;
using linktest::runClient;

std::vector<uint32_t> pixels(const fs::path& file, int& w, int& h) {
    std::vector<uint32_t> out;
    SDL_Surface* raw = IMG_Load(file.c_str());
    if (!raw) return out;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA8888, 0);
    SDL_FreeSurface(raw);
    if (!s) return out;
    w = s->w;
    h = s->h;
    for (int y = 0; y < s->h; ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
        out.insert(out.end(), row, row + s->w);
    }
    SDL_FreeSurface(s);
    return out;
}

// A second player of the city hall on a bare connection: once the game's own player stands on the
// map, it stands beside it (its one move starts and ends on one point, so it never walks and the
// picture does not depend on when the move arrives). It leaves the hall when it goes.
struct Bystander {
    asio::io_context io;
    std::unique_ptr<standin::testing::TestClient> c;
    explicit Bystander(int port) : c(std::make_unique<standin::testing::TestClient>(io, static_cast<uint16_t>(port))) {
        kv::pb::main::Request login;
        login.mutable_auth()->mutable_login_by_token()->set_token("");
        const uint32_t me = c->call(login).auth().login_by_token().uid();
        EXPECT_NE(me, 0u);
        kv::pb::main::Request join;
        join.mutable_hall()->mutable_join_by_type()->set_hall_type(1);
        EXPECT_NE(c->call(join).hall().join_by_type().hall_id(), "");
    }
    // Waits (at most `seconds`) for another player with a point; true once standing beside it.
    bool standBesideTheGame(double seconds, float dx, float dy) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            kv::pb::main::Request list;
            list.mutable_hall()->mutable_list_users();
            const auto reply = c->call(list);
            for (const auto& u : reply.hall().list_users().users()) {
                kv::pb::main::Request move;
                auto* m = move.mutable_hall()->mutable_move();
                m->mutable_from()->set_x(u.point().x() + dx);
                m->mutable_from()->set_y(u.point().y() + dy);
                *m->mutable_dest() = m->from();
                c->call(move);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

struct LobbyWindow : ::testing::Test {
    fs::path dir;
    linktest::ServerProcess server;
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
        ::unsetenv("SDL_VIDEODRIVER");
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        dir = fs::temp_directory_path() / ("kv_lobbywin_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        ASSERT_TRUE(server.start((dir / "state.json").string())) << "kavoria-server did not start";
    }
    void TearDown() override {
        if (!dir.empty() && !HasFailure()) fs::remove_all(dir);
    }

    // Plays the script windowed or headless from an empty data folder; the picture at its end.
    // `during` runs on this thread while the game plays, handed the run's end.
    using During = std::function<void(const std::shared_future<ClientRun>&)>;
    std::vector<uint32_t> shot(const std::string& script, const std::string& name, bool headless,
                               const During& during = {}) {
        const fs::path file = dir / (name + ".png"), data = dir / (name + ".data"), input = dir / (name + ".txt");
        fs::create_directories(data);
        std::ofstream(input) << script;
        ::setenv("KAVORIA_DATA", data.c_str(), 1);
        // One seed for both runs: the figure's born tile, its idle turns and the map's bubbles are
        // drawn from the random source.
        const std::string args = std::string(headless ? "--headless " : "") + "--seed 1 --seconds 60 --server 127.0.0.1:" +
                                 std::to_string(server.port()) + " --input \"" + input.string() + "\" --screenshot \"" +
                                 file.string() + "\"";
        std::shared_future<ClientRun> run = std::async(std::launch::async, [args] { return runClient(args); }).share();
        if (during) during(run);
        const ClientRun r = run.get();
        SCOPED_TRACE(r.output);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("screenshot saved to"), std::string::npos) << r.output;
        int w = 0, h = 0;
        auto p = pixels(file, w, h);
        EXPECT_EQ(w, 1024);
        EXPECT_EQ(h, 768);
        return p;
    }

    // Windowed and headless pictures of one script: not blank, and the same but for a few glyphs.
    // The headless one goes to `headlessOut` when given.
    void compare(const std::string& script, const std::string& name, const During& during = {},
                 std::vector<uint32_t>* headlessOut = nullptr) {
        auto windowed = shot(script, name + "-window", false, during);
        auto headless = shot(script, name + "-headless", true, during);
        ASSERT_EQ(windowed.size(), 1024u * 768u);
        ASSERT_EQ(headless.size(), windowed.size());
        std::map<uint32_t, size_t> colours;
        size_t differ = 0;
        for (size_t i = 0; i < windowed.size(); ++i) {
            ++colours[windowed[i]];
            differ += windowed[i] != headless[i];
        }
        EXPECT_GT(colours.size(), 16u) << "distinct colours of " << name;
        EXPECT_LT(differ, windowed.size() / 100) << name << ": " << differ << " pixels differ";
        std::printf("%s: %zu of %zu pixels differ between the window and headless\n", name.c_str(), differ, windowed.size());
        if (headlessOut) *headlessOut = std::move(headless);
    }
};

const char kToLobby[] = R"(wait @Button_Guest 1200
tap @Button_Guest
wait @Panel_special_bonus 1800
)";

TEST_F(LobbyWindow, TheLobbyAfterAGuestSignInLooksTheSameInAWindowAndHeadless) {
    compare(std::string(kToLobby) + "after 90 quit\n", "lobby");
}

TEST_F(LobbyWindow, TheBetRangeChooserLooksTheSameInAWindowAndHeadless) {
    compare(std::string(kToLobby) + "after 60 tap @Button_Lobby\n"
                                    "wait @Button_machine_1\n"
                                    "after 30 tap @Button_machine_1\n"
                                    "wait @Image_bg4 600\n"
                                    "after 90 quit\n",
            "chooser");
}

// The city map under the lobby, its buildings, marks and the player's figure after a walk.
TEST_F(LobbyWindow, TheCityWithTheWalkingFigureLooksTheSameInAWindowAndHeadless) {
    compare(std::string(kToLobby) + "wait @Panel_Map\n"
                                    "after 30 tap 400 300\n"
                                    "after 150 quit\n",
            "city");
}

// The same walk with a second player of the hall standing beside the own figure's start: both
// figures are drawn alike in a window and headless, and the second one is in the picture.
TEST_F(LobbyWindow, TheCityWithASecondPlayerLooksTheSameInAWindowAndHeadless) {
    const std::string script = std::string(kToLobby) + "wait @Panel_Map\n"
                                                       "after 30 tap 400 300\n"
                                                       "after 240 quit\n";
    auto alone = shot(script, "alone-headless", true);
    std::vector<bool> stood;
    auto bystander = [&](const std::shared_future<ClientRun>& run) {
        Bystander b(server.port());
        stood.push_back(b.standBesideTheGame(40, -160, -40));
        run.wait();  // in the hall until the game has quit
    };
    std::vector<uint32_t> withTwo;
    compare(script, "two", bystander, &withTwo);
    EXPECT_EQ(stood, (std::vector<bool>{true, true})) << "the second player found the game's in both runs";
    ASSERT_EQ(alone.size(), withTwo.size());
    size_t differ = 0;
    for (size_t i = 0; i < alone.size(); ++i) differ += alone[i] != withTwo[i];
    EXPECT_GT(differ, 3000u) << "the second player's figure is in the picture";
    std::printf("two: %zu pixels differ from the picture without the second player\n", differ);
}

TEST_F(LobbyWindow, TheLoginButtonsLookTheSameInAWindowAndHeadless) {
    compare("wait @Button_Guest 1200\nafter 30 quit\n", "login");
}

}  // namespace
