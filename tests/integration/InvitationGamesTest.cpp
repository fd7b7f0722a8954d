// Play invitations between two whole games: two kavoria processes, each driven by an input script
// as a player's taps drive it, against one kavoria-server. B adds A by his friend code and A
// confirms; A, a hundred times richer, sits in the pair room at the highest bet range and invites
// from the empty seat. B accepts in the lobby, with the Add Friends box still open, and sits beside
// A; B goes back, sits in a pair room of his own at the lowest range, opens its settings, is
// invited again and accepts there, and sits beside A once more. A toast under an open box could be
// seen but not tapped. The server is asked where each of them sits at every step.
//
// KAVORIA_INVITE_SHOTS=DIR keeps a picture of every step in DIR.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "GameProcess.h"
#include "SocialGame.h"
#include "TestModeServer.h"
#include "engine/platform/TempDir.h"
#include "main.pb.h"

namespace {

namespace pb = kv::pb;

std::string shotsDir() {
    const char* d = std::getenv("KAVORIA_INVITE_SHOTS");
    return d && *d ? d : "";
}

// Pictures go to KAVORIA_INVITE_SHOTS, else to the test's folder, where a run without a
// renderer just says it kept none.
std::string gShots;

// A third of a second on: a node that has just shown is drawn by then.
std::string shot(const std::string& name) { return "after 20 shot " + gShots + "/" + name + ".png\n"; }

constexpr const char kSignIn[] =
    "wait @Button_Guest 1800\n"
    "tap @Button_Guest\n"
    "wait @Button_Lobby 2400\n";

// Into machine 4 from the lobby at bet range `row` (1 lowest .. 4 highest) of the chooser.
std::string intoPairRoom(int row) {
    const std::string play = "@Image_bg" + std::to_string(row) + "/Button_play";
    return "after 60 tap @Button_Lobby\n"
           "wait @Button_machine_2\n"
           "after 30 tap @Button_machine_2\n"
           "wait " + play + "\n"
           "after 30 tap " + play + "\n"
           "wait @Button_Spin 2400\n";
}

// The other player's seat of the pair room shows a name only while someone sits there.
constexpr const char kOtherSeated[] = "@Image_PlayerPanel_2/Text_NickName";

// A: confirms the friend request that comes, takes the pair room, invites from the empty seat,
// waits for B, and when B has gone invites again.
std::string inviterScript() {
    return std::string(kSignIn) + shot("a1-lobby") +
           "after 30 tap @Button_Friends\n"
           "wait @Button_Friends_Requests\n"
           "after 30 tap @Button_Friends_Requests\n"
           "wait @Image_Friend_1/Button_Confirm 3600\n" + shot("a2-request") +
           "after 30 tap @Image_Friend_1/Button_Confirm\n"
           "after 30 tap @Panel_Bg/Button_Close\n"
           "after 30 tap @Image_purple_board/Button_Close\n" +
           intoPairRoom(4) + shot("a3-pair-room") +
           "after 60 tap @Image_PlayerPanel_2/Btn_Player2\n"
           "wait @Button_Invite\n" + shot("a4-invite-dialog") +
           "after 30 tap @Button_Invite\n" +
           shot("a5-invited") +
           "wait " + kOtherSeated + " 3600\n" + shot("a6-b-beside") +
           "gone " + std::string(kOtherSeated) + " 7200\n" + shot("a7-b-gone") +
           // B walks to a pair room of his own meanwhile.
           "after 900 tap @Image_PlayerPanel_2/Btn_Player2\n"
           "wait @Button_Invite\n"
           "after 30 tap @Button_Invite\n"
           "wait " + kOtherSeated + " 3600\n" + shot("a8-b-beside-again") +
           // Stays until B has looked.
           "after 900 quit\n";
}

// B: asks A for friendship by his code, accepts the invitation in the lobby, goes back, takes a
// pair room at the lowest range, and accepts the second invitation there.
std::string inviteeScript(uint32_t codeOfA) {
    return std::string(kSignIn) +
           "after 30 tap @Button_Friends\n"
           "wait @Button_Add_Friends\n"
           "after 30 tap @Button_Add_Friends\n"
           "wait @EditBox_Code\n"
           "after 30 tap @EditBox_Code\n"
           "after 10 type " + std::to_string(codeOfA) + "\n"
           "after 10 tap @Button_Submit\n" +
           shot("b1-request-sent") +
           // The invitation comes while the Add Friends box is still open over the lobby.
           "wait @Button_Accept 7200\n" + shot("b2-toast-over-the-box") +
           "after 30 tap @Button_Accept\n"
           "wait " + kOtherSeated + " 2400\n" +
           shot("b3-beside-a") +
           "tap @Button_Back_Lobby\n"
           "wait @Button_Lobby 2400\n" + intoPairRoom(1) +
           // ... and here while the room's settings are open.
           "after 60 tap @Button_Setting\n" + shot("b4-own-pair-room-settings") +
           "wait @Button_Accept 7200\n" + shot("b5-toast-over-the-settings") +
           "after 30 tap @Button_Accept\n"
           // The own room's seat beside him is empty: a name there is A's, in A's room.
           "wait " + kOtherSeated + " 2400\n" +
           shot("b6-beside-a-again") +
           "after 240 quit\n";
}

std::vector<std::string> args(int port, const std::string& data, const std::string& script, const std::string& picture) {
    std::vector<std::string> a = {"--headless", "--frames", "40000", "--server", "127.0.0.1:" + std::to_string(port),
                                  "--data", data, "--input", script};
    if (!shotsDir().empty()) a.insert(a.end(), {"--screenshot", shotsDir() + "/" + picture + ".png"});
    return a;
}

std::optional<uint32_t> signedInUid(const std::string& out) {
    static const std::regex login("login of uid ([0-9]+)");
    std::smatch m;
    if (!std::regex_search(out, m, login)) return std::nullopt;
    return static_cast<uint32_t>(std::stoul(m[1]));
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(InvitationGames, AcceptInTheLobbyAndInAnotherPairRoomWithABoxOpenSeatsTheInviteeBesideTheRicherInviter) {
    testutil::TempDir dir;
    gShots = shotsDir().empty() ? dir / "shots" : shotsDir();
    std::filesystem::create_directories(gShots);
    linktest::TestModeServer server;
    ASSERT_TRUE(server.start(dir / "state.db")) << "kavoria-server did not start";
    const std::string scriptA = dir / "a.txt";
    std::ofstream(scriptA) << inviterScript();

    linktest::GameProcess a, b;
    ASSERT_TRUE(a.start(args(server.port(), dir / "a", scriptA, "a9-end")));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(6);
    auto over = [&] { return std::chrono::steady_clock::now() > giveUp; };
    std::optional<uint32_t> uidA;
    while (!uidA && a.drain() && !over()) {
        a.await(100);
        uidA = signedInUid(a.output);
    }
    ASSERT_TRUE(uidA) << a.output;
    const int64_t chipsB = 50000;
    ASSERT_TRUE(server.ok("chips " + std::to_string(*uidA) + " " + std::to_string(chipsB * 100)));

    // B signs in after A, with the code A's friends dialog shows him: his uid.
    const std::string scriptB = dir / "b.txt";
    std::ofstream(scriptB) << inviteeScript(*uidA);
    ASSERT_TRUE(b.start(args(server.port(), dir / "b", scriptB, "b9-end")));

    socialgame::Player watcher(static_cast<uint16_t>(server.port()));
    auto roomOf = [&](uint32_t uid) {
        pb::main::Request where;
        where.mutable_info()->mutable_online()->set_uid(uid);
        return watcher.client.call(where).info().online().uuid();
    };
    std::optional<uint32_t> uidB;
    std::string roomOfA, ownRoomOfB;
    std::vector<std::string> besideA;  // B's room each time B's screen showed A beside him
    const std::string seatedLine = std::string(": wait ") + kOtherSeated;
    bool aRuns = true, bRuns = true;
    while ((aRuns || bRuns) && !over()) {
        if (aRuns) aRuns = a.drain();
        if (bRuns) bRuns = b.drain();
        b.await(50);
        if (!uidB) uidB = signedInUid(b.output);
        if (roomOfA.empty() && count(a.output, ": wait @Button_Spin") == 1) roomOfA = roomOf(*uidA);
        // In his own room, the toast in front of him.
        if (ownRoomOfB.empty() && count(b.output, ": wait @Button_Accept") == 2) ownRoomOfB = roomOf(*uidB);
        if (besideA.size() < count(b.output, seatedLine) && uidB) besideA.push_back(roomOf(*uidB));
    }
    a.kill();
    b.kill();
    ASSERT_FALSE(over()) << "the games ran over six minutes\nA:\n" << a.output << "\nB:\n" << b.output;
    ASSERT_TRUE(uidB) << "B did not sign in\nA:\n" << a.output << "\nB:\n" << b.output;

    EXPECT_EQ(a.exitStatus(), 0) << a.output;
    EXPECT_EQ(count(a.output, seatedLine), 2u) << "A did not see B sit down beside him twice\n" << a.output;
    EXPECT_EQ(b.exitStatus(), 0) << b.output;
    ASSERT_FALSE(roomOfA.empty()) << a.output;
    ASSERT_FALSE(ownRoomOfB.empty()) << "B never sat in a pair room of his own\n" << b.output;
    // Two pair rooms at two bet ranges.
    auto infoOf = [&](const std::string& uuid) {
        pb::main::Request info;
        info.mutable_slots()->mutable_get_info()->set_uuid(uuid);
        return watcher.client.call(info).slots().get_info();
    };
    EXPECT_EQ(infoOf(roomOfA).machine_id(), 4);
    EXPECT_EQ(infoOf(ownRoomOfB).machine_id(), 4);
    EXPECT_GT(infoOf(roomOfA).grade_id(), infoOf(ownRoomOfB).grade_id());
    EXPECT_NE(ownRoomOfB, roomOfA);
    // Both accepts: B's screen shows A beside him, and the server has B in A's room.
    ASSERT_EQ(besideA.size(), 2u) << "B did not come beside A after each Accept\n" << b.output;
    EXPECT_EQ(besideA[0], roomOfA) << "Accept in the lobby";
    EXPECT_EQ(besideA[1], roomOfA) << "Accept in another pair room";
}
