/*
 * Checks the app's settings and fixed tables, alone and against each other. AppSettings layers
 * built-in defaults, a settings file and environment variables, and its gameStateKey is passed on
 * to GameConfigTable. The table tests follow references: from hall entries and slot records to
 * machine layouts and sounds, and from avatars to their model files on disk. Loading settings also
 * makes the log mask the keys, which lasts beyond the loading test, so the tests that call load
 * clear the masked keys at their end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <unistd.h>

#include "app/AppSettings.h"
#include "app/GameConfig.h"
#include "app/GlobalVar.h"
#include "app/SoundConfig.h"
#include "app/kavoria/kv_log.h"
#include "engine/figure/FigureModel.h"
#include "StartSettings.h"

namespace {

// Takes the place of the process environment, so the tests neither read nor change the real one.
struct FakeEnv {
    std::map<std::string, std::string> vars;
    // The returned function captures this and hands out pointers into vars, so the object must
    // outlive it, and a pointer holds only until its entry changes. An unset name gives null, as
    // getenv does, which differs from a name set to empty text.
    kv::AppSettings::Env fn() const {
        return [this](const char* n) -> const char* {
            auto it = vars.find(n);
            return it == vars.end() ? nullptr : it->second.c_str();
        };
    }
};

// The process id keeps runs side by side from sharing a file. The unnamed stream is destroyed at
// the end of its statement, which flushes and closes the file before the path is returned.
// Removing the file is left to the caller.
std::filesystem::path writeTemp(const std::string& name, const std::string& content) {
    auto p = std::filesystem::temp_directory_path() / ("kv_config_test_" + std::to_string(::getpid()) + "_" + name);
    std::ofstream(p) << content;
    return p;
}

}  // namespace

TEST(AppSettings, DefaultsThenFileThenEnvironment) {
    kv::LogCapture log;
    auto file = writeTemp("a.ini", "# saved-state settings\nstate_key = fileKey1\n\ngame_state_key=fileCheck\n");
    FakeEnv env;
    struct Case {
        const char* what;
        std::map<std::string, std::string> vars;
        bool useFile;
        std::string stateKey, gameStateKey;
    };
    // Each layer replaces only what it sets: in the third row the environment supplies stateKey
    // while gameStateKey still comes from the file. KAVORIA_SETTINGS names the file when load gets
    // an empty path. An empty value, or one with a blank in it, is dropped and the layer below
    // shows through.
    const Case cases[] = {
        {"defaults", {}, false, "plumVine", "kavoria.gameState.v1"},
        {"file", {}, true, "fileKey1", "fileCheck"},
        {"environment wins", {{"KAVORIA_STATE_KEY", "envKey99"}}, true, "envKey99", "fileCheck"},
        {"file named by the environment", {{"KAVORIA_SETTINGS", file.string()}}, false, "fileKey1", "fileCheck"},
        {"unusable values are ignored", {{"KAVORIA_STATE_KEY", ""}, {"KAVORIA_GAME_STATE_KEY", "has blank"}}, false,
         "plumVine", "kavoria.gameState.v1"},
    };
    for (const auto& c : cases) {
        env.vars = c.vars;
        auto s = kv::AppSettings::load(env.fn(), c.useFile ? file : std::filesystem::path{});
        EXPECT_EQ(s.stateKey, c.stateKey) << c.what;
        EXPECT_EQ(s.gameStateKey, c.gameStateKey) << c.what;
    }
    // The rejected value "has blank" is named by its setting only.
    EXPECT_NE(log.text().find("KAVORIA_GAME_STATE_KEY"), std::string::npos);
    EXPECT_EQ(log.text().find("has blank"), std::string::npos);
    std::filesystem::remove(file);
    // The masked keys would otherwise stay registered and could alter log text that later tests
    // compare.
    kv::clearLogSecrets();
}

TEST(AppSettings, LoadedKeysNeverReachTheLog) {
    kv::LogCapture log;
    FakeEnv env;
    env.vars = {{"KAVORIA_STATE_KEY", "Xq7pLm2w"}};
    auto s = kv::AppSettings::load(env.fn());
    // The message holds one key from the environment and one built-in default; both must be
    // masked.
    logERROR("decipher failed with key " + s.stateKey + " and " + s.gameStateKey);
    EXPECT_EQ(log.lines().back(), "[ERROR]decipher failed with key *** and ***");
    kv::clearLogSecrets();
}

TEST(AppSettings, BadSettingsFileLinesAreWarnedAndSkipped) {
    kv::LogCapture log;
    auto file = writeTemp("b.ini", "no equals sign\nvolume = 3\nstate_key = goodKey8\n");
    kv::AppSettings s;
    // The first line has no equals sign and the second an unknown name, so each gives one warning,
    // and reading goes on to the valid third line. A missing file adds one more warning and does
    // not throw.
    s.applyFile(file);
    EXPECT_EQ(s.stateKey, "goodKey8");
    EXPECT_EQ(log.lines().size(), 2u);
    s.applyFile(file.string() + ".missing");
    EXPECT_EQ(log.lines().size(), 3u);
    std::filesystem::remove(file);
}

TEST(GameConfig, FixedSettings) {
    kv::AppSettings settings;
    settings.gameStateKey = "customCheck";
    GameConfigTable c(settings);
    EXPECT_EQ(c.kProjection, 0);
    EXPECT_EQ(c.kIdle, 120);
    EXPECT_EQ(c.kIdleDuration, 30);
    // The design size is compared with StartSettings and with plain numbers, so a change made in
    // one place alone is noticed.
    EXPECT_EQ(c.kDesignWidth, StartSettings::CONFIG_SCREEN_WIDTH);
    EXPECT_EQ(c.kDesignHeight, StartSettings::CONFIG_SCREEN_HEIGHT);
    EXPECT_EQ(c.kDesignWidth, 1024);
    EXPECT_EQ(c.kDesignHeight, 768);
    EXPECT_EQ(c.kGameStateKey, "customCheck");
    EXPECT_FALSE(c.kDebugEnable);
    EXPECT_EQ(c.kAppVersion, "v1.0.39");
    EXPECT_EQ(GameConfigTable().kGameStateKey, kv::AppSettings::kDefaultGameStateKey);
    EXPECT_EQ(c.kIntroKiss, "IntroKiss");
    EXPECT_EQ(c.kFlyKiss, "flykiss");
    EXPECT_FALSE(c.kGameStateKeyTable.key_hasSendGiftFriends.empty());
}

TEST(GameConfig, AvatarsAndTheirClips) {
    GameConfigTable c;
    // Every id the chooser offers up to 13 has a record, as have the staff figures.
    for (int id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 999, 1000, 1001, 9999}) ASSERT_NE(c.avatar(id), nullptr) << id;
    for (int id = 14; id <= 20; ++id) EXPECT_EQ(c.avatar(id), nullptr) << id;  // shown disabled

    struct Row {
        int id;
        const char* name;
        const char* config;
        int level;
        int frames;
        const char* clip;
        int start, ended;
    };
    const Row rows[] = {
        {1, "Aaron", "c3b_white_man.c3b", 0, 293, "huishouyangtou", 243, 292},
        {2, "Emily", "c3b_white_women.c3b", 0, 277, "pose", 21, 61},
        {13, "Donald", "c3b_yuhangyuan_nan.c3b", 70, 284, "pose", 68, 121},
        {999, "Tips", "c3b_tunvlang.c3b", 10, 92, "IntroKiss", 32, 91},
        {1000, "Tips", "c3b_tiaojiush.c3b", 10, 75, "huxi", 0, 74},
        {1001, "Tips", "c3b_baobiao.c3b", 10, 50, "pose", 1, 50},
        {9999, "Tips", "tortoise.c3b", 10, 92, "flykiss", 57, 91},
    };
    for (const auto& r : rows) {
        const AvatarRecord* a = c.avatar(r.id);
        EXPECT_EQ(a->name, r.name);
        EXPECT_EQ(a->config, r.config);
        EXPECT_EQ(a->require_level, r.level);
        EXPECT_EQ(a->total_frames, r.frames);
        // Total time follows from the frame count at 30 frames a second: 75 frames give 2.5 s.
        EXPECT_DOUBLE_EQ(a->total_time, r.frames / 30.0);
        const AvatarClip* clip = a->clip(r.clip);
        ASSERT_NE(clip, nullptr) << r.id << " " << r.clip;
        EXPECT_EQ(clip->start, r.start);
        EXPECT_EQ(clip->ended, r.ended);
    }
    EXPECT_EQ(c.avatar(9999)->clip("pose"), nullptr);
    // A clip is cut by frames over 30 frames a second.
    const AvatarRecord* aaron = c.avatar(1);
    // The clip starts at frame 21, 0.7 s in, and runs for 49 frames, about 1.63 s.
    EXPECT_DOUBLE_EQ(aaron->clipStart(*aaron->clip("huishou")), 21 / 30.0);
    EXPECT_DOUBLE_EQ(aaron->clipDuration(*aaron->clip("huishou")), 49 / 30.0);
    // Player avatars carry every clip a walking figure plays, and their levels never fall.
    int previousLevel = 0;
    for (int id = 1; id <= 13; ++id) {
        const AvatarRecord* a = c.avatar(id);
        for (const char* clip : {"run", "huishou", "huxi", "pose", "huojiang", "huishouyangtou", "budong"})
            EXPECT_NE(a->clip(clip), nullptr) << id << " " << clip;
        EXPECT_GE(a->require_level, previousLevel) << id;
        previousLevel = a->require_level;
        // A clip may end on total_frames itself but not beyond it.
        for (const auto& [name, cl] : a->actions) EXPECT_LE(cl.ended, a->total_frames) << id << " " << name;
    }
}

// A figure whose model file is missing is drawn as a grey placeholder: every avatar, the ones the
// chooser offers and the staff figures, has its model in the bundle, as long as its animation.
TEST(GameConfig, EveryAvatarHasItsFigureModelInTheBundle) {
    GameConfigTable c;
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(c.kAvatars.empty());
    for (const auto& [id, a] : c.kAvatars) {
        // KV_SOURCE_DIR is a string literal joined to the path at compile time, so the models come
        // from the source tree.
        auto r = engine::loadFigureModel(std::string(KV_SOURCE_DIR "/res/3dmodel/") + a.config);
        ASSERT_TRUE(r.model) << id << " " << a.config << ": " << r.error;
        // Clip bounds are checked against total_frames in the table, so that count has to match
        // the real model for those checks to mean anything.
        EXPECT_EQ(r.model->totalFrames, a.total_frames) << id << " " << a.config;
    }
}

TEST(GameConfig, EveryReachableMachineHasALayoutAndSounds) {
    GameConfigTable c;
    SoundConfigTable s;
    const HallGroupRecord* city = c.hallGroup("Hall");
    ASSERT_NE(city, nullptr);
    EXPECT_EQ(city->type, "city");
    const HallGroupRecord* casino = c.hallGroup("ProjectNode_MGM");
    ASSERT_NE(casino, nullptr);
    EXPECT_EQ(casino->type, "hall");
    EXPECT_EQ(casino->is_open, std::optional<bool>(true));

    // Collects machine ids from the hall entries and from kSlots; the set folds repeats, so each
    // machine is checked once.
    std::set<int> machines;
    for (const auto& [node, g] : c.kHallGroup) {
        ASSERT_TRUE(g.type == "city" || g.type == "hall" || g.type == "slots") << node;
        // Slots entries lead to a machine and need its ids, while city and hall entries need a csb
        // and a mark instead.
        if (g.type == "slots") {
            EXPECT_GT(g.machine_id, 0) << node;
            EXPECT_GT(g.grade_id, 0) << node;
            machines.insert(g.machine_id);
        } else {
            EXPECT_FALSE(g.csb.empty()) << node;
            EXPECT_GT(g.mark, 0) << node;
        }
    }
    for (const auto& slot : c.kSlots) machines.insert(slot.machineId);
    for (int id : machines) {
        const MachineInfoRecord* m = c.machineInfo(id);
        ASSERT_NE(m, nullptr) << id;
        // The default items form a full grid, so their number must divide by the row count: with 3
        // rows, 15 items fit and 14 do not.
        EXPECT_EQ(m->default_items.size() % m->row, 0u) << id;
        EXPECT_GE(m->reels(), 3) << id;
        for (int sym : m->default_items) EXPECT_TRUE(sym >= 1 && sym <= m->maxSymbol) << id;
        for (const auto& [sym, ani] : m->ani_item) EXPECT_TRUE(sym >= 1 && sym <= m->maxSymbol) << id;
        const SoundTable* t = s.machine(id);
        ASSERT_NE(t, nullptr) << id;
        // Only the key has to exist. Its file name may be empty, as it is for "line" on machine 1.
        for (const char* key : {"BackgroundMusic", "spin", "rotation", "lines", "line", "drop", "specialRotation"})
            EXPECT_TRUE(t->count(key)) << id << " " << key;
    }
    EXPECT_TRUE(machines.count(1));
    EXPECT_TRUE(machines.count(4));
    for (const char* key : {"heart_full", "heart_half", "heart_appear", "heart_click", "heart_receive", "heart_end"})
        EXPECT_FALSE(s.sound(4, key).empty()) << key;
    EXPECT_TRUE(c.machineInfo(1)->ani_item.at(c.machineInfo(1)->jackpot).jackpotBadge);
}

TEST(SoundConfig, SharedAndWhiteTigerFiles) {
    SoundConfigTable s;
    struct Row {
        int machine;
        const char* key;
        const char* file;
    };
    // An empty result covers three cases alike: a key listed without a file, an unknown key, and
    // an unknown machine such as 77.
    const Row rows[] = {
        {999, "machine_jackpot_bg", "Tiger_jackpot_bg.mp3"}, {999, "special_lizi_spin", "special_lizi_SPIN.mp3"},
        {999, "special_wheel", "special_zhuanpan.mp3"},      {999, "iap_wheel_number", "number_scroll.mp3"},
        {999, "sendgift", "Dolphin_effect.mp3"},             {999, "autospin", "autospin.mp3"},
        {1, "BackgroundMusic", "Tiger_bgm.mp3"},             {1, "specialRotation", "HHSR_rotation.mp3"},
        {1, "drop", "Tiger_rotation_stop.mp3"},              {1, "fire_wild", "HHSR_stop.mp3"},
        {1, "bigwin_coin", "Coins_drop.mp3"},                {1, "levelup_appear", "Slots_levelup_appear.mp3"},
        {1, "line", ""},                                     {1, "scatter2", ""},
        {1, "no such key", ""},                              {77, "spin", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(s.sound(r.machine, r.key), r.file) << r.machine << " " << r.key;
    // The sizes catch an added or dropped entry that the rows above do not name.
    EXPECT_EQ(s.machine(999)->size(), 23u);
    EXPECT_EQ(s.machine(1)->size(), 26u);
    EXPECT_EQ(s.SOUND_CLICK, "effect_click.mp3");
    for (const std::string* named : {&s.SOUND_SLOTS_BIGWIN, &s.SOUND_SLOTS_5OFKIND, &s.SOUND_TIGER_FREESPIN_START,
                                     &s.SOUND_TIGER_FREESPIN_WIN, &s.SOUND_TIGER_SPIN, &s.SOUND_TIGER_SCATTER,
                                     &s.SOUND_HHSR_FIRE, &s.SOUND_LEVELUP, &s.SOUND_LEVELUP_APPER, &s.HALL_PICKUP_CHIPS})
        EXPECT_NE(named->find(".mp3"), std::string::npos);
}

TEST(GlobalVar, InitialStateAndDebugSwitchesNeedTheMasterSwitch) {
    GlobalVarTable g;
    EXPECT_TRUE(g.g_gamedata.isNil());
    EXPECT_EQ(g.g_userId, "");
    EXPECT_FALSE(g.g_fb_login);
    // No value means the offset is not known yet, which is kept apart from a known offset of zero.
    EXPECT_FALSE(g.g_time_offset.has_value());
    EXPECT_TRUE(g.g_userInfos.isMap());
    EXPECT_EQ(g.g_seat_seq, 999);
    EXPECT_DOUBLE_EQ(g.g_NotPad_UI_Scale, 0.86);
    EXPECT_DOUBLE_EQ(g.gUI_Scale, 0.9);
    EXPECT_EQ(g.g_leaderboard.delay, 0);
    EXPECT_TRUE(g.gHallQueue.empty());
    EXPECT_TRUE(g.gHallQueue.popright().isNil());

    // Pointers to members let one loop read the switches; a new switch is covered only once it is
    // added to this list.
    bool DebugModel::*const all[] = {
        &DebugModel::debug_main,          &DebugModel::debug_iap,           &DebugModel::debug_showDaily,
        &DebugModel::debug_runDaily,      &DebugModel::debug_specialBonusWheel, &DebugModel::debug_chipsLableShow,
        &DebugModel::debug_testspin,      &DebugModel::debug_sendGiftNotOne, &DebugModel::debug_freespinNum,
        &DebugModel::debug_guide,         &DebugModel::debug_error,         &DebugModel::debug_closeGuide,
    };
    for (auto sw : all) EXPECT_FALSE(g.g_debugModel.*sw);
    DebugModel d;
    // on() gives true only when both the switch and debug_main are set, so debug_error alone has
    // no effect, and debug_iap stays off even under the master switch.
    d.debug_error = true;
    EXPECT_FALSE(d.on(&DebugModel::debug_error));
    d.debug_main = true;
    EXPECT_TRUE(d.on(&DebugModel::debug_error));
    EXPECT_FALSE(d.on(&DebugModel::debug_iap));
}
