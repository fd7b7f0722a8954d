// Chip flights, fountain and fireworks; the chip rain; the roll-up node.
#include <gtest/gtest.h>

#include <numeric>

#include "CelebrationRig.h"
#include "app/AppMacro.h"
#include "app/game/ChipsFly.h"
#include "app/game/GameTools.h"
#include "app/game/RollChipsNode.h"
#include "app/game/kvv_winChipsEffect.h"
#include "app/ShortCode.h"
#include "engine/scene/ClippingRectangleNode.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/Text.h"

namespace {

using kv::ChipsFly;

// Records how each update of the user's chips changes the balance, so a test can check the single
// credits of a flight as well as their sum. The listener is added after the base SetUp has set the
// starting balance, so that first change is not recorded.
struct ChipEffectsTest : celebtest::CelebrationRig {
    std::vector<int64_t> credits;
    void SetUp() override {
        CelebrationRig::SetUp();
        kvm::gUser().addEventListener(
            kvm::User::EVT_USER_UPDATE_CHIPS,
            [this](const engine::Value&) {
                // The difference has to be taken before last moves on to the new balance.
                credits.push_back(chips() - last);
                last = chips();
            },
            this);
    }
    int64_t last = kStartChips;
};

// The first fourteen chips each carry a fifteenth of the amount, rounded down, and the last one
// carries the rest: 100 gives 14 times 6 and then 100 - 84 = 16. Amounts below 15 therefore arrive
// whole with the last chip, and zero or negative amounts give shares of 0.
TEST_F(ChipEffectsTest, FifteenLandingSharesAddUpToTheAmount) {
    EXPECT_EQ(ChipsFly::landingShare(100, 1), 6);
    EXPECT_EQ(ChipsFly::landingShare(100, 15), 16);
    EXPECT_EQ(ChipsFly::landingShare(7, 14), 0);
    EXPECT_EQ(ChipsFly::landingShare(7, 15), 7);
    EXPECT_EQ(ChipsFly::landingShare(0, 15), 0);
    EXPECT_EQ(ChipsFly::landingShare(-30, 15), 0);
    for (int64_t amount : {1, 14, 15, 16, 100, 9999, 123456789}) {
        int64_t sum = 0;
        for (int i = 1; i <= 15; ++i) sum += ChipsFly::landingShare(amount, i);
        EXPECT_EQ(sum, amount);
    }
}

TEST_F(ChipEffectsTest, FlightCreditsOneShareForEachLandingChipThenCallsBack) {
    int calls = 0;
    ChipsFly* fly = ChipsFly::show({100, 100}, {900, 700}, nullptr, 100, 1.0f, nullptr, std::nullopt,
                                                 [&] { ++calls; });
    ASSERT_NE(fly, nullptr);
    EXPECT_EQ(fly->getParent(), scene);
    EXPECT_EQ(fly->getLocalZOrder(), ChipsFly::kTopZ);
    EXPECT_EQ(played("chips_fly.mp3"), 1u);
    // Fifteen chips and fourteen stars.
    EXPECT_EQ(fly->getChildrenCount(), 29u);
    // The first chip lands after the given second, 60 frames, and the others follow 3 frames
    // apart, so the 15th lands 42 frames later. One frame less must not call back yet.
    rig.advance(60 + 42 - 1);
    EXPECT_EQ(calls, 0);
    rig.advance(1);
    EXPECT_EQ(calls, 1) << "the 15th chip lands 0.7 s after the time given";
    std::vector<int64_t> expected(14, 6);
    expected.push_back(16);
    EXPECT_EQ(credits, expected);
    // The flight has removed itself, so the raw pointer fly must not be used from here on.
    EXPECT_EQ(scene->getChildrenCount(), 0u);
}

TEST_F(ChipEffectsTest, FlightWithoutChipsCreditsNothingAndSparklesOnlyWithAnEndNode) {
    // The target stays at the origin while the flight ends at (500, 600). Sparkles within 40 and
    // 20 of that end point show that the target gives the size of the area, half of 80 by 40 to
    // each side, and not its place.
    auto target = engine::Node::create();
    target->setContentSize({80, 40});
    scene->addChild(target);
    int calls = 0;
    ChipsFly* fly = ChipsFly::show({100, 100}, {500, 600}, target.get(), 0, 1.9f, nullptr, 1, [&] { ++calls; });
    rig.advance(30);
    EXPECT_EQ(fly->getChildByTag(1001), nullptr) << "sparkles come with the first landing";
    // The first landing comes at 1.9 s, or frame 114; this is frame 130.
    rig.advance(100);  // the first chips have landed
    ASSERT_NE(fly->getChildByTag(1001), nullptr);
    for (int tag : {1001, 1002, 1003}) {
        const engine::Vec2 p = fly->getChildByTag(tag)->getPosition();
        EXPECT_LE(std::abs(p.x - 500), 40.0f);
        EXPECT_LE(std::abs(p.y - 600), 20.0f);
    }
    // Frame 186, well past the last landing at 114 + 42 = 156.
    rig.advance(56);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(credits.empty());
}

TEST_F(ChipEffectsTest, SpreadStartOnlyWithoutAType) {
    for (std::optional<int> type : {std::optional<int>(), std::optional<int>(0), std::optional<int>(1)}) {
        auto fly = ChipsFly::create({200, 300}, {500, 700}, nullptr, 0, 1.0f, type, {});
        bool spread = false;
        for (int i = 1; i <= 15; ++i) {
            auto* c = fly->getChildByTag(ChipsFly::kChipTagBase + i);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->getPositionX(), 200);
            // A spread chip starts at 0.8, 0.9, 1.0, 1.1 or 1.2 times the start height, here 240
            // to 360; the horizontal position is not spread.
            const float f = c->getPositionY() / 300;
            EXPECT_TRUE(std::abs(f - 0.8f) < 1e-4 || std::abs(f - 0.9f) < 1e-4 || std::abs(f - 1.0f) < 1e-4 ||
                        std::abs(f - 1.1f) < 1e-4 || std::abs(f - 1.2f) < 1e-4);
            spread |= c->getPositionY() != 300;
            // Later chips are smaller, by 4 percent of the base scale a chip: the 15th has 1 -
            // 0.56 = 0.44 of it.
            EXPECT_NEAR(c->getScale(), fly->spriteScale() * (1 - 0.04f * (i - 1)), 1e-5);
        }
        EXPECT_EQ(spread, !type.has_value());
        // Types 0 and 1 both give a flyType of 1. Only type() still tells them apart, as the next
        // test checks.
        EXPECT_EQ(fly->flyType(), type ? 1 : 0);
    }
}

// The library hands the type on as given: type 0 (the buy-again wheel's flight) gathers its chips
// at the start point like type 1; only a flight without a type starts spread.
TEST_F(ChipEffectsTest, TheLibrarysFlightOfTypeZeroStartsGathered) {
    for (std::optional<int> type : {std::optional<int>(), std::optional<int>(0), std::optional<int>(1)}) {
        // Seeding again gives each round the same random numbers, so a difference in the start
        // positions comes from the type.
        engine::random().seed(7);
        genShowAnimation_ChipsFlying(engine::Vec2(200, 300), engine::Vec2(500, 700), nullptr, 0, 1.5, nullptr, type);
        ASSERT_EQ(scene->getChildrenCount(), 1u);
        auto* fly = dynamic_cast<ChipsFly*>(scene->getChildren()[0].get());
        ASSERT_NE(fly, nullptr);
        EXPECT_EQ(fly->type(), type);
        int off = 0;
        for (int i = 1; i <= 15; ++i)
            if (auto* c = fly->getChildByTag(ChipsFly::kChipTagBase + i); c && c->getPositionY() != 300) ++off;
        if (type) EXPECT_EQ(off, 0) << *type;
        else EXPECT_GT(off, 0);
        // The next round expects its flight to be the scene's single child.
        fly->removeFromParent();
    }
}

TEST_F(ChipEffectsTest, ScreenClosedMidFlightStillCreditsTheWholeAmount) {
    ChipsFly* fly = ChipsFly::show({100, 100}, {900, 700}, nullptr, 1000, 1.0f, nullptr, 1, {});
    rig.advance(60 + 9);  // chips 1 to 4 have landed
    EXPECT_EQ(fly->chipsLanded(), 4);
    // 1000 / 15 gives 66 a chip, so four landings have credited 264.
    EXPECT_EQ(chips(), kStartChips + 4 * 66);
    // Leaving the scene must pay out the remaining 736 at once, or the player would lose chips by
    // closing the screen.
    rig.director().replaceScene(engine::Scene::create());
    rig.advance(2);
    EXPECT_EQ(chips(), kStartChips + 1000);
    // Two more seconds cover the landings that were still to come; crediting those as well would
    // pay twice.
    rig.advance(120);
    EXPECT_EQ(chips(), kStartChips + 1000);
}

TEST_F(ChipEffectsTest, FountainOfHundredCallsBackThenSendsItsEndEvent) {
    std::vector<std::string> order;
    // Listens next to the rig's own counter, because a count alone cannot show that the callback
    // ran before the event.
    rig.director().getEventDispatcher().addCustomEventListener(EventType::EVT_CHIPS_ANIMATION_OVER,
                                                                [&](engine::EventCustom*) { order.push_back("event"); });
    ChipsFly* fly = ChipsFly::show({}, {}, nullptr, std::nullopt, 0, nullptr, 2, [&] { order.push_back("callback"); });
    EXPECT_EQ(played("chips_jump.mp3"), 1u);
    ASSERT_EQ(fly->getChildrenCount(), 1u);
    // The fountain's chips sit in one container node, not directly under the flight.
    EXPECT_EQ(fly->getChildren()[0]->getChildrenCount(), 100u);
    // 2.98 s are 178.8 frames, so frame 178 is just too early and frame 179 is the first to end
    // it.
    rig.advance(178);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(fly->getParent(), scene);
    rig.advance(1);
    EXPECT_EQ(order, (std::vector<std::string>{"callback", "event"})) << "the 100th lands at 2.98 s";
    EXPECT_EQ(chipsOver, 1);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    EXPECT_TRUE(credits.empty());
}

TEST_F(ChipEffectsTest, FireworksBurstInColourOrderAndEndWithTheLastNumbered) {
    int called = 0;
    auto fly = ChipsFly::create({}, {}, nullptr, std::nullopt, 0, 3, [&] { ++called; });
    EXPECT_EQ(fly->fireNum(), 4);
    EXPECT_EQ(fly->plistName(), "iap_fire_flower.plist");
    const char* colours[] = {"purple", "red", "yellow", "blue"};
    // The bursts are tagged from 1 in the order of the colours, and they stay hidden until their
    // own delay has passed.
    for (int i = 1; i <= 4; ++i) {
        auto* s = dynamic_cast<engine::Sprite*>(fly->getChildByTag(i));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getSpriteFrame()->getName(), std::string("iap_fire_") + colours[i - 1] + "_1.png");
        EXPECT_FALSE(s->isVisible());
    }
    scene->addChild(fly, 1);
    // Burst 4 shows after 0.5 to 1.5 s and plays 18 frames of 0.05 s: the node is gone by 2.5 s,
    // in the frame burst 4 ends, whatever the others do; fireworks call back nothing and send no
    // end event.
    bool lastBurstThere = false;
    // The limit of 160 frames is 2.67 s, a little more than the longest delay of 1.5 s plus 0.9 s
    // of animation.
    for (int f = 0; f < 160 && fly->getParent(); ++f) {
        // Sampled before the step, so after the loop it tells whether burst 4 was still there just
        // before the frame in which the node went.
        lastBurstThere = fly->getChildByTag(4) != nullptr;
        rig.advance(1);
    }
    EXPECT_EQ(fly->getParent(), nullptr);
    EXPECT_TRUE(lastBurstThere) << "the node went before burst 4 ended";
    EXPECT_EQ(called, 0);
    EXPECT_EQ(chipsOver, 0);
}

TEST_F(ChipEffectsTest, RainKeepsFallingAndLoopingUntilItsNodeGoes) {
    auto rain = kvv::WinChipsEffect::create({600, 400}, {512, 900}, true, 1.0f, 1);
    EXPECT_EQ(rain->chipsNode()->getChildrenCount(), 100u);
    ASSERT_TRUE(rain->soundId());
    const int sound = *rain->soundId();
    scene->addChild(rain);
    rig.advance(20 * 60);
    EXPECT_TRUE(rig.audio->effectActive(sound));
    size_t falling = 0;
    // The visible chips are the ones in the air; the rest of the hundred wait hidden for their
    // turn. After 20 seconds more than 10 must still be falling, so the rain has not run dry.
    for (auto& c : rain->chipsNode()->getChildren()) falling += c->isVisible();
    EXPECT_GT(falling, 10u);
    EXPECT_LE(falling, 28u);
    // Removal has to do the clean-up, since a looped sound would otherwise go on and the sprite
    // sheet would stay loaded.
    rain->removeFromParent();
    EXPECT_FALSE(rig.audio->effectActive(sound));
    EXPECT_FALSE(kv::shortCode().media.frames().isSpriteFramesWithFileLoaded("iap_wheel_ani.plist"));
}

TEST_F(ChipEffectsTest, ClippedRainDrawsOnlyInsideItsArea) {
    auto rain = kvv::WinChipsEffect::create({300, 200}, {400, 300}, false, 0.5f, 1);
    auto* clip = dynamic_cast<engine::ClippingRectangleNode*>(rain->clipper());
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->getPosition(), engine::Vec2(400, 300));
    // The region is centred on the node: half of 300 by 200 to the left and below.
    EXPECT_EQ(clip->getClippingRegion(), engine::Rect(-150, -100, 300, 200));
    scene->addChild(rain);
    rig.advance(30);
    for (auto& c : rain->chipsNode()->getChildren()) {
        if (!c->isVisible()) continue;
        // Chips may be from 240 above to 160 below the centre, beyond the region's 100 each way.
        // The clipping hides them there, so they do not pop in or out at its edge.
        EXPECT_LE(c->getPositionY(), 1.2f * 200 + 1e-3);
        EXPECT_GE(c->getPositionY(), -0.8f * 200 - 1e-3);
        EXPECT_GE(c->getPositionX(), -150 - 1e-3);
        EXPECT_LE(c->getPositionX(), 150 + 1e-3);
    }
}

// The roll-up adds its step once a frame and ends in the frame whose value would pass the end, one
// frame after an exact hit. With step 100, frame 29 shows 2900 and frame 30 ends. With 999000 /
// 999 + 1234 = 2234, 447 steps make 998598 and the 448th passes 999000.
TEST_F(ChipEffectsTest, RollUpStepsEndsAndCallsBackOnce) {
    struct Case {
        int64_t start, amount;
        float seconds;
        int64_t step;
        int endFrame;  // the frame that passes the end value
    };
    const Case cases[] = {
        {0, 2900, 1.0f, 100, 30},          // shows the end on the 29th frame, ends on the 30th
        {500, 999000, 0.0f, 2234, 448},    // no duration: amount / 999 + 1234
        {0, 10, 1.0f, 1, 11},              // a step of 0 would never end: 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        auto label = engine::TextBMFont::create("", "gold_zi.fnt");
        scene->addChild(label);
        int calls = 0;
        auto node = kv::RollChipsNode::create(label.get(), c.start, c.amount, c.seconds, scene, [&] { ++calls; });
        EXPECT_EQ(node->step(), c.step);
        // The start value is on the label as soon as the node is made, before a frame has run.
        EXPECT_EQ(label->getString(), ovFormatNum1(engine::Value(c.start)));
        rig.advance(c.endFrame - 1);
        EXPECT_EQ(calls, 0);
        rig.advance(1);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(label->getString(), ovFormatNum1(engine::Value(c.start + c.amount)));
        // Five frames after its end the node must not call back again.
        rig.advance(5);
        EXPECT_EQ(calls, 1);
        label->removeFromParent();
    }
}

TEST_F(ChipEffectsTest, StoppedRollUpEndsAtOnceAndLeavingCancelsWithoutCallback) {
    auto label = engine::TextBMFont::create("", "gold_zi.fnt");
    scene->addChild(label);
    int calls = 0;
    auto node = kv::RollChipsNode::create(label.get(), 0, 100000, 5.0f, scene, [&] { ++calls; });
    rig.advance(3);
    // Stopping shows the end value, calls back and removes the node within the call itself,
    // without waiting for a frame. The second stop below finds a finished node and does nothing.
    node->stopRollChips();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(label->getString(), "100,000");
    EXPECT_EQ(node->getParent(), nullptr);
    node->stopRollChips();
    EXPECT_EQ(calls, 1);
    auto other = kv::RollChipsNode::create(label.get(), 0, 100000, 5.0f, scene, [&] { ++calls; });
    rig.advance(3);
    // Removal counts as a cancel. The 400 frames that follow are longer than the 5 seconds of the
    // roll, so a late callback would have shown.
    other->removeFromParent();
    rig.advance(400);
    EXPECT_EQ(calls, 1);
}

}  // namespace

namespace {

// Goes through the global helper functions and checks that they build the same classes with the
// same timing as the direct calls above: 60 + 42 = 102 frames for a flight of one second and 179
// for the fountain.
TEST_F(ChipEffectsTest, TheSlotHelperLibraryMakesTheEffectsThroughTheirFactories) {
    int calls = 0;
    genShowAnimation_ChipsFlying(engine::Vec2(100, 100), engine::Vec2(800, 700), nullptr, 150, 1.0, nullptr, 1,
                                 [&] { ++calls; });
    ASSERT_EQ(scene->getChildrenCount(), 1u);
    auto* fly = dynamic_cast<ChipsFly*>(scene->getChildren()[0].get());
    ASSERT_NE(fly, nullptr);
    EXPECT_EQ(fly->getLocalZOrder(), 9999999);
    EXPECT_EQ(fly->flyType(), 1);
    rig.advance(102);
    EXPECT_EQ(calls, 1);
    // 150 chips divide evenly, so each of the fifteen landings credits 10.
    EXPECT_EQ(chips(), kStartChips + 150);
    genShowAnimation_ChipsFlying(std::nullopt, std::nullopt, nullptr, 0, 0, nullptr, 2, {});
    rig.advance(179);
    EXPECT_EQ(chipsOver, 1);
    auto rain = genShowAwardChipsAni({400, 300}, {512, 900}, true, 1.0f, 1);
    EXPECT_NE(dynamic_cast<kvv::WinChipsEffect*>(rain.get()), nullptr);
    auto label = engine::TextBMFont::create("", "gold_zi.fnt");
    scene->addChild(label);
    auto roll = genRollMoneyNode(label.get(), 0, 5000, 1.0, scene, {});
    ASSERT_NE(dynamic_cast<kv::RollChipsNode*>(roll.get()), nullptr);
    // No frame is stepped here: the stop alone has to bring the label to its end value.
    genStopRollMoneyNode(roll.get());
    EXPECT_EQ(label->getString(), "5,000");
}

}  // namespace
