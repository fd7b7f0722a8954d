// Package "info" through the in-process server.
#include <gtest/gtest.h>

#include "server/InfoService.h"
#include "server/Levels.h"
#include "server/support/ServiceFixture.h"

namespace {

namespace pb = kv::pb;
namespace info = kv::pb::info;
using standin::testing::Player;
using standin::testing::ServiceTest;

// An info request with its operation message filled by fn.
template <class Fn>
pb::main::Request infoReq(const char* op, Fn fn) {
    pb::main::Request r;
    auto* pkg = r.mutable_info();
    // Selects the operation by its field name, so one helper covers the whole package. A misspelt
    // op gives a null descriptor instead of a compile error.
    auto* m = pkg->GetReflection()->MutableMessage(pkg, pkg->GetDescriptor()->FindFieldByName(op));
    // The filler sees only the base Message type and must cast to the type that belongs to op.
    fn(*m);
    return r;
}
pb::main::Request infoReq(const char* op) {
    // For operations without values: the message is created, which selects it, and left empty.
    return infoReq(op, [](google::protobuf::Message&) {});
}
pb::main::Request target(const char* op, uint32_t uid) {
    // Works for operations whose message is a Target, as get_by_uid, like and online are here; the
    // cast does not check this.
    return infoReq(op, [uid](google::protobuf::Message& m) { static_cast<info::Target&>(m).set_uid(uid); });
}
pb::main::Request setInfo(const std::string& key, const std::string& val) {
    // Capturing by reference is enough, because the filler runs before infoReq returns.
    return infoReq("set_info", [&](google::protobuf::Message& m) {
        auto& s = static_cast<info::SetInfo&>(m);
        s.set_key(key);
        s.set_val(val);
    });
}

using InfoTest = ServiceTest;

TEST_F(InfoTest, UserInfoAndItsEdits) {
    Player p = signIn();
    Player other = signIn();
    // The value is copied, since the response it comes from is a temporary that ends with this
    // statement.
    const auto u = other.c->call(target("get_by_uid", p.uid)).info().get_by_uid();
    EXPECT_EQ(u.name(), "Guest " + std::to_string(p.uid));
    EXPECT_EQ(u.chips(), 50000);
    EXPECT_EQ(u.level(), 1);
    EXPECT_EQ(u.exp_min(), 0);
    // A level spans a range of experience; level 1 runs from 0 to 500, and a new player stands at
    // its start.
    EXPECT_EQ(u.exp_max(), 500);
    EXPECT_EQ(u.avatar(), 1);
    EXPECT_EQ(p.c->error(target("get_by_uid", 4242)), "INFO_USER_NONE");

    struct NameCase {
        std::string sent, kept;
    };
    // The cases build on each other: the empty name keeps "Annie" only because the case before it
    // has set that name. Lengths are counted in bytes: 31 letters plus a two-byte character make
    // 33, and cutting at 32 would split the character, so it is dropped whole and 31 bytes remain.
    const NameCase names[] = {
        {"  Ann\tie \x01", "Annie"},
        {"", "Annie"},  // a guest's empty name keeps the one there is
        {std::string(40, 'x'), std::string(32, 'x')},
        {std::string(31, 'a') + "\xC3\xA9", std::string(31, 'a')},  // not cut inside a character
    };
    for (const auto& c : names) {
        EXPECT_EQ(p.c->error(setInfo("name", c.sent)), "");
        EXPECT_EQ(acc(p).name, c.kept);
    }
    EXPECT_EQ(p.c->error(setInfo("icon", "https://pics.example/a.png")), "");
    EXPECT_EQ(acc(p).icon, "https://pics.example/a.png");
    // The address must have an accepted scheme; a local file is refused and the stored icon stays
    // as it was.
    EXPECT_EQ(p.c->error(setInfo("icon", "file:///etc/passwd")), "INFO_SET_INVALID");
    // An empty icon clears the stored one, whereas an empty name leaves the old name in place.
    EXPECT_EQ(p.c->error(setInfo("icon", "")), "");
    EXPECT_EQ(acc(p).icon, "");
    // Only certain keys can be edited by the client, so the balance cannot be set this way.
    EXPECT_EQ(p.c->error(setInfo("chips", "1000000")), "INFO_SET_INVALID");
    EXPECT_EQ(acc(p).chips, 50000);
}

TEST_F(InfoTest, AvatarsNeedTheirLevelAndTheChangeIsPushedToTheRoom) {
    Player p = signIn();
    Player q = signIn();
    for (Player* x : {&p, &q}) {
        pb::main::Request j;
        j.mutable_slots()->mutable_join_by_type()->set_machine_id(1);
        j.mutable_slots()->mutable_join_by_type()->set_grade_id(1);
        x->c->call(j);
    }
    // Empties p's queue after the joins, so that only the avatar change is counted.
    p.c->pushes();
    auto avatar = [](int32_t a) {
        return infoReq("set_avatar", [a](google::protobuf::Message& m) { static_cast<info::SetAvatar&>(m).set_avatar(a); });
    };
    // Avatar 4 is open to a new player at level 1, while avatar 5 is locked until the level is
    // raised below.
    EXPECT_EQ(q.c->error(avatar(4)), "");
    EXPECT_EQ(acc(q).avatar, 4);
    const auto pushes = p.c->pushes();
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].info().push_avatar().uid(), q.uid);
    EXPECT_EQ(pushes[0].info().push_avatar().avatar(), 4);
    // The player who changes the avatar gets the reply but no push.
    EXPECT_TRUE(q.c->pushes().empty());
    EXPECT_EQ(q.c->error(avatar(5)), "INFO_AVATAR_LOCKED");
    acc(q).level = 5;
    EXPECT_EQ(q.c->error(avatar(5)), "");
    // Numbers that name no avatar give a different error from locked ones, whatever the level.
    for (int32_t bad : {0, 14, 999, -1}) EXPECT_EQ(q.c->error(avatar(bad)), "INFO_AVATAR_INVALID") << bad;
}

TEST_F(InfoTest, RanksAndRangesByEachMeasure) {
    Player a = signIn(), b = signIn(), c = signIn();
    // a has the fewest chips but the highest level, so the two measures put the same player at
    // opposite ends.
    acc(a).chips = 100;
    acc(b).chips = 300;
    acc(c).chips = 200;
    acc(a).level = 9;
    const auto range = a.c->call(infoReq("get_range", [](google::protobuf::Message& m) {
                             auto& r = static_cast<info::GetRange&>(m);
                             // Type 1 ranks by chips, and type 2, used further down, by level.
                             r.set_type(1);
                             r.set_start(0);
                             r.set_stop(49);
                         }))
                           .info()
                           .get_range();
    ASSERT_EQ(range.ranks_size(), 3);
    EXPECT_EQ(range.ranks(0).uid(), b.uid);
    EXPECT_EQ(range.ranks(0).score(), 300);
    EXPECT_EQ(range.ranks(2).uid(), a.uid);
    // Ranks count from zero: the last of three players has rank 2.
    EXPECT_EQ(range.ranks(2).rank(), 2);
    // Returns the whole response, so that callers can read either the rank or the error.
    auto rank = [&](int32_t type, uint32_t uid) {
        return a.c->call(infoReq("get_rank", [=](google::protobuf::Message& m) {
            auto& r = static_cast<info::GetRank&>(m);
            r.set_type(type);
            r.set_uid(uid);
        }));
    };
    // With 200 chips c stands between 300 and 100, which is rank 1.
    EXPECT_EQ(rank(1, c.uid).info().get_rank().rank(), 1);
    const auto byLevel = rank(2, a.uid).info().get_rank();
    EXPECT_EQ(byLevel.rank(), 0);
    EXPECT_EQ(byLevel.score(), 9);
    EXPECT_EQ(rank(5, a.uid).system().error(), "INFO_RANK_INVALID");
    EXPECT_EQ(rank(1, 4242).system().error(), "INFO_USER_NONE");
    const auto tail = a.c->call(infoReq("get_range", [](google::protobuf::Message& m) {
                            auto& r = static_cast<info::GetRange&>(m);
                            r.set_type(1);
                            r.set_start(2);
                            // A stop beyond the end is cut to the players there are. With three
                            // players, starting at 2 leaves one entry, and its rank is still 2,
                            // counted from the top and not from the start of the range.
                            r.set_stop(1000);
                        }))
                          .info()
                          .get_range();
    ASSERT_EQ(tail.ranks_size(), 1);
    EXPECT_EQ(tail.ranks(0).rank(), 2);
}

TEST_F(InfoTest, LikesCoolDownPerLikedPlayer) {
    Player a = signIn(), b = signIn(), c = signIn();
    const int64_t now = kStartMs / 1000;
    // The whole response is kept, because the reply carries the cooldown's start and end besides
    // the error.
    const auto first = a.c->call(target("like", b.uid));
    EXPECT_EQ(first.system().error(), "");
    EXPECT_EQ(first.info().like().create_at(), now);
    EXPECT_EQ(first.info().like().expire_at(), now + standin::kLikeCooldownSeconds);
    EXPECT_EQ(acc(b).profile.likeNum, 1);
    EXPECT_EQ(a.c->error(target("like", c.uid)), "") << "another player is not cooling down";
    // Ten minutes into the hour the same like is refused, and the refusal still reports when the
    // cooldown ends.
    advance(600);
    const auto again = a.c->call(target("like", b.uid));
    EXPECT_EQ(again.system().error(), "INFO_LIKE_COOLDOWN");
    // The end is still counted from the first like: a refused attempt does not extend the wait.
    EXPECT_EQ(again.info().like().expire_at(), now + 3600);
    EXPECT_EQ(acc(b).profile.likeNum, 1);
    const auto cd = a.c->call(infoReq("get_like_cd")).info().get_like_cd();
    EXPECT_EQ(cd.create_at(), now);
    // Together with the 600 seconds above this makes 3600, so the like is accepted at the very
    // second the cooldown ends.
    advance(3000);
    EXPECT_EQ(a.c->error(target("like", b.uid)), "");
    EXPECT_EQ(acc(b).profile.likeNum, 2);
    EXPECT_EQ(a.c->error(target("like", a.uid)), "INFO_LIKE_SELF");
    EXPECT_EQ(a.c->error(target("like", 4242)), "INFO_USER_NONE");
    EXPECT_EQ(b.c->call(target("get_by_uid", b.uid)).info().get_by_uid().like_num(), 2);
}

TEST_F(InfoTest, ServerTimeAndOnlineStateWithTheRoom) {
    Player a = signIn(), b = signIn();
    EXPECT_EQ(a.c->call(infoReq("ntp")).info().ntp().timestamp(), kStartMs);
    advance(5);
    // advance() takes seconds while this clock answers in milliseconds, so 5 becomes 5000.
    EXPECT_EQ(a.c->call(infoReq("ntp")).info().ntp().timestamp(), kStartMs + 5000);

    // Asks as player a every time, because b's own connection is closed later in the test.
    auto online = [&](uint32_t uid) { return a.c->call(target("online", uid)).info().online(); };
    EXPECT_EQ(online(b.uid).online(), 1);
    EXPECT_EQ(online(b.uid).uuid(), "");
    pb::main::Request j;
    j.mutable_slots()->mutable_join_by_type()->set_machine_id(4);
    j.mutable_slots()->mutable_join_by_type()->set_grade_id(2);
    b.c->call(j);
    // The room id joins machine, grade and room number: machine 4, grade 2, first room.
    EXPECT_EQ(online(b.uid).uuid(), "m4-g2-r1");
    b.c->close();
    // Lets the server process the close; from then on b is offline and no room is reported.
    io.poll();
    EXPECT_EQ(online(b.uid).online(), 0);
    EXPECT_EQ(online(b.uid).uuid(), "");
    EXPECT_EQ(a.c->call(target("online", 4242)).system().error(), "INFO_USER_NONE");
}

TEST_F(InfoTest, LevelupBooksWhatThePlayerPassedAndElseRepeatsTheLevel) {
    Player p = signIn();
    // The experience is written directly, without the server booking a level, which leaves the
    // level-up for the request below. The threshold of level 2 is 500, so this is 510.
    acc(p).exp = standin::levels::threshold(2) + 10;
    EXPECT_EQ(p.c->error(infoReq("levelup")), "");
    auto pushes = p.c->pushes();
    ASSERT_EQ(pushes.size(), 1u);
    // Refers into pushes, which is assigned again below, so all uses of lu have to come before
    // that.
    const auto& lu = pushes[0].info().push_levelup();
    EXPECT_EQ(lu.level(), 2);
    EXPECT_EQ(lu.chips(), 2000);
    EXPECT_EQ(lu.exp(), 510);
    EXPECT_EQ(lu.exp_max(), 1500);
    // The 2000 chips announced with level 2 are added to the starting 50000.
    EXPECT_EQ(acc(p).chips, 52000);
    // Nothing new has been passed, yet the client still gets a push: the same level with zero
    // chips, and the balance does not move.
    EXPECT_EQ(p.c->error(infoReq("levelup")), "");
    pushes = p.c->pushes();
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].info().push_levelup().level(), 2);
    EXPECT_EQ(pushes[0].info().push_levelup().chips(), 0);
    EXPECT_EQ(acc(p).chips, 52000);
}

TEST_F(InfoTest, WinHistoriesByPlayerAndByMachine) {
    Player p = signIn();
    // Gives the player ample chips, so that neither spin can fail for lack of them.
    acc(p).chips = 1000000;
    pb::main::Request j;
    j.mutable_slots()->mutable_join_by_type()->set_machine_id(1);
    j.mutable_slots()->mutable_join_by_type()->set_grade_id(1);
    p.c->call(j);
    pb::main::Request s;
    s.mutable_slots()->mutable_spin()->set_bet(10);
    // The outcome is set for this player before the spin request is sent, and again before the
    // second one.
    world->hooks.forceSpin(p.uid, standin::Forced::Jackpot);
    p.c->call(s);
    // Separates the two wins in time, so that their order can be told from their dates.
    advance(10);
    world->hooks.forceSpin(p.uid, standin::Forced::Big);
    p.c->call(s);
    auto userWins = [&](int32_t type) {
        return p.c->call(infoReq("list_user_win", [&](google::protobuf::Message& m) {
                   auto& l = static_cast<info::ListUserWin&>(m);
                   // Type 1 asks for jackpots, type 2 for big wins.
                   l.set_type(type);
                   l.set_uid(p.uid);
               }))
            .info()
            .list_user_win();
    };
    const auto jackpots = userWins(1);
    ASSERT_EQ(jackpots.wins_size(), 1);
    EXPECT_EQ(jackpots.wins(0).machine_id(), 1);
    EXPECT_EQ(jackpots.wins(0).cdate(), kStartMs / 1000);
    EXPECT_GT(jackpots.wins(0).chips(), 0);
    const auto bigs = userWins(2);
    // The number of big wins is left open; what matters is that the latest one, ten seconds after
    // the start, comes first.
    ASSERT_GE(bigs.wins_size(), 1);
    EXPECT_EQ(bigs.wins(0).cdate(), kStartMs / 1000 + 10) << "newest first";
    const auto byMachine = p.c->call(infoReq("list_win", [](google::protobuf::Message& m) {
                               auto& l = static_cast<info::ListWin&>(m);
                               l.set_machine_id(1);
                               l.set_grade_id(1);
                           }))
                               .info()
                               .list_win();
    // p is the only player, so the machine's list has to hold exactly the jackpots and big wins of
    // p's two lists together.
    EXPECT_EQ(byMachine.wins_size(), jackpots.wins_size() + bigs.wins_size());
    EXPECT_EQ(byMachine.wins(0).uid(), p.uid);
}

TEST_F(InfoTest, GuideStepsAndTheGuideChipsGrantedOnce) {
    Player p = signIn();
    auto setGuide = [](int32_t name, int32_t step) {
        return infoReq("set_guide", [=](google::protobuf::Message& m) {
            auto& g = static_cast<info::SetGuide&>(m);
            g.set_name(name);
            g.set_step(step);
        });
    };
    EXPECT_EQ(p.c->error(setGuide(1, 3)), "");
    // Guide 7 is the highest one accepted, and 8 is refused; its step is read back below as
    // guide_iap.
    EXPECT_EQ(p.c->error(setGuide(7, 1)), "");
    EXPECT_EQ(p.c->error(setGuide(1, 2)), "") << "the guide may step back";
    EXPECT_EQ(p.c->error(setGuide(8, 1)), "INFO_GUIDE_INVALID");
    // A negative step is refused even for a guide number within the range.
    EXPECT_EQ(p.c->error(setGuide(2, -1)), "INFO_GUIDE_INVALID");
    const auto g = p.c->call(infoReq("get_guide")).info().get_guide();
    // Holds 2 and not 3, as the later, lower step replaced the earlier one.
    EXPECT_EQ(g.guide_new(), 2);
    EXPECT_EQ(g.guide_head(), 0);
    EXPECT_EQ(g.guide_iap(), 1);

    auto chips = [&](bool readonly) {
        return p.c->call(infoReq("get_guide_chips", [=](google::protobuf::Message& m) {
                   // Without the flag the request grants the chips; with it, it only asks how many
                   // are still to be had.
                   if (readonly) static_cast<info::GetGuideChips&>(m).set_readonly(1);
               }))
            .info()
            .get_guide_chips()
            .chips();
    };
    EXPECT_EQ(chips(true), standin::kGuideChips);
    EXPECT_EQ(acc(p).chips, 50000);
    // The granting call answers with the balance after the grant, not with the amount granted.
    EXPECT_EQ(chips(false), 50000 + standin::kGuideChips);
    EXPECT_EQ(chips(false), 50000 + standin::kGuideChips) << "granted once";
    // Once the chips are granted, the read-only question answers zero, as nothing is left to
    // collect.
    EXPECT_EQ(chips(true), 0);
}

}  // namespace
