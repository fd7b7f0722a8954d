// The helper library's engine-facing functions: start-up of the globals, switches and playback,
// scene switch, positions, anchors, label fitting and global one-shot timers.
#include "app/AppMacroScene.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ShellRig.h"
#include "app/AppMacro.h"
#include "app/GameConfig.h"
#include "app/GameState.h"
#include "app/GlobalVar.h"
#include "engine/audio/NullAudioEngine.h"
#include "engine/base/Random.h"
#include "engine/labels/Label.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

namespace {

using engine::AudioCall;
using engine::Value;

// SetUp loads the kavoria configuration but leaves ovInit to the tests that need it. ops() reduces
// the audio log to its operation kinds, so a test can compare the order of the calls without their
// arguments.
struct AppMacroSceneTest : ::testing::Test {
    shelltest::ShellRig rig;
    void SetUp() override { rig.boot->loadKavoriaCfg(); }
    std::vector<AudioCall::Op> ops() const {
        std::vector<AudioCall::Op> o;
        for (auto& c : rig.audio->calls()) o.push_back(c.op);
        return o;
    }
};

TEST_F(AppMacroSceneTest, InitOnAFirstStartSwitchesEverythingOnAndWritesTheState) {
    const std::string file = rig.dir / "data/gameState.dat";
    // A file left from an earlier run would make this no first start, and the later check that it
    // exists would prove nothing.
    ASSERT_FALSE(std::filesystem::exists(file));
    ovInit();
    ASSERT_TRUE(kv::GameStateGlobal::get().finishSaves());  // written behind
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(ovGetValue("notification"), Value(true));
    EXPECT_EQ(ovGetValue("music"), Value(true));
    EXPECT_EQ(ovGetValue("sound"), Value(true));
    EXPECT_FLOAT_EQ(rig.audio->musicVolume(), 1);
    EXPECT_FLOAT_EQ(rig.audio->effectsVolume(), 1);
    EXPECT_FALSE(GlobalVar().g_isIPad);
    EXPECT_DOUBLE_EQ(GlobalVar().g_NotPad_UI_Scale, 0.86);
    ASSERT_TRUE(GlobalVar().g_visiableSize);
    EXPECT_EQ(*GlobalVar().g_visiableSize, (engine::Size{1024, 768}));
    // Seeded with the clock's last six digits reversed: 1419897612 gives 216798.
    engine::Random expected(216798);
    // Equal draws show more than the right seed: nothing may draw from the shared generator
    // between its seeding and this line, or the two sequences would be out of step.
    EXPECT_EQ(engine::random().next(), expected.next());
}

TEST_F(AppMacroSceneTest, SavedSwitchesComeBackAtTheNextStart) {
    ovInit();
    ovSetMusic(false);
    ovSetSound(false);
    ovSetNotification(false);
    // Empties the game data held in memory, so the false values read below have to come from what
    // the setters stored.
    GlobalVar().g_gamedata = Value();
    rig.audio->clearCalls();
    ovInit();
    EXPECT_FALSE(ovGetMusic());
    EXPECT_FALSE(ovGetSound());
    EXPECT_FALSE(ovGetNotification());
    // The second start has to apply the loaded switches to the audio engine as well, and a switch
    // that is off means volume 0.
    EXPECT_FLOAT_EQ(rig.audio->musicVolume(), 0);
    EXPECT_FLOAT_EQ(rig.audio->effectsVolume(), 0);
}

TEST_F(AppMacroSceneTest, MusicOffPlaysOnSilentlyAndOnRewinds) {
    ovInit();
    EXPECT_TRUE(ovPlayBgmMusic("hall_bgm.mp3", true));
    ovSetMusic(false);
    EXPECT_TRUE(rig.audio->isMusicPlaying());
    EXPECT_FLOAT_EQ(rig.audio->musicVolume(), 0);
    ovSetMusicVolume(0.5f);  // only while music is on
    EXPECT_FLOAT_EQ(rig.audio->musicVolume(), 0);
    // From here the log holds just what switching on does: the volume is raised first and the
    // music rewound after it.
    rig.audio->clearCalls();
    ovSetMusic(true);
    EXPECT_EQ(ops(), (std::vector<AudioCall::Op>{AudioCall::Op::MusicVolume, AudioCall::Op::RewindMusic}));
    ovSetMusicVolume(0.5f);
    EXPECT_FLOAT_EQ(rig.audio->musicVolume(), 0.5f);
}

TEST_F(AppMacroSceneTest, PlaybackIgnoresEmptyNamesAndStopsTheOldMusicFirst) {
    rig.audio->clearCalls();
    EXPECT_FALSE(ovPlayBgmMusic("", true));
    // Id 0 stands for "nothing played", which is why the real effect further down is checked
    // against 0.
    EXPECT_EQ(ovPlayEffect("", false), 0);
    EXPECT_TRUE(rig.audio->calls().empty());
    ovPlayBgmMusic("a.mp3", false);
    // Nothing had been started before in this test, yet the stop is still sent, so it does not
    // depend on music playing.
    EXPECT_EQ(ops(), (std::vector<AudioCall::Op>{AudioCall::Op::StopMusic, AudioCall::Op::PlayMusic}));
    EXPECT_FALSE(rig.audio->musicLooping());
    int id = ovPlayEffect("effect_click.mp3", true);
    EXPECT_NE(id, 0);
    EXPECT_TRUE(rig.audio->effectActive(id));
    ovStopEffect(id);
    EXPECT_FALSE(rig.audio->effectActive(id));
}

TEST_F(AppMacroSceneTest, EnterSceneFadesForAThirdOfASecondOrRunsAtOnce) {
    auto first = engine::Scene::create();
    // With no scene running there is nothing to fade from, so this one is running after a single
    // frame.
    ovEnterScene(first);
    rig.advance(1);
    EXPECT_EQ(rig.director().getRunningScene(), first.get());
    auto second = engine::Scene::create();
    ovEnterScene(second);
    rig.advance(1);
    EXPECT_TRUE(rig.director().isInTransition());
    // At 60 frames a second, 18 frames are 0.3 s. With the frame before them 19 have run, just
    // past the end of the fade.
    rig.advance(18);  // 0.3 s
    EXPECT_FALSE(rig.director().isInTransition());
    EXPECT_EQ(rig.director().getRunningScene(), second.get());
}

TEST_F(AppMacroSceneTest, PositionsAnchorsAndLabelFitting) {
    ovInit();
    // The fraction is taken of the visible size of 1024 by 768: 0.5 of 1024 is 512, and 0.25 of
    // 768 is 192.
    EXPECT_FLOAT_EQ(ovGetVisiablePositionX(0.5f), 512);
    EXPECT_FLOAT_EQ(ovGetVisiablePositionY(0.25f), 192);
    EXPECT_EQ(ovGetVisiablePosition(1, 1), engine::Vec2(1024, 768));

    auto n = engine::Node::create();
    n->setContentSize({100, 40});
    n->setScale(2);
    n->setPosition(10, 20);
    // The position moves by the anchor change times the content size, so 10 + 0.5 * 100 = 60 and
    // 20 + 0.5 * 40 = 40. Counting the scale of 2 would give 110 and 60.
    ovChangeAnchorPoint(n, {0.5f, 0.5f});
    EXPECT_EQ(n->getAnchorPoint(), engine::Vec2(0.5f, 0.5f));
    EXPECT_EQ(n->getPosition(), engine::Vec2(60, 40));  // unscaled content size

    auto label = engine::Node::create();
    label->setContentSize({300, 30});
    // A width of 300 exceeds the limit of 200, so the label is scaled by 200 / 300, about 0.667.
    adaptLabel(label, 200);
    EXPECT_FLOAT_EQ(label->getScaleX(), 200.0f / 300);
    label->setContentSize({150, 30});  // a shorter text that fits keeps the shrunk scale
    adaptLabel(label, 200);
    EXPECT_FLOAT_EQ(label->getScaleX(), 200.0f / 300);

    EXPECT_FLOAT_EQ(calcFontSize("abc", 24).height, 24);
    EXPECT_LT(calcFontSize("abc", 24).width, calcFontSize("abcdef", 24).width);
}

TEST_F(AppMacroSceneTest, GlobalDelaysRunOnceEvenWhileScenesArePausedAndCanBeCancelled) {
    auto scene = engine::Scene::create();
    rig.director().runWithScene(scene);
    rig.advance(1);
    int fired = 0, cancelled = 0;
    // The returned handle is dropped here and the timer still fires, so a handle is needed only
    // for cancelling.
    addDelayGlobal([&] { ++fired; }, 0.5f);
    auto h = addDelayGlobal([&] { ++cancelled; }, 0.5f);
    scene->pause();
    unscheduleGlobal(h);
    rig.advanceSeconds(0.5);
    // Two more seconds are four times the delay; a timer that repeated would raise the count above
    // 1.
    rig.advanceSeconds(2);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelled, 0);
}

TEST_F(AppMacroSceneTest, EngineEventsCarryNoData) {
    // Starts as a string, because an initial nil could not tell an event without data from a
    // listener that never ran.
    Value got = "unset";
    rig.director().getEventDispatcher().addCustomEventListener("EVT_SHOW_3D_PERSON_Hall",
                                                               [&](engine::EventCustom* e) { got = e->_usedata; });
    ovEvtDispatcher("EVT_SHOW_3D_PERSON_Hall");
    EXPECT_TRUE(got.isNil());
}

}  // namespace

namespace {

TEST_F(AppMacroSceneTest, SentGiftListStartsAgainEachDayAndKeepsTheDayOnAClockTurnedBack) {
    ovInit();
    const std::string& key = GameConfig().kGameStateKeyTable.key_hasSendGiftFriends;
    // The first element is the day the list belongs to, and the ids of the friends follow it.
    EXPECT_EQ(ov_getHasSendGiftFriendToday(), Value::list({ovGetTimeWithDate(ovGetTime())}));  // nothing stored yet
    rig.clock.set(1419897612);  // 30 December 2014 (local)
    const std::string day1 = ovGetTimeWithDate(ovGetTime());
    ov_addHasSendGiftFriendToday(7);
    ov_addHasSendGiftFriendToday(9);
    EXPECT_EQ(ovGetValueWithUser(key), Value::list({day1, 7, 9}));
    EXPECT_EQ(ov_getHasSendGiftFriendToday(), Value::list({day1, 7, 9}));
    // Another account on the same device has sent nobody anything.
    const std::string first = GlobalVar().g_userId;
    GlobalVar().g_userId = first + "2";
    EXPECT_EQ(ov_getHasSendGiftFriendToday(), Value::list({day1}));
    GlobalVar().g_userId = first;

    // ovGetTime includes this offset, so 86400 seconds move the day on while the rig's clock stays
    // where it was set.
    GlobalVar().g_time_offset = 86400;  // the next day
    const std::string day2 = ovGetTimeWithDate(ovGetTime());
    ASSERT_NE(day1, day2);
    EXPECT_EQ(ov_getHasSendGiftFriendToday(), Value::list({day2}));
    EXPECT_EQ(ovGetValueWithUser(key), Value::list({day1, 7, 9}));  // reading saves nothing
    // The first gift of a new day replaces the stored list instead of extending it. The id stays
    // the string it was passed as, while 7 and 9 above stay numbers.
    ov_addHasSendGiftFriendToday("11");
    EXPECT_EQ(ovGetValueWithUser(key), Value::list({day2, "11"}));

    GlobalVar().g_time_offset = 0;  // the clock turned back: the stored day's list stays
    // Today is day1 again and the stored day2 lies ahead of it. The list is dropped only when
    // today is later than the stored day, so 11 still counts as sent.
    EXPECT_EQ(ov_getHasSendGiftFriendToday(), Value::list({day2, "11"}));

    // With these two switches on, the getter reports an empty list for today and also overwrites
    // the stored one with a single 0, so in this mode reading does change the saved value.
    GlobalVar().g_debugModel.debug_main = true;
    GlobalVar().g_debugModel.debug_sendGiftNotOne = true;
    EXPECT_EQ(ov_getHasSendGiftFriendToday(), Value::list({day1}));
    EXPECT_EQ(ovGetValueWithUser(key), Value::list({0}));
}

}  // namespace
