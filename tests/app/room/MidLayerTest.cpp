/*
 * Plays the server's part while a MidLayer takes the player into a slot room, and checks what it
 * sends, stores and shows. The path is join, user list, the users' records, grade and then the
 * room scene, with each reply setting off the next request. Requests can arrive in one batch, so
 * answerList keeps those it does not answer in a shared list that gradeRequest searches
 * afterwards; call them in that order. The failure cases break this path at different steps and
 * follow the message box out to the lobby or the login screen.
 */
#include "app/game/MidLayer.h"

#include "RoomRig.h"
#include "app/game/GameScene.h"
#include "app/game/GameScene1V1.h"
#include "app/GameConfig.h"
#include "app/SoundConfig.h"
#include "app/model/kvm_slots.h"

namespace roomtest {
namespace {

struct MidLayerTest : RoomRig {
    // The scene the entry goes on to, by the game's own room hooks.
    int roomScenes() { return dynamic_cast<kv::GameScene*>(sceneAhead()) ? 1 : 0; }
    // Machine 4 must give 1 here and 0 from roomScenes, so the two scene classes have to stay
    // apart: a pair scene derived from GameScene would count in both.
    int pairScenes() { return dynamic_cast<kv::GameScene1V1*>(sceneAhead()) ? 1 : 0; }
    // Enters a MidLayer and lets its fade finish.
    kv::MidLayer* enter(int grade, int machine, std::optional<std::string> uuid = std::nullopt) {
        server->take();  // what the scene before sent
        auto mid = kv::MidLayer::create(grade, machine, std::move(uuid));
        // A plain pointer that does not own the layer; it is good only as long as the scene is
        // alive.
        kv::MidLayer* raw = mid.get();
        EXPECT_TRUE(server->take().empty()) << "nothing is sent before the entry transition has finished";
        ovEnterScene(mid);
        shell.advance(30);
        return raw;
    }
    std::vector<linktest::Request> left;  // requests answerList saw and did not answer
    // Answers the user list and every user-info request it brings.
    void answerList(const linktest::Request& list, std::vector<std::pair<uint32_t, int>> users) {
        server->answer(list, listReply(users));
        // Taking empties the server's queue, so a request that is not for a user record must be
        // kept or it would be lost. Requests set off by the answers given in this loop are not in
        // this batch and wait for the next take.
        for (auto& r : server->take()) {
            if (r.path == "info.get_by_uid") server->answer(r, userInfoReply(r.envelope.info().get_by_uid().uid()));
            else left.push_back(r);
        }
    }
    // Looks both at what answerList put aside and at what has arrived since, because the grade
    // request may be in either. If there is none, the result has an empty path, which callers can
    // check.
    linktest::Request gradeRequest() {
        for (auto& r : server->take()) left.push_back(r);
        linktest::Request found;
        for (auto& r : left)
            if (r.path == "slots.get_grade") found = r;
        // Emptied on each call so that a later round of a looping test cannot find the request of
        // an earlier one.
        left.clear();
        return found;
    }

};

TEST_F(MidLayerTest, JoinByTypeThenGradeOfTheRoomTheServerChoseThenTheRoomScene) {
    enter(0, 1);
    auto join = request("slots.join_by_type");
    EXPECT_EQ(join.envelope.slots().join_by_type().machine_id(), 1);
    EXPECT_EQ(join.envelope.slots().join_by_type().grade_id(), 0) << "a hot-list entry passes grade 0";
    // The reply places the player in grade 3 although 0 was asked for, so the grade request below
    // shows which of the two is used.
    server->answer(join, joinReply(1, 3));
    auto list = request("slots.list_users");
    answerList(list, {{kUid, 2}, {100002, 1}});
    linktest::Request grade = gradeRequest();
    ASSERT_EQ(grade.path, "slots.get_grade");
    EXPECT_EQ(grade.envelope.slots().get_grade().machine_id(), 1);
    EXPECT_EQ(grade.envelope.slots().get_grade().grade_id(), 3) << "the grade of the join reply";
    // The grade reply fills the global grade record and is the last thing needed before the room
    // scene follows.
    server->answer(grade, gradeReply(3));
    EXPECT_EQ(roomScenes(), 1);
    const Value& g = GlobalVar().g_gradeInfos;
    EXPECT_EQ(g.get("grade_id"), Value(3));
    EXPECT_EQ(g.get("line_num"), Value(30));
    EXPECT_EQ(g.get("power_num"), Value(1));
    EXPECT_EQ(g.get("min_bet"), Value(1));
    EXPECT_EQ(g.get("max_bet"), Value(10));
}

// A join by uuid sends only "slots.join"; a room of another machine brings that machine's
// tables, and machine 4 the pair scene.
TEST_F(MidLayerTest, AJoinByUuidRunsWithTheTablesOfTheMachineTheServerPlacedThePlayerIn) {
    struct Case {
        // The machine named in the join reply, which differs from the machine 1 the layer is
        // entered with.
        int joined;
        bool pair;
    };
    for (const Case c : {Case{2, false}, Case{4, true}}) {
        SCOPED_TRACE(c.joined);
        enter(1, 1, std::string("m9-g1-r1"));
        // In the second round this also shows that entering puts machine 1's table back after the
        // first round left machine 2's in place.
        EXPECT_EQ(GlobalVar().gMachineInfo->visibleRows(), 4) << "machine 1's table until the reply";
        auto join = request("slots.join");
        EXPECT_EQ(join.envelope.slots().join().uuid(), "m9-g1-r1");
        server->answer(join, joinReply(c.joined, 2, false));
        answerList(request("slots.list_users"), {{kUid, 1}});
        linktest::Request grade = gradeRequest();
        EXPECT_EQ(grade.envelope.slots().get_grade().machine_id(), c.joined);
        // Checked before the lines below dereference the optional. The tables must have changed by
        // now, with the grade still unanswered.
        ASSERT_TRUE(GlobalVar().gMachineInfo.has_value());
        EXPECT_EQ(GlobalVar().gMachineInfo->row, GameConfig().machineInfo(c.joined)->row);
        EXPECT_EQ(GlobalVar().gMachineInfo->jackpot, GameConfig().machineInfo(c.joined)->jackpot);
        EXPECT_EQ(*GlobalVar().gSound, *SoundConfig().machine(c.joined));
        server->answer(grade, gradeReply(2));
        // Exactly one of the two scenes may follow, so both counts are checked.
        EXPECT_EQ(pairScenes(), c.pair ? 1 : 0);
        EXPECT_EQ(roomScenes(), c.pair ? 0 : 1);
    }
}

// Every failure shows its box; leaving through it sends "slots.leave" even though no room was
// joined, and goes to the lobby or the login screen.
TEST_F(MidLayerTest, EachFailureShowsItsBoxAndItsButtonLeaves) {
    enum Cause { Full, OtherWord, NoReply, BadGrade, NoOwnRecord };
    struct Case {
        Cause cause;
        bool signedIn;
        const char* title;
        // True for the lobby, false for the login screen. A full room leads to the lobby even
        // without a session; the other refusal does so only when signed in.
        bool lobby;
    };
    // Not signed in first: the session stays signed in from the first case that signs in.
    const Case cases[] = {
        {Full, false, "ROOM FULL", true},           {OtherWord, false, "Connection Lost", false},
        {Full, true, "ROOM FULL", true},            {OtherWord, true, "Connection Lost", true},
        {NoReply, true, "Connection Lost", true},   {BadGrade, true, "Connection Lost", true},
        {NoOwnRecord, true, "Connection Lost", true},
    };
    bool signedIn = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cause " << c.cause << " signed in " << c.signedIn);
        if (c.signedIn && !signedIn) {
            signIn();
            signedIn = true;
        }
        enter(1, 1);
        auto join = request("slots.join_by_type");
        switch (c.cause) {
        case Full: server->answer(join, errorReply("SYSTEM_CHANNEL_FULL")); break;
        case OtherWord: server->answer(join, errorReply("SLOTS_INVALID_GRADE")); break;
        // The join is left unanswered and time alone passes, so the box has to come from waiting
        // too long.
        case NoReply: keepAlive(25); break;
        case BadGrade: {
            // Join and user list succeed here, so the failure falls on the last request.
            server->answer(join, joinReply(1, 1));
            answerList(request("slots.list_users"), {{kUid, 1}});
            server->answer(gradeRequest(), errorReply("SLOTS_INVALID_GRADE"));
            break;
        }
        case NoOwnRecord: {
            server->answer(join, joinReply(1, 1));
            // The list names another user but not the player, so the player's own record is never
            // asked for and the layer waits for it in vain.
            answerList(request("slots.list_users"), {{100002, 1}});
            keepAlive(kv::MidLayer::ownRecordTimeout() - 1);
            EXPECT_EQ(topBox(), nullptr) << "no box before the time-out";
            // Together with the wait above this goes from one short of the time-out to one past
            // it, which pins the box to that limit.
            keepAlive(2);
            break;
        }
        }
        kv::MessageUI* box = topBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(boxTitle(box), c.title);
        EXPECT_EQ(boxText(box), c.cause == Full ? "This room is full, please try another one."
                                                : "You have been disconnected from the server, please return to "
                                                  "the previous screen.");
        // Drops what the failed entry has sent, so the paths read below come from pressing the
        // button.
        server->take();
        pressOk(box);
        auto sent = paths();
        EXPECT_NE(std::find(sent.begin(), sent.end(), "slots.leave"), sent.end());
        EXPECT_EQ(towardsLobby(), c.lobby);
        EXPECT_EQ(towardsLogin(), !c.lobby);
        EXPECT_EQ(roomScenes() + pairScenes(), 0);
        while (kv::DialogStackGlobal::get().size() > 0) kv::DialogStackGlobal::get().pop();
        // Lets the change of scene finish before the next case enters its own layer.
        shell.advance(30);
    }
}

}  // namespace
}  // namespace roomtest
