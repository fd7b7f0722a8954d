// The model base and the user model: events and their order, refills from the cache, the
// level-up rule (once per level) and the guarded experience percentage.
#include "app/services/ServiceKit.h"

using namespace svctest;
using kvm::User;

namespace {

struct UserModel : ::testing::Test {
    ServiceKit kit;
    User& user() { return *kit.models.user; }
    // Declared after kit because members are built in declaration order and the log binds to the
    // model that kit owns. Swapped, it would read a kit that is not yet built.
    ModelLog log{*kit.models.user,
                 {User::EVT_USER_UPDATE_AVATAR, User::EVT_USER_UPDATE_CHIPS, User::EVT_USER_UPDATE_LEVEL,
                  User::EVT_USER_UPDATE_EXP, User::EVT_USER_LEVEL_UP, kvm::Model::EVT_MODEL_INIT}};

    // Sends a server record for uid 7 down the path a real refill takes. The name and the 1000
    // chips are fixed, so each fill also puts the balance back to 1000.
    void fill(int64_t exp, int64_t expMin, int64_t expMax, int level = 5) {
        kit.services.infoTools->dealUserInfo(
            std::make_shared<pb::info::UserInfo>(userInfo("me", 1000, level, exp, expMin, expMax)), 7);
    }
    // Delivers a level-up push for uid 7 through the server double, so it reaches the model by way
    // of the services. The chips are the reward of the new level, not a new balance.
    void levelupPush(int level, int64_t exp, int64_t expMin, int64_t expMax, std::optional<int64_t> chips = {}) {
        pb::main::Response r;
        auto* p = r.mutable_info()->mutable_push_levelup();
        p->set_uid(7);
        p->set_level(level);
        p->set_exp(exp);
        p->set_exp_min(expMin);
        p->set_exp_max(expMax);
        if (chips) p->set_chips(*chips);
        kit.server.push(r);
    }
    // Signing in as 7 makes records and pushes for uid 7 the player's own; those for uid 8 in the
    // tests belong to somebody else.
    void SetUp() override { kit.signIn(7); }
};

TEST_F(UserModel, EventNamesAreTheirOwnTexts) {
    EXPECT_STREQ(User::EVT_USER_UPDATE_CHIPS, "EVT_USER_UPDATE_CHIPS");
    EXPECT_STREQ(User::EVT_USER_LEVEL_UP, "EVT_USER_LEVEL_UP");
    EXPECT_STREQ(kvm::Model::EVT_MODEL_INIT, "EVT_MODEL_INIT");
    EXPECT_EQ(user().modelName(), "User");
}

TEST_F(UserModel, OwnRecordFillsTheModelOnEveryArrivalOthersAreIgnored) {
    EXPECT_FALSE(user().hasInit());
    // The uid handed over beside the record tells whose it is, and 8 is not the signed-in player.
    kit.services.infoTools->dealUserInfo(std::make_shared<pb::info::UserInfo>(userInfo("other", 5)), 8);
    EXPECT_FALSE(user().hasInit());
    fill(50, 0, 100);
    EXPECT_TRUE(user().hasInit());
    EXPECT_EQ(user().getName(), "me");
    EXPECT_EQ(user().getChips(), 1000);
    EXPECT_DOUBLE_EQ(user().getExpPercent(), 50);
    // Takes the balance to 700, so the 1000 read after the next fill can come only from the
    // server's record. This call also accounts for the single chips event in the log.
    user().addChips(-300);
    fill(50, 0, 100);  // the server's numbers replace local changes, and only the init event says so
    EXPECT_EQ(user().getChips(), 1000);
    EXPECT_EQ(log.names(), (std::vector<std::string>{"EVT_MODEL_INIT", "EVT_USER_UPDATE_CHIPS", "EVT_MODEL_INIT"}));
    ASSERT_EQ(log.events[0].second.as<kvm::Model>().get(), &user());  // the model itself is the parameter

    // Clearing puts the chips at 0 and the avatar at 1, but keeps the uid and the initialised
    // state.
    user().clear();
    EXPECT_EQ(user().getChips(), 0);
    EXPECT_EQ(user().getAvatar(), 1);
    EXPECT_EQ(user().getUid(), 7u);
    EXPECT_TRUE(user().hasInit());
}

TEST_F(UserModel, ChipsAvatarAndTheBalanceTest) {
    user().setChips(500);
    user().addChips(std::nullopt);
    // The balance is not clamped: 500 - 600 leaves -100, and the event carries that new balance
    // rather than the change.
    user().addChips(-600);
    user().setAvatar(4);
    ASSERT_EQ(log.events.size(), 4u);
    EXPECT_EQ(log.events[0].second, Value(500));
    EXPECT_EQ(log.events[1].second, Value(500));  // a missing amount counts as 0, still an event
    EXPECT_EQ(log.events[2].second, Value(-100));
    // Chip events carry a bare number, while the avatar event carries a map that also names the
    // user.
    EXPECT_EQ(log.events[3].second["avatar"], Value(4));
    EXPECT_EQ(log.events[3].second["uid"], Value(7));
    user().setChips(200);
    EXPECT_FALSE(user().checkChips(200));  // equal to the price is not enough
    EXPECT_TRUE(user().checkChips(199));
}

TEST_F(UserModel, ExperienceUpToTheMaximumIsNoLevelUp) {
    fill(90, 0, 100);
    log.clear();
    // 90 + 10 lands exactly on the maximum of 100. The comparison is strict, so addExp answers
    // true and reports plain progress at 100 percent.
    EXPECT_TRUE(user().addExp(10));
    ASSERT_EQ(log.names(), (std::vector<std::string>{"EVT_USER_UPDATE_EXP"}));
    EXPECT_EQ(log.events[0].second["percent"], Value(100.0));
    EXPECT_EQ(log.events[0].second["exp"], Value(100));
    EXPECT_TRUE(kit.server.take().empty());
}

TEST_F(UserModel, PassingTheMaximumAsksForTheLevelUpOncePerLevel) {
    fill(90, 0, 100);
    log.clear();
    // 90 + 11 = 101 is above 100. The result turns false and the level-up event takes the place of
    // the experience event, which is not sent as well.
    EXPECT_FALSE(user().addExp(11));
    EXPECT_EQ(log.names(), (std::vector<std::string>{"EVT_USER_LEVEL_UP"}));
    auto reqs = kit.server.take();
    ASSERT_EQ(pathsOf(reqs), (std::vector<std::string>{"info.levelup", "facebook.share"}));
    EXPECT_EQ(reqs[1].envelope.facebook().share().type(), 6);

    // Further gains before the server's push ask nothing more.
    EXPECT_FALSE(user().addExp(5));
    // Experience now stands at 106, still above 100, but the request for this level has already
    // gone out.
    EXPECT_TRUE(kit.server.take().empty());
    EXPECT_EQ(log.names().size(), 1u);

    // The push brings the next level: bounds, level, the reward in the event, no balance change.
    levelupPush(6, 106, 100, 300, 2500);
    // The log was not cleared after the first gain, so its first entry is still the event from
    // passing the maximum; the push adds just the level event.
    ASSERT_EQ(log.names(), (std::vector<std::string>{"EVT_USER_LEVEL_UP", "EVT_USER_UPDATE_LEVEL"}));
    const Value& lv = log.events[1].second;
    EXPECT_EQ(lv["level"], Value(6));
    EXPECT_EQ(lv["chips"], Value(2500));
    EXPECT_EQ(lv["exp_max"], Value(300));
    // Percent counts from the level's lower bound: (106 - 100) / (300 - 100) is 3 percent.
    EXPECT_DOUBLE_EQ(lv["percent"].asReal(), 3.0);
    EXPECT_EQ(user().getChips(), 1000);
    EXPECT_EQ(user().getLevel(), 6);

    // The new level can level up again.
    user().addExp(200);
    // 106 + 200 = 306 passes the new maximum of 300, which shows that booking a level makes the
    // next request possible.
    EXPECT_EQ(pathsOf(kit.server.take()), (std::vector<std::string>{"info.levelup", "facebook.share"}));
}

TEST_F(UserModel, APushStillAboveItsMaximumAsksAgainWithoutALevelEvent) {
    fill(90, 0, 100);
    user().addExp(20);
    kit.server.take();
    log.clear();
    // 350 is above the pushed maximum of 300, so the push is answered with a new request instead
    // of being booked, and the level stays 5.
    levelupPush(6, 350, 100, 300);
    EXPECT_EQ(log.names(), (std::vector<std::string>{"EVT_USER_LEVEL_UP"}));
    EXPECT_EQ(pathsOf(kit.server.take()), (std::vector<std::string>{"info.levelup", "facebook.share"}));
    EXPECT_EQ(user().getLevel(), 5);
}

TEST_F(UserModel, APushOfTheSameLevelTakesTheBoundsSilently) {
    fill(40, 0, 100);
    const double before = user().getExpPercent();
    log.clear();
    levelupPush(5, 60, 0, 200);
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(user().getExpMax(), 200);
    EXPECT_EQ(user().getExp(), 60);
    // The new numbers would give 60 / 200 = 30 percent, yet the getter still says 40. The
    // percentage is stored, not worked out on each read, and a push of the same level leaves it
    // alone.
    EXPECT_DOUBLE_EQ(user().getExpPercent(), before);
    // A push for someone else changes nothing.
    pb::main::Response r;
    r.mutable_info()->mutable_push_levelup()->set_uid(8);
    // Calling the mutable accessor again returns the same submessage, so uid and level end up in
    // one push.
    r.mutable_info()->mutable_push_levelup()->set_level(40);
    kit.server.push(r);
    EXPECT_EQ(user().getLevel(), 5);
}

TEST_F(UserModel, BeforeTheFirstFillExperienceIsNoLevelUp) {
    // No bounds have arrived yet, so there is no maximum that this gain could pass.
    EXPECT_TRUE(user().addExp(30));
    EXPECT_TRUE(kit.server.take().empty());
    ASSERT_EQ(log.names(), (std::vector<std::string>{"EVT_USER_UPDATE_EXP"}));
    EXPECT_EQ(log.events[0].second["percent"], Value(0.0));  // no span yet: 0, not a division by zero
}

TEST_F(UserModel, EqualBoundsGiveAZeroPercent) {
    // The span is 100 - 100 = 0, so the percentage has to come from the guard and not from a
    // division.
    fill(100, 100, 100);
    EXPECT_EQ(user().getExpPercent(), 0);
    EXPECT_EQ(User::percentOf(5, 10, 10), 0);
    EXPECT_DOUBLE_EQ(User::percentOf(15, 10, 20), 50);
}

TEST_F(UserModel, ARefillMayAskForALevelUpTheServerHasNotMade) {
    fill(90, 0, 100);
    user().addExp(20);
    EXPECT_EQ(kit.server.take().size(), 2u);
    // A refill rearms the request even though level and bounds are unchanged. Without that, a
    // request the server never acted on would leave the player stuck at this level.
    fill(110, 0, 100);  // the server's record: still above, no level-up happened
    // 111 is above 100, so the pair of requests goes out a second time for the same level.
    user().addExp(1);
    EXPECT_EQ(pathsOf(kit.server.take()), (std::vector<std::string>{"info.levelup", "facebook.share"}));
}

}  // namespace
