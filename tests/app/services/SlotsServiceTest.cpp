// The slots service: requests on the wire, grades, joins, the room-user list with its seats and
// delayed events, spins without a callback, and the room pushes.
#include "ServiceKit.h"
#include "app/model/kvm_slots.h"

using namespace svctest;
using kvm::RoomUserRecord;

namespace {

// Each test calls the slots service, takes the resulting request from the fake server, then
// answers it, lets it time out, or pushes a message unasked. Results are read back from centre
// events in log, engine events recorded by kit, the bet and seat values in the globals, and the
// service's own lists. Answering a join sets off the list and gift price requests, so tests take
// those before going on. The signed-in uid must be set before a user list is answered, because
// screen seats and the join event depend on it.
struct SlotsService : ::testing::Test {
    ServiceKit kit;
    // Must stay below kit: members are built in declaration order and the log registers on
    // kit.centre. Spin results, room pushes and the delayed list-user events are not listed here,
    // since tests read them from kit.engineEventsNamed.
    CentreLog log{kit.centre,
                  {EventType::EVT_SLOTS_LIST_GRADE, EventType::EVT_SLOTS_JOIN, EventType::EVT_SLOTS_JOIN_ERROR,
                   EventType::EVT_SLOTS_GET_GRADE, EventType::EVT_SLOTS_GET_JACKPOT}};
    kvm::Slots& slots() { return *kit.services.slots; }

    // Bets are derived from the id so that a check on one field also identifies the grade: id 8
    // gives a minimum of 80 and a maximum of 800.
    static pb::main::Response grades(std::vector<uint32_t> ids) {
        pb::main::Response r;
        for (uint32_t id : ids) {
            auto* g = r.mutable_slots()->mutable_list_grades()->add_grades();
            g->set_grade_id(id);
            g->set_min_bet(id * 10);
            g->set_max_bet(id * 100);
        }
        return r;
    }
    static pb::main::Response joinReply(int machine, int grade, bool byType = true) {
        pb::main::Response r;
        // Both joins are answered with the same message type in different fields, so byType has to
        // match the request being answered.
        auto* c = byType ? r.mutable_slots()->mutable_join_by_type() : r.mutable_slots()->mutable_join();
        c->set_machine_id(machine);
        c->set_grade_id(grade);
        c->add_bets(100);
        c->add_bets(200);
        c->set_gotye(4242);
        return r;
    }
    // users: (uid, params...)
    static pb::main::Response listUsers(std::vector<std::vector<int64_t>> users, std::vector<int64_t> params = {}) {
        // Each inner list needs at least the uid, since u[0] is read unconditionally.
        pb::main::Response r;
        auto* l = r.mutable_slots()->mutable_list_users();
        for (const auto& u : users) {
            auto* e = l->add_users();
            e->set_uid(static_cast<uint32_t>(u[0]));
            // Starts at 1 to skip the uid: {20, 2, 4} becomes user 20 with params 2 and 4, while
            // {50} becomes a user with no params.
            for (size_t i = 1; i < u.size(); ++i) e->add_params(u[i]);
        }
        // These belong to the room and not to one user; {5000, 9} shows up in a record as
        // total_chips 5000 and heart_max_num 9.
        for (auto p : params) l->add_params(p);
        return r;
    }
    void cache(uint32_t uid) {
        // With the record already held, a later list can build this user's entry at once instead
        // of waiting for an info.get_by_uid answer.
        kit.services.infoTools->dealUserInfo(std::make_shared<pb::info::UserInfo>(userInfo("u" + std::to_string(uid))), uid);
    }
    // Joins a room and answers the list request with `users`; the gift price requests are dropped.
    Request joinAndList() {
        slots().joinByType(3, 2);
        kit.server.answer(kit.server.one("slots.join_by_type"), joinReply(3, 2));
        // The list request goes out ahead of the gift price requests, so it is at the front. It is
        // returned unanswered, and the caller decides which users the room holds.
        auto reqs = kit.server.take();
        EXPECT_EQ(reqs.front().path, "slots.list_users");
        return reqs.front();
    }
};

TEST_F(SlotsService, RequestsOnTheWire) {
    struct Case {
        std::function<void(kvm::Slots&)> call;
        std::string path;
        std::function<void(const pb::slots::Request&)> check;
        bool awaitsReply;
    };
    const std::vector<Case> cases = {
        {[](auto& s) { s.requestListGrade(4); }, "slots.list_grades",
         [](const auto& r) { EXPECT_EQ(r.list_grades().machine_id(), 4); }, true},
        {[](auto& s) { s.getGrade(4, 2); }, "slots.get_grade",
         [](const auto& r) {
             EXPECT_EQ(r.get_grade().machine_id(), 4);
             EXPECT_EQ(r.get_grade().grade_id(), 2);
         },
         true},
        {[](auto& s) { s.requestGetJackpot(4, 2); }, "slots.get_jackpot",
         [](const auto& r) { EXPECT_EQ(r.get_jackpot().grade_id(), 2); }, true},
        {[](auto& s) { s.joinByType(4, 2); }, "slots.join_by_type",
         [](const auto& r) { EXPECT_EQ(r.join_by_type().machine_id(), 4); }, true},
        {[](auto& s) { s.join("room-1"); }, "slots.join", [](const auto& r) { EXPECT_EQ(r.join().uuid(), "room-1"); },
         true},
        {[](auto& s) { s.getInfo("room-1", [](const kv::MessagePtr&, const std::string&) {}); }, "slots.get_info",
         [](const auto& r) { EXPECT_EQ(r.get_info().uuid(), "room-1"); }, true},
        {[](auto& s) { s.requestListUser(); }, "slots.list_users", [](const auto& r) { EXPECT_TRUE(r.has_list_users()); },
         true},
        {[](auto& s) { s.spin(50, 3, 9); }, "slots.spin",
         [](const auto& r) {
             EXPECT_EQ(r.spin().bet(), 50);
             EXPECT_EQ(r.spin().power(), 3);
             // has_mock() tells a field that was left out from one sent as 0; the 9 passed to spin
             // must not appear in any form.
             EXPECT_FALSE(r.spin().has_mock());  // test outcomes only with the debug switches on
         },
         true},
        {[](auto& s) { s.leave(); }, "slots.leave", [](const auto& r) { EXPECT_TRUE(r.has_leave()); }, false},
        {[](auto& s) { s.sendChat("do local ret={} return ret end"); }, "slots.chat",
         [](const auto& r) { EXPECT_EQ(r.chat().content(), "do local ret={} return ret end"); }, false},
    };
    for (const auto& c : cases) {
        c.call(slots());
        Request r = kit.server.one(c.path);
        c.check(r.envelope.slots());
        // An id of 0 marks a request sent without expecting an answer. Leave and chat go out that
        // way; a spin needs an id even when its caller passes no callback.
        EXPECT_EQ(r.id != 0, c.awaitsReply) << c.path;
    }
}

TEST_F(SlotsService, GradeListIsReplacedByEachGoodReplyAndKeptOnAnError) {
    slots().requestListGrade(1);
    kit.server.answer(kit.server.one("slots.list_grades"), grades({1, 2, 3, 4, 5}));
    slots().requestListGrade(2);
    kit.server.answer(kit.server.one("slots.list_grades"), grades({7, 8}));
    // Five grades followed by two must leave two, not seven: a good reply replaces the list. The
    // assert also guards the indexing below.
    ASSERT_EQ(slots()._gardes.size(), 2u);
    EXPECT_EQ(slots()._gardes[0].grade_id, 7u);
    EXPECT_EQ(slots()._gardes[1].max_bet, 800u);
    EXPECT_EQ(log.of(EventType::EVT_SLOTS_LIST_GRADE).size(), 2u);

    // Both ways of failing are tried, an error word and then silence. Neither may touch the stored
    // grades or raise another event, so both counts stay at 2.
    slots().requestListGrade(3);
    kit.server.answer(kit.server.one("slots.list_grades"), errorReply("SLOTS_NO_MACHINE"));
    slots().requestListGrade(3);
    // Taking the request without answering leaves it waiting in the codec, so the 25 seconds that
    // follow make it fail.
    kit.server.one("slots.list_grades");
    kit.passTimeOut();
    EXPECT_EQ(slots()._gardes.size(), 2u);
    EXPECT_EQ(log.of(EventType::EVT_SLOTS_LIST_GRADE).size(), 2u);
}

// The two requests differ on failure: a failed grade request still raises its event, with nil,
// while a failed jackpot request raises none. Listeners for the grade event must therefore accept
// nil.
TEST_F(SlotsService, GradeAndJackpotDefaults) {
    slots().getGrade(1, 2);
    pb::main::Response g;
    g.mutable_slots()->mutable_get_grade()->set_grade_id(2);
    kit.server.answer(kit.server.one("slots.get_grade"), g);
    slots().getGrade(1, 2);
    kit.server.answer(kit.server.one("slots.get_grade"), errorReply("SLOTS_NO_GRADE"));
    auto ev = log.of(EventType::EVT_SLOTS_GET_GRADE);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(kv::pushMessage<pb::slots::Grade>(ev[0])->grade_id(), 2u);
    EXPECT_TRUE(ev[1].isNil());

    slots().requestGetJackpot(1, 2);
    pb::main::Response j;
    j.mutable_slots()->mutable_get_jackpot()->set_jackpot(987654);
    kit.server.answer(kit.server.one("slots.get_jackpot"), j);
    slots().requestGetJackpot(1, 2);
    kit.server.one("slots.get_jackpot");
    kit.passTimeOut();
    // Two requests were made but one value is logged: the good reply gives 987654 and the
    // timed-out request adds nothing.
    EXPECT_EQ(log.of(EventType::EVT_SLOTS_GET_JACKPOT), (std::vector<Value>{Value(987654)}));

    // A caller's function gets the raw reply and the word instead.
    std::string word;
    slots().requestGetJackpot(1, 2, [&](const kv::MessagePtr&, const std::string& e) { word = e; });
    kit.server.answer(kit.server.one("slots.get_jackpot"), errorReply("SLOTS_BUSY"));
    EXPECT_EQ(word, "SLOTS_BUSY");
    EXPECT_EQ(log.of(EventType::EVT_SLOTS_GET_JACKPOT).size(), 1u);
}

TEST_F(SlotsService, JoinFailures) {
    slots().joinByType(3, 2);
    kit.server.answer(kit.server.one("slots.join_by_type"), errorReply("SYSTEM_CHANNEL_FULL"));
    slots().join("room-x");
    kit.server.one("slots.join");
    kit.passTimeOut();
    slots().joinByType(3, 2);
    // This reply carries no error word, yet grade 0 makes it a failed join. The error event then
    // has no word to pass on and carries an empty value.
    kit.server.answer(kit.server.one("slots.join_by_type"), joinReply(3, 0));
    EXPECT_EQ(log.of(EventType::EVT_SLOTS_JOIN_ERROR),
              (std::vector<Value>{Value("SYSTEM_CHANNEL_FULL"), Value("TIME OUT"), Value()}));
    // The zero-grade reply still left its bet information, and nothing was listed.
    EXPECT_EQ(kit.globals.g_betInfos["grade_id"], Value(0));
    // A failed join must not go on to request the user list or the gift prices.
    EXPECT_TRUE(kit.server.take().empty());
}

TEST_F(SlotsService, AGoodJoinStoresTheBetsListsTheUsersAndFetchesTheGiftPrices) {
    slots().join("room-5");
    // The false puts the answer in the join field, which is the one that belongs to a join by room
    // id.
    kit.server.answer(kit.server.one("slots.join"), joinReply(3, 2, false));
    EXPECT_EQ(kit.globals.g_betInfos["machine_id"], Value(3));
    EXPECT_EQ(kit.globals.g_betInfos["bets"], Value::list({100, 200}));
    EXPECT_EQ(kit.globals.g_betInfos["gotye"], Value(4242));
    auto reqs = kit.server.take();
    // One user list request plus gift ids 1 to 21 makes 22. The assert stops the test before the
    // loop could index past the end.
    ASSERT_EQ(reqs.size(), 22u);
    EXPECT_EQ(reqs[0].path, "slots.list_users");
    for (int i = 1; i <= 21; ++i) {
        EXPECT_EQ(reqs[i].path, "gift.get_item");
        EXPECT_EQ(reqs[i].envelope.gift().get_item().id(), i);
    }
    EXPECT_TRUE(log.of(EventType::EVT_SLOTS_JOIN_ERROR).empty());
}

TEST_F(SlotsService, RoomUserRecordsAndTheirScreenSeats) {
    // Screen seats are worked out relative to the signed-in user, so the uid must be known before
    // the list is answered.
    kit.signIn(30);
    // With all five records cached, every entry is built while the reply is handled, which keeps
    // the entries in the order of the reply.
    for (uint32_t u : {10u, 20u, 30u, 40u, 50u}) cache(u);
    Request list = joinAndList();
    // Own server seat 3 in the middle: seats below keep their number, seats above move down one.
    kit.server.answer(list, listUsers({{10, 1}, {20, 2, 4}, {30, 3}, {40, 4}, {50}}, {5000, 9}));
    const auto& users = slots().getListUsers();
    ASSERT_EQ(users.size(), 5u);
    std::vector<int> local;
    for (const auto& u : users) local.push_back(u->local_seat_seq);
    // User 30 holds server seat 3 and is shown at 7. Seats 1 and 2 are below it and stay, seat 4
    // becomes 3, and user 50, who has no seat, gets 0.
    EXPECT_EQ(local, (std::vector<int>{1, 2, 7, 3, 0}));
    EXPECT_EQ(kit.globals.g_seat_seq, 3);
    const RoomUserRecord& second = *users[1];
    EXPECT_EQ(second.name, "u20");
    EXPECT_EQ(second.heart_num, 4);
    EXPECT_EQ(second.total_chips, 5000);
    EXPECT_EQ(second.heart_max_num, 9);
    const RoomUserRecord& last = *users[4];  // no params at all
    EXPECT_EQ(last.heart_num, 0);
    EXPECT_FALSE(last.seat_seq);
    // Five records were added, but joining is announced once for the list and not once per user.
    EXPECT_EQ(log.of(EventType::EVT_SLOTS_JOIN).size(), 1u);
    EXPECT_TRUE(slots().hasListUser());
    EXPECT_EQ(slots().getListUser(40)->uid, 40u);
    EXPECT_EQ(slots().getListUser(99), nullptr);
}

TEST_F(SlotsService, JoinComesAtOnceAndEachListEventASecondAfterItsRecord) {
    kit.signIn(1);
    cache(1);
    Request list = joinAndList();
    // User 2 comes first in the reply, but only user 1 is cached. Entries are added as their
    // records arrive, so user 1 ends up first.
    kit.server.answer(list, listUsers({{2, 1}, {1, 2}}));
    // The own record was cached: EVT_SLOTS_JOIN at once; the other user is being fetched.
    EXPECT_EQ(log.of(EventType::EVT_SLOTS_JOIN).size(), 1u);
    ASSERT_EQ(slots().getListUsers().size(), 1u);
    auto fetches = kit.server.take();
    EXPECT_EQ(countPath(fetches, "info.get_by_uid"), 2u);  // the room list and the player list both ask

    // The half second separates the two records in time, so that each one's delay can be seen on
    // its own: events are due at about 1.0 s and 1.5 s.
    kit.advanceSeconds(0.5);
    answerUserInfos(kit.server, fetches);
    // Both fetches for user 2 were answered, yet the room list gains a single entry.
    ASSERT_EQ(slots().getListUsers().size(), 2u);
    EXPECT_EQ(slots().getListUsers()[1]->uid, 2u);
    // The own server seat is 2, so seat 1 lies below it and keeps its number.
    EXPECT_EQ(slots().getListUsers()[1]->local_seat_seq, 1);

    EXPECT_TRUE(kit.engineEventsNamed(EventType::EVT_SLOTS_LIST_USER).empty());
    kit.advanceSeconds(0.55);  // 1.05 s after the own record
    auto ev = kit.engineEventsNamed(EventType::EVT_SLOTS_LIST_USER);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].as<const RoomUserRecord>()->uid, 1u);
    // Now 1.55 s after the own record and 1.05 s after user 2's, so the second event has come due.
    kit.advanceSeconds(0.5);
    ev = kit.engineEventsNamed(EventType::EVT_SLOTS_LIST_USER);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1].as<const RoomUserRecord>()->uid, 2u);
}

TEST_F(SlotsService, ARecordOfAnOutdatedListIsDropped) {
    kit.signIn(1);
    cache(1);
    Request list = joinAndList();
    kit.server.answer(list, listUsers({{1, 1}, {2, 2}}));
    // Held back unanswered, so that user 2's record is still outstanding when the next list
    // replaces this one.
    auto firstFetches = kit.server.take();

    slots().requestListUser();
    kit.server.answer(kit.server.one("slots.list_users"), listUsers({{1, 1}}));
    kit.server.take();
    // These answers belong to the first list. Adding user 2 now would bring back someone the newer
    // list no longer contains.
    answerUserInfos(kit.server, firstFetches);  // user 2's record arrives late
    ASSERT_EQ(slots().getListUsers().size(), 1u);
    EXPECT_EQ(slots().getListUsers()[0]->uid, 1u);
}

TEST_F(SlotsService, AnErrorAnsweredUserListChangesNothing) {
    kit.signIn(1);
    cache(1);
    kit.server.answer(joinAndList(), listUsers({{1, 1}}));
    kit.server.take();
    slots().requestListUser();
    kit.server.answer(kit.server.one("slots.list_users"), errorReply("SLOTS_NOT_IN_ROOM"));
    EXPECT_EQ(slots().getListUsers().size(), 1u);
    // One list reply feeds both the service's room list and the player model, so both must keep
    // their single user after the error.
    EXPECT_EQ(kit.models.machinePlayers->getPlayers().size(), 1u);
}

TEST_F(SlotsService, SpinWithoutACallbackKeepsTheResultAndTellsTheEngine) {
    slots().spin(10, 1, std::nullopt);
    Request r = kit.server.one("slots.spin");
    // Without a callback the spin must still ask for an answer, otherwise there would be no result
    // to keep.
    ASSERT_NE(r.id, 0);
    pb::main::Response resp;
    auto* res = resp.mutable_slots()->mutable_spin()->add_results();
    res->add_reels()->add_symbols(3);
    res->add_reels();  // a column without symbols
    auto* b = res->add_bonuses();
    b->set_chips(400);
    resp.mutable_slots()->mutable_spin()->set_exp(12);
    kit.server.answer(r, resp);
    ASSERT_EQ(kit.engineEventsNamed(EventType::EVT_SLOTS_SPIN).size(), 1u);
    // The event carries nothing; a listener has to read the outcome from lastSpin(), which must be
    // stored before the event is raised.
    EXPECT_TRUE(kit.engineEventsNamed(EventType::EVT_SLOTS_SPIN)[0].isNil());
    const auto& spin = slots().lastSpin();
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->exp, 12);
    ASSERT_EQ(spin->results.size(), 1u);
    const auto& stop = spin->results[0];
    EXPECT_EQ(stop.columns(), 2u);
    EXPECT_EQ(stop.symbol(0, 0), 3);
    // Column 1 exists but is empty, and column 5 does not exist. Both read as no symbol, so
    // callers need not check the bounds first.
    EXPECT_EQ(stop.symbol(1, 0), std::nullopt);
    EXPECT_EQ(stop.symbol(5, 5), std::nullopt);
    EXPECT_FALSE(stop.bonuses[0].type);  // left out by the server
    // The single bonus of 400 is the only source of chips in this stop, and it counts even though
    // its type is missing.
    EXPECT_EQ(stop.winChips(), 400);

    // A failed spin keeps the last result and tells nobody.
    slots().spin(10, 1, std::nullopt);
    kit.server.answer(kit.server.one("slots.spin"), errorReply("SLOTS_NO_CHIPS"));
    EXPECT_EQ(kit.engineEventsNamed(EventType::EVT_SLOTS_SPIN).size(), 1u);
    EXPECT_EQ(slots().lastSpin()->exp, 12);
}

TEST_F(SlotsService, TestOutcomesTravelOnlyWithTheDebugSwitches) {
    // The switches live in this test's own globals table, so turning them on does not affect other
    // tests.
    kit.globals.g_debugModel.debug_main = true;
    kit.globals.g_debugModel.debug_testspin = true;
    slots().spin(10, 1, 6, [](const kv::MessagePtr&, const std::string&) {});
    EXPECT_EQ(kit.server.one("slots.spin").envelope.slots().spin().mock(), 6);
}

TEST_F(SlotsService, RoomPushes) {
    kit.signIn(1);
    // Fills the slots part of a response and delivers it as a push, with no request behind it. The
    // sign-in above decides which pushes count as one's own.
    auto push = [&](auto fill) {
        pb::main::Response r;
        fill(*r.mutable_slots());
        kit.server.push(r);
    };
    push([](pb::slots::Response& s) {
        s.mutable_push_bet_detail()->set_uid(1);  // about oneself: dropped
    });
    push([](pb::slots::Response& s) { s.mutable_push_bet_detail()->set_uid(2); });
    push([](pb::slots::Response& s) {
        s.mutable_push_bet_bonus()->set_uid(2);
        s.mutable_push_bet_bonus()->set_chips(77);
    });
    push([](pb::slots::Response& s) {
        s.mutable_push_chat()->set_from(1);
        s.mutable_push_chat()->set_content("do local ret={[\"k\"]=1} return ret end");
    });
    auto details = kit.engineEventsNamed(EventType::EVT_SLOTS_BET_DETAIL_PUSH);
    // Two bet details were pushed; the one for uid 1 is dropped, leaving the one for uid 2.
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(kv::pushMessage<pb::slots::PushBetDetail>(details[0])->uid(), 2u);
    auto bonus = kit.engineEventsNamed(EventType::EVT_SLOTS_BET_BONUS_PUSH);
    ASSERT_EQ(bonus.size(), 1u);
    EXPECT_EQ(kv::pushMessage<pb::slots::PushBetBonus>(bonus[0])->chips(), 77);
    auto chat = kit.engineEventsNamed(EventType::EVT_SLOTS_CHAT_PUSH);
    ASSERT_EQ(chat.size(), 1u);  // one's own chat line is handed on like any other
    // The event renames the fields, from to uid and content to msg, and hands the text on exactly
    // as received.
    EXPECT_EQ(chat[0]["uid"], Value(1));
    EXPECT_EQ(chat[0]["msg"], Value("do local ret={[\"k\"]=1} return ret end"));
    // The chat line is also kept in the globals, as the same value the event carried.
    ASSERT_EQ(kit.globals.gChatRecord.size(), 1u);
    EXPECT_EQ(kit.globals.gChatRecord[0], chat[0]);

    // Joins and leaves go to the room's player list.
    cache(1);
    // User 2 must be cached before the join push, so that the player is present as soon as the
    // push has been handled.
    cache(2);
    pb::slots::ListUsersResponse list;
    auto* me = list.add_users();
    me->set_uid(1);
    me->add_params(1);
    // Gives the player list the own seat, 1, which it needs to place whoever joins later.
    kit.models.machinePlayers->init(list);
    push([](pb::slots::Response& s) {
        s.mutable_push_join()->set_uid(2);
        s.mutable_push_join()->add_params(2);
    });
    ASSERT_TRUE(kit.models.machinePlayers->getPlayer(2));
    // Server seat 2 is above the own seat 1, so it moves down one and is shown at 1.
    EXPECT_EQ(kit.models.machinePlayers->getPlayer(2)->getLocalSeatId(), 1);
    push([](pb::slots::Response& s) { s.mutable_push_leave()->set_uid(2); });
    EXPECT_FALSE(kit.models.machinePlayers->getPlayer(2));
    EXPECT_FALSE(slots().hasListUser());  // pushes never touch the room-user list
}

}  // namespace
