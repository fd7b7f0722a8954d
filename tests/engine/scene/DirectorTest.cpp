/*
 * Exercises a Director in three areas: mapping a window onto a fixed design area, switching
 * scenes, and running the frame loop. The resolution tests build bare directors, while the others
 * use a fixture whose clock steps a ready director frame by frame. Scene events go into one shared
 * log stamped with the frame number, so the order and the timing of a switch are compared
 * together. A request to run or replace a scene waits for the next frame, so those tests step the
 * clock before they look at the result.
 */
#include "engine/scene/Director.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/scene/Layer.h"
#include "engine/scene/Transition.h"
#include "engine/support/EngineFixture.h"

using engine::Director;
using engine::RefPtr;
using engine::Scene;
using engine::Size;
using engine::Vec2;
using kvtest::Log;

TEST(DirectorResolution, NoBorderVisibleAreaForWindowSizes) {
    struct Case {
        Size window;
        Size visible;
        Vec2 origin;
        float scale;
    };
    // NoBorder takes the larger of the two axis ratios, so the design area covers the whole
    // window. For 1136x640 the ratios are 1136 / 1024 = 1.109375 and 640 / 768 = 0.833. With the
    // first, the visible height is 640 / 1.109375 = 576.901, and the origin is half the cropped
    // rest: (768 - 576.901) / 2 = 95.549.
    const Case cases[] = {
        {{1024, 768}, {1024, 768}, {0, 0}, 1.0f},
        {{2048, 1536}, {1024, 768}, {0, 0}, 2.0f},
        {{1136, 640}, {1024, 576.901f}, {0, 95.549f}, 1.109375f},      // wider: top and bottom cropped
        {{1280, 720}, {1024, 576}, {0, 96}, 1.25f},
        {{768, 1024}, {576, 768}, {224, 0}, 1.3333334f},             // taller: sides cropped
        {{2732, 2048}, {1024, 767.625f}, {0, 0.1875f}, 2.66796875f},
    };
    for (const auto& c : cases) {
        Director d;
        d.setDesignResolutionSize(1024, 768, engine::ResolutionPolicy::NoBorder);
        // The window size arrives after the design size, so the director has to work the mapping
        // out again here.
        d.setFrameSize(c.window);
        SCOPED_TRACE(::testing::Message() << c.window.width << "x" << c.window.height);
        EXPECT_EQ(d.getWinSize(), Size(1024, 768));
        EXPECT_NEAR(d.getScaleX(), c.scale, 1e-5);
        EXPECT_NEAR(d.getVisibleSize().width, c.visible.width, 1e-2);
        EXPECT_NEAR(d.getVisibleSize().height, c.visible.height, 1e-2);
        EXPECT_NEAR(d.getVisibleOrigin().x, c.origin.x, 1e-2);
        EXPECT_NEAR(d.getVisibleOrigin().y, c.origin.y, 1e-2);
        // The window's corners map to the visible rectangle's corners.
        Vec2 bottomLeft = d.convertToGL({0, c.window.height});
        // Window y grows downwards and GL y upwards, so window y 0 is the top edge and must give
        // the larger GL y.
        Vec2 topRight = d.convertToGL({c.window.width, 0});
        EXPECT_NEAR(bottomLeft.x, c.origin.x, 1e-2);
        EXPECT_NEAR(bottomLeft.y, c.origin.y, 1e-2);
        EXPECT_NEAR(topRight.x, c.origin.x + c.visible.width, 1e-2);
        EXPECT_NEAR(topRight.y, c.origin.y + c.visible.height, 1e-2);
    }
}

TEST(DirectorResolution, OnlyOneDirectorAtATime) {
    EXPECT_EQ(Director::instance(), nullptr);
    EXPECT_THROW(Director::getInstance(), std::logic_error);
    {
        Director d;
        EXPECT_EQ(&Director::getInstance(), &d);
        EXPECT_THROW(Director second, std::logic_error);
    }
    // The destructor clears the process-wide pointer, which lets the next test construct its own
    // director.
    EXPECT_EQ(Director::instance(), nullptr);
}

namespace {

struct SceneSwitch : kvtest::EngineFixture {
    Log log;
    RefPtr<Scene> makeScene(const std::string& name) {
        auto s = Scene::create();
        s->setName(name);
        // An entry reads name:event@frame, so "A:exit@2" means that A left while the clock stood
        // at frame 2. The handler captures this, so the fixture must outlive the events.
        s->setNodeEventHandler([this, name](std::string_view e) {
            log.push_back(name + ":" + std::string(e) + "@" + std::to_string(clock.frames()));
        });
        return s;
    }
};

}  // namespace

TEST_F(SceneSwitch, PlainReplaceHappensOnTheNextFrame) {
    auto a = makeScene("A");
    director.runWithScene(a);
    // runWithScene queues the scene; it becomes the running one in the frame that follows.
    EXPECT_EQ(director.getRunningScene(), nullptr);
    clock.advance(1);
    EXPECT_EQ(director.getRunningScene(), a.get());
    auto b = makeScene("B");
    director.replaceScene(b);
    clock.advance(1);
    // The old scene finishes exit and cleanup before the new one enters, all inside frame 2.
    EXPECT_EQ(log, (Log{"A:enter@1", "A:enterTransitionFinish@1", "A:exitTransitionStart@2", "A:exit@2",
                        "A:cleanup@2", "B:enter@2", "B:enterTransitionFinish@2"}));
    // Replacing the running scene by itself would exit it: refused.
    director.replaceScene(b);
    // The fading form must refuse the running scene as well, so the log keeps its seven entries.
    director.replaceScene(b, 0.3f);
    clock.advance(1);
    EXPECT_EQ(log.size(), 7u);
    EXPECT_TRUE(b->isRunning());
}

TEST_F(SceneSwitch, CrossFadeNotifiesAtStartAndEndAndFadesTheOutgoingScene) {
    renderer.setRecording(true);
    auto a = makeScene("A");
    a->addChild(engine::LayerColor::create({255, 0, 0, 255}));
    director.runWithScene(a);
    clock.advance(1);
    bool aDestroyed = false;
    // Raises the flag when it is destroyed. As a child of scene A it shows when A itself is freed.
    struct Watch : engine::Node {
        bool* flag;
        explicit Watch(bool* f) : flag(f) {}
        ~Watch() override { *flag = true; }
    };
    a->addChild(engine::make<Watch>(&aDestroyed));
    a.reset();  // the director holds the outgoing scene

    auto b = makeScene("B");
    b->addChild(engine::LayerColor::create({0, 0, 255, 255}));
    log.clear();
    director.replaceScene(b, 0.3f);
    clock.advance(1);  // frame 2: the transition starts
    EXPECT_EQ(log, (Log{"A:exitTransitionStart@2", "B:enter@2"}));
    EXPECT_TRUE(director.isInTransition());
    EXPECT_TRUE(director.areTouchesBlocked());

    // Both scenes draw: the incoming one beneath, the outgoing one on top, fading.
    std::vector<uint8_t> redAlpha;
    // Each round reads the current frame and then steps, so the loop samples frames 2 to 18 and
    // leaves the clock at 19.
    for (int i = 0; i < 17; ++i) {
        ASSERT_EQ(renderer.recorded().size(), 2u);
        EXPECT_EQ(renderer.recorded()[0].quad.color.b, 255);
        EXPECT_EQ(renderer.recorded()[1].quad.color.r, 255);
        redAlpha.push_back(renderer.recorded()[1].quad.color.a);
        clock.advance(1);
    }
    EXPECT_EQ(redAlpha.front(), 255);
    // Sorted when read backwards means that the alpha never rises. Frame 18 is 16 of 18 steps into
    // the fade, where a linear fade leaves 255 * 2 / 18, about 28.
    EXPECT_TRUE(std::is_sorted(redAlpha.rbegin(), redAlpha.rend()));
    EXPECT_LT(redAlpha.back(), 30);
    EXPECT_EQ(log.size(), 2u);  // nothing more until the end

    clock.advance(1);  // frame 20 = 2 + 18 frames of 0.3 s
    EXPECT_EQ(log, (Log{"A:exitTransitionStart@2", "B:enter@2", "A:exit@20", "A:cleanup@20",
                        "B:enterTransitionFinish@20"}));
    EXPECT_EQ(director.getRunningScene(), b.get());
    EXPECT_FALSE(director.areTouchesBlocked());
    EXPECT_TRUE(aDestroyed);
    ASSERT_EQ(renderer.recorded().size(), 1u);
    EXPECT_EQ(renderer.recorded()[0].quad.color.b, 255);
}

TEST_F(SceneSwitch, ReplacingDuringATransitionCompletesItFirst) {
    auto a = makeScene("A");
    director.runWithScene(a);
    clock.advance(1);
    auto b = makeScene("B");
    auto c = makeScene("C");
    director.replaceScene(b, 0.3f);
    // These five steps are frames 2 to 6, so the request for C is handled in frame 7, well before
    // the fade would end at 20.
    clock.advance(5);
    director.replaceScene(c);
    clock.advance(1);
    EXPECT_EQ(director.getRunningScene(), c.get());
    EXPECT_FALSE(director.areTouchesBlocked());
    EXPECT_FALSE(b->isRunning());
    // Frame 7 first completes A to B, then runs the whole plain switch from B to C, so each scene
    // still gets its full set of events.
    Log expected{"A:enter@1",   "A:enterTransitionFinish@1", "A:exitTransitionStart@2", "B:enter@2",
                 "A:exit@7",    "A:cleanup@7",               "B:enterTransitionFinish@7", "B:exitTransitionStart@7",
                 "B:exit@7",    "B:cleanup@7",               "C:enter@7",                 "C:enterTransitionFinish@7"};
    EXPECT_EQ(log, expected);
}

TEST_F(SceneSwitch, FirstSceneWithAFadeRunsAtOnce) {
    auto a = makeScene("A");
    // There is no outgoing scene to fade, so the duration has no effect.
    director.replaceScene(a, 0.3f);
    clock.advance(1);
    EXPECT_EQ(director.getRunningScene(), a.get());
    EXPECT_FALSE(director.isInTransition());
}

using DirectorLoop = kvtest::EngineFixture;

TEST_F(DirectorLoop, PreFrameCallbacksPauseAndEnd) {
    Log log;
    int timer = 0;
    director.getScheduler().schedule([&](float) { ++timer; log.push_back("timer"); }, nullptr, 0, false);
    uint64_t second = 0;
    // The lambda holds second by reference, so it sees the id assigned below before the first
    // frame runs.
    director.addPreFrameCallback([&](float) {
        log.push_back("poll1");
        director.removePreFrameCallback(second);  // a later callback removed this frame does not run
    });
    second = director.addPreFrameCallback([&](float) { log.push_back("poll2"); });
    director.addPreFrameCallback([&](float) {
        log.push_back("poll3");
        // A callback added during a frame waits for the next one, so "late" is absent from frame 1
        // and appears once in frame 2.
        director.addPreFrameCallback([&](float) { log.push_back("late"); });
    });
    clock.advance(1);
    EXPECT_EQ(log, (Log{"poll1", "poll3", "timer"}));

    director.pause();
    log.clear();
    clock.advance(1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "timer"), 0);  // timers stop, polling goes on
    EXPECT_EQ(std::count(log.begin(), log.end(), "late"), 1);
    director.resume();
    clock.advance(1);
    // The timer ran in frames 1 and 3; frame 2 was paused and is not made up for.
    EXPECT_EQ(timer, 2);

    engine::Scene* s = runScene();
    Log sceneLog;
    s->setNodeEventHandler([&](std::string_view e) { sceneLog.push_back(std::string(e)); });
    uint64_t framesBefore = renderer.framesDrawn();
    // end() takes the scene down at once, without waiting for a frame, and later clock steps draw
    // nothing.
    director.end();
    EXPECT_TRUE(director.isEnded());
    EXPECT_EQ(sceneLog, (Log{"exitTransitionStart", "exit", "cleanup"}));
    EXPECT_EQ(director.getRunningScene(), nullptr);
    clock.advance(3);
    EXPECT_EQ(renderer.framesDrawn(), framesBefore);
}
