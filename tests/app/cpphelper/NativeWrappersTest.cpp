/*
 * Drives the helper singletons for connection, Facebook, platform and purchases, with recording
 * doubles in place of the native side. Calls go in through getInstance() and are checked in the
 * double's log; answers are then fired from the double and must come out as centre events, engine
 * events, codec bytes or a stored callback. Much of it concerns pending callbacks: some operations
 * ignore a second call while one is waiting, others replace the waiting callback, and an answer
 * uses its callback up. The last test runs the desktop parts instead, whose answers arrive only
 * when poll is called.
 */
#include "cpphelper/init.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "native/CoreHelperDouble.h"
#include "native/FbHelperDouble.h"
#include "native/PlatformHelperDouble.h"
#include "native/PurchaseHelperDouble.h"

namespace {

using engine::Value;

// Holds one complete set of doubles and wrappers per test and records everything that comes out of
// them. Members are destroyed in reverse order of declaration, so their order matters: the centre
// outlives its installation, and the parts outlive the wrappers built on them.
class NativeWrappersTest : public ::testing::Test {
protected:
    NativeWrappersTest() {
        auto c = std::make_unique<native::CoreHelperDouble>();
        auto f = std::make_unique<native::FbHelperDouble>();
        auto p = std::make_unique<native::PlatformHelperDouble>();
        auto s = std::make_unique<native::PurchaseHelperDouble>();
        // The plain pointers are taken before the moves below empty the local owners. They let a
        // test reach the double's own functions after parts has taken ownership.
        core = c.get(), fb = f.get(), platform = p.get(), store = s.get();
        parts.core = std::move(c), parts.fb = std::move(f), parts.platform = std::move(p), parts.purchase = std::move(s);
        wrappers = std::make_unique<cpphelper::NativeWrappers>(parts);
        // The seams stand in for the engine's event system and the socket codec, so both outputs
        // can be compared as plain lists.
        wrappers->seams().engineEvent = [this](std::string_view n) { engineEvents.emplace_back(n); };
        wrappers->seams().socketReceive = [this](std::span<const uint8_t> b) { codecBytes.insert(codecBytes.end(), b.begin(), b.end()); };
        for (const char* name : {EventType::EVT_SYSTEM_NET_CONNECTED, EventType::EVT_SYSTEM_NET_CLOSED,
                                 EventType::EVT_SYSTEM_NET_FAILED, EventType::EVT_SYSTEM_NET_ERROR,
                                 EventType::EVT_SYSTEM_NET_RECONNECT}) {
            // The listener captures name by value because the loop variable is gone when an event
            // fires. Name and parameter are pushed together, so equal indexes in the two lists
            // belong to one event.
            centre.addEventListener(name, [this, name](const Value& param) {
                centreEvents.emplace_back(name);
                params.push_back(param);
            });
        }
    }
    // Log secrets are kept outside the fixture. Without this call, a token or receipt masked in
    // one test would stay masked in the next.
    ~NativeWrappersTest() override { kv::clearLogSecrets(); }

    kv::EventDispatcher centre;
    kv::EventCenterGlobal::Install centreInstall{centre};
    native::NativeParts parts;
    native::CoreHelperDouble* core;
    native::FbHelperDouble* fb;
    native::PlatformHelperDouble* platform;
    native::PurchaseHelperDouble* store;
    std::unique_ptr<cpphelper::NativeWrappers> wrappers;
    std::vector<std::string> centreEvents, engineEvents;
    std::vector<Value> params;
    native::Bytes codecBytes;
};

// The time-out is sent again before the second connect too, so it is not a one-time setup. The
// other calls pass through one to one and in order.
TEST_F(NativeWrappersTest, ConnectSetsTheRetryTimeOutBeforeEachConnect) {
    auto& helper = CoreHelper::getInstance();
    helper.connect("127.0.0.1", 7000);
    helper.connect("127.0.0.1", 7000);
    const uint8_t heartbeat[] = {0, 0, 0, 0};
    helper.sendMsg(heartbeat);
    helper.kill();
    helper.close();
    helper.setParams("10.0.0.1", 1);
    EXPECT_EQ(core->log().names(), (std::vector<std::string>{"setRetryConnectTimeout", "connect",
                                                             "setRetryConnectTimeout", "connect", "sendMsg", "kill",
                                                             "close", "setParams"}));
    EXPECT_EQ(core->log().calls()[0].args, (Value::List{35.0}));
    EXPECT_EQ(core->log().calls()[1].args, (Value::List{"127.0.0.1", 7000}));
    // Four zero bytes must arrive as four bytes; the wrapper neither adds to the message nor
    // treats zero as an end.
    EXPECT_EQ(core->sentBytes(), (native::Bytes{0, 0, 0, 0}));
}

TEST_F(NativeWrappersTest, ConnectionNoticesBecomeCentreEventsWithoutParameter) {
    struct Case {
        std::function<void()> fire;
        std::vector<std::string> events;
    };
    // Only error codes 1 and 2 have a centre event. Codes 0 and 3 lie on either side of them and
    // must raise nothing.
    const Case cases[] = {
        {[&] { core->fireConnected(); }, {EventType::EVT_SYSTEM_NET_CONNECTED}},
        {[&] { core->fireClosed(); }, {EventType::EVT_SYSTEM_NET_CLOSED}},
        {[&] { core->fireError(1); }, {EventType::EVT_SYSTEM_NET_FAILED}},
        {[&] { core->fireError(2); }, {EventType::EVT_SYSTEM_NET_ERROR}},
        {[&] { core->fireError(3); }, {}},
        {[&] { core->fireError(0); }, {}},
        {[&] { core->fireReconnect(); }, {EventType::EVT_SYSTEM_NET_RECONNECT}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // Both lists are emptied for each row, so an event left from the row before cannot satisfy
        // this one.
        centreEvents.clear();
        params.clear();
        cases[i].fire();
        EXPECT_EQ(centreEvents, cases[i].events);
        for (const auto& p : params) EXPECT_TRUE(p.isNil());
    }
    // The capture starts after the table, so the text can only come from this one call. An
    // unmapped code leaves a log line as its trace.
    kv::LogCapture log;
    core->fireError(3);
    EXPECT_NE(log.text().find("network error code - 3"), std::string::npos) << log.text();
}

TEST_F(NativeWrappersTest, ReceivedChunksGoToTheCodecInOrderAndBackgroundKillsAreEngineEvents) {
    const uint8_t a[] = {0, 2, 0}, b[] = {1, 7, 7};
    // Only the joined bytes are compared: order and completeness matter, while the borders between
    // chunks do not.
    core->fireReceive(a);
    core->fireReceive(b);
    EXPECT_EQ(codecBytes, (native::Bytes{0, 2, 0, 1, 7, 7}));
    core->fireForegroundKillConnect();
    EXPECT_EQ(engineEvents, std::vector<std::string>{"FOREGROUND_KILL_CONNECT"});
    // The kill notice goes to the engine events alone; the centre must not report it as a closed
    // connection.
    EXPECT_TRUE(centreEvents.empty());
}

TEST_F(NativeWrappersTest, SecondCallWhilePendingIsIgnoredForTheSingleShotOperations) {
    auto& w = FbHelper::getInstance();
    // Each row: start the operation with a counting callback, and the native answer for it.
    struct Op {
        const char* native;
        std::function<void(int&)> start;
        std::function<void()> answer;
    };
    const std::vector<std::string> uids{"11", "12"};
    const Op ops[] = {
        {"getFbUserInfo", [&](int& n) { w.getFbUserInfo("11", [&n](bool, const Value&) { ++n; }); },
         [&] { fb->fire()->getFbUserInfoCallback(true, Value()); }},
        {"getFbInviteFriends", [&](int& n) { w.getFbInviteFriends([&n](bool, const auto&) { ++n; }); },
         [&] { fb->fire()->getFbInviteFriendsCallback(true, {}); }},
        {"fbInviteFriends",
         [&](int& n) { w.fbInviteFriends(uids, "msg", "data", [&n](bool, const std::string&, const auto&) { ++n; }); },
         [&] { fb->fire()->fbInviteFriendsCallback(true, "r1", uids); }},
        {"fbGiftFriends",
         [&](int& n) {
             w.fbGiftFriends(uids, "sent you 5000 coins.", "gift", [&n](bool, const std::string&, const auto&) { ++n; });
         },
         [&] { fb->fire()->fbGiftFriendsCallback(true, "r2", uids); }},
        {"getFbReceiveGifts", [&](int& n) { w.getFbReceiveGifts([&n](bool, const auto&) { ++n; }); },
         [&] { fb->fire()->getFbReceiveGiftsCallback(true, {}); }},
        {"fbReceiveGifts", [&](int& n) { w.fbReceiveGifts({"g1"}, [&n](bool, const auto&) { ++n; }); },
         [&] { fb->fire()->fbReceiveGiftsCallback(true, {"g1"}); }},
        {"fbShare", [&](int& n) { w.fbShare("n", "c", "d", "l", "p", [&n](bool) { ++n; }); },
         [&] { fb->fire()->fbShareCallback(true); }},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.native);
        // New counters for each row. The sequence is start, ignored start, answer, stray answer,
        // then a new start, which must reach the native part as call number 2.
        int first = 0, second = 0, third = 0;
        op.start(first);
        op.start(second);
        EXPECT_EQ(fb->log().count(op.native), 1u) << "the ignored call never reaches the native part";
        op.answer();
        op.answer();  // a stray second answer finds nothing pending
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 0);
        op.start(third);  // free again after the answer
        EXPECT_EQ(fb->log().count(op.native), 2u);
        // The third operation is answered within the row, so no pending callback keeps a reference
        // to counters that end with the loop body.
        op.answer();
        EXPECT_EQ(third, 1);
        EXPECT_EQ(first, 1);
    }
}

TEST_F(NativeWrappersTest, LoginAndAllFriendsReplaceThePendingCallbackAndAskAgain) {
    auto& w = FbHelper::getInstance();
    std::vector<std::string> got;
    w.fbLogin([&](bool, const std::string&, const std::string&, const std::string&) { got.push_back("first"); });
    w.fbLogin([&](bool ok, const std::string& uid, const std::string& name, const std::string& token) {
        got.push_back(std::string("second:") + (ok ? "ok:" : "fail:") + uid + ":" + name + ":" + token);
    });
    // Unlike the single-shot operations, both logins reach the native part, but only the newer
    // callback is kept.
    EXPECT_EQ(fb->log().count("fbLogin"), 2u);
    fb->fire()->fbLoginCallback(true, "1001", "Dev", "tok-abcdef-123");
    // The repeated answer must find nothing pending; otherwise got would hold the second entry
    // twice.
    fb->fire()->fbLoginCallback(true, "1001", "Dev", "tok-abcdef-123");
    EXPECT_EQ(got, std::vector<std::string>{"second:ok:1001:Dev:tok-abcdef-123"});

    // The access token is masked wherever it is logged afterwards.
    kv::LogCapture log;
    // The test writes this line itself, which shows that the login answer registered the token
    // with the log as a whole and not just for the wrapper's own messages.
    logWARNING("token tok-abcdef-123");
    EXPECT_EQ(log.text().find("tok-abcdef-123"), std::string::npos) << log.text();

    int first = 0, second = 0;
    w.getAllFriends([&](bool, const auto&) { ++first; });
    // Adds the list size instead of 1, so the expected 2 also shows that both friends were handed
    // over.
    w.getAllFriends([&](bool, const std::vector<FacebookFriendEntry>& f) { second += static_cast<int>(f.size()); });
    EXPECT_EQ(fb->log().count("getAllFriends"), 2u);
    fb->fire()->getAllFriendsCallback(true, {{"21", "Ann"}, {"22", "Bo"}});
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2);
}

TEST_F(NativeWrappersTest, ACallbackMayStartItsOperationAgain) {
    auto& w = FbHelper::getInstance();
    int shares = 0;
    // The pending slot must be free before the callback runs, or the share started inside it would
    // be ignored as a second call. The function refers to itself by reference, so it has to
    // outlive both answers.
    std::function<void(bool)> shareAgain = [&](bool) {
        // Restarts on the first answer only, so the second one ends the chain with shares at 2.
        if (++shares == 1) w.fbShare("n", "c", "d", "l", "p", shareAgain);
    };
    w.fbShare("n", "c", "d", "l", "p", shareAgain);
    fb->fire()->fbShareCallback(true);
    EXPECT_EQ(fb->log().count("fbShare"), 2u) << "the share started from the callback reached the native part";
    fb->fire()->fbShareCallback(true);
    EXPECT_EQ(shares, 2);
}

TEST_F(NativeWrappersTest, IconAddressOfNoUserIsAbsentWithoutAskingTheNativePart) {
    auto& w = FbHelper::getInstance();
    // Both "0" and the empty text count as no user. The native count of 0 is checked before the
    // real id is asked for, since that request does reach the double.
    EXPECT_EQ(w.getFbUserIconUrl("0"), std::nullopt);
    EXPECT_EQ(w.getFbUserIconUrl(""), std::nullopt);
    EXPECT_EQ(fb->log().count("getFbUserIconUrl"), 0u);
    EXPECT_EQ(w.getFbUserIconUrl("1001"), "https://pictures.invalid/1001.png");
    fb->setLoginBefore(true);
    EXPECT_TRUE(w.fbLoginBefore());
}

TEST_F(NativeWrappersTest, PurchasePassesTheLastPieceAndKeepsOnePendingCallback) {
    auto& w = PurchaseHelper::getInstance();
    std::vector<std::string> got;
    // The native part gets what follows the last dot, so com.kavoria.chips_499 becomes chips_499.
    // An id without a dot, like chips_999 below, passes whole. The second purchase also replaces
    // the first callback.
    w.purchase("com.kavoria.chips_499", [&](const std::string& r) { got.push_back("first:" + r); });
    w.purchase("chips_999", [&](const std::string& r) { got.push_back("second:" + r); });
    EXPECT_EQ(store->log().calls()[0].args, (Value::List{"chips_499"}));
    EXPECT_EQ(store->log().calls()[1].args, (Value::List{"chips_999"}));

    // A failure leaves the callback pending; the receipt that follows still reaches it.
    store->fireFailed();
    // A failure is announced as an engine event and does not call the purchase callback.
    EXPECT_EQ(engineEvents, std::vector<std::string>{EventType::EVT_PURCHASE_FAILED});
    EXPECT_TRUE(got.empty());
    store->fireReceipt("sandbox:chips_999:00112233aabbccdd");
    EXPECT_EQ(got, std::vector<std::string>{"second:sandbox:chips_999:00112233aabbccdd"});

    // A receipt with nothing pending is a failure for the screens, and calls nothing else.
    store->fireReceipt("sandbox:chips_999:ffeeddccbbaa9988");
    EXPECT_EQ(got.size(), 1u);
    // The list still holds the event from the first failure, so the receipt that nobody waited for
    // adds exactly one.
    EXPECT_EQ(engineEvents, (std::vector<std::string>{EventType::EVT_PURCHASE_FAILED, EventType::EVT_PURCHASE_FAILED}));

    kv::LogCapture log;
    // This receipt reached no callback and must still be masked, so masking cannot depend on a
    // pending purchase.
    logWARNING("receipt sandbox:chips_999:ffeeddccbbaa9988");
    EXPECT_EQ(log.text().find("ffeeddccbbaa9988"), std::string::npos) << "receipts are masked in the log";
}

TEST_F(NativeWrappersTest, PlatformCallsForwardWithTheirNativeNames) {
    auto& w = PlatformHelper::getInstance();
    w.setCurrentUid(1234);
    w.enterRoomYY("4012");
    w.leaveRoomYY("4012");
    w.startTalkYY(60000);
    w.stopTalkYY(0);
    w.postNotification(1700000000, "");
    w.postNotification_missYou();
    w.setNSDefaultString("fb_feed_key", std::nullopt);
    w.logSpin(3, 4, 2500, 1000000);
    // The recorded names can differ from the wrapper's own: setCurrentUid is logged as
    // setCurrentUID.
    EXPECT_EQ(platform->log().names(),
              (std::vector<std::string>{"setCurrentUID", "enterRoomYY", "leaveRoomYY", "startTalkYY", "stopTalkYY",
                                        "postNotification", "postNotification_missYou", "setNSDefaultString",
                                        "logSpin"}));
    EXPECT_TRUE(platform->log().last("leaveRoomYY")->args.empty()) << "the room name is dropped";
    EXPECT_EQ(platform->log().last("logSpin")->args, (Value::List{3, 4, 2500, 1000000}));
    // The value is put straight into the double, so the read below does not depend on the
    // wrapper's setter.
    platform->setString("fb_feed_key", "k");
    EXPECT_EQ(w.getNSDefaultString("fb_feed_key"), "k");
}

TEST_F(NativeWrappersTest, EmailReplacesThePendingCallback) {
    auto& w = PlatformHelper::getInstance();
    int first = 0;
    std::vector<bool> second;
    // Email follows the login rule: both calls go out, the newer callback wins, and the answer
    // uses it up. The later false therefore leaves no entry.
    w.sendEmail([&](bool) { ++first; });
    w.sendEmail([&](bool ok) { second.push_back(ok); });
    EXPECT_EQ(platform->log().count("sendEmail"), 2u);
    platform->fireSendEmail(true);
    platform->fireSendEmail(false);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, std::vector<bool>{true});
}

TEST_F(NativeWrappersTest, VoiceCallbacksReachTheChatPanelOnceOneIsBound) {
    // An unbound voice seam must be tolerated. This message is dropped rather than kept, as m1 is
    // missing from the list at the end.
    platform->fireVoiceSent("m1", 3000);  // no panel yet: nothing happens
    std::vector<std::string> panel;
    // The seams are filled in after the wrappers were built, so the wrappers have to look them up
    // when a notice arrives.
    wrappers->seams().voice.chatSpeak_sendVolice = [&](const std::string& id, int64_t ms) {
        panel.push_back("sent " + id + " " + std::to_string(ms));
    };
    wrappers->seams().voice.chatSpeak_receiveVolice = [&](const std::string& id, int64_t uid, int64_t ms) {
        panel.push_back("received " + id + " " + std::to_string(uid) + " " + std::to_string(ms));
    };
    wrappers->seams().voice.chatSpeak_voiceTooShort = [&] { panel.push_back("too short"); };
    platform->fireVoiceSent("m2", 1500);
    platform->fireVoiceReceived("m3", 77, 900);
    platform->fireVoiceTooShort();
    EXPECT_EQ(panel, (std::vector<std::string>{"sent m2 1500", "received m3 77 900", "too short"}));
}

// Uses no fixture because the parts differ, so it sets up its own centre and wrappers. They are
// declared in the order in which they depend on each other.
TEST(NativeWrappersDesktop, DesktopPartsAnswerThroughTheGlobalCallbacksOnPoll) {
    kv::EventDispatcher centre;
    kv::EventCenterGlobal::Install install(centre);
    native::NativeParts parts = native::makeDesktopNativeParts({});
    cpphelper::NativeWrappers wrappers(parts);
    std::vector<std::string> engineEvents;
    wrappers.seams().engineEvent = [&](std::string_view n) { engineEvents.emplace_back(n); };

    kv::LogCapture log;
    // loginOk starts as true, so finding it false later proves that the callback wrote it.
    bool loginAnswered = false, loginOk = true;
    FbHelper::getInstance().fbLogin([&](bool ok, const std::string&, const std::string&, const std::string&) {
        loginAnswered = true;
        loginOk = ok;
    });
    std::string receipt;
    PurchaseHelper::getInstance().purchase("com.kavoria.chips_499", [&](const std::string& r) { receipt = r; });
    EXPECT_FALSE(loginAnswered);
    // One poll delivers both the refused login and the purchase receipt. Until then nothing has
    // been answered, so callers can rely on a callback not running inside their own call.
    wrappers.poll(1.0 / 60);
    EXPECT_TRUE(loginAnswered);
    EXPECT_FALSE(loginOk);
    EXPECT_NE(log.text().find("[native] Facebook is not available on this computer"), std::string::npos) << log.text();
    EXPECT_TRUE(std::regex_match(receipt, std::regex("sandbox:chips_499:[0-9a-f]{16}"))) << receipt;
    // Takes the part after the last colon, the 16 hex digits, and checks that the log never shows
    // it in the clear.
    EXPECT_EQ(log.text().find(receipt.substr(receipt.rfind(':') + 1)), std::string::npos);
    EXPECT_TRUE(engineEvents.empty());

    // A connect that cannot succeed ends in EVT_SYSTEM_NET_FAILED after the 35 s retry time-out.
    int failed = 0;
    centre.addEventListener(EventType::EVT_SYSTEM_NET_FAILED, [&](const Value&) { ++failed; });
    CoreHelper::getInstance().connect("", 1);
    // 34 * 60 polls of 1/60 s make 34 s, just short of the time-out. The 120 polls after the check
    // bring the total to 36 s, past it, and must give exactly one failure.
    for (int frame = 0; frame < 34 * 60; ++frame) wrappers.poll(1.0 / 60);
    EXPECT_EQ(failed, 0);
    for (int frame = 0; frame < 2 * 60; ++frame) wrappers.poll(1.0 / 60);
    EXPECT_EQ(failed, 1);
    // There is no fixture destructor here, so the receipt masked above has to be cleared by hand.
    kv::clearLogSecrets();
}

}  // namespace
