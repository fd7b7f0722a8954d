// The test hooks through their text commands: seed, clock, forced spins, pushes on demand, and
// dropped or held replies.
#include <gtest/gtest.h>

#include "server/support/ServiceFixture.h"

namespace {

namespace pb = kv::pb;
using standin::testing::Player;
using standin::testing::ServiceTest;

// Both reply hooks below are keyed by "slots.get_grade", so this one request serves as their
// probe. A `line_num` of 30 in the reply shows that it was really answered.
pb::main::Request getGrade() {
    pb::main::Request r;
    r.mutable_slots()->mutable_get_grade()->set_machine_id(1);
    r.mutable_slots()->mutable_get_grade()->set_grade_id(1);
    return r;
}

using TestHooksTest = ServiceTest;

TEST_F(TestHooksTest, CommandsAnswerOkOrSayWhatIsWrong) {
    auto& h = world->hooks;
    EXPECT_EQ(h.command("seed 99"), "ok seed 99");
    EXPECT_EQ(h.command("time freeze 5000"), "ok time 5000");
    // The step is given in seconds but the answer is in milliseconds: 5000 + 60 * 1000 = 65000,
    // which `clock.now()` reports as 65 seconds.
    EXPECT_EQ(h.command("time +60"), "ok time 65000");
    EXPECT_EQ(world->clock.now(), 65);
    const char* bad[] = {"", "seed", "seed x", "time", "time +x", "spin 1", "spin 1 0", "spin 1 13", "spin 1 bogus", "drop",
                         "delay slots.spin", "push 0 hall.push_treasure", "frobnicate"};
    for (const char* c : bad) {
        SCOPED_TRACE(c);
        // `rfind` with position 0 can match only at the very start, so 0 means the answer begins
        // with "error"; an "error" further in gives npos.
        EXPECT_EQ(h.command(c).rfind("error", 0), 0u);
    }
}

TEST_F(TestHooksTest, APushOnDemandReachesTheAccount) {
    Player p = signIn();
    const std::string uid = std::to_string(p.uid);
    EXPECT_EQ(world->hooks.command("push " + uid + " hall.push_pickup uid=7 pos=3 win=500"), "ok push hall.push_pickup");
    // A comma list fills a repeated field in order, so `params(1)` is 5.
    EXPECT_EQ(world->hooks.command("push " + uid + " slots.push_bonus_detail uid=7 params=2,5"),
              "ok push slots.push_bonus_detail");
    // Dots in a field name step into nested messages: x of dest of move.
    EXPECT_EQ(world->hooks.command("push " + uid + " hall.push_move uid=7 move.dest.x=2.5"), "ok push hall.push_move");
    EXPECT_EQ(world->hooks.command("push " + uid + " system.error error=AUTH_DUPLICATE_LOGIN"), "ok push system.error");
    // `pushes()` hands over what has arrived and forgets it, which lets the last check of this
    // test see only what the refused commands might have sent.
    const auto got = p.c->pushes();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].hall().push_pickup().win(), 500);
    EXPECT_EQ(got[1].slots().push_bonus_detail().params(1), 5);
    EXPECT_DOUBLE_EQ(got[2].hall().push_move().move().dest().x(), 2.5);
    EXPECT_EQ(got[3].system().error(), "AUTH_DUPLICATE_LOGIN");

    // Each pair holds the text after the uid and a piece of the reason that the answer must
    // contain.
    const std::pair<const char*, const char*> refused[] = {
        {"hall.push_nothing", "no push"},          {"hall.list_users", "not a push"},
        {"hall.push_pickup pos=x", "whole number"}, {"hall.push_pickup nofield=1", "no field"},
    };
    for (const auto& [args, why] : refused) {
        const std::string answer = world->hooks.command("push " + uid + " " + args);
        EXPECT_NE(answer.find(why), std::string::npos) << answer;
    }
    EXPECT_NE(world->hooks.command("push 4242 hall.push_pickup pos=1").find("not online"), std::string::npos);
    EXPECT_TRUE(p.c->pushes().empty());
}

TEST_F(TestHooksTest, ChipsAreSetAndReadBack) {
    Player p = signIn();
    const std::string uid = std::to_string(p.uid);
    // With a number the command sets the chips, without one it only reads them; both answer in the
    // same form.
    EXPECT_EQ(world->hooks.command("chips " + uid + " 4321"), "ok chips " + uid + " 4321");
    EXPECT_EQ(world->hooks.command("chips " + uid), "ok chips " + uid + " 4321");
    EXPECT_EQ(world->hooks.command("chips 4242"), "error no account 4242");
}

TEST_F(TestHooksTest, RepliesCanBeDroppedOrHeldOnTheServerClock) {
    Player p = signIn();
    EXPECT_EQ(world->hooks.command("drop slots.get_grade 1"), "ok drop slots.get_grade");
    // `send` does not wait, and id 40 stays clear of the client's own counter, which starts at 1.
    // Should this reply come after all, the `call` below would meet id 40 instead of its own and
    // fail.
    p.c->send(40, getGrade());
    EXPECT_EQ(p.c->error(getGrade()), "") << "the next one is answered";
    EXPECT_TRUE(p.c->pushes().empty());

    EXPECT_EQ(world->hooks.command("delay slots.get_grade 5000"), "ok delay slots.get_grade");
    p.c->send(41, getGrade());
    // The server has to handle the request before the clock moves, so that the reply is already
    // held when the count of held replies is read.
    p.c->settle();
    EXPECT_EQ(world->hooks.heldReplies(), 1u);
    // The delay is in milliseconds and `advance` takes seconds: after 4 the clock stands at 4000
    // of 5000 and the reply stays held, one more second reaches 5000 and the tick inside `advance`
    // lets it go.
    advance(4);
    EXPECT_EQ(world->hooks.heldReplies(), 1u);
    advance(1);
    EXPECT_EQ(world->hooks.heldReplies(), 0u);
    const auto r = p.c->readReply(41);
    EXPECT_EQ(r.slots().get_grade().line_num(), 30);

    // A lost request is not handled at all, and not answered.
    EXPECT_EQ(world->hooks.command("lose info.set_info"), "ok lose info.set_info");
    EXPECT_EQ(world->hooks.command("lose info.set_info 0").rfind("error", 0), 0u);
    pb::main::Request name;
    name.mutable_info()->mutable_set_info()->set_key("name");
    name.mutable_info()->mutable_set_info()->set_val("Lost");
    p.c->send(42, name);
    // Without this the name could be unchanged merely because the server had not run yet.
    p.c->settle();
    EXPECT_NE(acc(p).name, "Lost");
    EXPECT_EQ(p.c->error(name), "") << "the next one is handled";
    EXPECT_EQ(acc(p).name, "Lost");
}

TEST_F(TestHooksTest, SpinCommandForcesTheNextSpinOfThatAccount) {
    Player p = signIn();
    acc(p).chips = 100000;
    pb::main::Request join;
    join.mutable_slots()->mutable_join_by_type()->set_machine_id(1);
    // The spin request below sets only a bet, so the join has to come first to put the player at
    // machine 1.
    join.mutable_slots()->mutable_join_by_type()->set_grade_id(1);
    p.c->call(join);
    // 5 is the jackpot of machine 1's test menu.
    EXPECT_EQ(world->hooks.command("spin " + std::to_string(p.uid) + " 5"), "ok spin " + std::to_string(p.uid) + " 5");
    pb::main::Request s;
    s.mutable_slots()->mutable_spin()->set_bet(1);
    const auto reply = p.c->call(s).slots().spin();
    bool jackpot = false;
    for (const auto& b : reply.results(reply.results_size() - 1).bonuses())
        jackpot = jackpot || b.type() == kv::pb::slots::BONUS_BASE_JACKPOT;
    EXPECT_TRUE(jackpot);
}

// A plain TEST, because the fixture's `SetUp` would start a server with test mode on; here
// `testMode` keeps its default.
TEST(TestHooksOffTest, WithoutTestModeNoReplyIsTouched) {
    asio::io_context io;
    standin::Options opt;
    opt.quiet = true;
    standin::Server server(io, opt);
    standin::World world(server);
    standin::registerAll(server, world);
    server.start();
    // Set directly rather than by a text command, and for more replies than the test asks for: if
    // the hook took effect, the last call would get no answer.
    world.hooks.dropReplies("slots.get_grade", 5);
    standin::testing::TestClient c(io, server.port());
    pb::main::Request login;
    login.mutable_auth()->mutable_login_by_token()->set_token("");
    c.call(login);
    EXPECT_EQ(c.call(getGrade()).slots().get_grade().line_num(), 30);
}

}  // namespace
