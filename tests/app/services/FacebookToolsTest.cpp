// The Facebook flows over the FbHelper double: login, received gifts, gift friends with their
// per-user cool-downs, gift sending with confirms, logout, invitations.
#include "ServiceKit.h"
#include "app/GameState.h"

using namespace svctest;
using kv::FacebookTools;
using native::FacebookFriendEntry;

namespace {

// Plays the Facebook side by hand: a test calls the service through fbt() and then gives the
// answer itself through native(), so the moment and the outcome of each reply are under its
// control.
struct FacebookFlows : ::testing::Test {
    ServiceKit kit;
    FacebookTools& fbt() { return *kit.services.facebookTools; }
    native::FbHelperListener& native() { return *kit.fb->fire(); }

    void SetUp() override {
        // With the offset at 0, the saved cool-down ends can be compared directly with the kit's
        // clock. The sign-in comes next because those records are kept per user.
        kit.globals.g_time_offset = 0;
        kit.signIn(7);
    }
    // Asks for the list first and then answers, as in a real exchange. The ids run from fb0 to
    // fb(n-1) in list order, which later checks on the first and last friend rely on.
    void friendsOfCount(int n) {
        fbt().prepareAllFriends();
        std::vector<FacebookFriendEntry> list;
        for (int i = 0; i < n; ++i) list.push_back({"fb" + std::to_string(i), "name" + std::to_string(i)});
        native().getAllFriendsCallback(true, list);
    }
};

TEST_F(FacebookFlows, LoginReadsTheListsThenAnswersAndRemembersTheOutcome) {
    std::vector<std::string> got;
    fbt().login([&](bool ok, const std::string& uid, const std::string& name, const std::string& token) {
        got = {ok ? "ok" : "failed", uid, name, token};
        // The lists were asked for before the callback; the flag is saved after it.
        EXPECT_EQ(kit.fb->log().count("getFbReceiveGifts"), ok ? 1u : 0u);
        EXPECT_TRUE(ovGetValue(FacebookTools::kFacebookLoginKey).isNil());
    });
    native().fbLoginCallback(true, "fb-7", "Seven", "token-abc");
    EXPECT_EQ(got, (std::vector<std::string>{"ok", "fb-7", "Seven", "token-abc"}));
    EXPECT_EQ(kit.fb->log().count("getFbInviteFriends"), 1u);
    EXPECT_EQ(kit.fb->log().count("getAllFriends"), 1u);
    EXPECT_EQ(ovGetValue(FacebookTools::kFacebookLoginKey), Value(true));

    // The saved values are wiped, so the false found at the end must come from this failed login.
    kit.saved = Value::map();
    fbt().login([&](bool ok, const std::string& uid, const std::string&, const std::string&) {
        got = {ok ? "ok" : "failed", uid};
    });
    native().fbLoginCallback(false, "", "", "");
    EXPECT_EQ(got, (std::vector<std::string>{"failed", ""}));
    EXPECT_EQ(ovGetValue(FacebookTools::kFacebookLoginKey), Value(false));
}

TEST_F(FacebookFlows, ReceivedGiftsAreTheServicesOwnListUntilLogout) {
    CentreLog log{kit.centre, {EventType::EVT_SHOW_FRIENDUI_GIFT_NUMBER}};
    fbt().updateGifts();
    native().getFbReceiveGiftsCallback(true, {{"r1", "fb1", "Ann", "hi"}, {"r2", "fb2", "Bo", "yo"}});
    EXPECT_EQ(log.of(EventType::EVT_SHOW_FRIENDUI_GIFT_NUMBER), (std::vector<Value>{Value(true)}));
    // getGifts() gives access to the service's own list, not a copy, so erasing here changes what
    // later calls return.
    fbt().getGifts().erase(fbt().getGifts().begin());  // the free-chips dialog collects one
    EXPECT_EQ(fbt().getGifts().size(), 1u);
    fbt().updateGifts();
    // A failed read leaves the list as it was and sends no event, hence still one gift and one
    // event in the log.
    native().getFbReceiveGiftsCallback(false, {});
    EXPECT_EQ(fbt().getGifts().size(), 1u);
    EXPECT_EQ(log.events.size(), 1u);

    friendsOfCount(3);
    fbt().logout();
    EXPECT_EQ(kit.fb->log().count("fbLogout"), 1u);
    EXPECT_TRUE(fbt().getGifts().empty());
    EXPECT_TRUE(fbt().getAllFriends().empty());
}

TEST_F(FacebookFlows, GiftFriendsAreTheFirstFiftyNotCoolingDown) {
    // 120 friends are well above the limit of 50, so the cut and the kept order both show.
    friendsOfCount(120);
    auto list = fbt().getGiftFriends();
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list.front().uid, "fb0");
    EXPECT_EQ(list.back().uid, "fb49");

    // A cool-down that ends exactly now still holds; a second later it is over.
    engine::Value record = engine::Value::map();
    // The record maps a friend's id to the second at which the cool-down ends.
    record["fb0"] = kit.clock.nowSeconds();
    ovSetValueWithUser(FacebookTools::kSendGiftRecord, record);
    EXPECT_EQ(fbt().getGiftFriends().front().uid, "fb1");
    kit.advanceSeconds(1);
    EXPECT_EQ(fbt().getGiftFriends().front().uid, "fb0");
}

TEST_F(FacebookFlows, SendingGiftsConfirmsEachFriendAndCoolsThemDown) {
    friendsOfCount(5);
    int called = 0;
    // The ids are deliberately out of order, so the checks on the confirms show that they follow
    // the order of the reply.
    fbt().sendGifts({"fb3", "fb1", "fb4"}, [&] { ++called; });
    auto* call = kit.fb->log().last("fbGiftFriends");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->args[1], Value("sent you 5000 coins."));
    EXPECT_EQ(call->args[2], Value("gift"));
    native().fbGiftFriendsCallback(true, "req9", {"fb3", "fb1", "fb4"});
    EXPECT_EQ(called, 1);  // it does not wait for the confirms

    auto confirms = kit.server.take();
    ASSERT_EQ(confirms.size(), 3u);
    // A confirm id is the request id, an underscore and the friend's id, so one request for three
    // friends gives three separate confirms.
    EXPECT_EQ(confirms[0].envelope.facebook().confirm().request_id(), "req9_fb3");
    EXPECT_EQ(confirms[1].envelope.facebook().confirm().request_id(), "req9_fb1");
    EXPECT_EQ(confirms[2].envelope.facebook().confirm().request_id(), "req9_fb4");
    const Value record = ovGetValueWithUser(FacebookTools::kSendGiftRecord);
    // The cool-down is stored as an end time, 60 seconds after the send.
    EXPECT_EQ(record["fb1"], Value(ServiceKit::kBase + 60));
    std::vector<std::string> offered;
    for (const auto& f : fbt().getGiftFriends()) offered.push_back(f.uid);
    // Of the five friends, fb1, fb3 and fb4 are now cooling down, which leaves fb0 and fb2.
    EXPECT_EQ(offered, (std::vector<std::string>{"fb0", "fb2"}));

    // Each good confirm credits its bonus; a failed one credits nothing.
    kit.models.user->setChips(100);
    pb::main::Response bonus;
    bonus.mutable_facebook()->mutable_confirm()->set_bonus(5000);
    kit.server.answer(confirms[0], bonus);
    kit.server.answer(confirms[1], errorReply("FACEBOOK_BONUS_LIMIT"));
    // 100 plus the one good bonus of 5000 is 5100.
    EXPECT_EQ(kit.models.user->getChips(), 5100);

    // Another account on the same device has its own cool-downs.
    kit.signIn(8);
    EXPECT_EQ(fbt().getGiftFriends().size(), 5u);
}

TEST_F(FacebookFlows, AFailedOrOverlappingGiftSendDoesNothing) {
    int called = 0;
    fbt().sendGifts({"fb1"}, [&] { ++called; });
    // The two callbacks add different amounts, so a wrong total would tell which of them ran.
    fbt().sendGifts({"fb2"}, [&] { called += 10; });  // dropped while the first dialog is open
    EXPECT_EQ(kit.fb->log().count("fbGiftFriends"), 1u);
    native().fbGiftFriendsCallback(false, "", {});
    EXPECT_EQ(called, 0);
    EXPECT_TRUE(kit.server.take().empty());
    // No cool-down is saved for a failed send, so the friend can be offered again straight away.
    EXPECT_TRUE(ovGetValueWithUser(FacebookTools::kSendGiftRecord).isNil());
}

TEST_F(FacebookFlows, InvitationsCoolDownADayByName) {
    fbt().prepareInviteFriends();
    native().getFbInviteFriendsCallback(true, {{"i1", "Ann"}, {"i2", "Bo"}, {"i3", "Cy"}});
    // The result pairs the friends to show, two here, with the number of friends available, 3.
    auto [two, total] = fbt().getInviteFriends();
    EXPECT_EQ(two.size(), 2u);
    EXPECT_EQ(total, 3u);
    fbt().inviteFriends({"i1"}, {"Ann"});
    native().fbInviteFriendsCallback(true, "inv5", {"i1"});
    EXPECT_EQ(kit.server.one("facebook.confirm").envelope.facebook().confirm().request_id(), "inv5_i1");
    // The key is the friend's name, not the id i1, and the value is the end time: 86400 seconds is
    // one day.
    EXPECT_EQ(ovGetValueWithUser(FacebookTools::kInviteRecord)["Ann"], Value(ServiceKit::kBase + 86400));
    // With Ann cooling down, the offer now starts at the next friend in the list.
    EXPECT_EQ(fbt().getInviteFriends().first.front().name, "Bo");
}

TEST_F(FacebookFlows, ServerRequests) {
    fbt().requestSyncFriend();
    // The sync of friends is sent with a request id, while the sync of info below goes out with id
    // 0.
    EXPECT_NE(kit.server.one("facebook.sync_friend").id, 0);
    fbt().requestSyncInfo();
    EXPECT_EQ(kit.server.one("facebook.sync_info").id, 0);
    fbt().requestBind("tok");
    EXPECT_EQ(kit.server.one("facebook.bind").envelope.facebook().bind().access_token(), "tok");
    // This request comes from the info service, and its type is passed on unchanged.
    kit.services.infoTools->getRequestLimit(2);
    EXPECT_EQ(kit.server.one("facebook.get_request_limit").envelope.facebook().get_request_limit().type(), 2);
}

}  // namespace
