/*
 * Checks the log functions through a capture that collects the lines they write, covering
 * prefixes, printf-style formatting, nested captures and the masking of registered secrets.
 */
#include "app/kavoria/kv_log.h"

#include <gtest/gtest.h>

TEST(Log, PrefixesAreGluedToTheTextAndInfoIsSilent) {
    kv::LogCapture cap;
    logERROR("boom");
    logWARNING("careful");
    logINFO("never shown");
    logINFO("");
    // Empty text still produces a line with the bare prefix, whereas logINFO adds none for any
    // text.
    logERROR("");
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{"[ERROR]boom", "[WARNING]careful", "[ERROR]"}));
}

TEST(Log, CclogFormatsLikePrintf) {
    kv::LogCapture cap;
    cclog("spin %d of %s: %.2f", 3, "tiger", 1.5);
    cclog("plain");
    cclog("%s", std::string(5000, 'x').c_str());  // longer than any fixed buffer
    ASSERT_EQ(cap.lines().size(), 3u);
    EXPECT_EQ(cap.lines()[0], "spin 3 of tiger: 1.50");
    EXPECT_EQ(cap.lines()[1], "plain");
    EXPECT_EQ(cap.lines()[2].size(), 5000u);
}

// Captures nest: the inner one takes the lines while it lives, and its end hands the sink back to
// the outer one, which never sees "inner".
TEST(Log, CaptureRestoresThePreviousSink) {
    kv::LogCapture outer;
    {
        kv::LogCapture inner;
        logERROR("inner");
        EXPECT_EQ(inner.lines().size(), 1u);
    }
    logERROR("outer");
    EXPECT_EQ(outer.lines(), (std::vector<std::string>{"[ERROR]outer"}));
}

TEST(Log, RegisteredSecretsAreMaskedEverywhere) {
    kv::LogCapture cap;
    kv::registerLogSecret("s3cr3tKey");
    kv::registerLogSecret("abc");  // too short to mask safely
    // Two secrets back to back are masked one by one, giving six stars.
    logERROR("key=s3cr3tKey and again s3cr3tKeys3cr3tKey");
    cclog("token %s", "s3cr3tKey");
    logWARNING("abc stays");
    kv::clearLogSecrets();
    logERROR("s3cr3tKey");
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{"[ERROR]key=*** and again ******", "token ***",
                                                     "[WARNING]abc stays", "[ERROR]s3cr3tKey"}));
}
