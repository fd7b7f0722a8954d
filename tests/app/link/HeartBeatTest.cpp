// The heartbeat's count, busy indicator, error and refresh events on virtual time, alone and with
// the two connection keepers of the bootstrap.
#include "app/kavoria/kv_heart_beat.h"

#include <gtest/gtest.h>

#include "FakeServer.h"
#include "SessionKit.h"
#include "app/event_type.h"
#include "native/CoreHelperDouble.h"
#include "native/FbHelperDouble.h"
#include "native/PlatformHelperDouble.h"
#include "native/PurchaseHelperDouble.h"

using namespace linktest;
using engine::Value;

namespace {

struct Ticker : ::testing::Test {
    engine::Scheduler scheduler;
    kv::EventDispatcher centre;
    kv::SessionSeams seams;
    kv::SessionSeamsGlobal::Install seamsInstall{seams};
    kv::HeartBeatTicker hb{scheduler, centre};
    std::vector<std::string> journal;  // events and busy-indicator changes, in order
    int64_t frames = 0;

    void SetUp() override {
        seams.showLoading = [this] { journal.push_back("show"); };
        seams.hideLoading = [this] { journal.push_back("hide"); };
        for (const char* n : {EventType::HEART_BEAT_LOGIC, EventType::HEART_BEAT_RECEIVE_ERROR, EventType::MSG_REFRESH_INFO})
            centre.addEventListener(n, [this, n](const Value&) { journal.push_back(n); });
    }
    // Runs to `seconds` after the start and returns what happened meanwhile.
    std::vector<std::string> until(double seconds) {
        journal.clear();
        while (frames < static_cast<int64_t>(seconds * 60 + 0.5)) {
            ++frames;
            scheduler.update(1.0f / 60.0f);
        }
        return journal;
    }
    void answer() { centre.sendEvent(EventType::MSG_HEART_BEAT); }
};

using Events = std::vector<std::string>;
const std::string LOGIC = EventType::HEART_BEAT_LOGIC;
const std::string ERROR = EventType::HEART_BEAT_RECEIVE_ERROR;

TEST_F(Ticker, UnansweredTicksShowTheIndicatorThenRaiseOneErrorPerOutage) {
    hb.startHeartBeat(6, 3);
    EXPECT_EQ(until(5.9), Events{});                 // the first frame goes out one interval later
    EXPECT_EQ(until(6), (Events{LOGIC}));            // count 1: nothing shown
    EXPECT_EQ(until(12), (Events{"show", LOGIC}));   // count 2: busy indicator
    EXPECT_EQ(until(18), (Events{"show", LOGIC}));
    EXPECT_EQ(until(24), (Events{"show", ERROR, LOGIC}));  // count 4 > limit: error before the frames
    EXPECT_EQ(until(36), (Events{"show", LOGIC, "show", LOGIC}));  // no second error in this outage
    EXPECT_EQ(hb.timeoutNum(), 6);

    journal.clear();
    answer();  // hides the indicator, resets the count and re-arms the error
    EXPECT_EQ(journal, (Events{"hide"}));
    EXPECT_EQ(hb.timeoutNum(), 0);
    EXPECT_EQ(until(60), (Events{LOGIC, "show", LOGIC, "show", LOGIC, "show", ERROR, LOGIC}));
}

TEST_F(Ticker, AnswerAfterOneTickHidesNothingAndStopEndsTheTicks) {
    hb.startHeartBeat(6, 3);
    until(6);
    journal.clear();
    answer();
    EXPECT_EQ(journal, Events{});  // nothing was shown
    hb.stopHeartBeat();
    EXPECT_FALSE(hb.isRunning());
    EXPECT_EQ(until(60), Events{});
}

TEST_F(Ticker, EveryFifthAnswerRefreshesAndTheCountCarriesOverARestart) {
    hb.startHeartBeat(6, 3);
    for (int i = 0; i < 3; ++i) answer();
    hb.stopHeartBeat();
    hb.startHeartBeat(6, 3);
    journal.clear();
    answer();
    EXPECT_EQ(journal, Events{});
    answer();
    EXPECT_EQ(journal, (Events{EventType::MSG_REFRESH_INFO}));
    journal.clear();
    for (int i = 0; i < 4; ++i) answer();
    EXPECT_EQ(journal, Events{});
    answer();
    EXPECT_EQ(journal, (Events{EventType::MSG_REFRESH_INFO}));
}

TEST_F(Ticker, StartingTwiceKeepsOneTimer) {
    hb.startHeartBeat(6, 3);
    hb.startHeartBeat();  // keeps interval and limit
    EXPECT_EQ(hb.interval(), 6);
    EXPECT_EQ(hb.limit(), 3);
    EXPECT_EQ(until(6), (Events{LOGIC}));
    hb.stopHeartBeat();
    EXPECT_EQ(until(30), Events{});
}

// ---- with the keepers and the login object --------------------------------------------------

native::NativeParts doubles(native::CoreHelperDouble*& core) {
    native::NativeParts parts;
    auto c = std::make_unique<native::CoreHelperDouble>();
    core = c.get();
    parts.core = std::move(c);
    parts.fb = std::make_unique<native::FbHelperDouble>();
    parts.platform = std::make_unique<native::PlatformHelperDouble>();
    parts.purchase = std::make_unique<native::PurchaseHelperDouble>();
    return parts;
}

struct Keepers : ::testing::Test {
    native::CoreHelperDouble* core = nullptr;
    SessionKit kit{doubles(core)};
    FakeServer server{*core};

    void signIn() {
        kit.saved["kavoria_token"] = "guest-token-keepers";
        kit.account->setLoginType(1);
        core->fireConnected();
        Request r = server.one("auth.login_by_token");
        pb::main::Response resp;
        resp.mutable_auth()->mutable_login_by_token()->set_uid(9);
        resp.mutable_auth()->mutable_login_by_token()->set_token("guest-token-keepers");
        server.answer(r, resp);
        ASSERT_EQ(kv::Login::hasLogin(), 1);
    }
};

TEST_F(Keepers, EachTickSendsTwoFramesAndTwoAnswersPerTickRefreshEveryTwoAndAHalfTicks) {
    signIn();
    int refreshes = 0;
    kit.centre.addEventListener(EventType::MSG_REFRESH_INFO, [&](const Value&) { ++refreshes; });
    for (int tick = 1; tick <= 5; ++tick) {
        kit.advanceSeconds(6);
        EXPECT_EQ(server.heartbeats(), 2 * tick);
        server.answerHeartbeat();
        server.answerHeartbeat();
    }
    EXPECT_EQ(refreshes, 2);  // ten answers
}

TEST_F(Keepers, AnOutageStartsOneKillAndTheSessionSignsInAgain) {
    signIn();
    kit.advanceSeconds(24);  // four unanswered ticks: the error
    auto paths = server.takePaths();
    EXPECT_EQ(paths, (std::vector<std::string>{"auth.logout"}));  // one logout, though two keepers heard it
    EXPECT_TRUE(kit.login->killUnderWay());
    kit.advanceSeconds(6);  // another unanswered tick asks for nothing more
    EXPECT_EQ(server.takePaths(), std::vector<std::string>{});
    EXPECT_EQ(core->log().count("kill"), 0u);

    // The logout is never answered: the codec's sweep at 36 s fails it and the kill happens once.
    kit.advanceSeconds(6);
    EXPECT_EQ(core->log().count("kill"), 1u);
    EXPECT_FALSE(kit.heartBeat->isRunning());
    EXPECT_EQ(kv::Login::hasLogin(), 0);

    core->fireReconnect();
    core->fireConnected();
    EXPECT_EQ(server.takePaths(), (std::vector<std::string>{"auth.login_by_token"}));
    kit.advanceSeconds(120);
    EXPECT_EQ(core->log().count("kill"), 1u);
}

}  // namespace
