/*
 * Checks the desktop version of the platform services: notifications, a small string store,
 * e-mail, voice messages, a spinner, analytics and outside pages. Requests that have an answer
 * queue it, and the listener hears it on the next poll; the seconds given to poll also serve as
 * the clock for recording and playing voice. What cannot be done on a desktop is logged or kept in
 * an activity list, which the tests read back. The last test covers the scripted double of the
 * same interface.
 */
#include "native/DesktopPlatformHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "LogCapture.h"
#include "native/PlatformHelperDouble.h"
#include "native/SystemOpener.h"

namespace {

namespace fs = std::filesystem;
using native::DesktopPlatformHelper;

// Turns each notice into one string with its arguments joined by colons, so order and values are
// checked in one comparison.
struct Heard : native::PlatformHelperListener {
    std::vector<std::string> seen;
    void sendEmailCallback(bool ok) override { seen.push_back(std::string("email:") + (ok ? "true" : "false")); }
    void getNSDefaultStringCallback(const std::string& v) override { seen.push_back("ns:" + v); }
    void chatSpeak_sendVolice(const std::string& id, int64_t ms) override {
        seen.push_back("sent:" + id + ":" + std::to_string(ms));
    }
    void chatSpeak_receiveVolice(const std::string& id, int64_t uid, int64_t ms) override {
        seen.push_back("received:" + id + ":" + std::to_string(uid) + ":" + std::to_string(ms));
    }
    void chatSpeak_voiceTooShort() override { seen.push_back("tooShort"); }
};

// The process id in the name keeps test runs going on at the same time from sharing a file.
fs::path tempFile(const char* name) {
    return fs::path(::testing::TempDir()) / (std::to_string(::getpid()) + "-" + name);
}

TEST(DesktopPlatformHelper, NotificationsAreListedLoggedAndCancelled) {
    nativetest::LogCapture log;
    DesktopPlatformHelper p;
    p.postNotification(0, "");
    p.postNotification(1700000000, "Your bonus is ready");
    p.postNotification_missYou();
    // The first notification had time 0 and an empty text and is listed all the same.
    ASSERT_EQ(p.notifications().size(), 3u);
    EXPECT_EQ(p.notifications()[1].time, 1700000000);
    EXPECT_EQ(p.notifications()[1].text, "Your bonus is ready");
    EXPECT_TRUE(p.notifications()[2].reminder);
    EXPECT_TRUE(log.has("notification posted for time 1700000000"));
    p.cancelAllNotification();
    EXPECT_TRUE(p.notifications().empty());
}

TEST(DesktopPlatformHelper, StringStoreKeepsTextsAcrossRunsAndAbsentClears) {
    const fs::path file = tempFile("strings.json");
    fs::remove(file);
    {
        DesktopPlatformHelper p({.stringStoreFile = file.string()});
        EXPECT_EQ(p.getNSDefaultString("fb_feed_key"), std::nullopt);
        p.setNSDefaultString("fb_feed_key", "gift-42");
        // A quote, a line break and a two-byte UTF-8 character, which must come back unchanged
        // from the JSON file.
        p.setNSDefaultString("other", "x\"y\n\xC3\xA9");
    }
    {
        // A new helper on the same file plays the part of the next run; the inner blocks end each
        // helper before the next one opens the file.
        DesktopPlatformHelper p({.stringStoreFile = file.string()});
        EXPECT_EQ(p.getNSDefaultString("fb_feed_key"), "gift-42");
        EXPECT_EQ(p.getNSDefaultString("other"), "x\"y\n\xC3\xA9");
        // Absent removes the key from the file, and only that key: the other text is still there
        // in the third run.
        p.setNSDefaultString("fb_feed_key", std::nullopt);
    }
    DesktopPlatformHelper again({.stringStoreFile = file.string()});
    EXPECT_EQ(again.getNSDefaultString("fb_feed_key"), std::nullopt);
    EXPECT_EQ(again.getNSDefaultString("other"), "x\"y\n\xC3\xA9");

    // A damaged file gives an empty store, not a crash.
    std::ofstream(file) << "{not json";
    nativetest::LogCapture log;
    DesktopPlatformHelper damaged({.stringStoreFile = file.string()});
    EXPECT_EQ(damaged.getNSDefaultString("other"), std::nullopt);
    EXPECT_TRUE(log.has("unreadable"));
    fs::remove(file);
}

TEST(DesktopPlatformHelper, EmailIsAnsweredNotSentOnTheNextPoll) {
    nativetest::LogCapture log;
    DesktopPlatformHelper p;
    Heard heard;
    p.setListener(&heard);
    p.setGiftPrizeConfig("Kavoria", "5000", "http://h/logo.png", "http://h/join");
    p.sendEmail();
    EXPECT_TRUE(heard.seen.empty()) << "never answered inside the call";
    p.poll(0);
    EXPECT_EQ(heard.seen, std::vector<std::string>{"email:false"});
    EXPECT_TRUE(log.has("e-mail composer: not available"));
    // The prize is passed and kept as text, so it is compared with a string and not with a number.
    EXPECT_EQ(p.activity().last("setGiftPrizeConfig")->args[1], engine::Value("5000"));
}

TEST(DesktopPlatformHelper, VoiceRecordingsOnThePollClock) {
    DesktopPlatformHelper p;
    Heard heard;
    p.setListener(&heard);
    p.loginYY(77);
    p.enterRoomYY("4012");
    EXPECT_EQ(p.voiceRoom(), "4012");

    // The argument is the longest recording in milliseconds. The length itself comes from poll, so
    // half a second counts as too short.
    p.startTalkYY(60000);
    p.poll(0.5);
    p.stopTalkYY(0);
    p.poll(0);
    EXPECT_EQ(heard.seen, std::vector<std::string>{"tooShort"});

    heard.seen.clear();
    p.startTalkYY(60000);
    p.poll(3.0);
    p.stopTalkYY(0);
    p.poll(0);
    // Three polled seconds become 3000 ms. The id is the first one, as the recording that was too
    // short used none up.
    ASSERT_EQ(heard.seen, std::vector<std::string>{"sent:desktop-1:3000"});

    // Playing lasts the message's length.
    p.playMessageYY("desktop-1");
    EXPECT_TRUE(p.getMediaStatus());
    // 2.9 of the 3 seconds leave the message playing; the next 0.2 bring it to 3.1 and past its
    // end.
    p.poll(2.9);
    EXPECT_TRUE(p.getMediaStatus());
    p.poll(0.2);
    EXPECT_FALSE(p.getMediaStatus());
    p.playMessageYY("desktop-1");
    p.stopMessageYY();
    EXPECT_FALSE(p.getMediaStatus());
    // An id that was never recorded starts nothing, so the status stays false.
    p.playMessageYY("unknown");
    EXPECT_FALSE(p.getMediaStatus());

    // The limit caps a recording; flag 1 discards it; a stop without a start does nothing.
    heard.seen.clear();
    p.startTalkYY(2000);
    // Five seconds pass against a limit of 2000 ms, so the message is sent with a length of 2000.
    p.poll(5.0);
    p.stopTalkYY(0);
    p.startTalkYY(60000);
    p.poll(5.0);
    p.stopTalkYY(1);
    p.stopTalkYY(0);
    p.poll(0);
    // One entry for three stops: the capped recording. The discarded one and the stop without a
    // start are silent, without even a too-short notice.
    EXPECT_EQ(heard.seen, std::vector<std::string>{"sent:desktop-2:2000"});

    p.leaveRoomYY();
    EXPECT_EQ(p.voiceRoom(), "");
}

TEST(DesktopPlatformHelper, SpinnerUidPagesAndAnalyticsAreRecorded) {
    nativetest::LogCapture log;
    DesktopPlatformHelper p;
    p.showLoading();
    EXPECT_TRUE(p.spinnerShown());
    p.hideLoading();
    EXPECT_FALSE(p.spinnerShown());
    p.setCurrentUID(1234);
    p.reportToStatLogin(1234);
    p.logSpin(3, 1, 2500, 12000);
    p.rateGame();
    p.contactUs();
    EXPECT_EQ(p.currentUid(), 1234);
    // The spinner calls are missing from the list because they change only the shown state.
    EXPECT_EQ(p.activity().names(), (std::vector<std::string>{"setCurrentUID", "reportToStatLogin", "logSpin",
                                                              "rateGame", "contactUs"}));
    EXPECT_EQ(p.activity().last("logSpin")->args, (engine::Value::List{3, 1, 2500, 12000}));
    EXPECT_TRUE(log.has("analytics: spin machine 3 action 1 bet 2500 win 12000"));
    EXPECT_TRUE(log.has("rating page"));
}

// With an opener (a windowed run) RATE and CONTACT open the fixed addresses of the options with
// the system's programs; only https: and mailto: addresses without blanks are ever handed on.
TEST(DesktopPlatformHelper, RateAndContactOpenTheirFixedAddressesWithTheSystem) {
    nativetest::LogCapture log;
    std::vector<std::string> opened;
    DesktopPlatformHelper::Options o;
    // The opener is replaced by one that notes the address and reports success, so no browser or
    // mail program starts during the test.
    o.opener = [&](const std::string& a) {
        opened.push_back(a);
        return true;
    };
    DesktopPlatformHelper p(o);
    p.rateGame();
    p.contactUs();
    EXPECT_EQ(opened, (std::vector<std::string>{o.ratePage, o.contactAddress}));
    EXPECT_TRUE(native::isOpenableAddress(o.ratePage));
    EXPECT_TRUE(native::isOpenableAddress(o.contactAddress));
    EXPECT_TRUE(log.has("rating page opened: " + o.ratePage));
    // Among the refused are an empty address, schemes other than the two accepted, blanks and a
    // line break, and text with a leading dash, which a program could read as an option.
    for (const char* bad : {"", "http://x", "file:///etc/passwd", "https://a b", "mailto:a;rm -rf", "-x", "https://a\nb"})
        EXPECT_FALSE(native::isOpenableAddress(bad)) << bad;
    // Opening checks the address itself, so a caller that skipped isOpenableAddress is refused as
    // well.
    EXPECT_FALSE(native::openWithSystem("file:///etc/passwd"));
}

TEST(PlatformHelperDouble, RecordsArgumentsAndAnswersAsScripted) {
    native::PlatformHelperDouble d;
    Heard heard;
    d.setListener(&heard);
    d.setString("fb_feed_key", "k1");
    EXPECT_EQ(d.getNSDefaultString("fb_feed_key"), "k1");
    d.setNSDefaultString("fb_feed_key", std::nullopt);
    EXPECT_EQ(d.getNSDefaultString("fb_feed_key"), std::nullopt);
    // Nil in the log keeps a removed key apart from one set to an empty text.
    EXPECT_TRUE(d.log().last("setNSDefaultString")->args[1].isNil()) << "absent stays absent, not \"\"";
    d.setMediaPlaying(true);
    EXPECT_TRUE(d.getMediaStatus());
    d.fireVoiceReceived("m9", 55, 1200);
    d.fireVoiceTooShort();
    d.fireSendEmail(true);
    EXPECT_EQ(heard.seen, (std::vector<std::string>{"received:m9:55:1200", "tooShort", "email:true"}));
}

}  // namespace
