// The slot helper library: count-ups, frame animations, the older frame table, small effects and
// the guide gate.

#include <gtest/gtest.h>

#include "ReelRig.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvm_players.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/sprites/Animation.h"
#include "engine/sprites/Sprite.h"
#include "info.pb.h"

using namespace reeltest;

namespace {

using GameToolsTest = ReelRig;

TEST_F(GameToolsTest, CountUpsStepByTheFramesShareAndEndOnceOnTheFramePastTheEnd) {
    // `step` is what one frame adds and `endFrame` the frame on which the callback runs. The steps
    // in the table fit add / (29 * times) with the fraction cut off: 100000 / 14.5 gives 6896.
    struct Case {
        int64_t start, add;
        double times;
        int64_t step;
        int endFrame;
    };
    // The count ends on the first frame whose sum is greater than `add`. In the first case 14
    // steps make 96544 and the 15th goes past 100000. In the third, 29 steps of 1 reach 29
    // exactly, which is not yet past it, so the end comes on frame 30.
    const std::vector<Case> cases = {
        {0, 100000, 0.5, 6896, 15},
        {0, 10, 0.5, 1, 11},   // a step that rounds to 0 is 1
        {250, 29, 1, 1, 30},
        {1000, 2900, 1, 100, 30},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.add);
        auto label = engine::LabelBMFont::create("", "zibian_fnt.fnt");
        scene->addChild(label);
        int calls = 0;
        auto h = genRollMoney(label.get(), k.start, k.add, k.times, [&] { ++calls; });
        EXPECT_NE(h, 0u);
        // The start value is shown at once, before any frame has run.
        EXPECT_EQ(label->getString(), ovFormatNum1(engine::Value(k.start)));
        rig.advance(1);
        EXPECT_EQ(label->getString(), ovFormatNum1(engine::Value(k.start + k.step)));
        // One frame has already been stepped, so this stops exactly one frame before the end,
        // where the callback must not have run yet.
        rig.advance(k.endFrame - 2);
        EXPECT_EQ(calls, 0);
        rig.advance(1);
        EXPECT_EQ(calls, 1);
        // The last step would overshoot, so the label must show the exact sum and not the stepped
        // one: 100000 and not 15 * 6896 = 103440.
        EXPECT_EQ(label->getString(), ovFormatNum1(engine::Value(k.start + k.add)));
        rig.advance(30);
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(GameToolsTest, ANothingToAddCountUpCallsBackAtOnceAndACancelledOneNever) {
    // The text "7" differs from the start value 5, so the check below shows that a count-up with
    // nothing to add leaves the label untouched.
    auto label = engine::LabelBMFont::create("7", "zibian_fnt.fnt");
    scene->addChild(label);
    int calls = 0;
    // A sum of zero or less starts no timer: the callback runs inside the call, and the returned
    // handle is 0.
    EXPECT_EQ(genRollMoney(label.get(), 5, 0, 0.5, [&] { ++calls; }), 0u);
    EXPECT_EQ(genRollMoney(label.get(), 5, -3, 0.5, [&] { ++calls; }), 0u);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(label->getString(), "7");
    auto h = genRollMoney(label.get(), 0, 5000, 1, [&] { ++calls; });
    rig.advance(3);
    // The handle is taken by reference and set to 0. The label keeps the number it had reached,
    // neither jumping to the end value nor going back, and the callback is dropped.
    genStopRollMoney(label.get(), h);
    EXPECT_EQ(h, 0u);
    const std::string stopped = label->getString();
    rig.advance(100);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(label->getString(), stopped);
}

TEST_F(GameToolsTest, OneShotFrameAnimationsRestoreTheFormerFrameAndTheRepeatNeverEnds) {
    auto s = engine::Sprite::createWithSpriteFrameName("item9.png");
    scene->addChild(s);
    // Pictures 1 to 5 at 0.05 s each make 0.25 s, which is 15 frames at 60 a second.
    auto a = genAniSinInterval("click_star_", 1, 5, 0.05f);
    EXPECT_FLOAT_EQ(a->getDuration(), 0.25f);
    s->runAction(a);
    std::vector<std::string> seen;
    // The name is read before each step and stored only when it changes. The sixteenth reading
    // comes after 15 frames, when the animation is over and the sprite has its own picture back.
    for (int f = 0; f < 16; ++f) {
        const std::string n = s->getSpriteFrame()->getName();
        if (seen.empty() || seen.back() != n) seen.push_back(n);
        rig.advance(1);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"click_star_1.png", "click_star_2.png", "click_star_3.png", "click_star_4.png",
                                              "click_star_5.png", "item9.png"}));
    // The numbers are taken as given: the repeated 2 makes two entries with the same picture, so
    // the length is 4 * 0.05 = 0.2 s and not 0.15 s.
    auto t = genAniSinIntervalWithTable("click_star_", {1, 2, 2, 3}, 0.05f);
    EXPECT_FLOAT_EQ(t->getDuration(), 0.2f);
    auto* anim = dynamic_cast<engine::Animate*>(t.get());
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(anim->getAnimation()->getFrames().size(), 4u);
    EXPECT_EQ(anim->getAnimation()->getFrames()[2]->getSpriteFrame(), anim->getAnimation()->getFrames()[1]->getSpriteFrame());
    s->runAction(genAniRep("click_star_", 5, 0.05f));
    // 600 frames are 10 s, or 40 rounds of 0.25 s, and the action is still running.
    rig.advance(600);
    EXPECT_EQ(s->getNumberOfRunningActions(), 1u);
    s->stopAllActions();
    // Stopping the repeat in the middle of a round also gives the sprite its former picture back.
    EXPECT_EQ(s->getSpriteFrame()->getName(), "item9.png");
}

TEST_F(GameToolsTest, TheOlderFrameTable) {
    // The ids 0, 14 and 99 get item1.png, the same picture as id 2, so an id without a picture of
    // its own still yields a name that can be loaded.
    const std::vector<std::pair<int, std::string>> table = {
        {1, "item_spec1.png"}, {2, "item1.png"}, {4, "item5.png"},   {6, "item3.png"},        {10, "item9.png"},
        {12, "item_wild1.png"}, {13, "item_free1.png"}, {14, "item1.png"}, {15, "triton_spec.png"}, {16, "2048_bigs2.png"},
        {99, "item1.png"},     {0, "item1.png"}};
    for (const auto& [id, frame] : table) EXPECT_EQ(getFileNameByType(id), frame) << id;
}

TEST_F(GameToolsTest, TheAutoSpinGlowComesWithItsSoundAndGoesOnlyWhenThere) {
    auto node = engine::Node::create();
    node->setContentSize({100, 60});
    scene->addChild(node);
    // Hiding a glow that was never shown must change nothing and, as the list of effects below
    // shows, play nothing.
    genShowAutoSpinAni(node.get(), false);
    EXPECT_EQ(node->getChildrenCount(), 0u);
    genShowAutoSpinAni(node.get(), true);
    auto* glow = dynamic_cast<engine::Sprite*>(node->getChildByTag(kAutoSpinAniTag));
    ASSERT_NE(glow, nullptr);
    // The glow goes to the middle of the node, half of 100 by 60.
    EXPECT_EQ(glow->getPosition(), engine::Vec2(50, 30));
    EXPECT_EQ(glow->getBlendFunc(), engine::BlendFunc::additive());
    EXPECT_EQ(effects(), (std::vector<std::string>{SoundConfig().sound(999, "autospin")}));
    genShowAutoSpinAni(node.get(), false);
    EXPECT_EQ(node->getChildByTag(kAutoSpinAniTag), nullptr);
}

TEST_F(GameToolsTest, AGiftFlightMovesForTwoSecondsThenHandsOverAPlayerRecord) {
    std::shared_ptr<kvm::Player> got;
    // The last three numbers come back in the record as the player's uid, the gift id and the
    // sender.
    ActionSendGift(scene, "gift_package.png", {10, 10}, {210, 110}, [&](std::shared_ptr<kvm::Player> p) { got = p; }, 42, 7, 9);
    ASSERT_EQ(scene->getChildrenCount(), 1u);
    auto* gift = scene->getChildren()[0].get();
    EXPECT_EQ(gift->getLocalZOrder(), 4000);
    // 119 frames fall just short of 2 s, so nothing may be handed over yet; the two frames after
    // them cross the end.
    rig.advance(119);
    EXPECT_FALSE(got);
    rig.advance(2);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->getUid(), 42u);
    EXPECT_EQ(got->_gift_id, 7);
    EXPECT_EQ(got->_gift_sender, 9u);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    // The callback may be null: the gift still flies and is still removed at the end.
    ActionSendGift(scene, "gift_package.png", {10, 10}, {210, 110}, nullptr, 1, 1, 1);
    rig.advance(130);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
}

TEST_F(GameToolsTest, TheTopStripSlidesDownStaysASecondAndGoes) {
    showTips("Friend invite sent.");
    ASSERT_EQ(scene->getChildrenCount(), 1u);
    auto* strip = scene->getChildren()[0].get();
    EXPECT_EQ(strip->getLocalZOrder(), 99999);
    const float top = ovGetVisiablePositionY(1);
    EXPECT_FLOAT_EQ(strip->getPositionY(), top);
    // The times add up as 30 frames for sliding down by 100, 60 for staying and 30 for going, with
    // one more frame before the strip must be off the scene.
    rig.advance(30);
    EXPECT_FLOAT_EQ(strip->getPositionY(), top - 100);
    rig.advance(60);
    EXPECT_FLOAT_EQ(strip->getPositionY(), top - 100);
    rig.advance(31);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
}

TEST_F(GameToolsTest, ChipFlightsGoOnTopOfTheParentOrTheRunningSceneThroughTheRegisteredNode) {
    std::vector<ChipsFlyArgs> made;
    // The factory only records what it is given and returns a plain node. Adding that node to a
    // parent and setting its order is left to the function under test.
    GameTools().factories.chipsFly = [&](const ChipsFlyArgs& a) {
        made.push_back(a);
        return engine::Node::create();
    };
    int called = 0;
    genShowAnimation_ChipsFlying(engine::Vec2(10, 20), engine::Vec2(300, 700), nullptr, 1500, 1.9, nullptr, 0, [&] { ++called; });
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].start, engine::Vec2(10, 20));
    EXPECT_EQ(made[0].end, engine::Vec2(300, 700));
    EXPECT_EQ(made[0].chips, 1500);
    EXPECT_DOUBLE_EQ(made[0].time, 1.9);
    EXPECT_EQ(made[0].type, 0);
    // The callback is not run by the flight here, since the node is a plain one; calling the
    // recorded copy proves that it was passed on.
    made[0].callback();
    EXPECT_EQ(called, 1);
    // The parent was null, so the node must be on the running scene.
    ASSERT_EQ(scene->getChildrenCount(), 1u);
    EXPECT_EQ(scene->getChildren()[0]->getLocalZOrder(), 9999999);
    EXPECT_FLOAT_EQ(scene->getChildren()[0]->getGlobalZOrder(), 9999999);
    // A fountain of 100 chips without points, on a given parent.
    auto parent = engine::Node::create();
    scene->addChild(parent);
    genShowAnimation_ChipsFlying(std::nullopt, std::nullopt, nullptr, 0, 100, parent.get(), 2);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_FALSE(made[1].start);
    EXPECT_EQ(made[1].type, 2);
    EXPECT_EQ(parent->getChildrenCount(), 1u);
    // Without a registered node nothing is added.
    GameTools().factories.chipsFly = nullptr;
    genShowAnimation_ChipsFlying(std::nullopt, std::nullopt, nullptr, 0, 6, parent.get(), 3);
    EXPECT_EQ(parent->getChildrenCount(), 1u);
}

TEST_F(GameToolsTest, TheRisingLabelClimbsForTwoSecondsFadesForThreeAndGoes) {
    auto seat = engine::Node::create();
    seat->setContentSize({100, 80});
    scene->addChild(seat);
    genShowLabelFlyAndHidden("+500", seat.get(), 0.18f);
    ASSERT_EQ(seat->getChildrenCount(), 1u);
    auto* label = dynamic_cast<engine::LabelBMFont*>(seat->getChildren()[0].get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getString(), "+500");
    EXPECT_FLOAT_EQ(label->getScale(), 0.18f);
    EXPECT_EQ(label->getPosition(), engine::Vec2(50, 40));
    rig.advance(120);
    // The label starts at the seat's middle, 40, and climbs by 0.6 of the seat's height of 80 to
    // reach 88.
    EXPECT_NEAR(label->getPositionY(), 40 + 80 * 0.6f, 1e-3);
    // The label is gone after 181 frames in all, so the 3 s fade runs alongside the 2 s climb and
    // not after it; at 2 s it must still be partly visible.
    EXPECT_GT(label->getOpacity(), 0);
    rig.advance(61);
    EXPECT_EQ(seat->getChildrenCount(), 0u);
}

// The guide gate, with a recording overlay factory.
struct GuideGateTest : ReelRig {
    std::vector<std::pair<std::string, int>> shownSteps;
    std::vector<std::string> sent;  // guide requests on the wire are not read here: the model keeps the step
    void SetUp() override {
        ReelRig::SetUp();
        // Records the kind and step of each overlay and returns an empty node. The layer and the
        // closing callback are ignored, so no guide here ever moves on by being finished.
        GameTools().factories.guide = [this](std::string_view kind, int step, engine::Node*, std::function<void()>) {
            shownSteps.emplace_back(std::string(kind), step);
            return engine::Node::create();
        };
    }
    // Loads the whole model anew, so steps not given fall back to 0 and nothing carries over from
    // the case before.
    void steps(int newPlayer, int head = 0, int fr = 0) {
        kv::pb::info::Guide g;
        g.set_guide_new(newPlayer);
        g.set_guide_head(head);
        g.set_guide_friend(fr);
        kvm::gGuide().init(g);
    }
};

TEST_F(GuideGateTest, StepsByPlaceAndKind) {
    // `newAfter` is the new player's stored step after the call, since showing a guide can move
    // it. The step shown for a new player is one more: from 2, the city sets it back to 1 and
    // shows 2, while the slots set it on to 3 and show 4. The friends' guide waits until the new
    // player has reached 5, and the head guide depends on the place: step 0 shows at the city,
    // step 1 at uinfo.
    struct Case {
        const char* what;
        int newStep, headStep;
        GuideKind kind;
        const char* place;
        bool shown;
        int shownStep;
        int newAfter;
    };
    const std::vector<Case> cases = {
        {"new player at city from 2", 2, 0, g_GuideType::type_new_player, "city", true, 2, 1},
        {"new player at slots from 2", 2, 0, g_GuideType::type_new_player, "slots", true, 4, 3},
        {"new player elsewhere from 2", 2, 0, g_GuideType::type_new_player, "", true, 3, 2},
        {"new player not begun", 0, 0, g_GuideType::type_new_player, "slots", true, 1, 0},
        {"new player complete", 5, 0, g_GuideType::type_new_player, "slots", false, 0, 5},
        {"friends while the new player is at 3", 3, 0, g_GuideType::type_friend, "", false, 0, 3},
        {"friends after the new player", 5, 0, g_GuideType::type_friend, "", true, 1, 5},
        {"head at uinfo from 0", 5, 0, g_GuideType::type_head, "uinfo", false, 0, 5},
        {"head at uinfo from 1", 5, 1, g_GuideType::type_head, "uinfo", true, 2, 5},
        {"head at uinfo complete", 5, 2, g_GuideType::type_head, "uinfo", false, 0, 5},
        {"head at city from 0", 5, 0, g_GuideType::type_head, "city", true, 1, 5},
        {"head at hall from 1", 5, 1, g_GuideType::type_head, "hall", false, 0, 5},
        {"head at slots", 5, 0, g_GuideType::type_head, "slots", false, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shownSteps.clear();
        steps(c.newStep, c.headStep);
        const bool r = genShowGuideWithType(c.kind, scene, c.place);
        EXPECT_EQ(r, c.shown);
        if (c.shown) {
            ASSERT_EQ(shownSteps.size(), 1u);
            EXPECT_EQ(shownSteps[0].first, c.kind.name);
            EXPECT_EQ(shownSteps[0].second, c.shownStep);
        } else {
            EXPECT_TRUE(shownSteps.empty());
        }
        // A kind without a stored step reads as -1, which matches no row of the table.
        EXPECT_EQ(kvm::gGuide().get_guide_type("type_new_player").value_or(-1), c.newAfter);
    }
    // The overlay goes on the layer at 999999; without a layer on the running scene.
    steps(5);
    auto host = engine::Node::create();
    scene->addChild(host);
    ASSERT_TRUE(genShowGuideWithType(g_GuideType::type_hot, host.get(), ""));
    EXPECT_EQ(host->getChildren().back()->getLocalZOrder(), 999999);
    // The cases above have left their overlays on the scene, so the count is compared with the one
    // before the call and not with a fixed number.
    const size_t before = scene->getChildrenCount();
    ASSERT_TRUE(genShowGuideWithType(g_GuideType::type_daily, nullptr, ""));
    EXPECT_EQ(scene->getChildrenCount(), before + 1);
    EXPECT_TRUE(genJudgeGuideIsCompleted(g_GuideType::type_new_player));
    // The daily guide has just been shown, yet it does not count as completed.
    EXPECT_FALSE(genJudgeGuideIsCompleted(g_GuideType::type_daily));
}

TEST_F(GuideGateTest, BothDebugSwitchesCloseTheGuideAndAMissingOverlayShowsNothing) {
    steps(0);
    // This switch alone does not close the guide; only together with debug_main does the call show
    // nothing and return false.
    GlobalVar().g_debugModel.debug_closeGuide = true;
    EXPECT_TRUE(genShowGuideWithType(g_GuideType::type_new_player, scene, "slots"));
    GlobalVar().g_debugModel.debug_main = true;
    shownSteps.clear();
    EXPECT_FALSE(genShowGuideWithType(g_GuideType::type_new_player, scene, "slots"));
    EXPECT_TRUE(shownSteps.empty());
    // Both switches are cleared first, so the last refusal can come only from the missing overlay
    // factory.
    GlobalVar().g_debugModel = {};
    GameTools().factories.guide = nullptr;
    EXPECT_FALSE(genShowGuideWithType(g_GuideType::type_new_player, scene, "slots"));
}

}  // namespace
