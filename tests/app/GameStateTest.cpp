// Saved values, per-user values and timer records over the enciphered "gameState.dat".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/GameState.h"
#include "app/GlobalVar.h"
#include "app/kavoria/kv_log.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/TempDir.h"

namespace {

using engine::Value;

constexpr char kKey[] = "plumVine";
constexpr char kSecret[] = "test.gameState.secret";

struct GameStateTest : ::testing::Test {
    testutil::TempDir dir;
    GlobalVarTable globals;
    GlobalVarGlobal::Install useGlobals{globals};
    std::unique_ptr<kv::GameState> store;
    std::unique_ptr<kv::GameStateGlobal::Install> useStore;

    std::string file() const { return dir / "gameState.dat"; }

    // A fresh start of the program: a new store over the same file, the state loaded again.
    void start(const std::string& secret = kSecret) {
        useStore.reset();
        store = std::make_unique<kv::GameState>(file(), kKey, secret);
        useStore = std::make_unique<kv::GameStateGlobal::Install>(*store);
        globals = GlobalVarTable{};
        kv::loadGameState();
    }
    void SetUp() override { start(); }
};

TEST_F(GameStateTest, FirstStartIsEmptyWritesNothingAndValuesSurviveARestart) {
    EXPECT_TRUE(globals.g_gamedata.isMap());
    EXPECT_TRUE(globals.g_gamedata.empty());
    EXPECT_FALSE(std::filesystem::exists(file()));  // loading writes nothing
    EXPECT_EQ(ovGetValue("music", true), Value(true));

    ovSetValue("music", false);
    ASSERT_TRUE(std::filesystem::exists(file()));
    ovSetValue("kavoria_token", "tok-123456");
    Value list = Value::list({20141230, "7", "9"});
    ovSetValue("has_send_gift_friends", list);

    start();
    EXPECT_EQ(ovGetValue("music", true), Value(false));
    EXPECT_EQ(ovGetValue("kavoria_token", ""), Value("tok-123456"));
    EXPECT_EQ(ovGetValue("has_send_gift_friends"), list);
}

TEST_F(GameStateTest, TheFileIsEncipheredAndCheckedWithTheSecret) {
    ovSetValue("kavoria_token", "secret-login-token");
    std::string bytes = testutil::slurp(file());
    EXPECT_EQ(bytes.substr(0, 4), "KVSS");
    EXPECT_EQ(bytes.find("secret-login-token"), std::string::npos);
    EXPECT_EQ(bytes.find("kavoria_token"), std::string::npos);

    // Another checksum secret: the file is foreign, the state starts empty and says why.
    kv::LogCapture log;
    start("another.secret");
    EXPECT_TRUE(globals.g_gamedata.empty());
    EXPECT_NE(log.text().find("[ERROR]ERROR, load:BAD_CHECKSUM"), std::string::npos) << log.text();
    EXPECT_EQ(ovGetValue("music", true), Value(true));
    // The next write replaces the foreign file.
    ovSetValue("music", true);
    start("another.secret");
    EXPECT_EQ(ovGetValue("music"), Value(true));
}

// One flipped bit used to cost the guest its token: the file was replaced by defaults unseen.
TEST_F(GameStateTest, ADamagedFileIsKeptAsideTheLastGoodCopyRestoredAndThePlayerToldOnce) {
    ovSetValue("sound", false);
    ovSetValue("kavoria_token", "kvt-guest-token");
    const std::string good = testutil::slurp(file());
    std::string bytes = good;
    bytes[bytes.size() - 3] ^= 0x40;
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << bytes;
    kv::LogCapture log;
    start();
    EXPECT_EQ(ovGetValue("kavoria_token", ""), Value("kvt-guest-token"));
    EXPECT_EQ(ovGetValue("sound", true), Value(false));
    EXPECT_EQ(testutil::slurp(file()), good);
    EXPECT_EQ(testutil::slurp(file() + ".damaged"), bytes);
    EXPECT_NE(log.text().find("ERROR, load:BAD_CHECKSUM"), std::string::npos) << log.text();
    std::vector<std::string> told;
    store->setNoticeHandler([&](const std::string& t) { told.push_back(t); });
    EXPECT_EQ(told, std::vector<std::string>{kv::GameState::kRestoredText});
    EXPECT_EQ(store->pendingNotice(), "");
    ovSetValue("music", true);
    EXPECT_EQ(told.size(), 1u);
}

TEST_F(GameStateTest, ADamagedFileWithoutAGoodCopyStartsEmptyKeepsEveryDamagedFileAndSaysSo) {
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ovSetValue("sound", false);
        std::string bytes = testutil::slurp(file());
        bytes[20] ^= 0x01;
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << bytes;
        std::filesystem::remove(file() + ".last");
        start();
        EXPECT_TRUE(globals.g_gamedata.empty());
        EXPECT_EQ(store->pendingNotice(), kv::GameState::kUnreadableText);
        EXPECT_EQ(testutil::slurp(file() + (round == 1 ? ".damaged" : ".damaged-2")), bytes);
        EXPECT_FALSE(std::filesystem::exists(file()));
    }
}

// With another key neither copy reads: a new account would be made and its first save used to
// write over the last good copy, which the old key could still read.
TEST_F(GameStateTest, CopiesThatCannotBeReadAreBothKeptAsideNeverWrittenOver) {
    ovSetValue("kavoria_token", "kvt-guest-token");
    const std::string main = testutil::slurp(file()), last = testutil::slurp(file() + ".last");
    ASSERT_FALSE(last.empty());
    kv::LogCapture log;
    start("another.secret");
    EXPECT_TRUE(globals.g_gamedata.empty());
    EXPECT_EQ(store->pendingNotice(), kv::GameState::kUnreadableText);
    EXPECT_NE(log.text().find("ERROR, load last copy:BAD_CHECKSUM"), std::string::npos) << log.text();
    ovSetValue("kavoria_token", "kvt-new-guest");
    EXPECT_EQ(testutil::slurp(file() + ".damaged"), main);
    EXPECT_EQ(testutil::slurp(file() + ".last.damaged"), last);

    // Only the last copy left, and unreadable: still kept aside, and the player told.
    std::filesystem::remove(file());
    std::filesystem::copy_file(file() + ".last.damaged", file() + ".last", std::filesystem::copy_options::overwrite_existing);
    start("another.secret");
    EXPECT_TRUE(globals.g_gamedata.empty());
    EXPECT_EQ(store->pendingNotice(), kv::GameState::kUnreadableText);
    EXPECT_EQ(testutil::slurp(file() + ".last.damaged-2"), last);

    // The old key reads the kept copy.
    std::filesystem::copy_file(file() + ".damaged", file(), std::filesystem::copy_options::overwrite_existing);
    start();
    EXPECT_EQ(ovGetValue("kavoria_token", ""), Value("kvt-guest-token"));
}

TEST_F(GameStateTest, AFirstStartLogsAndTellsNothing) {
    std::filesystem::remove(file());
    kv::LogCapture log;
    start();
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(store->pendingNotice(), "");
}

TEST_F(GameStateTest, SavingIntoAFolderThatCannotBeWrittenIsToldOnce) {
    std::ofstream(dir / "not-a-folder") << "x";
    kv::GameState blocked(dir / "not-a-folder/gameState.dat", kKey, kSecret);
    useStore.reset();
    kv::GameStateGlobal::Install use(blocked);
    std::vector<std::string> told;
    blocked.setNoticeHandler([&](const std::string& t) { told.push_back(t); });
    kv::LogCapture log;
    ovSetValue("music", false);
    ovSetValue("sound", false);
    EXPECT_EQ(told, std::vector<std::string>{kv::GameState::kUnwritableText});
    EXPECT_NE(log.text().find("ERROR, save: cannot write"), std::string::npos);
    EXPECT_EQ(ovGetValue("music", true), Value(false));  // kept in memory for the run
}

TEST_F(GameStateTest, ARecordWithoutAStateMapLoadsAsNothing) {
    engine::SavedStateStore raw(file(), kKey, kSecret);
    for (Value record : {Value::map(), Value(Value::Map{{"data", "not a map"}}), Value(Value::list({1, 2}))}) {
        ASSERT_TRUE(raw.save(record));
        start();
        EXPECT_TRUE(globals.g_gamedata.isMap());
        EXPECT_TRUE(globals.g_gamedata.empty());
    }
    EXPECT_TRUE(kv::GameState::fromRecord(kv::GameState::toRecord(Value::map())).isMap());
}

TEST_F(GameStateTest, DefaultsAndTheFalseRule) {
    struct Case {
        Value stored;  // nil: nothing stored
        Value def;
        Value expected;
    };
    const Case cases[] = {
        {Value(), false, Value()},        // a default of false gives no value
        {false, false, false},            // a stored false is false
        {true, false, true},
        {false, true, false},             // "music" switched off
        {Value(), true, true},
        {Value(), Value(), Value()},
        {Value(), "", ""},
        {Value(), 0, 0},
        {"abc", false, "abc"},
    };
    for (const Case& c : cases) {
        ovSetValue("KavoriaFBLogin", c.stored);
        EXPECT_EQ(ovGetValue("KavoriaFBLogin", c.def), c.expected) << c.stored.dump() << " / " << c.def.dump();
        EXPECT_EQ(ovGetValue("KavoriaFBLogin", c.def).type(), c.expected.type());
    }
    // Storing nothing removes the key from the file too.
    ovSetValue("KavoriaFBLogin", true);
    ovSetValue("KavoriaFBLogin", Value());
    start();
    EXPECT_FALSE(globals.g_gamedata.has("KavoriaFBLogin"));
}

TEST_F(GameStateTest, AValueJsonCannotCarryFailsEverySaveUntilRemoved) {
    ovSetValue("music", true);
    const std::string before = testutil::slurp(file());
    kv::LogCapture log;
    ovSetValue("bad", std::string("\xff\xfe not utf-8"));
    EXPECT_NE(log.text().find("[ERROR]ERROR, encode fail"), std::string::npos);
    ovSetValue("music", false);  // fails too: the bad value is still in the state
    EXPECT_EQ(testutil::slurp(file()), before);
    EXPECT_EQ(ovGetValue("music"), Value(false));  // memory keeps the write

    ovSetValue("bad", Value());
    start();
    EXPECT_EQ(ovGetValue("music", true), Value(false));
    EXPECT_FALSE(globals.g_gamedata.has("bad"));
}

TEST_F(GameStateTest, PerUserValuesFollowTheSignedInUser) {
    ovSetValueWithUser("sendgift_record", Value(Value::Map{{"fb1", 100}}));  // before any sign-in
    EXPECT_TRUE(globals.g_gamedata.get("user_").has("sendgift_record"));

    globals.g_userId = "42";
    EXPECT_TRUE(ovGetValueWithUser("sendgift_record", false).isNil());
    // The read made the user's sub-record in memory only.
    EXPECT_TRUE(globals.g_gamedata.get("user_42").isMap());
    ovSetValueWithUser("sendgift_record", Value(Value::Map{{"fb2", 200}}));

    globals.g_userId = "43";
    ovSetValueWithUser("sendgift_record", Value(Value::Map{{"fb3", 300}}));

    start();
    globals.g_userId = "42";
    EXPECT_EQ(ovGetValueWithUser("sendgift_record").get("fb2"), Value(200));
    EXPECT_FALSE(ovGetValueWithUser("sendgift_record").has("fb3"));
    globals.g_userId = "";
    EXPECT_EQ(ovGetValueWithUser("sendgift_record").get("fb1"), Value(100));
    EXPECT_TRUE(ovGetValue("sendgift_record").isNil());  // not a global value
}

TEST_F(GameStateTest, TimerRecordsAreSharedCachedAndSavedOnlyWhenSet) {
    globals.g_userId = "7";
    auto t = ovGetTimerTab("special_bonus");
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, TimerRecord{});
    EXPECT_FALSE(std::filesystem::exists(file()));  // reading writes nothing
    EXPECT_EQ(ovGetTimerTab("special_bonus"), t);   // the same shared record

    // Changed in place without a set: the cache sees it, the file does not.
    t->deadLine = 1419900000;
    t->totalTime = 3600;
    EXPECT_EQ(ovGetTimerTab("special_bonus")->deadLine, 1419900000);
    ovSetValue("music", true);  // some other write
    start();
    globals.g_userId = "7";
    EXPECT_EQ(*ovGetTimerTab("special_bonus"), TimerRecord{});

    auto u = ovGetTimerTab("special_bonus");
    u->deadLine = 1419900000;
    u->totalTime = 3600;
    u->progress = 2;
    ovSetTimerTab("special_bonus", u);
    start();
    globals.g_userId = "7";
    EXPECT_EQ(*ovGetTimerTab("special_bonus"), (TimerRecord{3600, 1419900000, 2}));
    EXPECT_EQ(globals.g_gamedata.get("user_7").get("special_bonus").get("progress"), Value(2));

    // Setting by value updates the record readers already hold.
    auto held = ovGetTimerTab("userinfo_99");
    ovSetTimerTab("userinfo_99", TimerRecord{60, 1419890000, 0});
    EXPECT_EQ(held->deadLine, 1419890000);
    // Null removes the timer.
    ovSetTimerTab("userinfo_99", std::shared_ptr<TimerRecord>());
    EXPECT_FALSE(globals.g_gamedata.get("user_7").has("userinfo_99"));
    EXPECT_EQ(*ovGetTimerTab("userinfo_99"), TimerRecord{});
}

TEST_F(GameStateTest, ASecondUserNeverReadsTheFirstUsersCachedTimer) {
    globals.g_userId = "1";
    auto first = ovGetTimerTab("special_bonus");
    first->deadLine = 5000;
    ovSetTimerTab("special_bonus", first);

    globals.g_userId = "2";  // another account in the same run
    auto second = ovGetTimerTab("special_bonus");
    EXPECT_NE(second, first);
    EXPECT_EQ(*second, TimerRecord{});

    globals.g_userId = "1";
    EXPECT_EQ(ovGetTimerTab("special_bonus"), first);
}

TEST_F(GameStateTest, TimerFieldsThatAreNotNumbersReadAsZero) {
    ovSetValueWithUser("odd", Value(Value::Map{{"totalTime", "x"}, {"deadLine", 12.0}}));
    EXPECT_EQ(*ovGetTimerTab("odd"), (TimerRecord{0, 12, 0}));
    ovSetValueWithUser("odder", "not a record");
    EXPECT_EQ(*ovGetTimerTab("odder"), TimerRecord{});
}

TEST_F(GameStateTest, TheStoreIsInTheWritableDirectory) {
    engine::FileUtils files;
    files.setWritablePath(dir / "data");
    kv::GameState inWritable(files, kKey, kSecret);
    EXPECT_EQ(inWritable.path(), dir / "data/gameState.dat");
    EXPECT_TRUE(inWritable.save(Value(Value::Map{{"music", true}})));
    EXPECT_EQ(inWritable.load().get("music"), Value(true));
}

// Written behind: the game's thread only hands the text over; every file on disk is whole and
// the next read, in this run or the next, sees the newest value.
TEST_F(GameStateTest, WritesBehindStayWholeAndTheNextReadSeesTheNewest) {
    store->setWriteBehind(true);
    for (int i = 0; i < 200; ++i) {
        ovSetValue("counter", i);
        if (i % 50 == 0) ovSetValue("blob", std::string(20000 + i, 'b'));
        if (i % 37 == 0 && std::filesystem::exists(file())) {
            // Whatever is on disk while writes go on decodes: never a torn file.
            engine::SavedStateStore raw(file(), kKey, kSecret);
            EXPECT_TRUE(raw.load().ok()) << "after write " << i;
        }
    }
    EXPECT_EQ(store->load().get("counter"), Value(199));  // load waits for the write in flight
    EXPECT_TRUE(store->finishSaves());
    ovSetValue("last", "word");
    start();  // the old store finishes its write as it goes
    EXPECT_EQ(ovGetValue("counter"), Value(199));
    EXPECT_EQ(ovGetValue("last"), Value("word"));
    EXPECT_EQ(ovGetValue("blob").text().size(), 20150u);
}

TEST_F(GameStateTest, AWriteBehindThatFailsIsLoggedAtTheNextSave) {
    std::filesystem::create_directories(dir / "locked");
    kv::GameState blocked(dir / "locked/gameState.dat", kKey, kSecret);
    blocked.setWriteBehind(true);
    std::filesystem::remove_all(dir / "locked");  // the folder is gone: the write cannot land
    kv::LogCapture log;
    EXPECT_TRUE(blocked.save(Value(Value::Map{{"music", true}})));  // handed over
    EXPECT_FALSE(blocked.finishSaves());
    EXPECT_NE(log.text().find("[ERROR]ERROR, save: cannot write"), std::string::npos) << log.text();
    EXPECT_TRUE(blocked.finishSaves());  // reported once
    std::filesystem::create_directories(dir / "locked");
    EXPECT_TRUE(blocked.save(Value(Value::Map{{"music", false}})));
    EXPECT_TRUE(blocked.finishSaves());
    EXPECT_EQ(blocked.load().get("music"), Value(false));
    // An encode failure is still found on the game's thread, at once.
    EXPECT_FALSE(blocked.save(Value(Value::Map{{"bad", std::string("\xff")}})));
}

}  // namespace
