// A screen on which nothing changes is not drawn again; anything that changes it draws the next
// frame, while timers keep running every frame.
#include <gtest/gtest.h>

#include "engine/actions/ActionInterval.h"
#include "engine/labels/Label.h"
#include "engine/scene/Layer.h"
#include "engine/sprites/MediaFixture.h"

using namespace engine;

namespace {

struct IdleFrameTest : kvtest::MediaFixture {
    RefPtr<Scene> scene = Scene::create();
    RefPtr<Label> label = Label::createWithSystemFont("Enter Game", "Arial", 24);
    RefPtr<LayerColor> panel = LayerColor::create({20, 40, 60, 255}, 200, 100);
    int ticks = 0;

    IdleFrameTest() {
        label->setPosition(300, 200);
        scene->addChild(panel);
        scene->addChild(label);
        scene->schedule([this](float) { ++ticks; }, 0, "tick");
        director.runWithScene(scene);
        clock.advance(4);
    }
    // Frames drawn over the next n frames.
    uint64_t drawnOver(int n) {
        uint64_t before = renderer.framesDrawn();
        clock.advance(n);
        return renderer.framesDrawn() - before;
    }
};

TEST_F(IdleFrameTest, AnUnchangedScreenIsNotDrawnButTimersRun) {
    const int ticksBefore = ticks;
    EXPECT_EQ(drawnOver(30), 0u);
    EXPECT_EQ(ticks, ticksBefore + 30);  // the scheduler still ran every frame
    EXPECT_EQ(director.getTotalFrames(), 34u);

    director.setSkipUnchangedFrames(false);
    EXPECT_EQ(drawnOver(3), 3u);
}

TEST_F(IdleFrameTest, EachKindOfChangeDrawsTheNextFrame) {
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"a label's text", [&] { label->setString("Loading..."); }},
        {"a node moved from a timer", [&] { scene->scheduleOnce([&](float) { panel->setPosition(5, 5); }, 0, "move"); }},
        {"a colour", [&] { panel->setColor({200, 0, 0}); }},
        {"a node hidden", [&] { label->setVisible(false); }},
        {"a node added", [&] { scene->addChild(LayerColor::create({1, 2, 3, 255}, 10, 10)); }},
        {"the clear colour", [&] { director.setClearColor({9, 9, 9, 255}); }},
        {"a touch", [&] { director.getEventDispatcher().touchBegan(1, {500, 500}); }},
        {"a touch's end", [&] { director.getEventDispatcher().touchEnded(1, {500, 500}); }},
        {"an asked-for redraw", [&] { director.setNeedsRedraw(); }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(drawnOver(5), 0u) << "idle before " << c.what;
        c.change();
        EXPECT_EQ(drawnOver(1), 1u) << c.what;
    }
}

TEST_F(IdleFrameTest, AnActionDrawsEveryStepThenTheScreenRests) {
    ASSERT_EQ(drawnOver(5), 0u);
    panel->runAction(MoveBy::create(0.5f, {60, 0}));  // 30 frames
    EXPECT_EQ(drawnOver(1), 1u);
    EXPECT_EQ(drawnOver(29), 29u);
    EXPECT_LE(drawnOver(5), 2u);  // the step that ends it, and one frame to compare with
    EXPECT_EQ(drawnOver(10), 0u);
    EXPECT_FLOAT_EQ(panel->getPositionX(), 60);
}

TEST_F(IdleFrameTest, TheLastDrawnFrameIsWhatTheScreenShows) {
    ASSERT_EQ(drawnOver(5), 0u);
    renderer.setRecording(true);  // a recording asks for a frame
    EXPECT_EQ(drawnOver(1), 1u);
    ASSERT_EQ(renderer.recorded().size(), 2u);
    label->setString("");
    clock.advance(1);
    EXPECT_EQ(renderer.recorded().size(), 1u);  // the empty label is gone from the picture
    EXPECT_EQ(drawnOver(5), 0u);
    EXPECT_EQ(renderer.recorded().size(), 1u);  // kept while idle
}

}  // namespace
