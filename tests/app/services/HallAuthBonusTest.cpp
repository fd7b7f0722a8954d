// The auth, hall and bonus services: requests on the wire, how each answer is handed on, errors,
// time-outs and the one-second delayed bonus events.
#include "ServiceKit.h"

using namespace svctest;

namespace {

// Google Test builds a new fixture for each test, so each test has its own kit, and the counts of
// events and requests below concern only that test.
struct HallAuthBonus : ::testing::Test {
    ServiceKit kit;
};

TEST_F(HallAuthBonus, RequestsOnTheWire) {
    auto& hall = *kit.services.hall;
    hall.joinHall(3);
    Request r = kit.server.one("hall.join_by_type");
    EXPECT_EQ(r.envelope.hall().join_by_type().hall_type(), 3);
    // A non-zero id marks a request that waits for an answer. Requests sent without waiting carry
    // 0, as pickup and leave do below.
    EXPECT_NE(r.id, 0);

    hall.pickup(0);
    r = kit.server.one("hall.pickup");
    // Position 0 is also what an unset field reads as, so the value check alone would pass if
    // nothing had been written. has_pos shows that the field was really set.
    EXPECT_TRUE(r.envelope.hall().pickup().has_pos());
    EXPECT_EQ(r.envelope.hall().pickup().pos(), 0);
    EXPECT_EQ(r.id, 0);  // nobody waits for it

    hall.leave();
    EXPECT_EQ(kit.server.one("hall.leave").id, 0);
    hall.listUsers();
    EXPECT_NE(kit.server.one("hall.list_users").id, 0);

    kit.services.auth->loginByFacebook("fb-token", std::nullopt);
    r = kit.server.one("auth.login_by_facebook");
    EXPECT_EQ(r.envelope.auth().login_by_facebook().access_token(), "fb-token");
    // Without a token the field has to be absent from the message. Reading it would give an empty
    // string either way, so only has_token tells absent from empty.
    EXPECT_FALSE(r.envelope.auth().login_by_facebook().has_token());

    kit.services.auth->bindFacebook("fb-token");
    kit.server.answer(kit.server.one("facebook.bind"), errorReply("FACEBOOK_BOUND"));
    // A refused bind is noted in the saved values as the text "false", not as a boolean.
    EXPECT_EQ(kit.saved["token_bind_facebook"], Value("false"));

    // Every bonus request carries its package and operation, even with no fields.
    for (auto [call, path] : std::vector<std::pair<void (kvm::Bonus::*)(), std::string>>{
             {&kvm::Bonus::getDailyBonus, "bonus.get_daily_bonus"},
             {&kvm::Bonus::playDailyBonus, "bonus.play_daily_bonus"},
             {&kvm::Bonus::playSpecBonus, "bonus.play_spec_bonus"},
             {&kvm::Bonus::playBigBonus, "bonus.play_big_bonus"}}) {
        ((*kit.services.bonus).*call)();
        // The path proves package and operation. The id shows that all four bonus requests wait
        // for an answer.
        Request b = kit.server.one(path);
        EXPECT_NE(b.id, 0) << path;
    }
}

TEST_F(HallAuthBonus, HallJoinResults) {
    auto& hall = *kit.services.hall;
    // One row is one join: which of the two calls is made, what the server does with it, and the
    // boolean that the join event has to carry.
    struct Case {
        const char* name;
        bool byType;
        std::optional<std::string> error;  // none: a good reply; "TIME OUT": no answer
        bool expected;
    };
    for (const Case& c : std::vector<Case>{{"by type, good", true, std::nullopt, true},
                                           {"by type, error", true, "HALL_FULL", false},
                                           {"by type, time-out", true, "TIME OUT", false},
                                           {"uuid, good", false, std::nullopt, true},
                                           {"uuid, error", false, "HALL_GONE", false},
                                           {"uuid, time-out", false, "TIME OUT", false}}) {
        // All six rows share one kit. Without this reset the count of exactly one event would fail
        // from the second row on, and "hall-7" left by the first row would break the two rows that
        // expect no hall.
        kit.engineEvents.clear();
        kit.models.account->setCurHallUUID(std::nullopt);
        if (c.byType) hall.joinHall(1);
        else hall.join("hall-9");
        Request r = kit.server.one(c.byType ? "hall.join_by_type" : "hall.join");
        if (!c.byType) {
            EXPECT_EQ(r.envelope.hall().join().uuid(), "hall-9");
        }
        pb::main::Response resp;
        if (c.byType) resp.mutable_hall()->mutable_join_by_type()->set_hall_id("hall-7");
        else resp.mutable_hall()->mutable_join()->set_hall_id("hall-9");
        // The error is added to a reply that already holds a hall id. The error row therefore
        // proves that the id is ignored when an error word is present, not merely that it was
        // missing.
        if (c.error && *c.error != "TIME OUT") resp.mutable_system()->set_error(*c.error);
        // In the time-out rows the request is taken but never answered, and the reply built above
        // is not used.
        if (c.error && *c.error == "TIME OUT") kit.passTimeOut();
        else kit.server.answer(r, resp);
        ASSERT_EQ(kit.engineEvents.size(), 1u) << c.name;
        EXPECT_EQ(kit.engineEvents[0], (std::pair<std::string, Value>{EventType::EVT_HALL_JOIN, c.expected})) << c.name;
        if (c.byType) {
            // A good join by type stores the hall id from the reply in the account. After an error
            // or a time-out the account still has no hall.
            EXPECT_EQ(kit.models.account->getCurHallUUID(), c.expected ? std::optional<std::string>("hall-7") : std::nullopt)
                << c.name;
        }
    }
}

TEST_F(HallAuthBonus, HallUsersAreHandedOnAsTheReply) {
    kit.services.hall->listUsers();
    pb::main::Response resp;
    auto* u = resp.mutable_hall()->mutable_list_users()->add_users();
    u->set_uid(12);
    u->mutable_point()->set_x(3.5);
    kit.server.answer(kit.server.one("hall.list_users"), resp);
    auto ev = kit.engineEventsNamed(EventType::EVT_HALL_LIST_USERS);
    ASSERT_EQ(ev.size(), 1u);
    // The event carries the whole reply message, and pushMessage gives it back under its own type.
    // The assertion after it stops the test before a null pointer could be read.
    auto list = kv::pushMessage<pb::hall::ListUserResponse>(ev[0]);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->users_size(), 1);
    EXPECT_EQ(list->users(0).point().x(), 3.5);

    kit.services.hall->listUsers();
    kit.server.one("hall.list_users");
    kit.passTimeOut();
    // The one event counted here is still that of the first, answered request. Unlike a join, a
    // user list that times out raises no event at all.
    EXPECT_EQ(kit.engineEventsNamed(EventType::EVT_HALL_LIST_USERS).size(), 1u);
}

TEST_F(HallAuthBonus, LogoutIsReportedAlsoWithoutAnAnswer) {
    CentreLog log{kit.centre, {EventType::EVT_AUTH_LOGOUT}};
    kit.services.auth->logout(kvm::Auth::kLogoutKill);
    kit.server.one("auth.logout");
    // Six seconds without an answer are not enough for a report. The next step brings the wait to
    // 25 seconds in all, and by then exactly one event has come.
    kit.advanceSeconds(6);
    EXPECT_TRUE(log.events.empty());
    kit.advanceSeconds(19);
    ASSERT_EQ(log.events.size(), 1u);
    // The event's value is 2 for a logout called with kLogoutKill, although no reply ever arrived.
    EXPECT_EQ(log.events[0].second, Value(2));
}

// Builds a good special-bonus reply. The test below gives each reply a different num to tell which
// one an event came from.
pb::main::Response specBonus(int64_t num) {
    pb::main::Response r;
    auto* s = r.mutable_bonus()->mutable_play_spec_bonus();
    s->set_num(num);
    s->mutable_info()->set_progress(2);
    return r;
}

TEST_F(HallAuthBonus, BonusEventsComeOneSecondAfterTheirOwnReply) {
    auto& bonus = *kit.services.bonus;
    bonus.playSpecBonus();
    // Both requests have the same path and wait together, so each is kept in its own variable to
    // be answered separately.
    Request a = kit.server.one("bonus.play_spec_bonus");
    bonus.playSpecBonus();
    Request b = kit.server.one("bonus.play_spec_bonus");

    kit.server.answer(a, specBonus(100));
    kit.advanceSeconds(0.5);
    kit.server.answer(b, specBonus(200));
    // At this point the first reply is 0.5 s old and the second has just come, so neither event is
    // due.
    EXPECT_TRUE(kit.engineEvents.empty());
    kit.advanceSeconds(0.55);  // 1.05 s after the first reply
    auto ev = kit.engineEventsNamed(EventType::EVT_BONUS_PLAY_SPEC_BONUS);
    ASSERT_EQ(ev.size(), 1u);
    // The second reply is due only at 1.5 s, so at 1.05 s there is one event. Its 100 shows that
    // the later reply neither replaced the waiting payload nor restarted its delay.
    EXPECT_EQ(kv::pushMessage<pb::bonus::SpecialBonusResponse>(ev[0])->num(), 100);
    kit.advanceSeconds(0.5);
    ev = kit.engineEventsNamed(EventType::EVT_BONUS_PLAY_SPEC_BONUS);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(kv::pushMessage<pb::bonus::SpecialBonusResponse>(ev[1])->num(), 200);
}

TEST_F(HallAuthBonus, FailedCollectsComeAsEventsWithoutPayload) {
    auto& bonus = *kit.services.bonus;
    bonus.playSpecBonus();
    kit.server.answer(kit.server.one("bonus.play_spec_bonus"), errorReply("BONUS_NOT_READY"));
    bonus.playBigBonus();
    kit.server.one("bonus.play_big_bonus");
    // The special bonus has already been answered with an error here, so the zero also shows that
    // its answer hides no spinner.
    EXPECT_EQ(kit.platform->log().count("hideLoading"), 0u);
    kit.passTimeOut();
    EXPECT_EQ(kit.platform->log().count("hideLoading"), 1u);  // the big wheel's spinner goes at the answer
    kit.advanceSeconds(1.1);
    auto special = kit.engineEventsNamed(EventType::EVT_BONUS_PLAY_SPEC_BONUS);
    auto big = kit.engineEventsNamed(EventType::EVT_BONUS_PLAY_BIG_BONUS);
    ASSERT_EQ(special.size(), 1u);
    ASSERT_EQ(big.size(), 1u);
    // A nil payload is how a listener knows a failed collect from a good one, which carries the
    // reply message. An error and a time-out look the same here.
    EXPECT_TRUE(special[0].isNil());
    EXPECT_TRUE(big[0].isNil());
}

TEST_F(HallAuthBonus, DailyBonus) {
    auto& bonus = *kit.services.bonus;
    // The calendar: an error gives nothing at all.
    bonus.getDailyBonus();
    kit.server.answer(kit.server.one("bonus.get_daily_bonus"), errorReply("BONUS_OFF"));
    // Two seconds is well beyond the one-second delay of bonus events, so a delayed event would
    // have shown up by now.
    kit.advanceSeconds(2);
    EXPECT_TRUE(kit.engineEvents.empty());

    // Playing it: spinner around the request; a failure offers "Try again!", whose button asks again.
    bonus.playDailyBonus();
    EXPECT_EQ(kit.platform->log().count("showLoading"), 1u);
    kit.server.answer(kit.server.one("bonus.play_daily_bonus"), errorReply("BONUS_DONE"));
    EXPECT_EQ(kit.platform->log().count("hideLoading"), 1u);
    ASSERT_EQ(kit.messageBoxes.size(), 1u);
    EXPECT_EQ(kit.messageBoxes[0].first, "Try again!");
    // Runs the action behind the box's button, as a tap would. The spinner count of 2 and the new
    // request answered below show that it plays the bonus again.
    kit.messageBoxes[0].second();
    EXPECT_EQ(kit.platform->log().count("showLoading"), 2u);
    pb::main::Response ok;
    ok.mutable_bonus()->mutable_play_daily_bonus()->set_progress(3);
    kit.server.answer(kit.server.one("bonus.play_daily_bonus"), ok);
    kit.advanceSeconds(1.1);
    auto ev = kit.engineEventsNamed(EventType::EVT_BONUS_PLAY_DAILY_BONUS);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(kv::pushMessage<pb::bonus::DailyBonusResponse>(ev[0])->progress(), 3);
    // Still the one box from the failure: the good reply opens no other.
    EXPECT_EQ(kit.messageBoxes.size(), 1u);
}

}  // namespace
