/*
 * Checks the desktop store and the desktop Facebook helper, neither of which reaches a real
 * service. Both take a request, queue the outcome and report it to their listener on the next
 * poll. The store makes up sandbox receipts, either at once or after a sheet has been answered,
 * and the Facebook helper fails every request unless it was given a sandbox identity. Receipts and
 * tokens end in a random-looking part, and the tests make sure that this part stays out of the
 * log.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "LogCapture.h"
#include "native/DesktopFbHelper.h"
#include "native/DesktopPurchaseHelper.h"

namespace {

using native::DesktopFbHelper;
using native::DesktopPurchaseHelper;

// Keeps the receipts for inspection but only counts failures, since a failure brings no details.
struct Store : native::PurchaseHelperListener {
    std::vector<std::string> receipts;
    int failed = 0;
    void purchaseCallback(const std::string& r) override { receipts.push_back(r); }
    void purchaseFailed() override { ++failed; }
};

TEST(DesktopPurchaseHelper, ApprovesWithOneUseSandboxReceiptsThatAreNeverLogged) {
    nativetest::LogCapture log;
    DesktopPurchaseHelper store;
    Store heard;
    store.setListener(&heard);
    store.purchase("chips_499");
    // The same product twice on purpose: the two receipts can then differ only in their last part.
    store.purchase("chips_499");
    EXPECT_TRUE(heard.receipts.empty()) << "answered on the next poll, not inside the call";
    store.poll(0);
    ASSERT_EQ(heard.receipts.size(), 2u);
    const std::regex form("sandbox:chips_499:[0-9a-f]{16}");
    for (const auto& r : heard.receipts) {
        EXPECT_TRUE(std::regex_match(r, form)) << r;
        // Cuts out what follows the last colon, the 16 hex digits. The product name may appear in
        // the log; these digits may not.
        EXPECT_FALSE(log.has(r.substr(r.rfind(':') + 1))) << "receipt nonce in the log";
    }
    EXPECT_NE(heard.receipts[0], heard.receipts[1]);
    EXPECT_TRUE(log.has("sandbox purchase of chips_499 approved"));
}

TEST(DesktopPurchaseHelper, RefusesMalformedProductsAndDeclinesWhenAskedTo) {
    DesktopPurchaseHelper store;
    Store heard;
    store.setListener(&heard);
    // An empty name, a colon, a blank, and dots with a slash. The colon matters because it
    // separates the fields of a receipt. Each one fails on its own, which gives the count of 4.
    for (const char* bad : {"", "a:b", "chips 1", "../x"}) store.purchase(bad);
    store.poll(0);
    EXPECT_EQ(heard.failed, 4);
    EXPECT_TRUE(heard.receipts.empty());

    DesktopPurchaseHelper declining({.approve = false});
    declining.setListener(&heard);
    declining.purchase("chips_499");
    declining.poll(0);
    // The listener is shared with the first store, so the one declined purchase takes its count
    // from 4 to 5.
    EXPECT_EQ(heard.failed, 5);
    EXPECT_TRUE(heard.receipts.empty());
}

// With its sheet the store asks before every purchase: nothing is bought until Buy, Cancel
// declines, a sheet answers once, and a malformed product is refused without a sheet.
TEST(DesktopPurchaseHelper, AsksItsSheetBeforeEveryPurchase) {
    DesktopPurchaseHelper store;
    Store heard;
    store.setListener(&heard);
    // The answers are kept and not called at once, so the test can reply later and in the order it
    // likes, as a player would.
    std::vector<std::pair<std::string, DesktopPurchaseHelper::Answer>> asked;
    store.setSheet([&](const std::string& product, DesktopPurchaseHelper::Answer a) { asked.push_back({product, a}); });
    store.purchase("chips_4999");
    store.purchase("chips_499");
    store.purchase("a:b");
    store.poll(0);
    // Both valid purchases have their sheets open together, each with its own answer; neither
    // waits for the other.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].first, "chips_4999");
    EXPECT_TRUE(heard.receipts.empty()) << "no receipt before the sheet's Buy";
    EXPECT_EQ(heard.failed, 1) << "the malformed product only";

    asked[0].second(false);  // Cancel
    // If this late Buy counted, a receipt for chips_4999 would arrive with the next poll.
    asked[0].second(true);   // a second answer of the same sheet changes nothing
    store.poll(0);
    // One for the malformed product and one for the cancelled sheet.
    EXPECT_EQ(heard.failed, 2);
    EXPECT_TRUE(heard.receipts.empty());
    asked[1].second(true);  // Buy
    EXPECT_TRUE(heard.receipts.empty()) << "answered on the next poll";
    store.poll(0);
    ASSERT_EQ(heard.receipts.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so 0 means the receipt
    // begins with this text.
    EXPECT_EQ(heard.receipts[0].rfind("sandbox:chips_499:", 0), 0u);
    EXPECT_EQ(store.activity().count("sheet cancel"), 1u);
    EXPECT_EQ(store.activity().count("sheet buy"), 1u);
}

// Notes each answer as a request name with ok or fail. Login also keeps its three texts, and it
// does so on failure too, which lets a test show that a failed login hands out no token. The gift
// answer adds its request id and the number of friends.
struct Fb : native::FbHelperListener {
    std::vector<std::string> seen;
    std::string token, uid, name;
    void fbLoginCallback(bool ok, const std::string& u, const std::string& n, const std::string& t) override {
        seen.push_back(ok ? "login:ok" : "login:fail");
        uid = u, name = n, token = t;
    }
    void getFbUserInfoCallback(bool ok, const engine::Value&) override { seen.push_back(ok ? "info:ok" : "info:fail"); }
    void getFbInviteFriendsCallback(bool ok, const std::vector<native::FacebookFriendEntry>&) override {
        seen.push_back(ok ? "inviteList:ok" : "inviteList:fail");
    }
    void fbInviteFriendsCallback(bool ok, const std::string&, const std::vector<std::string>&) override {
        seen.push_back(ok ? "invite:ok" : "invite:fail");
    }
    void getAllFriendsCallback(bool ok, const std::vector<native::FacebookFriendEntry>&) override {
        seen.push_back(ok ? "friends:ok" : "friends:fail");
    }
    void fbGiftFriendsCallback(bool ok, const std::string& req, const std::vector<std::string>& uids) override {
        seen.push_back((ok ? "gift:ok:" : "gift:fail:") + req + ":" + std::to_string(uids.size()));
    }
    void getFbReceiveGiftsCallback(bool ok, const std::vector<native::FacebookGiftEntry>&) override {
        seen.push_back(ok ? "gifts:ok" : "gifts:fail");
    }
    void fbReceiveGiftsCallback(bool ok, const std::vector<std::string>&) override {
        seen.push_back(ok ? "accept:ok" : "accept:fail");
    }
    void fbShareCallback(bool ok) override { seen.push_back(ok ? "share:ok" : "share:fail"); }
};

// Makes each request except login and logout once. The order here is the order of the expected
// lists in the tests, because answers are delivered in the order they were asked for.
void askEverything(DesktopFbHelper& fb) {
    fb.getFbUserInfo("1001");
    fb.getFbInviteFriends();
    fb.fbInviteFriends({"1", "2"}, "msg", "data");
    fb.getAllFriends();
    fb.fbGiftFriends({"1", "2"}, "sent you 5000 coins.", "gift");
    fb.getFbReceiveGifts();
    fb.fbReceiveGifts({"g1"});
    fb.fbShare("n", "c", "d", "http://h/l", "http://h/p.png");
}

TEST(DesktopFbHelper, FacebookIsNotAvailableSoEveryRequestFails) {
    nativetest::LogCapture log;
    DesktopFbHelper fb;
    Fb heard;
    fb.setListener(&heard);
    EXPECT_FALSE(fb.fbLoginBefore());
    EXPECT_EQ(fb.getFbUserIconUrl("1001"), "");
    fb.fbLogin();
    askEverything(fb);
    EXPECT_TRUE(heard.seen.empty());
    fb.poll(0);
    // In the failed gift the request id between the colons is empty and the friend count is 0,
    // although two friends were asked for.
    EXPECT_EQ(heard.seen, (std::vector<std::string>{"login:fail", "info:fail", "inviteList:fail", "invite:fail",
                                                    "friends:fail", "gift:fail::0", "gifts:fail", "accept:fail",
                                                    "share:fail"}));
    EXPECT_TRUE(heard.token.empty());
    EXPECT_TRUE(log.has("Facebook is not available on this computer"));
    EXPECT_FALSE(fb.fbLoginBefore());
}

TEST(DesktopFbHelper, SandboxIdentitySignsInWithATokenThatIsNeverLogged) {
    nativetest::LogCapture log;
    DesktopFbHelper fb({.sandbox = DesktopFbHelper::SandboxIdentity{"1001", "Dev Player"}});
    Fb heard;
    fb.setListener(&heard);
    EXPECT_FALSE(fb.fbLoginBefore());
    fb.fbLogin();
    fb.poll(0);
    ASSERT_EQ(heard.seen, std::vector<std::string>{"login:ok"});
    EXPECT_EQ(heard.uid, "1001");
    EXPECT_EQ(heard.name, "Dev Player");
    EXPECT_TRUE(std::regex_match(heard.token, std::regex("sandbox-fb:1001:[0-9a-f]{16}"))) << heard.token;
    EXPECT_FALSE(log.has(heard.token.substr(heard.token.rfind(':') + 1)));
    // Signing in through the sandbox is remembered, so the question asked before the login now has
    // the other answer.
    EXPECT_TRUE(fb.fbLoginBefore());

    heard.seen.clear();
    askEverything(fb);
    fb.poll(0);
    // The gift follows the invite in this batch and its request id ends in 2; the 2 after the last
    // colon counts the friends.
    EXPECT_EQ(heard.seen, (std::vector<std::string>{"info:ok", "inviteList:ok", "invite:ok", "friends:ok",
                                                    "gift:ok:sandbox-request-2:2", "gifts:ok", "accept:ok",
                                                    "share:ok"}));
    fb.fbLogout();
    // Signing out takes effect at once, without a poll.
    EXPECT_FALSE(fb.fbLoginBefore());

    // A uid that is not all digits switches the sandbox off.
    DesktopFbHelper bad({.sandbox = DesktopFbHelper::SandboxIdentity{"x:1", "n"}});
    bad.setListener(&heard);
    // The listener still holds the answers of the first helper, which would spoil the comparison
    // below.
    heard.seen.clear();
    bad.fbLogin();
    bad.poll(0);
    EXPECT_EQ(heard.seen, std::vector<std::string>{"login:fail"});
}

}  // namespace
