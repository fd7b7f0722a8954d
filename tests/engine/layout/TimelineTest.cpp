/*
 * Plays timelines on the virtual clock and checks node values, frame events, looping and speed,
 * then tests the easing curves and the timeline parser by themselves. The playback tests share a
 * fixture that loads Fixture.csb into a running scene and runs that file's timeline on the tree's
 * root. Fired events are logged as text, so one comparison covers their order, frame and node. A
 * timeline has to be run on a node before it can move anything; until then a play request only
 * waits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/layout/LayoutFixture.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/layout/Timeline.h"

using namespace engine;
using kvtest::Log;

namespace {

// Holds a running scene with a fresh Fixture.csb tree for each test, plus the log of fired events.
struct TimelinePlay : kvtest::LayoutFixture {
    Scene* scene = nullptr;
    RefPtr<Node> root;
    Log events;
    // The scene must run and contain the tree, or advancing the clock would not reach the actions
    // on it.
    void SetUp() override {
        scene = runScene();
        root = LayoutLoader::createNode("Fixture.csb");
        scene->addChild(root);
    }
    // Returns a timeline already bound to the root and logging its events; the caller picks the
    // range to play. The tag tells timelines apart in the shared log, as in
    // "loop:half@30:Image_logo".
    RefPtr<Timeline> timeline(const std::string& tag) {
        auto tl = LayoutLoader::createTimeline("Fixture.csb");
        root->runAction(tl);
        // The tag is captured by copy because the handler runs long after this call, when the
        // referenced string may be gone.
        tl->setFrameEventCallFunc([this, tag](const FrameEvent& e) {
            events.push_back(tag + ":" + e.name + "@" + std::to_string(e.frame) + ":" + e.node->getName());
        });
        return tl;
    }
    Node* mover() { return root->getChildByName("Mover"); }
    Node* logo() { return root->getChildByPath("Panel_1/Image_logo"); }
};

}  // namespace

// Plays 0 to 60 in steps that stop just before, on and after the interesting frames, so an event
// that is early, late or doubled shows up.
TEST_F(TimelinePlay, ARangePlaysOnceWithItsEventOnTheRightFrame) {
    auto tl = timeline("a");
    int ends = 0;
    tl->setLastFrameCallFunc([&] { ++ends; });
    tl->gotoFrameAndPlay(0, 60, false);
    EXPECT_TRUE(tl->isPlaying());
    EXPECT_EQ(mover()->getPosition(), Vec2(0, 0));  // placed on frame 0 at once

    // One frame short of the event on frame 30.
    clock.advance(29);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(tl->getCurrentFrame(), 29);
    clock.advance(1);
    EXPECT_EQ(events, (Log{"a:half@30:Image_logo"}));  // on frame 30, about the node it names
    EXPECT_EQ(mover()->getPosition(), Vec2(60, 30));     // linear halfway to (120, 60)
    // Opacity follows quadIn: 255 * (30/40)^2; colour has passed its last key.
    EXPECT_EQ(logo()->getOpacity(), 143);
    // Colour sits on its last key's value and is not carried on beyond it.
    EXPECT_EQ(logo()->getColor(), (Color3B{200, 100, 50}));

    clock.advance(30);
    // The event on the range's final frame still fires, although playback ends on that same frame.
    EXPECT_EQ(events, (Log{"a:half@30:Image_logo", "a:repeat@60:Root"}));
    EXPECT_EQ(mover()->getPosition(), Vec2(120, 60));
    // The last-frame callback comes once for the range; the idle frames below must not call it
    // again.
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(tl->isPlaying());
    clock.advance(60);  // stays on its last frame, nothing more fires
    EXPECT_EQ(tl->getCurrentFrame(), 60);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(ends, 1);
}

TEST_F(TimelinePlay, ALoopRepeatsItsEventsAndRestoresHeldValuesEachRound) {
    auto tl = timeline("a");
    tl->gotoFrameAndPlay(90, 115, true);
    // 90 -> 115 is 25 frames a round: "late" at 110, visibility off from 100, back on with the
    // held key of frame 0 when the loop jumps back.
    clock.advance(20);
    EXPECT_EQ(events, (Log{"a:late@110:Root"}));
    EXPECT_FALSE(mover()->isVisible());
    clock.advance(5);  // frame 115: the end of the round
    EXPECT_EQ(tl->getCurrentFrame(), 115);
    // This is the 26th frame of play, and 26 - 25 leaves 1 frame into the new round: 90 + 1 = 91.
    // Frames 115 and 90 therefore share one engine frame.
    clock.advance(1);  // the frame after the end is 91
    EXPECT_EQ(tl->getCurrentFrame(), 91);
    EXPECT_TRUE(mover()->isVisible());
    // 91 + 19 = 110, the event's frame in the second round.
    clock.advance(19);
    EXPECT_EQ(events, (Log{"a:late@110:Root", "a:late@110:Root"}));
    EXPECT_TRUE(tl->isPlaying());
}

// A held value is written when playback is placed or a key is reached, not on each frame. Game
// code may move a node in between without the timeline pulling it back.
TEST_F(TimelinePlay, HeldValuesAreShownOnceAndNotForcedEveryFrame) {
    auto tl = timeline("a");
    tl->gotoFrameAndPlay(60, 89, false);  // frames 60..89 hold the constant key of frame 60
    EXPECT_EQ(mover()->getPosition(), Vec2(120, 60));
    mover()->setPosition(5, 5);  // the game moves it: the timeline leaves it there
    clock.advance(10);
    EXPECT_EQ(mover()->getPosition(), Vec2(5, 5));
    // Placing the timeline writes the current values even inside a held stretch, which undoes the
    // move to (5, 5).
    tl->gotoFrameAndPause(75);  // placing shows the frame's value again
    EXPECT_EQ(mover()->getPosition(), Vec2(120, 60));
    EXPECT_FALSE(tl->isPlaying());
    clock.advance(10);
    EXPECT_EQ(tl->getCurrentFrame(), 75);
    // Frame 60 carries the "repeat" event, yet starting a range on it fires nothing, and neither
    // does the jump to 75.
    EXPECT_TRUE(events.empty());
}

// Two timelines share a node, each with its own position, range and end; the tag in the log shows
// which one fired.
TEST_F(TimelinePlay, TwoTimelinesRunOnOneNodeIndependently) {
    auto loop = timeline("loop");
    auto once = timeline("once");
    loop->gotoFrameAndPlay(0, 40, true);   // passes "half" at 30 every 40 frames
    once->gotoFrameAndPlay(100, 120, false);  // "late" at 110
    clock.advance(30);
    // "late" comes first: it is 10 frames into its range (100 to 110), while "half" is 30 frames
    // into the loop.
    EXPECT_EQ(events, (Log{"once:late@110:Root", "loop:half@30:Image_logo"}));
    // 70 frames in all; 70 - 40 = 30 puts the loop on its event a second time.
    clock.advance(40);
    EXPECT_EQ(events, (Log{"once:late@110:Root", "loop:half@30:Image_logo", "loop:half@30:Image_logo"}));
    EXPECT_FALSE(once->isPlaying());
    EXPECT_TRUE(loop->isPlaying());
    // A finished timeline stays on the node as an action, so it can be played again without
    // another runAction.
    EXPECT_EQ(root->getNumberOfRunningActions(), 2u);

    // Stopping the node's actions stops both.
    root->stopAllActions();
    // The 60 frames that follow are longer than a full round of the loop, so a timeline still
    // running would leave an entry.
    events.clear();
    clock.advance(60);
    EXPECT_TRUE(events.empty());
}

// The handler restarts the timeline from inside its own event, on the last frame of the range. The
// new range must win over the end of the old one.
TEST_F(TimelinePlay, AnEventHandlerMayReplayTheTimeline) {
    // The intro's "repeat" at its last frame starts a loop over the next range.
    auto tl = timeline("a");
    int loops = 0;
    // Replaces the handler set by timeline(), so the entries here have neither tag nor node name.
    tl->setFrameEventCallFunc([&](const FrameEvent& e) {
        events.push_back(e.name + "@" + std::to_string(e.frame));
        if (e.name == "repeat") {
            ++loops;
            e.timeline->gotoFrameAndPlay(60, 120, true);
        }
    });
    ASSERT_TRUE(tl->play("intro", false));
    clock.advance(60);
    EXPECT_EQ(events, (Log{"half@30", "repeat@60"}));
    EXPECT_EQ(tl->getStartFrame(), 60);
    EXPECT_TRUE(tl->isLooping());
    // Each round (60 frames) passes "late"; the jump back to 60 fires nothing.
    clock.advance(120);
    // Two rounds of 60 frames, each with "late" 50 frames in.
    EXPECT_EQ(events, (Log{"half@30", "repeat@60", "late@110", "late@110"}));
    // Frame 60 is both the loop's start and the frame of "repeat"; a second firing would restart
    // the loop from its own handler in every round.
    EXPECT_EQ(loops, 1);
    // An unknown animation name is answered with false.
    EXPECT_FALSE(tl->play("nope", true));
}

// The handler takes the node out of the scene while the timeline on it is being stepped, so the
// step has to survive losing its own action.
TEST_F(TimelinePlay, AHandlerMayRemoveTheNodeItPlaysOn) {
    auto tl = timeline("a");
    tl->setFrameEventCallFunc([&](const FrameEvent&) { root->removeFromParent(); });
    tl->gotoFrameAndPlay(0, 60, false);
    // Keeps the node alive for the checks after its removal.
    RefPtr<Node> keep = root;
    clock.advance(30);
    EXPECT_EQ(keep->getParent(), nullptr);
    clock.advance(40);  // no crash, nothing more
    // Leaving the tree also ended the node's actions, so nothing remains to fire.
    EXPECT_EQ(keep->getNumberOfRunningActions(), 0u);
}

TEST_F(TimelinePlay, SpeedAndFramesPerSecondScaleTime) {
    auto tl = timeline("a");
    tl->setTimeSpeed(2);
    tl->gotoFrameAndPlay(0, 60, false);
    // 15 engine frames at double speed cover 30 timeline frames, which is just enough for "half".
    clock.advance(15);
    EXPECT_EQ(events, (Log{"a:half@30:Image_logo"}));

    // A file at 30 frames per second moves one timeline frame every second engine frame.
    auto slow = LayoutLoader::createTimelineFromText(
        R"({"timeline": {"fps": 30, "duration": 10, "events": [{"frame": 4, "name": "e"}]}})");
    int fired = 0;
    slow->setFrameEventCallFunc([&](const FrameEvent&) { ++fired; });
    // The doubled speed belongs to the other timeline; this one runs on the same node at its own
    // rate.
    root->runAction(slow);
    slow->gotoFrameAndPlay(0, 10, false);
    // 7 engine frames make 3.5 timeline frames, short of the event on frame 4; the eighth brings
    // exactly 4.
    clock.advance(7);
    EXPECT_EQ(fired, 0);
    clock.advance(1);
    EXPECT_EQ(fired, 1);
}

TEST_F(TimelinePlay, PlayBeforeRunningStartsWhenRun) {
    auto tl = LayoutLoader::createTimeline("Fixture.csb");
    // No node is known yet, so the request is remembered and carried out by runAction.
    tl->gotoFrameAndPlay(60, 90, false);
    EXPECT_EQ(mover()->getPosition(), Vec2(0, 0));  // not bound yet
    root->runAction(tl);
    // Running the timeline binds it and places the nodes on frame 60 at once, before any time
    // passes.
    EXPECT_EQ(mover()->getPosition(), Vec2(120, 60));
    clock.advance(30);
    EXPECT_EQ(mover()->getPosition(), Vec2(0, 0));
    EXPECT_EQ(tl->getCurrentFrame(), 90);
    // Out-of-range requests are clamped to the timeline.
    tl->gotoFrameAndPlay(-5, 500, 1000, false);
    // The file's timeline is 120 frames long: -5 becomes 0, while 500 and 1000 both become 120.
    EXPECT_EQ(tl->getStartFrame(), 0);
    EXPECT_EQ(tl->getEndFrame(), 120);
    EXPECT_EQ(tl->getCurrentFrame(), 120);
}

// Checks each curve at its two ends and its middle. The ends are compared exactly, because a small
// error there would leave nodes slightly off their key values.
TEST(TimelineTween, EndsAreExactAndShapesAreRight) {
    struct Case {
        TweenType type;
        // The expected middle follows from the curve: quadIn gives 0.5 * 0.5 = 0.25 and quadOut
        // its mirror, 1 - 0.25 = 0.75. Constant stays at 0 until the end and then jumps to 1.
        double atHalf;
    } cases[] = {
        {TweenType::Linear, 0.5},   {TweenType::QuadIn, 0.25},      {TweenType::QuadOut, 0.75},
        {TweenType::QuadInOut, 0.5}, {TweenType::CubicIn, 0.125},   {TweenType::CubicOut, 0.875},
        {TweenType::SineInOut, 0.5}, {TweenType::BackInOut, 0.5},   {TweenType::Constant, 0},
    };
    for (auto& c : cases) {
        EXPECT_EQ(applyTween(c.type, 0), 0);
        EXPECT_EQ(applyTween(c.type, 1), 1);
        // The middle gets a small tolerance, since curves such as the sine go through rounded
        // arithmetic.
        EXPECT_NEAR(applyTween(c.type, 0.5), c.atHalf, 1e-9);
    }
    // Back overshoots before the start (in) and past the end (out).
    EXPECT_LT(applyTween(TweenType::BackIn, 0.2), 0);
    EXPECT_GT(applyTween(TweenType::BackOut, 0.8), 1);
    TweenType t;
    EXPECT_TRUE(tweenFromName("sineOut", t));
    EXPECT_EQ(t, TweenType::SineOut);
    EXPECT_FALSE(tweenFromName("wobble", t));
}

// Each case breaks one rule and names a piece of the message expected for it.
TEST(TimelineParse, RefusesMalformedTimelines) {
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"timeline": []})", "not an object"},
        {R"({"timeline": {"tracks": [{"property": "size", "keys": []}]}})", "unknown track property"},
        {R"({"timeline": {"tracks": [{"property": "position", "keys": [{"frame": -1, "value": [0, 0]}]}]}})", "valid \"frame\""},
        {R"({"timeline": {"tracks": [{"property": "position", "keys": [{"frame": 1, "value": 3}]}]}})", "bad \"value\""},
        {R"({"timeline": {"tracks": [{"property": "opacity", "keys": [{"frame": 1, "value": 256}]}]}})", "bad \"value\""},
        {R"({"timeline": {"tracks": [{"property": "rotation", "keys": [{"frame": 1, "value": 1, "tween": "x"}]}]}})", "unknown tween"},
        {R"({"timeline": {"events": [{"frame": 3}]}})", "no \"name\""},
        {R"({"timeline": {"animations": [{"name": "a", "start": 5, "end": 2}]}})", "\"start\" <= \"end\""},
        {R"({"timeline": {"fps": 0}})", "\"fps\""},
        {R"({"timeline": {"speed": -1}})", "\"speed\""},
    };
    for (auto& c : cases) {
        std::string error;
        bool ok = false;
        Value doc = Value::parse(c.json, &ok);
        // Makes sure the text is well-formed JSON, so that the refusal below comes from the
        // timeline rules.
        ASSERT_TRUE(ok) << c.json;
        EXPECT_EQ(LayoutLoader::parseTimeline(doc, &error), nullptr) << c.json;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.json << " -> " << error;
    }
    // Duration defaults to the last frame used; keys on one frame: the later wins.
    bool ok = false;
    Value doc = Value::parse(R"({"timeline": {"tracks": [{"property": "rotation",
        "keys": [{"frame": 8, "value": 1}, {"frame": 2, "value": 5}, {"frame": 8, "value": 9}]}],
        "events": [{"frame": 12, "name": "e"}]}})", &ok);
    auto data = LayoutLoader::parseTimeline(doc);
    ASSERT_NE(data, nullptr);
    // The last key is on frame 8, but the event on frame 12 counts too and sets the duration.
    EXPECT_EQ(data->duration, 12);
    // Three keys go in, given as frames 8, 2 and 8; two come out, sorted by frame.
    ASSERT_EQ(data->tracks[0].keys.size(), 2u);
    EXPECT_EQ(data->tracks[0].keys[0].frame, 2);
    // The value 9 was listed after the value 1 for the same frame, so it is the one kept.
    EXPECT_EQ(data->tracks[0].keys[1].a, 9);
}

#include "engine/platform/TempDir.h"
#include "engine/sprites/MediaFixture.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/Texture.h"
#include "engine/ui/ImageView.h"

// The two pictures have different sizes, so the content size tells which one a node is showing.
TEST_F(TimelinePlay, FrameKeysSwapPicturesOfSpritesAndImageViews) {
    testutil::TempDir dir;
    dir.put("a.png", kvtest::pngHeader(10, 10));
    dir.put("b.png", kvtest::pngHeader(20, 30));
    const std::string a = dir / "a.png", b = dir / "b.png";
    // "A" and "B" stand in for the picture paths, which are known only once the temporary folder
    // exists.
    std::string text = R"({"root": {"type": "Node", "children": [
        {"type": "Sprite", "name": "S", "image": "A"}, {"type": "ImageView", "name": "I", "image": "A"}]},
      "timeline": {"tracks": [
        {"node": "S", "property": "frame", "keys": [{"frame": 0, "value": "A"}, {"frame": 5, "value": "B"}]},
        {"node": "I", "property": "frame", "keys": [{"frame": 0, "value": "A"}, {"frame": 5, "value": "B"}]},
        {"node": "S", "property": "scale", "keys": [{"frame": 0, "value": 1}, {"frame": 10, "value": [3, 2]}]}]}})";
    // The quotes are part of the search text, so only whole JSON strings are replaced. Each
    // replacement removes one match and adds none, which ends the inner loop.
    for (auto [from, to] : {std::pair<std::string, std::string>{"\"A\"", "\"" + a + "\""}, {"\"B\"", "\"" + b + "\""}})
        for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    RefPtr<Node> n = LayoutLoader::createNodeFromText(text);
    scene->addChild(n);
    // The same text is read twice, first for the tree and now for the timeline; running the
    // timeline on the tree's root joins the two.
    auto tl = LayoutLoader::createTimelineFromText(text);
    n->runAction(tl);
    tl->gotoFrameAndPlay(0, 10, false);
    auto* s = dynamic_cast<Sprite*>(n->getChildByName("S"));
    auto* iv = dynamic_cast<ImageView*>(n->getChildByName("I"));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(iv, nullptr);
    clock.advance(4);
    EXPECT_EQ(s->getContentSize(), Size(10, 10));
    // 1 + 0.4 * (3 - 1) = 1.8.
    EXPECT_FLOAT_EQ(s->getScaleX(), 1.8f);  // 4 of 10 frames from 1 to 3
    clock.advance(1);
    // A frame key switches at its own frame without blending, and the node takes the new picture's
    // size.
    EXPECT_EQ(s->getContentSize(), Size(20, 30));
    EXPECT_EQ(iv->getTextureFile(), b);
    EXPECT_EQ(iv->getContentSize(), Size(20, 30));
    clock.advance(5);
    EXPECT_FLOAT_EQ(s->getScaleX(), 3);
    // The first key's single number sets both axes, while the pair on the last key moves each
    // towards its own target.
    EXPECT_FLOAT_EQ(s->getScaleY(), 2);
}
