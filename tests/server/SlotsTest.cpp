// Package "slots" through the in-process server: grades, rooms and their pushes, spins and their
// booking, the forced outcomes of test mode, and the pair machine's box bonus.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include <sqlite3.h>

#include "server/Levels.h"
#include "server/Machines.h"
#include "server/SlotRooms.h"
#include "server/support/ServiceFixture.h"

namespace {

namespace pb = kv::pb;
namespace slots = kv::pb::slots;
using standin::testing::Player;
using standin::testing::ServiceTest;

pb::main::Request joinByType(int32_t machine, int32_t grade) {
    pb::main::Request r;
    auto* t = r.mutable_slots()->mutable_join_by_type();
    t->set_machine_id(machine);
    t->set_grade_id(grade);
    return r;
}

pb::main::Request joinUuid(const std::string& uuid) {
    pb::main::Request r;
    r.mutable_slots()->mutable_join()->set_uuid(uuid);
    return r;
}

pb::main::Request spin(int64_t bet, std::optional<int32_t> mock = std::nullopt) {
    pb::main::Request r;
    auto* s = r.mutable_slots()->mutable_spin();
    s->set_bet(bet);
    s->set_power(1);
    if (mock) s->set_mock(*mock);
    return r;
}

pb::main::Request empty(const char* op) {
    pb::main::Request r;
    auto* pkg = r.mutable_slots();
    const auto* f = pkg->GetDescriptor()->FindFieldByName(op);
    pkg->GetReflection()->MutableMessage(pkg, f);
    return r;
}

std::vector<slots::Bonus> bonusesOf(const slots::SpinResponse& s, slots::BonusType type) {
    std::vector<slots::Bonus> out;
    for (const auto& r : s.results())
        for (const auto& b : r.bonuses())
            if (b.type() == type) out.push_back(b);
    return out;
}

// What the spin books for the player, read from the reply as the client reads it.
int64_t winOf(const slots::SpinResponse& s) {
    int64_t w = 0;
    for (const auto& r : s.results())
        for (const auto& b : r.bonuses())
            if (b.type() == slots::BONUS_BASE_LINE || b.type() == slots::BONUS_BASE_JACKPOT ||
                b.type() == slots::BONUS_PAIR_SCATTER || b.type() == slots::BONUS_VOLCANO_NORMAL ||
                b.type() == slots::BONUS_VOLCANO_BIG)
                w += b.chips();
    return w;
}

class SlotsTest : public ServiceTest {
protected:
    // Signed in and seated at a machine, with chips to play.
    // The server started on a state file in a folder of its own (the test removes the folder).
    std::filesystem::path onFreshState(const std::string& tag, const std::string& file = "state.db") {
        const auto dir = std::filesystem::temp_directory_path() /
                         ("kv-slots-" + tag + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        stop();
        start((dir / file).string());
        return dir;
    }

    // Starts the server again on the state file: each account has the chips given.
    void expectKept(const std::string& file, const std::map<uint32_t, int64_t>& chips) {
        stop();
        start(file);
        for (const auto& [uid, c] : chips) EXPECT_EQ(server->accounts().byUid(uid)->chips, c) << uid;
    }

    Player seated(int32_t machine, int32_t grade = 1, int64_t chips = 10000000) {
        Player p = signIn();
        acc(p).chips = chips;
        const auto r = p.c->call(joinByType(machine, grade));
        EXPECT_EQ(r.system().error(), "");
        return p;
    }
};

TEST_F(SlotsTest, GradesJackpotsAndTheirErrorWords) {
    Player p = signIn();
    pb::main::Request lg;
    lg.mutable_slots()->mutable_list_grades()->set_machine_id(1);
    const auto grades = p.c->call(lg).slots().list_grades();
    ASSERT_EQ(grades.grades_size(), 4);
    EXPECT_EQ(grades.grades(0).grade_id(), 1u);
    EXPECT_EQ(grades.grades(0).min_bet(), 1u);
    EXPECT_EQ(grades.grades(0).max_bet(), 10u);
    EXPECT_EQ(grades.grades(0).line_num(), 30);
    EXPECT_EQ(grades.grades(3).max_bet(), 1000u);

    pb::main::Request gg;
    gg.mutable_slots()->mutable_get_grade()->set_machine_id(4);
    gg.mutable_slots()->mutable_get_grade()->set_grade_id(2);
    const auto g = p.c->call(gg).slots().get_grade();
    EXPECT_EQ(g.line_num(), 20);
    EXPECT_EQ(g.min_bet(), 5u);

    pb::main::Request jp;
    jp.mutable_slots()->mutable_get_jackpot()->set_machine_id(1);
    jp.mutable_slots()->mutable_get_jackpot()->set_grade_id(1);
    EXPECT_EQ(p.c->call(jp).slots().get_jackpot().jackpot(), 1000 * 10 * 30);
    jp.mutable_slots()->mutable_get_jackpot()->set_machine_id(4);
    EXPECT_EQ(p.c->call(jp).slots().get_jackpot().jackpot(), 0);

    lg.mutable_slots()->mutable_list_grades()->set_machine_id(9);
    const auto bad = p.c->call(lg);
    EXPECT_EQ(bad.system().error(), "SLOTS_INVALID_GRADE");
    EXPECT_EQ(bad.slots().list_grades().grades_size(), 0);
    gg.mutable_slots()->mutable_get_grade()->set_grade_id(7);
    EXPECT_EQ(p.c->error(gg), "SLOTS_INVALID_GRADE");
    const auto badJoin = p.c->call(joinByType(1, 9));
    EXPECT_EQ(badJoin.system().error(), "SLOTS_INVALID_GRADE");
    EXPECT_TRUE(badJoin.slots().join_by_type().has_grade_id());
    EXPECT_EQ(badJoin.slots().join_by_type().grade_id(), 0);
}

// Grade 0 lets the server choose: the highest grade whose smallest total bet is at most a
// hundredth of the chips, else the lowest.
TEST_F(SlotsTest, AJoinWithGradeZeroGetsAGradeForThePlayersChips) {
    struct Case {
        int64_t chips;
        int32_t grade;  // machine 4: smallest total bets 20, 100, 400, 2000
    };
    for (const Case c : {Case{500, 1}, Case{9999, 1}, Case{10000, 2}, Case{50000, 3}, Case{10000000, 4}}) {
        SCOPED_TRACE(c.chips);
        Player p = signIn();
        acc(p).chips = c.chips;
        const auto r = p.c->call(joinByType(4, 0));
        EXPECT_EQ(r.system().error(), "");
        EXPECT_EQ(r.slots().join_by_type().machine_id(), 4);
        EXPECT_EQ(r.slots().join_by_type().grade_id(), c.grade);
    }
}

TEST_F(SlotsTest, JoiningSeatsPlayersAndTellsTheOthers) {
    Player a = seated(1);
    Player b = signIn();
    const auto info = b.c->call(joinByType(1, 1)).slots().join_by_type();
    EXPECT_EQ(info.machine_id(), 1);
    EXPECT_EQ(info.grade_id(), 1);
    EXPECT_EQ(std::vector<int64_t>(info.bets().begin(), info.bets().end()), (std::vector<int64_t>{1, 2, 3, 5, 10}));
    EXPECT_GT(info.gotye(), 0);
    EXPECT_EQ(acc(a).slotsUuid, acc(b).slotsUuid);

    auto pushes = a.c->pushes();
    ASSERT_EQ(pushes.size(), 1u);
    ASSERT_TRUE(pushes[0].slots().has_push_join());
    EXPECT_EQ(pushes[0].slots().push_join().uid(), b.uid);
    EXPECT_EQ(std::vector<int64_t>(pushes[0].slots().push_join().params().begin(),
                                   pushes[0].slots().push_join().params().end()),
              (std::vector<int64_t>{2}))
        << "the seat only: hearts are the pair machine's";
    EXPECT_TRUE(b.c->pushes().empty());

    const auto users = b.c->call(empty("list_users")).slots().list_users();
    ASSERT_EQ(users.users_size(), 2);
    EXPECT_EQ(users.users(0).uid(), a.uid);
    EXPECT_EQ(users.users(0).params(0), 1);
    EXPECT_EQ(users.users(0).params_size(), 1);
    EXPECT_EQ(users.users(1).uid(), b.uid);
    EXPECT_EQ(users.params_size(), 0);  // no shared prize outside the pair machine

    // Chat reaches everybody in the room, the speaker too.
    pb::main::Request chat;
    chat.mutable_slots()->mutable_chat()->set_content("{kind=\"CHAT_TYPE_TXT\",content=\"hi\"}");
    EXPECT_EQ(b.c->error(chat), "");
    for (auto* c : {a.c.get(), b.c.get()}) {
        auto got = c->pushes();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].slots().push_chat().from(), b.uid);
        EXPECT_EQ(got[0].slots().push_chat().content(), chat.slots().chat().content());
    }
    chat.mutable_slots()->mutable_chat()->set_content(std::string(513, 'x'));
    EXPECT_EQ(b.c->error(chat), "SLOTS_CHAT_TOO_LONG");

    EXPECT_EQ(b.c->error(empty("leave")), "");
    pushes = a.c->pushes();
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].slots().push_leave().uid(), b.uid);
    EXPECT_EQ(acc(b).slotsUuid, "");
    EXPECT_EQ(b.c->error(empty("list_users")), "SLOTS_NOT_IN_ROOM");
    EXPECT_EQ(b.c->error(chat), "SLOTS_NOT_IN_ROOM");
}

TEST_F(SlotsTest, AFullRoomRefusesAJoinByUuidAndAJoinByTypeOpensAnother) {
    std::vector<Player> seven;
    for (int i = 0; i < 7; ++i) seven.push_back(seated(1));
    const std::string first = acc(seven[0]).slotsUuid;
    EXPECT_EQ(first, "m1-g1-r1");
    for (const auto& p : seven) EXPECT_EQ(acc(p).slotsUuid, first);

    Player late = signIn();
    const auto full = late.c->call(joinUuid(first));
    EXPECT_EQ(full.system().error(), "SYSTEM_CHANNEL_FULL");
    EXPECT_EQ(full.slots().join().machine_id(), 0);
    EXPECT_EQ(late.c->call(joinByType(1, 1)).system().error(), "");
    EXPECT_EQ(acc(late).slotsUuid, "m1-g1-r2");

    for (const char* bad : {"", "m1-g1", "m1-g9-r1", "m9-g1-r1", "m1-g1-r0", "m01-g1-r1", "x"}) {
        SCOPED_TRACE(bad);
        const auto r = late.c->call(joinUuid(bad));
        EXPECT_EQ(r.system().error(), "SLOTS_INVALID_ROOM");
        EXPECT_EQ(r.slots().join().grade_id(), 0);
    }
    // A room nobody sits in is still described by its name.
    pb::main::Request gi;
    gi.mutable_slots()->mutable_get_info()->set_uuid("m4-g3-r12");
    const auto info = late.c->call(gi).slots().get_info();
    EXPECT_EQ(info.machine_id(), 4);
    EXPECT_EQ(info.grade_id(), 3);
    EXPECT_EQ(info.bets(0), 20);
}

TEST_F(SlotsTest, ADroppedConnectionFreesTheSeatButKeepsTheWayBack) {
    Player a = seated(1);
    Player b = seated(1);
    a.c->pushes();
    const std::string uuid = acc(b).slotsUuid;
    b.c->close();
    io.poll();
    const auto left = a.c->pushes();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].slots().push_leave().uid(), b.uid);
    EXPECT_EQ(acc(b).slotsUuid, uuid);

    Player back = signIn(b.token);
    EXPECT_EQ(back.uid, b.uid);
    EXPECT_EQ(back.c->call(joinUuid(uuid)).system().error(), "");
    const auto joined = a.c->pushes();
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].slots().push_join().uid(), b.uid);
}

TEST_F(SlotsTest, SpinsRefusedForTheirReasonsChangeNothing) {
    Player p = signIn();
    EXPECT_EQ(p.c->error(spin(1)), "SLOTS_NOT_IN_ROOM");
    p.c->call(joinByType(1, 1));
    acc(p).chips = 29;  // the smallest total bet is 1 x 30 lines
    EXPECT_EQ(p.c->error(spin(4)), "SLOTS_INVALID_BET");
    const auto poor = p.c->call(spin(1));
    EXPECT_EQ(poor.system().error(), "SLOTS_NOT_ENOUGH_CHIPS");
    EXPECT_EQ(poor.slots().spin().results_size(), 0);
    EXPECT_EQ(acc(p).chips, 29);
    EXPECT_EQ(acc(p).exp, 0);
    acc(p).chips = 30;
    EXPECT_EQ(p.c->error(spin(1)), "");
}

// A thousand seeded spins at changing bets: every reply has the machine's shape, respins hold
// their wilds, and the balance is always the start less the paid bets plus what the replies say.
TEST_F(SlotsTest, AThousandSpinsKeepTheBalanceAndTheShape) {
    const standin::MachineDef& m = *standin::findMachine(1);
    const int64_t start = 10000000;
    Player p = seated(1, 1, start);
    const auto& bets = m.grades[0].bets;
    int64_t expected = start, expGained = 0, lastExp = 0, freeBet = 0;
    int freeLeft = 0, freeRounds = 0, respins = 0, lineWins = 0;
    std::map<int, int> kinds;
    for (int i = 0; i < 1000; ++i) {
        const int64_t bet = bets[static_cast<std::size_t>(i) % bets.size()];
        const auto reply = p.c->call(spin(bet));
        ASSERT_EQ(reply.system().error(), "") << "spin " << i;
        const auto& s = reply.slots().spin();
        ASSERT_GE(s.results_size(), 1);
        for (int r = 0; r < s.results_size(); ++r) {
            const auto& res = s.results(r);
            ASSERT_EQ(res.reels_size(), m.cols);
            for (const auto& reel : res.reels()) {
                ASSERT_EQ(reel.symbols_size(), m.rows);
                for (int32_t sym : reel.symbols()) ASSERT_TRUE(sym >= 1 && sym <= 14) << sym;
            }
            bool stick = false;
            for (const auto& b : res.bonuses()) {
                ++kinds[b.type()];
                if (b.type() == slots::BONUS_BASE_LINE) {
                    ASSERT_EQ(b.params_size(), 2 * m.cols);
                    ASSERT_GT(b.chips(), 0);
                    ++lineWins;
                }
                if (b.type() == slots::BONUS_STICKY_RESPIN) {
                    stick = true;
                    ASSERT_LT(r + 1, s.results_size()) << "a held stop is followed by its respin";
                    ASSERT_EQ(b.params_size() % 2, 0);
                    for (int k = 0; k < b.params_size(); k += 2)
                        EXPECT_EQ(s.results(r + 1).reels(static_cast<int>(b.params(k))).symbols(static_cast<int>(b.params(k + 1))),
                                  standin::sym::kWild);
                }
            }
            if (r + 1 < s.results_size()) {
                EXPECT_TRUE(stick) << "only respins follow a stop";
            }
        }
        respins += s.results_size() - 1;
        // Free spins are played at the bet that won them and cost nothing.
        const bool free = freeLeft > 0;
        const int64_t played = free ? freeBet : bet;
        expected += winOf(s) - (free ? 0 : bet * m.lineNum());
        if (free) --freeLeft;
        for (const auto& b : bonusesOf(s, slots::BONUS_BASE_FREE)) {
            freeLeft += static_cast<int>(b.params(0));
            freeBet = bet;
            ++freeRounds;
        }
        expGained += s.exp();
        lastExp = s.exp();
        EXPECT_EQ(s.exp(), std::max<int64_t>(1, played * m.lineNum() / 10));
        for (const auto& push : p.c->pushes()) expected += push.info().push_levelup().chips();
        ASSERT_EQ(acc(p).chips, expected) << "spin " << i;
    }
    EXPECT_EQ(acc(p).exp, expGained);
    // Levels are booked at the start of the next spin, so the last spin's may still be owed.
    EXPECT_LE(acc(p).level, standin::levels::levelFor(expGained));
    EXPECT_GE(acc(p).level, standin::levels::levelFor(expGained - lastExp));
    EXPECT_GT(acc(p).level, 1);
    // The seed gives a run with the usual features in it.
    EXPECT_GT(lineWins, 200);
    EXPECT_GT(respins, 0);
    EXPECT_GT(freeRounds, 0);
    EXPECT_GT(kinds[slots::BONUS_BASE_FIVE], 0);
    EXPECT_GT(kinds[slots::BONUS_BASE_BIG] + kinds[slots::BONUS_BASE_MEGA], 0);
}

// Each mock number of test mode forces its outcome on the next spin: on each machine the numbers
// of its test menu's items come first, in menu order.
TEST_F(SlotsTest, MockNumbersForceTheirOutcomeInTestMode) {
    struct Case {
        int32_t machine;
        int32_t mock;
        slots::BonusType expect;
    };
    const Case cases[] = {
        // Machine 1's menu: special mode, big win, free spins, mega win, jackpot, every line.
        {1, 1, slots::BONUS_STICKY_RESPIN}, {1, 2, slots::BONUS_BASE_BIG},     {1, 3, slots::BONUS_BASE_FREE},
        {1, 4, slots::BONUS_BASE_MEGA},  {1, 5, slots::BONUS_BASE_JACKPOT}, {1, 6, slots::BONUS_BASE_FIVE},
        // Machine 2's: free spins three times, special mode (none on this machine), jackpot, mega, big.
        {2, 1, slots::BONUS_BASE_FREE},  {2, 3, slots::BONUS_BASE_FREE},    {2, 5, slots::BONUS_BASE_JACKPOT},
        {2, 6, slots::BONUS_BASE_MEGA},  {2, 7, slots::BONUS_BASE_BIG},     {2, 10, slots::BONUS_BASE_FIVE},
        // The pair room's: big win, mega win, scatter; hearts after them.
        {4, 1, slots::BONUS_BASE_BIG},   {4, 2, slots::BONUS_BASE_MEGA},    {4, 3, slots::BONUS_PAIR_SCATTER},
        {4, 7, slots::BONUS_PAIR_COLL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "machine " << c.machine << " mock " << c.mock);
        Player p = seated(c.machine);
        const auto s = p.c->call(spin(5, c.mock)).slots().spin();
        EXPECT_FALSE(bonusesOf(s, c.expect).empty());
        if ((c.expect == slots::BONUS_BASE_BIG || c.expect == slots::BONUS_BASE_MEGA) && !bonusesOf(s, c.expect).empty()) {
            const int64_t total = 5 * standin::findMachine(c.machine)->lineNum();
            const auto award = bonusesOf(s, c.expect)[0];
            EXPECT_GE(award.chips(), (c.expect == slots::BONUS_BASE_BIG ? 10 : 30) * total);
            EXPECT_EQ(award.chips(), winOf(s));
            // A big-win item is a big win, not a mega win, and the other way round.
            EXPECT_TRUE(bonusesOf(s, c.expect == slots::BONUS_BASE_BIG ? slots::BONUS_BASE_MEGA : slots::BONUS_BASE_BIG).empty());
        }
        if (c.expect == slots::BONUS_BASE_JACKPOT && !bonusesOf(s, c.expect).empty()) {
            EXPECT_GT(bonusesOf(s, c.expect)[0].chips(), 0);
        }
    }
    // After machine 1's menu: no win, then a line win below a big win.
    Player q = seated(1);
    const auto none = q.c->call(spin(5, 7)).slots().spin();
    EXPECT_EQ(winOf(none), 0);
    ASSERT_EQ(none.results_size(), 1);
    EXPECT_EQ(none.results(0).bonuses_size(), 0);
    const auto line = q.c->call(spin(5, 8)).slots().spin();
    EXPECT_FALSE(bonusesOf(line, slots::BONUS_BASE_LINE).empty());
    EXPECT_TRUE(bonusesOf(line, slots::BONUS_BASE_BIG).empty());
    EXPECT_TRUE(bonusesOf(line, slots::BONUS_BASE_FIVE).empty());
}

// Machine 2's test menu items "FREE 3", "FREE 4" and "FREE 5" (mock 1, 2, 3) give exactly 3, 4 and
// 5 scatter columns, and so 3, 7 and 10 free spins, every time.
TEST_F(SlotsTest, MachineTwosFreeSpinItemsGiveThreeFourAndFiveScatterColumns) {
    for (int32_t mock : {1, 2, 3}) {
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(::testing::Message() << "mock " << mock << " round " << round);
            Player p = seated(2);
            const auto s = p.c->call(spin(5, mock)).slots().spin();
            const auto& last = s.results(s.results_size() - 1);
            int columns = 0;
            for (const auto& reel : last.reels())
                columns += std::count(reel.symbols().begin(), reel.symbols().end(), 13) > 0 ? 1 : 0;
            EXPECT_EQ(columns, mock + 2);
            const auto free = bonusesOf(s, slots::BONUS_BASE_FREE);
            ASSERT_EQ(free.size(), 1u);
            EXPECT_EQ(free[0].params(0), (std::vector<int64_t>{3, 7, 10}[static_cast<std::size_t>(mock - 1)]));
            EXPECT_EQ(acc(p).profile.freeSpins, free[0].params(0));
        }
    }
}

// Machine 2's free spins go by the scatter columns, its mock 4 sends the dolphin; machine 3 has
// the pick games in place of free spins, and a card pick of level 0 owes its free games. Every
// stop's lines pay, and the big bonus (or the card pick that leads to it) pays its level's coins,
// each worth two total bets.
TEST_F(SlotsTest, TheOlderMachinesBringTheirOwnFeatures) {
    Player two = seated(2);
    const auto free = two.c->call(spin(5, 1)).slots().spin();
    const auto freeBonus = bonusesOf(free, slots::BONUS_BASE_FREE);
    ASSERT_EQ(freeBonus.size(), 1u);
    const auto& last = free.results(free.results_size() - 1);
    int columns = 0;
    for (const auto& reel : last.reels())
        for (int32_t sym : reel.symbols())
            if (sym == 13) {
                ++columns;
                break;
            }
    EXPECT_EQ(freeBonus[0].params(0), columns == 3 ? 3 : columns == 4 ? 7 : 10) << columns << " scatter columns";
    // The free spins are played out before the dolphin can be asked for.
    for (int64_t i = 0; i < freeBonus[0].params(0); ++i) two.c->call(spin(5));
    const auto dolphin = two.c->call(spin(5, 4)).slots().spin();
    ASSERT_GE(dolphin.results_size(), 2);
    for (int r = 0; r + 1 < dolphin.results_size(); ++r) {
        const auto& res = dolphin.results(r);
        ASSERT_GT(res.bonuses_size(), 0);
        const auto& b = res.bonuses(res.bonuses_size() - 1);
        ASSERT_EQ(b.type(), slots::BONUS_DOLPHIN_STICK) << "result " << r;
        ASSERT_EQ(b.params_size(), 1);
        const int64_t cell = b.params(0);
        ASSERT_TRUE(cell >= 0 && cell < 15);
        EXPECT_EQ(dolphin.results(r + 1).reels(static_cast<int>(cell / 3)).symbols(static_cast<int>(cell % 3)), 12)
            << "the dolphin's cell is wild in the next result";
    }

    Player three = seated(3);
    for (int32_t mock : {11, 12}) {
        SCOPED_TRACE(mock);
        const int64_t chips = world->account(three.uid)->chips;
        const bool owed = world->account(three.uid)->profile.freeSpins > 0;
        const auto s = three.c->call(spin(5, mock)).slots().spin();
        const auto normal = bonusesOf(s, slots::BONUS_VOLCANO_NORMAL);
        ASSERT_EQ(normal.size(), 1u);
        ASSERT_EQ(normal[0].params_size(), 2);
        EXPECT_TRUE(normal[0].params(0) >= 0 && normal[0].params(0) <= 5);
        const auto big = bonusesOf(s, slots::BONUS_VOLCANO_BIG);
        EXPECT_EQ(big.size(), mock == 12 ? 1u : 0u);
        if (!big.empty()) {
            EXPECT_TRUE(big[0].params(0) >= 1 && big[0].params(0) <= 5);
        }
        EXPECT_EQ(normal[0].params(1), !owed && normal[0].params(0) == 0 && big.empty() ? 5 : 0);
        EXPECT_TRUE(bonusesOf(s, slots::BONUS_BASE_FREE).empty()) << "machine 3's free games come with its card pick";
        const int level = big.empty() ? static_cast<int>(normal[0].params(0)) : static_cast<int>(big[0].params(0));
        const int64_t prize = level * 2 * 5 * 25;
        if (big.empty()) {
            EXPECT_EQ(normal[0].chips(), prize) << "a card pick of a level leads to that level's big bonus";
        } else {
            EXPECT_EQ(big[0].chips(), prize);
            EXPECT_EQ(normal[0].chips(), 0) << "the big bonus pays once";
        }
        const int64_t after = world->account(three.uid)->chips;
        EXPECT_EQ(after, chips - (owed ? 0 : 5 * 25) + winOf(s)) << "the games pay their prize";
    }
}

TEST(ForcedForMockTest, NumbersOutsideAMachinesTableForceNothing) {
    using standin::Forced;
    EXPECT_EQ(standin::forcedForMock(1, 0), Forced::None);
    EXPECT_EQ(standin::forcedForMock(1, 9), Forced::None);
    EXPECT_EQ(standin::forcedForMock(4, 8), Forced::None);
    EXPECT_EQ(standin::forcedForMock(3, 10), Forced::Five);
    EXPECT_EQ(standin::forcedForMock(5, 1), Forced::None);
    EXPECT_EQ(standin::forcedForMock(1, -1), Forced::None);
}

TEST_F(SlotsTest, TheMockNumberIsIgnoredOutsideTestMode) {
    stop();
    start({}, false);
    Player p = seated(1);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(bonusesOf(p.c->call(spin(5, 7)).slots().spin(), slots::BONUS_BASE_JACKPOT).empty());
    world->hooks.forceSpin(p.uid, standin::Forced::Jackpot);
    EXPECT_TRUE(bonusesOf(p.c->call(spin(5)).slots().spin(), slots::BONUS_BASE_JACKPOT).empty());
}

TEST_F(SlotsTest, ABigWinIsAnnouncedToTheRoomAndSharedWithEveryOtherSeat) {
    Player a = seated(1);
    Player b = seated(1);
    Player c = seated(1);
    a.c->pushes();
    b.c->pushes();
    const int64_t bBefore = acc(b).chips, cBefore = acc(c).chips;
    world->hooks.forceSpin(a.uid, standin::Forced::Mega);
    const auto s = a.c->call(spin(10)).slots().spin();
    const auto mega = bonusesOf(s, slots::BONUS_BASE_MEGA);
    ASSERT_EQ(mega.size(), 1u);
    const int64_t share = mega[0].params(0);
    EXPECT_EQ(share, 3 * 10 * 30);
    for (Player* other : {&b, &c}) {
        const auto pushes = other->c->pushes();
        ASSERT_EQ(pushes.size(), 1u);
        const auto& bb = pushes[0].slots().push_bet_bonus();
        EXPECT_EQ(bb.uid(), a.uid);
        EXPECT_EQ(bb.chips(), acc(a).chips);
        ASSERT_EQ(bb.bonuses_size(), 1);
        EXPECT_EQ(bb.bonuses(0).type(), slots::BONUS_BASE_MEGA);
        EXPECT_EQ(bb.bonuses(0).params(0), share);
    }
    EXPECT_TRUE(a.c->pushes().empty());
    EXPECT_EQ(acc(b).chips, bBefore + share);
    EXPECT_EQ(acc(c).chips, cBefore + share);
    ASSERT_EQ(acc(a).profile.wins.size(), 1u);
    EXPECT_EQ(acc(a).profile.wins[0].type, 2);
    EXPECT_EQ(acc(a).profile.wins[0].chips, mega[0].chips());
}

TEST_F(SlotsTest, FreeSpinsArePlayedAtTheirBetWithoutCost) {
    Player p = seated(1);
    world->hooks.forceSpin(p.uid, standin::Forced::FreeSpins);
    const auto won = p.c->call(spin(10)).slots().spin();
    const auto free = bonusesOf(won, slots::BONUS_BASE_FREE);
    ASSERT_EQ(free.size(), 1u);
    EXPECT_EQ(free[0].params(0), 15);
    for (int i = 0; i < 15; ++i) {
        const int64_t before = acc(p).chips;
        const auto s = p.c->call(spin(1)).slots().spin();  // the asked bet does not count
        EXPECT_EQ(s.exp(), 30) << "played at 10 a line";
        EXPECT_TRUE(bonusesOf(s, slots::BONUS_BASE_FREE).empty()) << "free spins bring no more free spins";
        EXPECT_EQ(acc(p).chips, before + winOf(s)) << "free spin " << i;
    }
    EXPECT_EQ(acc(p).profile.freeSpins, 0);
    const int64_t before = acc(p).chips;
    const auto paid = p.c->call(spin(1)).slots().spin();
    EXPECT_EQ(acc(p).chips, before - 30 + winOf(paid));
}

// Machine 3's card pick of level 0 ends on free games: the pick's bonus says how many, and the
// account is owed them at the bet they were won at; free games bring no more.
TEST_F(SlotsTest, ACardPickOfLevelZeroOwesItsFreeGames) {
    Player p = seated(3);
    slots::SpinResponse won;
    for (int tries = 0; tries < 60; ++tries) {
        world->hooks.forceSpin(p.uid, standin::Forced::Pick);
        const auto s = p.c->call(spin(10)).slots().spin();
        const auto normal = bonusesOf(s, slots::BONUS_VOLCANO_NORMAL);
        ASSERT_EQ(normal.size(), 1u);
        if (normal[0].params(0) == 0) {
            won = s;
            break;
        }
        EXPECT_EQ(normal[0].params(1), 0) << "a card pick of a level opens the big bonus: no free games";
        EXPECT_EQ(acc(p).profile.freeSpins, 0);
    }
    const auto normal = bonusesOf(won, slots::BONUS_VOLCANO_NORMAL);
    ASSERT_EQ(normal.size(), 1u) << "no card pick of level 0 in 60";
    EXPECT_EQ(normal[0].params(1), 5);
    EXPECT_EQ(acc(p).profile.freeSpins, 5);
    for (int i = 0; i < 5; ++i) {
        const int64_t before = acc(p).chips;
        if (i == 0) world->hooks.forceSpin(p.uid, standin::Forced::Pick);
        const auto s = p.c->call(spin(1)).slots().spin();
        EXPECT_EQ(s.exp(), 25) << "played at 10 a line";
        for (const auto& b : bonusesOf(s, slots::BONUS_VOLCANO_NORMAL)) EXPECT_EQ(b.params(1), 0) << "free games bring no more";
        EXPECT_EQ(acc(p).chips, before + winOf(s)) << "free game " << i;
    }
    EXPECT_EQ(acc(p).profile.freeSpins, 0);
    const int64_t before = acc(p).chips;
    const auto paid = p.c->call(spin(1)).slots().spin();
    EXPECT_EQ(acc(p).chips, before - 25 + winOf(paid));
}

TEST_F(SlotsTest, AJackpotPaysThePoolByTheBetAndRefillsItToItsSeed) {
    Player p = seated(1);
    const auto& m = *standin::findMachine(1);
    const auto& g = m.grades[0];
    int64_t& pool = world->rooms.jackpot(m, g);
    pool = 1000000;
    world->hooks.forceSpin(p.uid, standin::Forced::Jackpot);
    const int64_t before = acc(p).chips;
    const auto s = p.c->call(spin(5)).slots().spin();
    const auto jp = bonusesOf(s, slots::BONUS_BASE_JACKPOT);
    ASSERT_EQ(jp.size(), 1u);
    // 1% of the 150 bet goes in first; half the pool at half the grade's highest bet.
    EXPECT_EQ(jp[0].chips(), (1000000 + 1) * 5 / 10);
    EXPECT_EQ(pool, std::max<int64_t>(1000001 - jp[0].chips(), standin::SlotRooms::jackpotSeed(m, g)));
    EXPECT_EQ(acc(p).chips, before - 150 + winOf(s));
    EXPECT_EQ(acc(p).profile.wins.front().type, 1);
    // Every column of the last stop shows the jackpot symbol.
    const auto& last = s.results(s.results_size() - 1);
    for (const auto& reel : last.reels())
        EXPECT_NE(std::find(reel.symbols().begin(), reel.symbols().end(), standin::sym::kJackpot), reel.symbols().end());
}

// The pair machine: the other seat sees every spin, hearts fill the shared prize, and the box
// bonus pays both players once both have picked.
TEST_F(SlotsTest, PairRoomHeartsStartTheBoxBonusAndBothPlayersArePaid) {
    Player a = seated(4);
    Player b = seated(4);
    EXPECT_EQ(acc(a).slotsUuid, acc(b).slotsUuid);
    a.c->pushes();
    const auto users = a.c->call(empty("list_users")).slots().list_users();
    ASSERT_EQ(users.params_size(), 2);
    EXPECT_EQ(users.params(0), 0);
    EXPECT_EQ(users.params(1), 50);
    Player third = seated(4);
    EXPECT_NE(acc(third).slotsUuid, acc(a).slotsUuid) << "two seats a room";

    int64_t prize = 0;
    int hearts = 0;
    for (int i = 0; i < 4; ++i) {
        world->hooks.forceSpin(b.uid, standin::Forced::Hearts);
        const auto s = b.c->call(spin(5)).slots().spin();
        const auto coll = bonusesOf(s, slots::BONUS_PAIR_COLL);
        ASSERT_EQ(coll.size(), 1u);
        EXPECT_EQ(coll[0].params_size(), 1 + 2 * 15);
        EXPECT_EQ(coll[0].params(0), 15 * (5 * 20 / 10));
        prize += coll[0].params(0);
        hearts += 15;
        const auto seen = a.c->pushes();
        ASSERT_GE(seen.size(), 1u);
        EXPECT_EQ(seen[0].slots().push_bet_detail().uid(), b.uid);
        EXPECT_EQ(seen[0].slots().push_bet_detail().results(0).SerializeAsString(), s.results(0).SerializeAsString());
        const bool started = hearts >= 50;
        ASSERT_EQ(seen.size(), started ? 2u : 1u);
        if (started) {
            EXPECT_TRUE(seen[1].slots().has_push_bonus_start());
        }
        const auto own = b.c->pushes();
        ASSERT_EQ(own.size(), started ? 1u : 0u);
    }
    EXPECT_EQ(a.c->error(spin(5)), "SLOTS_BONUS_RUNNING");
    const int64_t aBefore = acc(a).chips, bBefore = acc(b).chips;

    pb::main::Request pick;
    pick.mutable_slots()->mutable_play_bonus()->set_params(4);
    EXPECT_EQ(a.c->error(pick), "SLOTS_NO_BONUS");
    pick.mutable_slots()->mutable_play_bonus()->set_params(2);
    EXPECT_EQ(a.c->error(pick), "");
    EXPECT_EQ(a.c->error(pick), "SLOTS_NO_BONUS") << "one pick a bonus";
    std::map<uint32_t, int64_t> mult;
    for (Player* p : {&a, &b}) {
        const auto got = p->c->pushes();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].slots().push_bonus_detail().uid(), a.uid);
        EXPECT_EQ(got[0].slots().push_bonus_detail().params(0), 2);
        mult[a.uid] = got[0].slots().push_bonus_detail().params(1);
    }
    pick.mutable_slots()->mutable_play_bonus()->set_params(3);
    EXPECT_EQ(b.c->error(pick), "");
    int64_t win = -1;
    for (Player* p : {&a, &b}) {
        const auto got = p->c->pushes();
        ASSERT_EQ(got.size(), 2u);
        mult[b.uid] = got[0].slots().push_bonus_detail().params(1);
        ASSERT_TRUE(got[1].slots().has_push_bonus_end());
        if (win < 0) win = got[1].slots().push_bonus_end().params(0);
        EXPECT_EQ(got[1].slots().push_bonus_end().params(0), win);
    }
    EXPECT_EQ(win, prize / 10 * (mult[a.uid] + mult[b.uid]));
    EXPECT_EQ(acc(a).chips, aBefore + win);
    EXPECT_EQ(acc(b).chips, bBefore + win);
    const auto after = a.c->call(empty("list_users")).slots().list_users();
    EXPECT_EQ(after.params(0), 0);
    for (const auto& u : after.users()) EXPECT_EQ(u.params(1), 0);
    EXPECT_EQ(a.c->error(spin(5)), "");
}

// The pair room shows nothing of the other player's awards, so nothing is shared out there.
TEST_F(SlotsTest, APairRoomsBigAndMegaWinsShareNothing) {
    Player a = seated(4);
    Player b = seated(4);
    for (standin::Forced f : {standin::Forced::Big, standin::Forced::Mega}) {
        const int64_t aBefore = acc(a).chips, bBefore = acc(b).chips;
        world->hooks.forceSpin(b.uid, f);
        const auto s = b.c->call(spin(5)).slots().spin();
        ASSERT_FALSE(bonusesOf(s, f == standin::Forced::Big ? slots::BONUS_BASE_BIG : slots::BONUS_BASE_MEGA).empty());
        EXPECT_EQ(acc(b).chips, bBefore - 5 * 20 + winOf(s));
        EXPECT_EQ(acc(a).chips, aBefore) << "no share for the other seat";
    }
}

TEST_F(SlotsTest, AlonePairPlayerPicksForTheEmptySeatAndSlowPickersAreTimedOut) {
    Player a = seated(4);
    for (int i = 0; i < 4; ++i) {
        world->hooks.forceSpin(a.uid, standin::Forced::Hearts);
        a.c->call(spin(1));
    }
    a.c->pushes();
    pb::main::Request pick;
    pick.mutable_slots()->mutable_play_bonus()->set_params(1);
    a.c->call(pick);
    auto got = a.c->pushes();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].slots().push_bonus_detail().uid(), a.uid);
    EXPECT_EQ(got[1].slots().push_bonus_detail().uid(), 0u) << "the empty seat";
    EXPECT_TRUE(got[2].slots().has_push_bonus_end());

    Player b = seated(4);
    EXPECT_EQ(acc(b).slotsUuid, acc(a).slotsUuid);
    a.c->pushes();
    for (int i = 0; i < 4; ++i) {
        world->hooks.forceSpin(a.uid, standin::Forced::Hearts);
        a.c->call(spin(1));
    }
    b.c->pushes();
    a.c->call(pick);
    EXPECT_EQ(b.c->pushes().size(), 1u);
    advance(29);
    EXPECT_TRUE(b.c->pushes().empty());
    advance(1);
    got = b.c->pushes();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].slots().push_bonus_detail().uid(), b.uid) << "picked for the slow player";
    EXPECT_TRUE(got[1].slots().has_push_bonus_end());
}

TEST_F(SlotsTest, APassedLevelIsBookedAndPushedBeforeTheNextSpin) {
    Player p = seated(1);
    acc(p).exp = standin::levels::threshold(3) + 1;  // past levels 2 and 3
    const int64_t before = acc(p).chips;
    p.c->send(90, spin(1));
    auto first = p.c->readFrame();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, 0) << "the push comes before the reply";
    pb::main::Response push;
    ASSERT_TRUE(push.ParseFromString(first->body));
    const auto& lu = push.info().push_levelup();
    EXPECT_EQ(lu.uid(), p.uid);
    EXPECT_EQ(lu.level(), 3);
    EXPECT_EQ(lu.chips(), 2000 + 3000);
    EXPECT_EQ(lu.exp_min(), 1500);
    EXPECT_EQ(lu.exp_max(), 3000);
    const auto reply = p.c->readReply(90);
    EXPECT_EQ(acc(p).chips, before + 5000 - 30 + winOf(reply.slots().spin()));
    EXPECT_EQ(acc(p).level, 3);
}

TEST(LevelTableTest, ThresholdsAndTheExactBoundary) {
    using namespace standin::levels;
    const std::pair<int64_t, int32_t> cases[] = {{0, 1}, {500, 1}, {501, 2}, {1500, 2}, {1501, 3}, {3000, 3}};
    for (const auto& [exp, level] : cases) EXPECT_EQ(levelFor(exp), level) << exp;
    EXPECT_EQ(levelFor(INT64_MAX / 2), kMaxLevel);
    EXPECT_EQ(forSpin(5), 1);
    EXPECT_EQ(forSpin(300), 30);
}

// What a spin books outlives a restart from the state file, free spins and the room included.
TEST_F(SlotsTest, SpinStateOutlivesARestart) {
    const auto dir = onFreshState("", "state.json");
    const std::string file = (dir / "state.json").string();
    Player p = seated(1);
    for (int i = 0; i < 20; ++i) p.c->call(spin(3));
    world->hooks.forceSpin(p.uid, standin::Forced::FreeSpins);
    p.c->call(spin(3));
    world->hooks.forceSpin(p.uid, standin::Forced::Mega);
    p.c->call(spin(3));  // the first free spin, a mega win
    const standin::Account before = acc(p);
    ASSERT_EQ(before.profile.freeSpins, 14);
    ASSERT_FALSE(before.profile.wins.empty());
    p.c.reset();

    stop();
    start(file);
    const standin::Account& after = *server->accounts().byUid(p.uid);
    EXPECT_EQ(after.chips, before.chips);
    EXPECT_EQ(after.exp, before.exp);
    EXPECT_EQ(after.level, before.level);
    EXPECT_EQ(after.slotsUuid, before.slotsUuid);
    EXPECT_EQ(after.profile.freeSpins, 14);
    EXPECT_EQ(after.profile.freeSpinBet, 3);
    ASSERT_EQ(after.profile.wins.size(), before.profile.wins.size());
    EXPECT_EQ(after.profile.wins.back().chips, before.profile.wins.back().chips);

    // The client comes back to the room it was listed in; the next spin is still free.
    Player back = signIn(p.token);
    EXPECT_EQ(back.c->call(joinUuid(after.slotsUuid)).system().error(), "");
    const auto s = back.c->call(spin(1)).slots().spin();
    EXPECT_EQ(acc(back).chips, before.chips + winOf(s));
    EXPECT_EQ(acc(back).profile.freeSpins, 13);
    back.c.reset();
    stop();
    std::filesystem::remove_all(dir);
}

// A spin whose write fails (another writer holds the database) is answered with an error word and
// leaves the account as it was; so does a guest login, which makes no account and signs nobody in.
TEST_F(SlotsTest, AFailedWriteChangesNothingInMemoryAndAnswersWithAnErrorWord) {
    const auto dir = onFreshState("fail-");
    const std::string file = (dir / "state.db").string();
    Player p = seated(1);
    p.c->call(spin(3));
    const standin::Account before = acc(p);
    const std::size_t accounts = server->accounts().size();

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    world->hooks.forceSpin(p.uid, standin::Forced::FreeSpins);
    const auto failed = p.c->call(spin(3));
    EXPECT_EQ(failed.system().error(), "SYSTEM_STORAGE_FAILED");
    EXPECT_FALSE(failed.slots().has_spin());
    EXPECT_EQ(acc(p).chips, before.chips);
    EXPECT_EQ(acc(p).exp, before.exp);
    EXPECT_EQ(acc(p).profile.freeSpins, before.profile.freeSpins);
    EXPECT_EQ(acc(p).profile.wins.size(), before.profile.wins.size());

    auto guest = std::make_unique<standin::testing::TestClient>(io, server->port());
    pb::main::Request login;
    login.mutable_auth()->mutable_login_by_token()->set_token("");
    EXPECT_EQ(guest->call(login).system().error(), "SYSTEM_STORAGE_FAILED");
    EXPECT_EQ(server->accounts().size(), accounts);
    pb::main::Request guide;
    guide.mutable_info()->mutable_get_guide();
    EXPECT_EQ(guest->call(guide).system().error(), "AUTH_NOT_LOGGED_IN");

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    const auto ok = p.c->call(spin(3));
    ASSERT_EQ(ok.system().error(), "");
    const int64_t chips = acc(p).chips;
    p.c.reset();
    guest.reset();
    stop();
    start(file);
    EXPECT_EQ(server->accounts().byUid(p.uid)->chips, chips);
    EXPECT_EQ(server->accounts().size(), accounts);
    stop();
    std::filesystem::remove_all(dir);
}

// A spin refused for its chips changes nothing: a level passed but not yet booked stays unbooked.
TEST_F(SlotsTest, ASpinRefusedForItsChipsBooksNoPendingLevel) {
    Player p = seated(1, 1, 20);
    acc(p).exp = standin::levels::threshold(3) + 1;
    EXPECT_EQ(p.c->error(spin(1)), "SLOTS_NOT_ENOUGH_CHIPS");
    EXPECT_EQ(acc(p).chips, 20);
    EXPECT_EQ(acc(p).level, 1);
    for (const auto& push : p.c->pushes()) EXPECT_FALSE(push.info().has_push_levelup());
}

// Voice rooms are told apart across grades and machines, room numbers up to the largest a uuid takes.
TEST_F(SlotsTest, EveryRoomHasAVoiceRoomOfItsOwn) {
    Player p = signIn();
    auto voiceOf = [&](const std::string& uuid) {
        pb::main::Request r;
        r.mutable_slots()->mutable_get_info()->set_uuid(uuid);
        const auto reply = p.c->call(r);
        EXPECT_EQ(reply.system().error(), "") << uuid;
        return reply.slots().get_info().gotye();
    };
    std::map<int64_t, std::string> seen;
    for (const char* uuid : {"m1-g1-r1", "m1-g1-r10001", "m1-g2-r1", "m1-g1-r1000000", "m1-g2-r1000000", "m2-g1-r1",
                             "m2-g4-r999999", "m4-g4-r1000000", "m1-g4-r1"}) {
        const int64_t v = voiceOf(uuid);
        EXPECT_GT(v, 0);
        EXPECT_TRUE(seen.emplace(v, uuid).second) << uuid << " shares " << v << " with " << seen[v];
    }
    // A room in use says the same as its name.
    Player q = seated(1, 2);
    EXPECT_EQ(q.c->call(joinByType(1, 2)).slots().join_by_type().gotye(), voiceOf("m1-g2-r1"));
}

// With a state file, what several connections ask at the same moment is written in one commit,
// and nothing of it, a push included, leaves before that commit. A commit that fails answers
// every request of its group with the error word, sends none of their pushes (the level-up push
// among them) and leaves the accounts as they were before the group; what an earlier commit
// wrote stays.
TEST_F(SlotsTest, RequestsWaitingTogetherAreCommittedTogetherAndAFailedCommitUndoesExactlyThem) {
    const auto dir = onFreshState("group-");
    const std::string file = (dir / "state.db").string();
    std::vector<Player> players;
    for (int i = 0; i < 4; ++i) players.push_back(seated(1));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    auto commitsBy = [&](auto&& fn) {
        const std::size_t before = server->accounts().commits();
        fn();
        return server->accounts().commits() - before;
    };
    // The reply to request id; the pushes met before it are kept.
    std::vector<pb::main::Response> pushes;
    const auto replyTo = [&](Player& p, uint16_t id) {
        pb::main::Response r;
        while (auto f = p.c->readFrame()) {
            EXPECT_TRUE(r.ParseFromString(f->body));
            if (f->id == id) return r;
            pushes.push_back(r);
        }
        ADD_FAILURE() << "no reply " << id;
        return r;
    };
    const auto spinAll = [&](uint16_t id) {
        for (auto& p : players) p.c->send(id, spin(1));
        std::vector<pb::main::Response> replies;
        for (auto& p : players) replies.push_back(replyTo(p, id));
        return replies;
    };
    std::map<uint32_t, int64_t> chips;
    EXPECT_EQ(commitsBy([&] {
                  for (const auto& r : spinAll(100)) EXPECT_EQ(r.system().error(), "");
              }),
              1u)
        << "four spins, one commit";
    for (auto& p : players) chips[p.uid] = acc(p).chips;

    for (auto& p : players) p.c->pushes();
    pushes.clear();
    // The group fails: another writer holds the database.
    acc(players[0]).exp = standin::levels::threshold(2) + 1;  // a level-up push would go with the spin
    server->accounts().changed();
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (const auto& r : spinAll(101)) {
        EXPECT_EQ(r.system().error(), "SYSTEM_STORAGE_FAILED");
        EXPECT_TRUE(r.has_slots()) << "answered in its package";
        EXPECT_FALSE(r.slots().spin().results_size());
    }
    for (auto& p : players) {
        EXPECT_EQ(acc(p).chips, chips[p.uid]) << p.uid;
        for (const auto& push : p.c->pushes()) pushes.push_back(push);
    }
    EXPECT_TRUE(pushes.empty()) << "a push of a group that was not saved";
    EXPECT_EQ(acc(players[0]).level, 1);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);

    // Written now: the level is booked and pushed once.
    players[0].c->send(102, spin(1));
    EXPECT_EQ(replyTo(players[0], 102).system().error(), "");
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].info().push_levelup().chips(), 2000);
    EXPECT_EQ(acc(players[0]).level, 2);
    sqlite3_close(other);

    chips.erase(players[0].uid);
    players.clear();
    expectKept(file, chips);
    stop();
    std::filesystem::remove_all(dir);
}

// The commit of a group runs while the server handles the next one on top of it. The next group's
// replies wait for both commits; when the first one fails, the group built on it is undone and
// answered with the error word as well, and the accounts are what the database holds.
TEST_F(SlotsTest, TheGroupHandledWhileACommitIsInFlightWaitsForItAndFailsWithIt) {
    const auto dir = onFreshState("pipe-");
    const std::string file = (dir / "state.db").string();
    std::vector<Player> players;
    for (int i = 0; i < 4; ++i) players.push_back(seated(1));
    for (auto& p : players) ASSERT_EQ(p.c->call(spin(1)).system().error(), "");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    const auto inFlight = [&] {
        for (int i = 0; i < 100 && !server->accounts().committing(); ++i) players[0].c->settle();
        return server->accounts().committing();
    };
    const auto balanceOf = [](uint32_t uid) {
        pb::main::Request r;
        r.mutable_info()->mutable_get_by_uid()->set_uid(uid);
        return r;
    };

    for (auto& p : players) p.c->pushes();
    // Another writer holds the database, so the first commit waits; meanwhile player 1 asks for
    // player 0's balance, which that commit changes: no answer (nor push) before it is written.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    players[0].c->send(100, spin(1));
    ASSERT_TRUE(inFlight());
    players[1].c->send(100, balanceOf(players[0].uid));
    players[1].c->settle();
    ASSERT_TRUE(server->accounts().committing()) << "the first commit was done too early for this test";
    EXPECT_TRUE(players[1].c->pushes().empty());
    const std::size_t commits = server->accounts().commits();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    const auto spun = players[0].c->readReply(100);
    const auto told = players[1].c->readReply(100);
    ASSERT_EQ(spun.system().error(), "");
    EXPECT_EQ(server->accounts().commits(), commits + 1);
    EXPECT_EQ(told.system().error(), "");
    EXPECT_EQ(told.info().get_by_uid().chips(), acc(players[0]).chips);

    std::map<uint32_t, int64_t> chips;
    for (auto& p : players) {
        chips[p.uid] = acc(p).chips;
        p.c->pushes();
    }
    // The first commit fails, with players 2 and 3 spun on top of it in memory (and player 0
    // asking again): every one of them is answered with the error word, and nothing changed.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    players[0].c->send(101, spin(1));
    players[1].c->send(101, spin(1));
    ASSERT_TRUE(inFlight());
    players[2].c->send(101, spin(1));
    players[3].c->send(101, spin(1));
    players[0].c->send(102, balanceOf(players[0].uid));
    players[3].c->settle();
    EXPECT_NE(acc(players[3]).chips, chips[players[3].uid]) << "handled on top of the commit in flight";
    ASSERT_TRUE(server->accounts().committing()) << "the first commit was done too early for this test";
    for (auto& p : players) {
        const auto r = p.c->readReply(101);
        EXPECT_EQ(r.system().error(), "SYSTEM_STORAGE_FAILED") << p.uid;
        EXPECT_TRUE(r.has_slots()) << "answered in its package";
        EXPECT_FALSE(r.slots().spin().results_size());
    }
    const auto asked = players[0].c->readReply(102);
    EXPECT_EQ(asked.system().error(), "SYSTEM_STORAGE_FAILED");
    EXPECT_FALSE(asked.info().has_get_by_uid());
    for (auto& p : players) {
        EXPECT_EQ(acc(p).chips, chips[p.uid]) << p.uid;
        EXPECT_TRUE(p.c->pushes().empty()) << "a push of a group that was not saved";
    }
    EXPECT_EQ(server->accounts().commits(), commits + 1);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // What the database holds is what the server holds.
    ASSERT_EQ(players[2].c->call(spin(1)).system().error(), "");
    chips[players[2].uid] = acc(players[2]).chips;
    players.clear();
    expectKept(file, chips);
    stop();
    std::filesystem::remove_all(dir);
}

// A handler that fails half-way while the commit before it is in flight, and that commit fails:
// the spin of that commit is answered as not saved, the failed request as an internal error, and
// neither change is kept, in memory or in the database.
TEST_F(SlotsTest, AHandlerFailingOnTopOfAFailingCommitKeepsNothingOfEither) {
    const auto dir = onFreshState("throw-");
    const std::string file = (dir / "state.db").string();
    Player a = seated(1), b = seated(1);
    ASSERT_EQ(a.c->call(spin(1)).system().error(), "");
    const std::map<uint32_t, int64_t> chips{{a.uid, acc(a).chips}, {b.uid, acc(b).chips}};
    pb::main::Request broken;
    broken.mutable_slots()->mutable_list_grades()->set_machine_id(1);
    server->addHandler("slots.list_grades", [](standin::Call& call) {
        call.account()->chips += 1000;
        throw std::runtime_error("broken");
    });
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    a.c->send(100, spin(1));
    for (int i = 0; i < 100 && !server->accounts().committing(); ++i) a.c->settle();
    ASSERT_TRUE(server->accounts().committing());
    b.c->send(100, broken);
    EXPECT_EQ(b.c->readReply(100).system().error(), "SYSTEM_INTERNAL_ERROR");
    EXPECT_EQ(a.c->readReply(100).system().error(), "SYSTEM_STORAGE_FAILED");
    EXPECT_EQ(acc(a).chips, chips.at(a.uid));
    EXPECT_EQ(acc(b).chips, chips.at(b.uid));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(a.c->call(broken).system().error(), "SYSTEM_INTERNAL_ERROR") << "the server goes on";
    a.c.reset();
    b.c.reset();
    expectKept(file, chips);
    stop();
    std::filesystem::remove_all(dir);
}

}  // namespace
