// The older single-award layers and the older big-win object.
#include <gtest/gtest.h>

#include "CelebrationRig.h"
#include "app/game/BigWin.h"
#include "app/kavoria/kvv_bigwin.h"
#include "app/kavoria/kvv_five_of_a_kind.h"
#include "app/kavoria/kvv_megawin.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"

namespace {

// Adds nothing to the rig. The framework builds a new fixture for each test, so one test's closes,
// shares and chip balance don't carry over into the next.
struct SingleAwardTest : celebtest::CelebrationRig {};

// The step does not simply grow with the amount: it is 501 for 1, falls to 51 for 10 and is back
// up at 101 for 100000.
TEST_F(SingleAwardTest, StepsOfTheCountUp) {
    EXPECT_EQ(kvv::SingleAwardLayer::stepFor(100000), 101);
    EXPECT_EQ(kvv::SingleAwardLayer::stepFor(10), 51);
    EXPECT_EQ(kvv::SingleAwardLayer::stepFor(1), 501);
    EXPECT_EQ(kvv::SingleAwardLayer::stepFor(0), 1) << "no division by an amount of 0";
}

TEST_F(SingleAwardTest, BigWinCountsShowsCloseAndCreditsOnceOnClose) {
    int calls = 0;
    auto l = kvv::gBigWin().create(10, [&] { ++calls; });
    scene->addChild(l, 3000);
    EXPECT_EQ(l->_player, 0);
    EXPECT_FALSE(l->closeButton()->isVisible());
    rig.advance(1);
    EXPECT_EQ(l->chipsLabel()->getString(), "10") << "a step of 51 shows the amount on the first tick";
    rig.advance(1);
    EXPECT_TRUE(l->closeButton()->isVisible());
    // The second press checks that the credit happens once: the balance must rise by 10, not 20.
    press(l->closeButton());
    press(l->closeButton());
    EXPECT_EQ(chips(), kStartChips + 10);
    // The close event comes some frames after the press. The limit of 200 frames turns a missing
    // event into a failed assertion instead of an endless loop.
    for (int i = 0; i < 200 && closes.empty(); ++i) rig.advance(1);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].asInt(), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(l->getParent(), nullptr);
    // Another 60 frames would expose a late second credit or a repeated close event.
    rig.advance(60);
    EXPECT_EQ(chips(), kStartChips + 10);
    EXPECT_EQ(closes.size(), 1u);
}

TEST_F(SingleAwardTest, MegaWinTouchStopsTheCountAndFiveOfAKindCreditsNothing) {
    auto mega = kvv::gMegaWin().create(100000);
    scene->addChild(mega, 3000);
    EXPECT_EQ(mega->step(), 101);
    // Five frames at a step of 101 leave the count far below 100000, so it is the touch that ends
    // it.
    rig.advance(5);
    touch({30, 30}, false);
    EXPECT_FALSE(mega->isCounting());
    EXPECT_TRUE(mega->closeButton()->isVisible());
    touchEnd({30, 30});
    EXPECT_EQ(mega->chipsLabel()->getString(), "100,000");
    mega->removeFromParent();
    EXPECT_EQ(chips(), kStartChips) << "leaving before Close credits nothing";

    loginAs(2);
    // An amount of 0 gives a layer without a chips label. There is no count to wait for, so Close
    // and Share show at once.
    auto five = kvv::g5OfaKind().create(0);
    scene->addChild(five, 3000);
    EXPECT_EQ(five->chipsLabel(), nullptr);
    EXPECT_TRUE(five->closeButton()->isVisible());
    EXPECT_TRUE(five->shareButton()->isVisible());
    press(five->closeButton());
    for (int i = 0; i < 200 && closes.empty(); ++i) rig.advance(1);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].asInt(), 1);
    EXPECT_EQ(shares(), 1u) << "the fixed post goes out, and the close does not wait for it";
    EXPECT_EQ(chips(), kStartChips);
}

TEST_F(SingleAwardTest, OlderBigWinAcceleratesAndReportsItsPhases) {
    std::vector<int> phases;
    auto b = kv::BigWin::create(scene, 2000, {200, 200}, {600, 500}, false, [&](int p) { phases.push_back(p); });
    EXPECT_EQ(b->label()->getString(), "0");
    std::vector<std::string> shown;
    for (int i = 0; i < 4 * 6; ++i) {
        rig.advance(1);
        // Only changes are recorded, so frames that repeat a text don't shift the indexes checked
        // below.
        if (shown.empty() || shown.back() != b->label()->getString()) shown.push_back(b->label()->getString());
    }
    ASSERT_GE(shown.size(), 4u);
    // The increments are 3, 12 and 21, each 9 larger than the one before.
    EXPECT_EQ(shown[1], "3");
    EXPECT_EQ(shown[2], "15");
    EXPECT_EQ(shown[3], "36");
    // Dropping the test's handle here shows that the celebration keeps running without it, through
    // phase 4 and its own removal from the scene.
    b.reset();
    rig.advance(60 * 12);
    EXPECT_EQ(phases, (std::vector<int>{1, 2, 3, 4}));
    // This object ends with the event counted in engineCloses; the list that the newer layers fill
    // stays empty.
    EXPECT_EQ(engineCloses, 1);
    EXPECT_TRUE(closes.empty());
    EXPECT_EQ(scene->getChildrenCount(), 0u);
}

TEST_F(SingleAwardTest, OlderMegaWinShowsTheAmountWithDotsAtItsLastPhase) {
    std::vector<int> phases;
    auto b = kv::BigWin::create(scene, 1234567, {200, 200}, {600, 500}, true, [&](int p) { phases.push_back(p); });
    auto* label = b->label();
    while (phases.size() < 3 && rig.frames < 60 * 20) rig.advance(1);
    // The wait stops at the third report, so the label is read before phase 4 ends the show.
    ASSERT_EQ(phases.size(), 3u);
    EXPECT_EQ(label->getString(), "1.234.567");
    rig.advance(60 * 4);
    EXPECT_EQ(phases.back(), 4);
    EXPECT_EQ(engineCloses, 1);
}

}  // namespace
