// The level-up celebration: count-up, Close shown when the count ends or a touch stops it, the
// reward credited exactly once (at Close, or when the room goes first), the share and the close
// event with 1.
#include <gtest/gtest.h>

#include <functional>

#include "CelebrationRig.h"
#include "app/kavoria/kvv_levelup.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"

namespace {

using kvv::Levelup;

// Each test gets a layer from show(), drives it frame by frame through rig, and checks it against
// the chips, sounds, shares and close events seen by the base fixture. The returned RefPtr keeps
// the layer alive after it has left the scene, so its state can still be read then.
struct LevelupTest : celebtest::CelebrationRig {
    engine::RefPtr<Levelup> show(int level, int64_t chips, std::function<void()> cb = {}) {
        auto l = kvv::gLevelup().create(level, chips, std::move(cb));
        scene->addChild(l, 3000);
        return l;
    }
    // Advances one frame before each check, so a condition that already holds still gives 1; -1
    // means it did not hold within most frames.
    int stepUntil(const std::function<bool()>& done, int most) {
        for (int i = 1; i <= most; ++i) {
            rig.advance(1);
            if (done()) return i;
        }
        return -1;
    }
    std::string label(Levelup* l) { return l->chipsLabel()->getString(); }
};

TEST_F(LevelupTest, AFingerOnTheHiddenCloseOnlyRevealsIt) {
    auto l = show(2, 100000);
    rig.advance(30);
    // The first press falls on a Close that is not shown yet: it ends the count and makes the
    // button visible, and the credit needs a second press.
    press(l->closeButton());
    EXPECT_FALSE(l->credited());
    EXPECT_EQ(l->state(), Levelup::State::Ready);
    EXPECT_TRUE(l->closeButton()->isVisible());
    press(l->closeButton());
    EXPECT_TRUE(l->credited());
}

TEST_F(LevelupTest, CountsTheRewardUpBySevensAndShowsCloseAtTheEnd) {
    auto l = show(12, 1000);
    EXPECT_EQ(l->levelLabel()->getString(), "12");
    EXPECT_EQ(l->rollAddSpeed(), 7);
    EXPECT_FALSE(l->closeButton()->isVisible());
    EXPECT_FALSE(l->chipsLabel()->isVisible()) << "the label waits for the intro's first frame event";
    int64_t most = 0;
    // At 7 a tick, 142 ticks give 994 and the 143rd would give 1001, so the count must be capped
    // at 1000. Taking the highest value seen also catches an overshoot that a later tick corrects.
    for (int tick = 1; tick <= 143; ++tick) {
        rig.advance(1);
        most = std::max(most, l->displayMoney());
    }
    EXPECT_EQ(most, 1000);
    EXPECT_EQ(label(l.get()), "1,000");
    EXPECT_FALSE(l->closeButton()->isVisible());
    // Close needs one tick more than the count: the 143rd reaches 1000, the 144th ends it.
    rig.advance(1);
    EXPECT_TRUE(l->closeButton()->isVisible());
    EXPECT_FALSE(l->isCounting());
    EXPECT_TRUE(l->chipsLabel()->isVisible());
    EXPECT_EQ(l->state(), Levelup::State::Ready);
    EXPECT_EQ(played("Slots_levelup_appear.mp3"), 1u);
    EXPECT_EQ(played("Slots_levelup.mp3"), 1u);
    EXPECT_EQ(rig.audio->activeEffects(), 1u) << "the level-up sound stops with the count";
}

TEST_F(LevelupTest, ZeroRewardShowsCloseOnTheFirstTickAndCreditsZero) {
    auto l = show(3, 0);
    rig.advance(1);
    EXPECT_TRUE(l->closeButton()->isVisible());
    EXPECT_EQ(label(l.get()), "0");
    press(l->closeButton());
    // A zero reward still goes through crediting, so credited() turns true while the balance stays
    // put.
    EXPECT_TRUE(l->credited());
    EXPECT_EQ(chips(), kStartChips);
}

TEST_F(LevelupTest, TouchShowsCloseAtOnceAndTheSoundPlaysOn) {
    auto l = show(5, 150000);
    rig.advance(10);
    const size_t active = rig.audio->activeEffects();
    // The finger stays down until touchEnd, so the checks in between show that the touch itself
    // ends the count, not the release.
    touch({100, 100}, false);
    EXPECT_TRUE(l->closeButton()->isVisible());
    EXPECT_FALSE(l->isCounting());
    touchEnd({100, 100});
    EXPECT_EQ(label(l.get()), "150,000");
    EXPECT_EQ(rig.audio->activeEffects(), active);
}

TEST_F(LevelupTest, CloseCreditsFliesPlaysTheOutroAndSendsOne) {
    int calls = 0;
    auto l = show(7, 3000, [&] { ++calls; });
    rig.advance(200);
    press(l->closeButton());
    EXPECT_EQ(chips(), kStartChips + 3000);
    EXPECT_EQ(l->state(), Levelup::State::Flying);
    // In the Flying state a second press must not pay the 3000 again.
    press(l->closeButton());
    EXPECT_EQ(chips(), kStartChips + 3000);
    const int frames = stepUntil([&] { return !closes.empty(); }, 400);
    EXPECT_EQ(frames, 156 + 9) << "flight, then the outro to its event";
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].asInt(), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(l->getParent(), nullptr);
    rig.advance(60);
    EXPECT_EQ(chips(), kStartChips + 3000) << "leaving after Close credits nothing more";
}

TEST_F(LevelupTest, RoomClosingMidCountCreditsTheRewardOnce) {
    auto l = show(9, 4200);
    rig.advance(20);
    // Replacing the scene takes the layer away without a press on Close; the reward is then paid
    // on the way out, and no close event is sent.
    rig.director().replaceScene(engine::Scene::create());
    rig.advance(2);
    EXPECT_FALSE(l->isCounting());
    EXPECT_EQ(chips(), kStartChips + 4200);
    rig.advance(600);
    EXPECT_EQ(chips(), kStartChips + 4200);
    EXPECT_TRUE(closes.empty());
}

TEST_F(LevelupTest, FacebookShareOfTypeSixAfterTheOutroWithoutHoldingTheClose) {
    loginAs(2);
    storeShare(6);
    auto l = show(4, 100);
    EXPECT_TRUE(l->shareTicked());
    EXPECT_TRUE(l->shareButton()->isVisible());
    rig.advance(110);
    press(l->closeButton());
    ASSERT_GT(stepUntil([&] { return !closes.empty(); }, 400), 0);
    ASSERT_EQ(shares(), 1u);
    EXPECT_EQ(rig.doubles.fb->log().last("fbShare")->args.at(0).asString(), "name6");
    // The close event is in before the share result arrives. A successful result then removes the
    // stored share and must not send a second close event.
    shareResult(true);
    EXPECT_EQ(kvm::gShareInfo().getShareInfo(6), nullptr);
    EXPECT_EQ(closes.size(), 1u);
}

TEST_F(LevelupTest, UntickedOrGuestClosesWithoutSharing) {
    loginAs(2);
    storeShare(6);
    auto l = show(4, 100);
    rig.advance(110);
    press(l->shareButton());
    EXPECT_FALSE(l->shareTicked());
    press(l->closeButton());
    ASSERT_GT(stepUntil([&] { return !closes.empty(); }, 400), 0);
    loginAs(1);
    auto guest = show(4, 100);
    EXPECT_FALSE(guest->shareButton()->isVisible());
    rig.advance(110);
    press(guest->closeButton());
    // The first layer's event is still in closes, so waiting for a non-empty list would end at
    // once; the second close is known by the size 2.
    ASSERT_GT(stepUntil([&] { return closes.size() == 2; }, 400), 0);
    EXPECT_EQ(shares(), 0u);
}

}  // namespace
