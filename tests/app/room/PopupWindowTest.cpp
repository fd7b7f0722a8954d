/*
 * Builds the room's pop-ups on a bare host node and checks what they show, what they credit and
 * how they announce their closing. EVT_MACHINE_CLOSE_POPUPWINDOW is watched on two separate
 * channels, the game's event centre and the engine's dispatcher, so a test can tell which of them
 * a pop-up used. The tests look a pop-up up by its tag on the host, move time by stepping frames
 * and read the balance from the user global. One test covers the older big-win overlay, which
 * shares the host but not the tag lookup.
 */
#include "app/game/machine/PopupWindow.h"

#include "RoomRig.h"
#include "app/AppMacroScene.h"
#include "engine/events/EventDispatcher.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"

namespace roomtest {
namespace {

struct PopupWindowTest : RoomRig {
    engine::RefPtr<engine::Node> host;
    int centreCloses = 0, engineCloses = 0;
    bool popupThereAtClose = false;
    kv::ListenerKey key;
    engine::EventListenerCustom* engineListener = nullptr;

    void SetUp() override {
        RoomRig::SetUp();
        ASSERT_TRUE(shell.director().getMedia().frames().addSpriteFramesWithFile("game_room.plist"));
        host = engine::Node::create();
        host->setContentSize({1024, 768});
        // The host hangs in the running scene so that stepped frames drive the pop-ups' counts and
        // timers and touches can reach them.
        running()->addChild(host);
        key = kv::EventCenter().addEventListener(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW, [this](const Value& v) {
            EXPECT_TRUE(v.isNil()) << "the pop-ups close without a parameter";
            ++centreCloses;
            // Sampled inside the listener, because once the press has returned the pop-up is gone
            // and the order of event and removal could no longer be seen.
            popupThereAtClose = host->getChildByTag(kv::PopupWindow::kTag) != nullptr;
        }, this);
        engineListener = shell.director().getEventDispatcher().addCustomEventListener(
            EventType::EVT_MACHINE_CLOSE_POPUPWINDOW, [this](engine::EventCustom*) { ++engineCloses; });
    }
    void TearDown() override {
        kv::EventCenter().removeEventListener(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW, key, this);
        // Both listeners capture this fixture and are removed before the base class takes its part
        // of the rig down.
        shell.director().getEventDispatcher().removeEventListener(engineListener);
        RoomRig::TearDown();
    }
    // Gives an empty string when no pop-up is on the host, which differs from the "0" of a count
    // that has not started.
    std::string jackpotText() {
        engine::Node* p = host->getChildByTag(kv::PopupWindow::kTag);
        return p ? kv::layoutText(kv::layoutNode(p, "jack_pot_dlg/BitmapFontLabel_1")) : "";
    }
    int64_t chips() { return kvm::gUser().getChips(); }
};

TEST_F(PopupWindowTest, FreeSpinStartCreditsOnceAndClosesOnTheCentreBeforeItGoes) {
    kvm::gUser().setChips(1000);
    kv::PopupWindow::create(host, 250, kv::PopupWindowType::FREE_SPIN);
    engine::Node* popup = host->getChildByTag(kv::PopupWindow::kTag);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->getLocalZOrder(), kv::PopupWindow::kZOrder);
    shell.advance(25);
    engine::Node* start = kv::layoutNode(popup, "Sprite_FreeSpin/Button_Start");
    tap(start);
    // 1000 chips plus the 250 given to create().
    EXPECT_EQ(chips(), 1250);
    EXPECT_EQ(centreCloses, 1);
    EXPECT_EQ(engineCloses, 0);
    EXPECT_TRUE(popupThereAtClose) << "listeners run while the pop-up is still on the host";
    EXPECT_EQ(host->getChildByTag(kv::PopupWindow::kTag), nullptr);
}

// Steps of ceil(amount / 99), the first on the first frame (nothing counts while it is built);
// Collect credits the amount given, once, however far the count has got.
TEST_F(PopupWindowTest, JackpotCountsUpInAtMost99StepsAndCollectCreditsTheAmountOnce) {
    kvm::gUser().setChips(0);
    auto p = kv::PopupWindow::create(host, 1000, kv::PopupWindowType::JACK_POT);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->counter(), 0) << "no step before the first frame";
    EXPECT_EQ(jackpotText(), "0");
    shell.frame();
    EXPECT_EQ(jackpotText(), "11");
    // Keeps each distinct text once. 1000 / 99 rounds up to a step of 11, so the count runs 11,
    // 22, 33 up to 990 after 90 steps, and the 91st is cut to 1,000 instead of passing it.
    std::vector<std::string> seen{jackpotText()};
    for (int i = 0; i < 120; ++i) {
        shell.frame();
        if (seen.back() != jackpotText()) seen.push_back(jackpotText());
    }
    EXPECT_EQ(seen[1], "22");
    EXPECT_EQ(seen[2], "33");
    EXPECT_EQ(seen.back(), "1,000");
    EXPECT_LE(seen.size(), 100u);
    EXPECT_FALSE(p->counting());

    engine::Node* popup = host->getChildByTag(kv::PopupWindow::kTag);
    engine::Node* collect = kv::layoutNode(popup, "jack_pot_dlg/collectBtn");
    p->press();
    // The second press finds the pop-up already closed and must neither credit the 1000 again nor
    // send another close event.
    p->press();
    EXPECT_EQ(chips(), 1000);
    EXPECT_EQ(centreCloses, 1);
    EXPECT_EQ(p->catcher(), nullptr) << "the touch catcher goes with the pop-up";
    (void)collect;
}

TEST_F(PopupWindowTest, ATouchOnTheCatcherStopsTheCountAndLiftingShowsTheFullAmount) {
    auto p = kv::PopupWindow::create(host, 5000, kv::PopupWindowType::JACK_POT);
    // The step here is ceil(5000 / 99) = 51, so five frames bring the count to 255 at most, well
    // short of the end, and there is still a running count for the touch to stop.
    shell.advance(5);
    const std::string during = jackpotText();
    EXPECT_NE(during, "5,000");
    auto& d = shell.director().getEventDispatcher();
    d.touchBegan(0, {20, 20});  // outside the pop-up's board, on the catcher
    // The touch is held for ten frames, in which a running count would have changed the text; the
    // full amount appears only on release.
    shell.advance(10);
    EXPECT_EQ(jackpotText(), during) << "the count stopped at the press";
    d.touchEnded(0, {20, 20});
    EXPECT_EQ(jackpotText(), "5,000");
    EXPECT_EQ(centreCloses, 0) << "the catcher does not close the pop-up";
}

TEST_F(PopupWindowTest, AJackpotOfZeroShowsZeroOnTheFirstFrameAndStops) {
    // Zero gives a step of ceil(0 / 99) = 0, so the count has to end by having reached its amount,
    // not by moving.
    auto p = kv::PopupWindow::create(host, 0, kv::PopupWindowType::JACK_POT);
    shell.frame();
    EXPECT_EQ(jackpotText(), "0");
    EXPECT_FALSE(p->counting());
}

// The free-spin pop-up says how many spins were won.
TEST_F(PopupWindowTest, TheFreeSpinPopUpSaysHowManySpinsWereWon) {
    for (auto [spins, text] : std::vector<std::pair<int, const char*>>{{10, "10 FREE SPINS"}, {1, "1 FREE SPIN"}}) {
        auto p = kv::PopupWindow::create(host, 0, kv::PopupWindowType::FREE_SPIN);
        p->showSpinsWon(spins);
        engine::Node* popup = host->getChildByTag(kv::PopupWindow::kTag);
        EXPECT_EQ(kv::layoutText(kv::layoutNode(popup, "Sprite_FreeSpin/BitmapFontLabel_Num")), text);
        // Closes this pop-up so that the next pass finds its own one under the same tag.
        p->press();
    }
}

// The older big-win overlay: a black mask at opacity 200, the picture and the fixed amount at the
// screen centre on their z-orders; every ShowBigWin object shares the overlay and remove() takes
// it all away.
TEST_F(PopupWindowTest, TheOlderBigWinOverlayShowsAtTheCentreAndGoesWithRemove) {
    ASSERT_TRUE(shell.director().getMedia().frames().addSpriteFramesWithFile("common.plist"));
    kv::CreateShowBigWin(host);
    // Neither object is given a host or an amount: both reach the overlay that CreateShowBigWin
    // has just put on the host, so that call has to come first.
    kv::ShowBigWin one = kv::ShowBigWin::create(), two = kv::ShowBigWin::create();
    ASSERT_NE(one.mask(), nullptr);
    EXPECT_EQ(one.mask(), two.mask());
    EXPECT_EQ(one.mask()->getLocalZOrder(), 890);
    EXPECT_EQ(one.mask()->getOpacity(), 200);
    EXPECT_EQ(one.mask()->getColor(), (engine::Color3B{0, 0, 0}));
    EXPECT_EQ(one.image()->getLocalZOrder(), 1000);
    EXPECT_EQ(one.label()->getLocalZOrder(), 1102);
    EXPECT_EQ(kv::layoutText(one.label()), "1,222,222");
    const engine::Vec2 centre = ovGetVisiablePosition(0.5f, 0.5f);
    for (engine::Node* n : {one.mask(), one.image(), one.label()}) {
        EXPECT_EQ(n->getParent(), host.get());
        EXPECT_NEAR(n->getPositionX(), centre.x, 0.01f);
        EXPECT_NEAR(n->getPositionY(), centre.y, 0.01f);
    }
    // The mask, the picture and the label are direct children of the host, so the count shows that
    // nothing else was added and, after remove(), that nothing was left behind.
    EXPECT_EQ(host->getChildrenCount(), 3u);
    two.remove();
    EXPECT_EQ(host->getChildrenCount(), 0u);
    // Removed through the other object, yet this one reports null too instead of keeping a pointer
    // to the old mask.
    EXPECT_EQ(one.mask(), nullptr);
}

TEST_F(PopupWindowTest, FiveOfAKindGoesAfterThreeSecondsOnTheEngineChannelOnly) {
    kv::PopupWindow::create(host, 999, kv::PopupWindowType::FIVE_OF_KIND);
    // At 60 frames a second 179 frames are about 2.98 s, just short of the three seconds; the
    // three frames below bring it to 182, just past them.
    shell.advance(179);
    EXPECT_NE(host->getChildByTag(kv::PopupWindow::kTag), nullptr);
    EXPECT_EQ(engineCloses, 0);
    shell.advance(3);
    EXPECT_EQ(host->getChildByTag(kv::PopupWindow::kTag), nullptr);
    EXPECT_EQ(engineCloses, 1);
    EXPECT_EQ(centreCloses, 0);
}

TEST_F(PopupWindowTest, KindsWithoutAPopUpBuildNothingAndSendNothing) {
    kvm::gUser().setChips(10);
    for (const char* kind : {kv::PopupWindowType::LEVEL_UP, kv::PopupWindowType::BIG_WIN, kv::PopupWindowType::MEGA_WIN,
                             "SOMETHING_ELSE"}) {
        EXPECT_EQ(kv::PopupWindow::create(host, 100, kind), nullptr) << kind;
        EXPECT_EQ(host->getChildrenCount(), 0u) << kind;
    }
    // 200 frames are about 3.3 s, longer than the five-of-a-kind delay, so a close event sent late
    // by a timer would be caught as well.
    shell.advance(200);
    EXPECT_EQ(chips(), 10);
    EXPECT_EQ(centreCloses + engineCloses, 0);
}

TEST_F(PopupWindowTest, FreeSpinsOverShowsTheAmountAndCreditsNothing) {
    kvm::gUser().setChips(10);
    auto p = kv::PopupWindow::create(host, 123456, kv::PopupWindowType::FREE_SPIN_OVER);
    engine::Node* popup = host->getChildByTag(kv::PopupWindow::kTag);
    EXPECT_EQ(kv::layoutText(kv::layoutNode(popup, "Sprite_FreeSpin/BitmapFontLabel_Won")), "123,456");
    p->press();
    // The amount is for display only: the balance stays at 10, where a FREE_SPIN pop-up would have
    // added its amount on the press.
    EXPECT_EQ(chips(), 10);
    EXPECT_EQ(centreCloses, 1);
}

}  // namespace
}  // namespace roomtest
