// Frame animation on the 60 Hz virtual clock: frame timing, loops, repetition, restore of the
// former frame and missing frames.

#include <gtest/gtest.h>

#include "MediaFixture.h"
#include "engine/actions/ActionInterval.h"
#include "engine/sprites/Animation.h"
#include "engine/sprites/Sprite.h"

using namespace engine;

namespace {

struct AnimationTest : kvtest::MediaFixture {
    Scene* scene = nullptr;
    RefPtr<Sprite> sprite;
    void SetUp() override {
        scene = runScene();
        png("fx.png", 512, 64);
        std::string frames;
        for (int i = 1; i <= 12; ++i)
            frames += std::string(i > 1 ? "," : "") + R"({"name": "star_)" + std::to_string(i) + R"(.png", "rect": [)" +
                      std::to_string((i - 1) * 40) + ", 0, 40, 40]}";
        frames += R"(, {"name": "idle.png", "rect": [480, 0, 30, 30]})";
        dir.put("fx.plist", R"({"format": "kavoria-atlas", "version": 1, "texture": "fx.png", "frames": [)" + frames + "]}");
        ASSERT_TRUE(media().frames().addSpriteFramesWithFile(dir / "fx.plist"));
        sprite = Sprite::create("#idle.png");
        scene->addChild(sprite);
    }
    // The name of the frame the sprite shows ("" for none).
    std::string shown() {
        if (sprite->isPlaceholder()) return "missing:" + sprite->getMissingName();
        for (const char* n : {"idle.png"}) {
            if (sprite->isFrameDisplayed(director.getMedia().frames().getSpriteFrameByName(n))) return n;
        }
        for (int i = 1; i <= 12; ++i) {
            std::string n = Animation::frameName("star_", i);
            if (sprite->isFrameDisplayed(director.getMedia().frames().getSpriteFrameByName(n))) return n;
        }
        return "";
    }
    RefPtr<Animate> once(const std::string& base, int first, int last, float delay) {
        auto a = Animation::createWithFrameSequence(base, first, last, delay);
        a->setRestoreOriginalFrame(true);
        return Animate::create(a);
    }
    // Steps frame by frame and records what is shown after each.
    std::vector<std::string> timeline(int frames) {
        std::vector<std::string> out;
        for (int i = 0; i < frames; ++i) {
            clock.advance(1);
            out.push_back(shown());
        }
        return out;
    }
};

TEST(AnimationNames, NumbersAreAppendedWithoutPadding) {
    EXPECT_EQ(Animation::frameName("click_star_", 1), "click_star_1.png");
    EXPECT_EQ(Animation::frameName("jackpot_000", 10), "jackpot_00010.png");
    EXPECT_EQ(Animation::frameName("aurora_", 19), "aurora_19.png");
}

TEST_F(AnimationTest, OnceShowsEachFrameForItsDelayThenRestoresTheFormerFrame) {
    // Five frames at 0.05 s: three 60 Hz frames each, 0.25 s in all.
    auto act = once("star_", 1, 5, 0.05f);
    EXPECT_FLOAT_EQ(act->getDuration(), 0.25f);
    sprite->runAction(act);
    EXPECT_EQ(shown(), "star_1.png");  // at once, not a frame late
    auto t = timeline(16);
    std::vector<std::string> want = {"star_1.png", "star_1.png", "star_2.png", "star_2.png", "star_2.png",
                                     "star_3.png", "star_3.png", "star_3.png", "star_4.png", "star_4.png",
                                     "star_4.png", "star_5.png", "star_5.png", "star_5.png", "idle.png", "idle.png"};
    EXPECT_EQ(t, want);
    EXPECT_EQ(sprite->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(sprite->getContentSize(), Size(30, 30));
}

TEST_F(AnimationTest, WithoutRestoreTheLastFrameStays) {
    auto a = Animation::createWithFrameSequence("star_", 1, 3, 0.1f);
    sprite->runAction(Animate::create(a));
    clock.advance(30);
    EXPECT_EQ(shown(), "star_3.png");
}

TEST_F(AnimationTest, ListedNumbersPlayInListOrderWithRepeats) {
    auto a = Animation::createWithFrameNumbers("star_", {1, 2, 2, 3}, 0.05f);
    a->setRestoreOriginalFrame(true);
    sprite->runAction(Animate::create(a));
    auto t = timeline(12);
    EXPECT_EQ(t[1], "star_1.png");
    EXPECT_EQ(t[2], "star_2.png");
    EXPECT_EQ(t[7], "star_2.png");  // the second slot of 2 runs to frame 9
    EXPECT_EQ(t[8], "star_3.png");
    EXPECT_EQ(t[11], "idle.png");
}

TEST_F(AnimationTest, LoopsAndRepeatsReplayFromTheFirstFrame) {
    auto looped = Animation::createWithFrameSequence("star_", 1, 2, 0.05f, 3);
    looped->setRestoreOriginalFrame(true);
    auto act = Animate::create(looped);
    EXPECT_FLOAT_EQ(act->getDuration(), 0.3f);
    sprite->runAction(act);
    auto t = timeline(19);
    EXPECT_EQ(t[4], "star_2.png");
    EXPECT_EQ(t[5], "star_1.png");   // second loop, from frame 6
    EXPECT_EQ(t[10], "star_2.png");
    EXPECT_EQ(t[11], "star_1.png");  // third loop
    EXPECT_EQ(t[16], "star_2.png");
    EXPECT_EQ(t[17], "idle.png");
    // The same by repeating a one-loop animation: every cycle ends on the former frame, so the
    // next starts from it and the sprite is back on it at the end.
    sprite->runAction(Repeat::create(once("star_", 1, 2, 0.05f), 3));
    EXPECT_EQ(timeline(19), t);
}

TEST_F(AnimationTest, ForeverNeverEndsAndStoppingRestores) {
    sprite->runAction(RepeatForever::create(once("star_", 1, 4, 0.1f)));
    auto t = timeline(24 * 10 + 7);
    EXPECT_EQ(t[4], "star_1.png");
    EXPECT_EQ(t[5], "star_2.png");
    EXPECT_EQ(t[23], "star_1.png");  // the next cycle starts on frame 24
    EXPECT_EQ(t[24 * 10 + 4], "star_1.png");  // ten cycles later, the same place
    EXPECT_EQ(t[24 * 10 + 5], "star_2.png");
    EXPECT_EQ(sprite->getNumberOfRunningActions(), 1u);
    sprite->stopAllActions();
    EXPECT_EQ(shown(), "idle.png");
}

TEST_F(AnimationTest, MissingFrameKeepsItsTimeSlotAsAPlaceholder) {
    auto a = Animation::createWithFrameNumbers("star_", {1, 40, 3}, 0.05f);
    a->setRestoreOriginalFrame(true);
    ASSERT_EQ(a->getFrames().size(), 3u);
    sprite->runAction(Animate::create(a));
    auto t = timeline(3);
    EXPECT_EQ(t[2], "missing:star_40.png");
    EXPECT_EQ(sprite->getContentSize(), Size(40, 40));  // the sequence's size, not 64 x 64
    t = timeline(7);  // frames 4 to 10
    EXPECT_EQ(t[1], "missing:star_40.png");
    EXPECT_EQ(t[2], "star_3.png");
    EXPECT_EQ(t[4], "star_3.png");
    EXPECT_EQ(t[5], "idle.png");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("star_40.png"), std::string::npos);
}

TEST_F(AnimationTest, FollowsADelayInASequenceAndIgnoresNonSpriteTargets) {
    // A symbol's own loop: the frames, then a pause, again and again.
    sprite->runAction(RepeatForever::create(Sequence::create(once("star_", 1, 2, 0.05f), DelayTime::create(0.1f))));
    auto t = timeline(26);
    EXPECT_EQ(t[4], "star_2.png");
    EXPECT_EQ(t[5], "idle.png");  // the frames end on frame 6; the pause runs to frame 12
    EXPECT_EQ(t[10], "idle.png");
    EXPECT_EQ(t[12], "star_1.png");  // the next cycle
    EXPECT_EQ(t[24], "star_1.png");

    auto plain = Node::create();
    scene->addChild(plain);
    plain->runAction(once("star_", 1, 3, 0.05f));
    clock.advance(10);
    EXPECT_EQ(plain->getNumberOfRunningActions(), 0u);
}

}  // namespace
