/*
 * Checks animated figures from clip arithmetic through playback to drawn quads and model
 * descriptions. Playback tests put a figure with Avatar 1's clips into the running scene and step
 * the fixture clock in 60 Hz frames; the figure's time moves only while it is in that scene. The
 * model, facing and drawing tests need no scene: they build a figure directly, advance or turn it,
 * and read its motion, view, pose or quads. Expected frame numbers rest on 30 model frames per
 * second, so one model frame is two clock frames.
 */
#include "engine/figure/Figure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <unistd.h>

#include "engine/support/EngineFixture.h"

using engine::Figure;
using engine::FigureClip;
using engine::FigureMotion;
using engine::FigureStep;
using engine::FigureView;
using engine::RefPtr;
using engine::Ticks;

namespace {

constexpr Ticks kFrame = engine::kTicksPerSecond / 60;

// Avatar 1's clip table: first and last frame of each clip, 293 frames over 293 / 30 seconds.
struct ClipFrames {
    const char* name;
    // A clip lasts ended - start model frames: run is 20 frames long, not 21, and budong has
    // length zero.
    int start, ended;
};
constexpr ClipFrames kAaron[] = {{"run", 0, 20},        {"huishou", 21, 70},   {"huxi", 71, 110},
                                 {"pose", 111, 150},    {"huojiang", 151, 201}, {"huxinormal", 202, 242},
                                 {"huishouyangtou", 243, 292}, {"budong", 293, 293}};

RefPtr<Figure> aaron() {
    auto f = Figure::create(KV_SOURCE_DIR "/res/3dmodel/c3b_white_man.c3b");
    // A placeholder plays clips too, so without this check the timing tests could pass without the
    // model file.
    EXPECT_FALSE(f->isPlaceholder());
    // 293 / 30.0 must stay a floating-point division: 293 / 30 would give 9 seconds instead of
    // about 9.77 and shift the clip boundaries.
    for (const auto& c : kAaron) f->addClip(c.name, FigureClip::fromFrames(c.start, c.ended, 293, 293 / 30.0));
    return f;
}

struct FigureFixture : kvtest::EngineFixture {
    engine::Scene* scene = nullptr;
    void SetUp() override { scene = runScene(); }
};

}  // namespace

TEST(FigureClip, FramesBecomeExactTicks) {
    // 20 frames at 30 per second: two thirds of a second, 40 frames of a 60 Hz clock.
    EXPECT_EQ(FigureClip::fromFrames(0, 20, 293, 293 / 30.0), (FigureClip{0, 40 * kFrame}));
    // Frame 71 starts at clock frame 142, and 110 - 71 = 39 frames last 78. The second member is a
    // length, not an end time.
    EXPECT_EQ(FigureClip::fromFrames(71, 110, 293, 293 / 30.0), (FigureClip{142 * kFrame, 78 * kFrame}));
    EXPECT_EQ(FigureClip::fromFrames(293, 293, 293, 293 / 30.0), (FigureClip{586 * kFrame, 0}));
    EXPECT_EQ(FigureClip::fromFrames(1, 5, 0, 1.0), (FigureClip{}));  // no animation length known
}

// What clip plays at given frames and on which frame the completion callback runs, for once, n
// times, forever and sequences. Clip lengths in frames of 60 Hz: run 40, huxi 78, pose 78, budong 0.
TEST_F(FigureFixture, ClipTimingTable) {
    struct Check {
        int frame;
        const char* clip;
    };
    // repeats counts rounds of the whole step list, while the number in a step counts plays of
    // that one clip. An empty doneFrame means the callback must not run within the frames watched.
    struct Case {
        const char* what;
        std::vector<FigureStep> steps;
        unsigned repeats;
        std::vector<Check> checks;
        std::optional<int> doneFrame;
    };
    const unsigned F = Figure::kForever;
    // A change shows on the very frame where the lengths add up: two plays of huxi end at 156,
    // pose ends the round at 156 + 78 = 234, and two rounds finish at 468. In the endless sequence
    // a round is 156 frames, so frame 1638 = 10 x 156 + 78 is the start of a pose. A step without
    // length uses no frame, so budong before run still ends at 40; with nothing else to play,
    // completion comes on frame 1, not inside the play call.
    const std::vector<Case> cases = {
        {"run once", {{"run", 1}}, 1, {{1, "run"}, {39, "run"}, {40, ""}}, 40},
        {"run three times", {{"run", 3}}, 1, {{40, "run"}, {80, "run"}, {119, "run"}, {120, ""}}, 120},
        {"huxi forever", {{"huxi", F}}, 1, {{78, "huxi"}, {2000, "huxi"}}, std::nullopt},
        {"sequence twice", {{"huxi", 2}, {"pose", 1}}, 2,
         {{155, "huxi"}, {156, "pose"}, {233, "pose"}, {234, "huxi"}, {467, "pose"}, {468, ""}}, 468},
        {"sequence forever", {{"huxi", 1}, {"pose", 1}}, F, {{77, "huxi"}, {78, "pose"}, {156, "huxi"}, {1638, "pose"}},
         std::nullopt},
        {"once then forever", {{"pose", 1}, {"huxi", F}}, 1, {{77, "pose"}, {78, "huxi"}, {900, "huxi"}}, std::nullopt},
        {"zero-length clip", {{"budong", 1}}, 1, {{1, ""}}, 1},
        {"zero-length forever holds", {{"budong", F}}, 1, {{1, "budong"}, {300, "budong"}}, std::nullopt},
        {"zero-length step passes on", {{"budong", 1}, {"run", 1}}, 1, {{1, "run"}, {39, "run"}, {40, ""}}, 40},
        {"no plays", {{"run", 0}}, 1, {{1, ""}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = aaron();
        scene->addChild(f);
        // Declared outside the loop because the callback reads it by reference to note when it
        // ran; a call during playSequence itself would be recorded as 0.
        int frame = 0;
        std::optional<int> done;
        int calls = 0;
        ASSERT_TRUE(f->playSequence(c.steps, c.repeats, [&] {
            done = frame;
            ++calls;
        }));
        int last = 0;
        for (const auto& ch : c.checks) last = std::max(last, ch.frame);
        // Watches 100 frames past the expected end, so that a second call of the callback would be
        // counted.
        if (c.doneFrame) last = std::max(last, *c.doneFrame + 100);
        size_t next = 0;
        for (frame = 1; frame <= last; ++frame) {
            clock.advance(1);
            // next moves only on an exact match, so checks must be listed in rising frame order;
            // one that is missed fails the count after the loop.
            if (next < c.checks.size() && c.checks[next].frame == frame) {
                EXPECT_EQ(f->getCurrentClip(), c.checks[next].clip) << "frame " << frame;
                ++next;
            }
        }
        EXPECT_EQ(next, c.checks.size());
        EXPECT_EQ(done, c.doneFrame);
        EXPECT_LE(calls, 1);
        f->removeFromParent();
    }
}

// Pose time is a position on the model's whole timeline: the clip's start, 142 clock frames for
// huxi, plus the time into the current play.
TEST_F(FigureFixture, PoseTimeFollowsTheClipAndStaysAtItsEnd) {
    auto f = aaron();
    scene->addChild(f);
    EXPECT_EQ(f->getCurrentMotion(), FigureMotion::Still);  // nothing played yet
    ASSERT_TRUE(f->play("huxi", 2));
    clock.advance(10);
    EXPECT_EQ(f->getAnimationTicks(), (142 + 10) * kFrame);
    EXPECT_EQ(f->getCurrentMotion(), FigureMotion::Breathe);
    // 10 + 78 = 88 frames played, less one full play of 78, leaves 10 again.
    clock.advance(78);  // into the second play: the time starts over at the clip's start
    EXPECT_EQ(f->getAnimationTicks(), (142 + 10) * kFrame);
    EXPECT_EQ(f->getCurrentStepPlays(), 1u);
    clock.advance(200);
    EXPECT_FALSE(f->isPlaying());
    EXPECT_EQ(f->getAnimationTicks(), (142 + 78) * kFrame);  // the last pose of the clip

    ASSERT_TRUE(f->play("huojiang"));
    clock.advance(5);
    EXPECT_EQ(f->getCurrentMotion(), FigureMotion::Cheer);
    f->stopAllAnimations();
    const Ticks held = f->getAnimationTicks();
    clock.advance(30);
    EXPECT_EQ(f->getAnimationTicks(), held);
    EXPECT_EQ(f->getCurrentClip(), "");
}

TEST_F(FigureFixture, CallbacksMayChainOrRemoveTheFigure) {
    auto f = aaron();
    scene->addChild(f);
    int frame = 0;
    std::vector<std::pair<std::string, int>> log;
    // Chained from the callback, the next clip counts from the following frame.
    f->play("run", 1, [&] {
        log.push_back({"run", frame});
        // The chain starts on frame 40 and pose lasts 78, so it completes on 118.
        f->play("pose", 1, [&] {
            log.push_back({"pose", frame});
            f->removeFromParent();
        });
    });
    for (frame = 1; frame <= 200; ++frame) clock.advance(1);
    EXPECT_EQ(log, (std::vector<std::pair<std::string, int>>{{"run", 40}, {"pose", 118}}));
    EXPECT_EQ(f->getParent(), nullptr);

    // Playing anew replaces the old playing and drops its callback.
    auto g = aaron();
    scene->addChild(g);
    bool firstCalled = false;
    g->play("run", 1, [&] { firstCalled = true; });
    // run is half done here. The 100 frames after the change pass its old end, 20 frames away, so
    // a callback that was kept would show.
    clock.advance(20);
    g->play("pose");
    clock.advance(100);
    EXPECT_FALSE(firstCalled);
}

TEST_F(FigureFixture, UnknownClipsAndReplacedClipsStopThePlaying) {
    auto f = aaron();
    scene->addChild(f);
    ASSERT_TRUE(f->playForever("huxi"));
    // A name that is not known returns false and also ends what was playing.
    EXPECT_FALSE(f->play("dance"));
    EXPECT_FALSE(f->isPlaying());
    EXPECT_EQ(f->getCurrentClip(), "");
    // One unknown step refuses the whole sequence, including the known huxi before it.
    EXPECT_FALSE(f->playSequence({{"huxi", 1}, {"dance", 1}}));
    EXPECT_FALSE(f->playSequence({}));
    EXPECT_FALSE(f->isPlaying());

    ASSERT_TRUE(f->playForever("huxi"));
    f->addClip("pose", FigureClip::fromSeconds(0, 1));  // another clip: playing goes on
    EXPECT_TRUE(f->isPlaying());
    f->addClip("huxi", FigureClip::fromSeconds(0, 1));  // the clip that plays: it stops
    EXPECT_FALSE(f->isPlaying());
    f->removeAllClips();
    EXPECT_FALSE(f->hasClip("run"));
    EXPECT_TRUE(f->getClipNames().empty());
}

TEST_F(FigureFixture, TimeRunsOnlyInTheRunningScene) {
    auto f = aaron();
    f->play("run");
    clock.advance(100);  // not in a scene: no time passes
    EXPECT_EQ(f->getClipElapsedTicks(), 0);
    scene->addChild(f);
    clock.advance(10);
    EXPECT_EQ(f->getClipElapsedTicks(), 10 * kFrame);
    f->pause();
    clock.advance(10);
    EXPECT_EQ(f->getClipElapsedTicks(), 10 * kFrame);
    f->resume();
    // 10 frames before the pause and 30 after it make up the 40 of run, so the clip ends exactly
    // here.
    clock.advance(30);
    EXPECT_FALSE(f->isPlaying());
}

// Frames 120 and 121 lie in both clips, so the model frame alone cannot tell the motion; the clip
// played has to decide.
TEST(FigureModel, OverlappingClipsShowTheSegmentOfTheClipPlayed) {
    // Donald's pose (68-121) ends after his cheer (120-162) starts.
    auto f = Figure::create(KV_SOURCE_DIR "/res/3dmodel/c3b_yuhangyuan_nan.c3b");
    ASSERT_FALSE(f->isPlaceholder());
    f->addClip("pose", FigureClip::fromFrames(68, 121, 284, 284 / 30.0));
    f->addClip("huojiang", FigureClip::fromFrames(120, 162, 284, 284 / 30.0));
    f->play("pose");
    f->advance(105 * kFrame);  // model frame 120.5
    EXPECT_EQ(f->getCurrentMotion(), FigureMotion::Pose);
    f->play("huojiang");
    f->advance(1 * kFrame);  // model frame 120.5 as well
    EXPECT_EQ(f->getCurrentMotion(), FigureMotion::Cheer);
}

// The y angle alone is no guide to the view: 240, the same as -120, is a side view, -135 a front
// quarter and -145 a back quarter. The x and z angles have to count as well.
TEST(FigureFacing, DirectionTableGivesTheMeantSide) {
    struct Case {
        int facing;
        engine::Vec3 turn;
        FigureView view;
        int side;  // -1 facing left, +1 right, 0 neither
    };
    // The avatar direction table: front, up, down, left, right, up-left, up-right, down-left, down-right.
    const Case cases[] = {
        {0, {0, 0, 0}, FigureView::Front, 0},
        {1, {330, 180, 0}, FigureView::Back, 0},
        {2, {30, 0, 0}, FigureView::Front, 0},
        {3, {250, 240, -110}, FigureView::Side, -1},
        {4, {70, 60, -70}, FigureView::Side, +1},
        {5, {-30, -145, -20}, FigureView::BackQuarter, -1},
        {6, {-30, 145, 20}, FigureView::BackQuarter, +1},
        {7, {-130, -135, 220}, FigureView::FrontQuarter, -1},
        {8, {40, 45, -30}, FigureView::FrontQuarter, +1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.facing);
        auto f = Figure::createWithModel(engine::FigureModel{});
        f->setRotation3D(c.turn);
        EXPECT_EQ(f->getView(), c.view);
        EXPECT_EQ(f->getRotation3D(), c.turn);
        EXPECT_EQ(f->getRotation(), 0.0f);  // the z turn does not tilt the flat figure
        const float h = f->getHeading();
        if (c.side != 0) {
            // Only the sign is checked, positive for right; a heading of exactly 0 would count as
            // left.
            EXPECT_EQ(h > 0 ? 1 : -1, c.side) << h;
        }
    }
}

namespace {

// Parts are recognised by colour alone, so a model that used the eye colour elsewhere would spoil
// the counts below.
int countColour(const std::vector<engine::Quad>& qs, engine::Color4B c) {
    int n = 0;
    for (const auto& q : qs) n += q.color == c;
    return n;
}

// True when b is a reflected about the vertical centre line: x becomes width - x and y stays. At
// width 40, a corner at 5 pairs with one at 35.
bool mirrored(const engine::Quad& a, const engine::Quad& b, float width) {
    if (!(a.color == b.color)) return false;
    // Mirroring swaps left and right corners: bl<->br, tl<->tr.
    const int swap[4] = {1, 0, 3, 2};
    for (int i = 0; i < 4; ++i) {
        const auto& p = a.pos[i];
        const auto& q = b.pos[swap[i]];
        if (std::fabs(p.x - (width - q.x)) > 1e-3f || std::fabs(p.y - q.y) > 1e-3f) return false;
    }
    return true;
}

}  // namespace

TEST(FigureDrawing, SidesAndMotionsLookDifferent) {
    engine::FigureModel m;
    m.segments = {{0, 30, FigureMotion::Run, 1}, {31, 60, FigureMotion::Breathe, 1}, {61, 90, FigureMotion::Cheer, 1}};
    auto f = Figure::createWithModel(m);
    const engine::Color4B eye(40, 30, 30);
    EXPECT_EQ(countColour(f->buildQuads(), eye), 2);  // facing the viewer: both eyes
    f->setRotation3D({0, 90, 0});
    EXPECT_EQ(countColour(f->buildQuads(), eye), 1);  // profile
    f->setRotation3D({0, 180, 0});
    EXPECT_EQ(countColour(f->buildQuads(), eye), 0);  // from behind

    // Standing, a figure facing left is the mirror image of one facing right.
    f->setRotation3D({0, 90, 0});
    auto right = f->buildQuads();
    f->setRotation3D({0, -90, 0});
    auto left = f->buildQuads();
    ASSERT_EQ(right.size(), left.size());
    // The search ignores paint order: a partner may stand anywhere in the other list, and several
    // quads may share one.
    for (const auto& q : right) {
        bool found = false;
        for (const auto& p : left) found = found || mirrored(q, p, m.size.width);
        EXPECT_TRUE(found);
    }

    // Running, breathing and cheering put the limbs in different places; a run changes over time.
    f->setRotation3D({0, 0, 0});
    f->addClip("run", FigureClip::fromFrames(0, 30, 90, 3));
    f->addClip("breath", FigureClip::fromFrames(31, 60, 90, 3));
    f->addClip("cheer", FigureClip::fromFrames(61, 90, 90, 3));
    // Starts the clip anew on each call, so a pose does not depend on the calls before it.
    auto poseAt = [&](const char* clip, int frames) {
        f->play(clip);
        f->advance(frames * kFrame);
        return f->getCurrentPose();
    };
    // 90 frames in 3 seconds make 30 per second, so run takes 60 clock frames. 15 and 45 are a
    // quarter and three quarters through its one cycle, where the right leg must differ.
    const auto run1 = poseAt("run", 15), run2 = poseAt("run", 45), breath = poseAt("breath", 15), cheer = poseAt("cheer", 15);
    EXPECT_NE(run1.rightLeg, run2.rightLeg);
    EXPECT_NE(run1, breath);
    EXPECT_NE(breath, cheer);
    EXPECT_GT(cheer.rightArm.upper.spread, 90);  // arms up
    EXPECT_LT(breath.rightArm.upper.spread, 30);  // arms down
}

TEST_F(FigureFixture, DrawsInTheNodeColourWhereItStands) {
    auto f = aaron();
    f->setPosition(300, 200);
    f->setScale(2);
    f->setColor({255, 0, 0});
    f->setOpacity(128);
    scene->addChild(f);
    renderer.setRecording(true);
    // A recording covers just the latest frame, which is why the list is empty after the figure is
    // hidden and one more frame has passed.
    clock.advance(1);
    const auto& drawn = renderer.recorded();
    ASSERT_FALSE(drawn.empty());
    for (const auto& d : drawn) {
        EXPECT_EQ(d.quad.color.g, 0);  // red tint
        EXPECT_EQ(d.quad.color.a, 128);
        for (const auto& p : d.quad.pos) {
            // The foot point is the anchor; the figure is 100 points tall, 200 at scale 2.
            EXPECT_GE(p.y, 200 - 1);
            EXPECT_LE(p.y, 200 + 200 + 1);
            EXPECT_NEAR(p.x, 300, 60);
        }
    }
    f->setVisible(false);
    clock.advance(1);
    EXPECT_TRUE(renderer.recorded().empty());
}

TEST(FigureModel, ParsesAndRejectsDescriptions) {
    auto ok = engine::parseFigureModel(R"({"name":"A","totalFrames":60,"frameRate":30,"size":[40,90],
        "colors":{"skin":"#102030","top":"#ffffff"},"longHair":true,
        "segments":[{"from":31,"to":59,"motion":"cheer","cycles":2},{"from":0,"to":30,"motion":"run"}]})");
    ASSERT_TRUE(ok.model) << ok.error;
    EXPECT_EQ(ok.model->totalFrames, 60);
    EXPECT_EQ(ok.model->size, (engine::Size{40, 90}));
    EXPECT_EQ(ok.model->skin, (engine::Color3B{0x10, 0x20, 0x30}));
    EXPECT_TRUE(ok.model->longHair);
    ASSERT_EQ(ok.model->segments.size(), 2u);
    EXPECT_EQ(ok.model->segments[0].motion, FigureMotion::Run);  // sorted by first frame
    EXPECT_EQ(ok.model->segments[1].cycles, 2);

    // One fault is enough to refuse the whole description; a bad field is not replaced by its
    // default.
    const char* bad[] = {
        "[1,2]",
        "{\"totalFrames\": -1}",
        "{\"totalFrames\": 1.5}",
        "{\"frameRate\": 0}",
        "{\"size\": [10]}",
        "{\"colors\": {\"skin\": \"red\"}}",
        "{\"segments\": [{\"from\": 5, \"to\": 4, \"motion\": \"run\"}]}",
        "{\"segments\": [{\"from\": 0, \"to\": 4, \"motion\": \"moonwalk\"}]}",
        "{\"segments\": [{\"from\": 0, \"to\": 4}]}",
        "{\"skirt\": 1}",
        "not json",
    };
    for (const char* b : bad) EXPECT_FALSE(engine::parseFigureModel(b).model) << b;
}

// A c3b name is looked up as a json description first and then under its own name. A name that
// already ends in .json, here in capitals, is kept as it is.
TEST(FigureModel, NamesResolveToDescriptionsAndMissingOnesToAPlaceholder) {
    EXPECT_EQ(engine::resolveFigureModelName("c3b_white_man.c3b"),
              (std::vector<std::string>{"c3b_white_man.json", "c3b_white_man.c3b"}));
    EXPECT_EQ(engine::resolveFigureModelName("x.JSON"), (std::vector<std::string>{"x.JSON"}));
    auto missing = Figure::create("/nonexistent/nobody.c3b");
    EXPECT_TRUE(missing->isPlaceholder());
    missing->addClip("run", FigureClip::fromSeconds(0, 0.5));
    EXPECT_TRUE(missing->play("run"));  // clips still play on the placeholder
    EXPECT_FALSE(missing->buildQuads().empty());

    auto dir = std::filesystem::temp_directory_path() / ("kv_figure_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the text is written out before
    // Figure::create reads it.
    std::ofstream(dir / "broken.json") << "{\"size\": 3}";
    // Only broken.json exists. Asking for broken.c3b leads to it, and its size is a number instead
    // of a pair.
    auto broken = Figure::create((dir / "broken.c3b").string());
    EXPECT_TRUE(broken->isPlaceholder());
    std::filesystem::remove_all(dir);
}

TEST(FigureModel, ShippedModelsParseAndCoverTheirAnimation) {
    struct Shipped {
        const char* file;
        int totalFrames;
    };
    const Shipped models[] = {{"c3b_white_man", 293}, {"c3b_white_women", 277}, {"c3b_yuhangyuan_nan", 284},
                              {"c3b_tunvlang", 92},   {"c3b_tiaojiush", 75},    {"c3b_baobiao", 50},
                              {"tortoise", 92}};
    for (const auto& s : models) {
        SCOPED_TRACE(s.file);
        auto r = engine::loadFigureModel(std::string(KV_SOURCE_DIR "/res/3dmodel/") + s.file + ".c3b");
        ASSERT_TRUE(r.model) << r.error;
        EXPECT_EQ(r.model->totalFrames, s.totalFrames);
        // Every frame from 0 to the last lies in a segment.
        for (int frame = 0; frame <= s.totalFrames; ++frame) {
            bool covered = false;
            for (const auto& seg : r.model->segments) covered = covered || (seg.from <= frame && frame <= seg.to);
            // The very last frame is required only if the last segment reaches it: with 293 frames
            // and a last segment ending at 292, frame 293 may lie uncovered but 292 may not.
            if (frame < s.totalFrames || s.totalFrames == r.model->segments.back().to) {
                EXPECT_TRUE(covered) << frame;
            }
        }
    }
}
