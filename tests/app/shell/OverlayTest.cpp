// The toast, the busy indicator and the global error handler on a running scene.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ShellRig.h"
#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/ErrorHandler.h"
#include "app/GlobalVar.h"
#include "app/kavoria/kvc_global_tips.h"
#include "app/kavoria/kvv_loading.h"
#include "app/ui/dialogs/MessageUI.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "app/ShortCode.h"
#include "update/LoginLayout.h"

namespace {

using engine::Value;

// Checks what the game lays over a running scene: toasts, the busy indicator and the error box.
// The fixture prepares the config, the search folders, empty game data and the screen sizes, then
// puts up a fresh scene. Toasts and the indicator attach themselves to the running scene, so the
// tests look for them by name or tag among its children and step virtual time to let their timers
// run. The error tests capture the log instead, and those of the box height and of the bare
// scheduler need no scene at all.
struct OverlayTest : ::testing::Test {
    shelltest::ShellRig rig;
    engine::Scene* scene = nullptr;
    void SetUp() override {
        rig.boot->loadKavoriaCfg();
        rig.searchBundle();
        GlobalVar().g_gamedata = Value::map();
        ovInitGlobal_Size_Origin();
        runNewScene();
    }
    // The old scene is left to the director and may be freed, so the pointer is fetched anew after
    // the frame that makes the switch.
    void runNewScene() {
        rig.director().replaceScene(engine::Scene::create());
        rig.advance(1);
        scene = rig.director().getRunningScene();
    }
    size_t toasts() const {
        size_t n = 0;
        for (auto& c : scene->getChildren()) n += c->getName() == "global_tips";
        return n;
    }
    void tap(engine::Vec2 p) {
        rig.director().getEventDispatcher().touchBegan(1, p);
        rig.director().getEventDispatcher().touchEnded(1, p);
    }
};

TEST_F(OverlayTest, ToastSitsInTheMiddleAndKeepsItsBoardUnlessTheTextIsLong) {
    kvc::MsgTips shortTip("Hi", 3);
    ASSERT_TRUE(shortTip.root());
    EXPECT_EQ(shortTip.root()->getParent(), scene);
    EXPECT_EQ(shortTip.root()->getLocalZOrder(), 0);
    EXPECT_EQ(shortTip.root()->getTag(), engine::Node::kInvalidTag);
    EXPECT_FLOAT_EQ(shortTip.root()->getScale(), 0.5f);
    EXPECT_EQ(shortTip.root()->getPosition(), engine::Vec2(512, 384));
    // Two letters and their margin are narrower than the board's minimum, so the board is not
    // resized.
    EXPECT_EQ(shortTip.board()->getContentSize(), shortTip.minSize());

    const std::string text = "Network disconnected, reconnecting... please wait a moment";
    kvc::MsgTips longTip(text, 3);
    const float measured = calcFontSize(text, kvc::MsgTips::kTextBoxHeight).width;
    // Guards the sample text: if it fitted the minimum board, the widening checked below would not
    // take place.
    ASSERT_GT(measured + 80, longTip.minSize().width);
    // The board gets the measured text width plus 80, so a text 700 wide would need a board of
    // 780. Only the width follows the text.
    EXPECT_FLOAT_EQ(longTip.board()->getContentSize().width, measured + 80);
    EXPECT_FLOAT_EQ(longTip.board()->getContentSize().height, longTip.minSize().height);
    // The text is not wrapped inside the layout's narrower text box.
    EXPECT_GE(longTip.board()->getChildByName("Text_Msg")->getContentSize().width, measured);
}

TEST_F(OverlayTest, EachToastsTimerRemovesItsOwnToast) {
    kvc::MsgTips first("first", 3);
    rig.advanceSeconds(1);
    kvc::MsgTips second("second", 3);
    // The first toast is due at 3 seconds and the second, made at 1 second, at 4. Looking at 3 and
    // at 4 shows that each timer takes away its own toast and not just any one of that name.
    EXPECT_EQ(toasts(), 2u);
    rig.advanceSeconds(2);
    EXPECT_EQ(first.root()->getParent(), nullptr);
    EXPECT_EQ(second.root()->getParent(), scene);
    rig.advanceSeconds(1);
    EXPECT_EQ(toasts(), 0u);

    // A duration of 0 means no timer, so this toast stays until something else removes it.
    kvc::MsgTips forever("stays", 0);
    rig.advanceSeconds(10);
    EXPECT_EQ(forever.root()->getParent(), scene);
}

TEST_F(OverlayTest, AToastsLateTimerLeavesTheNewScenesToastAlone) {
    kvc::MsgTips old("old", 3);
    runNewScene();
    // Ten seconds cannot run out during the four stepped below, so only the old toast's timer
    // could remove this one wrongly.
    kvc::MsgTips fresh("fresh", 10);
    rig.advanceSeconds(4);  // the old toast's timer fires on the new scene
    EXPECT_EQ(fresh.root()->getParent(), scene);
}

TEST_F(OverlayTest, BusyIndicatorIsOnePerSceneAndSwallowsUnlessAskedNotTo) {
    // Added before the indicator, so it lies below it and counts a tap only when the indicator
    // lets it through.
    shelltest::TouchesBeneath beneath(scene);

    kvv::gLoading::showLoading();
    kvv::gLoading::showLoading();
    size_t indicators = 0;
    for (auto& c : scene->getChildren()) indicators += c->getTag() == 12345;
    EXPECT_EQ(indicators, 1u);
    ASSERT_TRUE(kvv::gLoading::current());
    EXPECT_EQ(kvv::gLoading::current()->getLocalZOrder(), 6000);
    tap({100, 100});
    EXPECT_EQ(beneath.count, 0);

    // The argument turns swallowing off even though an indicator is already up.
    kvv::gLoading::showLoading(1);
    tap({100, 100});
    EXPECT_EQ(beneath.count, 1);
    // The spinner turns a full turn a second.
    engine::Node* spinner = kvv::gLoading::current()->getChildren().front();
    const float before = spinner->getRotation();
    rig.advanceSeconds(0.5);
    // Half a second is 30 frames and half a turn; one degree is allowed for frame rounding.
    EXPECT_NEAR(spinner->getRotation() - before, 180, 1);

    kvv::gLoading::hideLoading();
    EXPECT_EQ(kvv::gLoading::current(), nullptr);
    kvv::gLoading::hideLoading();  // nothing to hide
    kvv::gLoading::showLoading();
    // The indicator leaves with its scene, so the hide that follows has to cope with one that is
    // already gone.
    runNewScene();
    kvv::gLoading::hideLoading();
    EXPECT_EQ(kvv::gLoading::current(), nullptr);
}

// The spinner's picture is there even after a scene change purged the atlas the start-up loaded
// (the lobby's router purges unused frames).
TEST_F(OverlayTest, TheBusySpinnerHasItsPictureAfterAPurge) {
    // Drops the frames that no sprite is using, so the spinner's picture has to be loaded again
    // when the indicator is built.
    kv::shortCode().media.frames().removeUnusedSpriteFrames();
    kvv::gLoading::showLoading();
    ASSERT_TRUE(kvv::gLoading::current());
    auto* spinner = dynamic_cast<engine::Sprite*>(kvv::gLoading::current()->getChildren().front().get());
    ASSERT_NE(spinner, nullptr);
    // A sprite without its picture is still created, as a placeholder that remembers the missing
    // name, so its mere existence proves nothing.
    EXPECT_FALSE(spinner->isPlaceholder()) << spinner->getMissingName();
    kvv::gLoading::hideLoading();
}

TEST(ErrorBox, HeightFollowsTheTraceback) {
    // The height is the traceback's plus 150, but at least 420. The two meet at 270: 270 + 150 is
    // 420, 271 gives 421 and 400 gives 550.
    EXPECT_EQ(kv::errorBoxHeight(0), 420);
    EXPECT_EQ(kv::errorBoxHeight(100), 420);
    EXPECT_EQ(kv::errorBoxHeight(270), 420);
    EXPECT_EQ(kv::errorBoxHeight(271), 421);
    EXPECT_EQ(kv::errorBoxHeight(400), 550);
}

TEST(ErrorHandler, AnErrorOfTheUpdatePhaseIsPrintedFramedAndShowsNothing) {
    kv::LogCapture log;
    kv::ErrorHandlerInstall handler;
    engine::Scheduler s;
    s.scheduleOnce([](float) { throw std::runtime_error("attempt to index a nil value"); }, nullptr, 0);
    int after = 0;
    // Due in the same update as the callback that throws. It has to run all the same, so the error
    // is caught around a single callback and not around the whole update.
    s.scheduleOnce([&](float) { ++after; }, nullptr, 0);
    s.update(1.0f / 60);
    EXPECT_EQ(after, 1);
    const auto& lines = log.lines();
    // A rule, the error, an empty line, at least one backtrace line and the closing rule make
    // five. The assertion also protects the indexing below.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines.front(), std::string(40, '-'));
    EXPECT_EQ(lines[1], "CORE ERROR: attempt to index a nil value");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines.back(), std::string(40, '-'));
    EXPECT_GT(lines.size(), 4u);  // at least one frame of backtrace between
}

TEST_F(OverlayTest, WithBothDebugSwitchesOnTheErrorShowsInABoxOnce) {
    kv::ErrorHandlerInstall handler;
    kv::LogCapture log;
    __G__TRACKBACK__("first");
    EXPECT_EQ(kv::DialogStackGlobal::find()->size(), 0u);  // switches off: printed only

    GlobalVar().g_debugModel.debug_main = true;
    GlobalVar().g_debugModel.debug_error = true;
    __G__TRACKBACK__("second");
    auto* box = dynamic_cast<kv::MessageUI*>(kv::DialogStackGlobal::find()->top());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->kind(), 2);
    EXPECT_EQ(kv::layoutText(box->node("BitmapFontLabel_title")), "CORE ERROR");
    // The message comes first and the traceback follows after the line break, so only the start of
    // the text is compared.
    EXPECT_EQ(kv::layoutText(box->node("Text_message")).rfind("second\n", 0), 0u);
    EXPECT_GE(box->box()->getContentSize().height, 420);

    // A second error while the box is up adds no box, but is printed.
    rig.director().getScheduler().scheduleOnce([](float) { throw std::logic_error("third"); }, nullptr, 0);
    // The error is thrown inside the director's own frame, so this one reaches the handler through
    // the scheduler and not by a direct call.
    rig.advance(1);
    EXPECT_EQ(kv::DialogStackGlobal::find()->size(), 1u);
    EXPECT_NE(log.text().find("CORE ERROR: third"), std::string::npos);
    EXPECT_NE(log.text().find("CORE ERROR: first"), std::string::npos);
}

}  // namespace
