#include "engine/app/RunLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/app/IdleScene.h"
#include "engine/app/NullPlatform.h"
#include "engine/audio/NullAudioEngine.h"
#include "engine/base/Scheduler.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

// ---------------------------------------------------------------- options

TEST(RunOptions, TakesItsOwnOptionsAndLeavesTheGamesInOrder) {
    std::vector<std::string> args{"--server", "127.0.0.1:7700", "--headless", "--frames", "12",
                                  "--screenshot", "out.png", "--data", "d"};
    RunOptions o;
    std::string err;
    ASSERT_TRUE(takeRunOptions(args, o, err)) << err;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 12);
    EXPECT_EQ(o.screenshot, "out.png");
    EXPECT_EQ(args, (std::vector<std::string>{"--server", "127.0.0.1:7700", "--data", "d"}));

    std::vector<std::string> none;
    RunOptions d;
    ASSERT_TRUE(takeRunOptions(none, d, err));
    EXPECT_FALSE(d.headless);
    EXPECT_EQ(d.frames, -1);  // until quit
    EXPECT_TRUE(d.screenshot.empty());
}

TEST(RunOptions, SecondsBecomeWholeFramesAtTheRate) {
    struct Case {
        const char* seconds;
        int hz;
        int64_t frames;
    } cases[] = {{"1", 60, 60}, {"0.5", 60, 30}, {"2.5", 30, 75}, {"0", 60, 0}, {"0.01", 60, 1}};
    for (const Case& c : cases) {
        std::vector<std::string> args{"--seconds", c.seconds};
        RunOptions o;
        std::string err;
        ASSERT_TRUE(takeRunOptions(args, o, err, c.hz)) << c.seconds << ": " << err;
        EXPECT_EQ(o.frames, c.frames) << c.seconds << " at " << c.hz;
    }
}

TEST(RunOptions, RefusesBadValues) {
    const std::vector<std::vector<std::string>> bad{
        {"--frames"},
        {"--frames", "nine"},
        {"--frames", "-3"},
        {"--frames", "3x"},
        {"--frames", ""},
        {"--frames", "99999999999999999999"},
        {"--seconds", "-1"},
        {"--seconds", "nan"},
        {"--seconds", "inf"},
        {"--seconds", "1e300"},
        {"--seconds"},
        {"--frames", "3", "--seconds", "1"},
        {"--screenshot"},
        {"--screenshot", "--headless"},
    };
    for (auto args : bad) {
        auto before = args;
        RunOptions o;
        std::string err;
        EXPECT_FALSE(takeRunOptions(args, o, err)) << ::testing::PrintToString(before);
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(args, before) << "a refused command line is left as it was";
    }
}

// ---------------------------------------------------------------- virtual time

struct RunLoopTest : ::testing::Test {
    NullPlatform platform;
    RunLoop loop{platform};
    Director& director = loop.director();
};

TEST_F(RunLoopTest, SetsUpTheDirectorForTheDesignArea) {
    EXPECT_EQ(&Director::getInstance(), &director);
    EXPECT_EQ(director.getRenderer(), &platform.renderer());
    EXPECT_EQ(director.getWinSize(), kDesignSize);
    EXPECT_EQ(director.getResolutionPolicy(), ResolutionPolicy::ShowAll);
    EXPECT_EQ(director.getVisibleSize(), kDesignSize);
}

// Services run first in every frame, before timers, and also while the director is paused.
TEST_F(RunLoopTest, ServicesArePolledEveryFrameBeforeTimers) {
    std::vector<std::string> log;
    loop.addService([&](float dt) {
        EXPECT_FLOAT_EQ(dt, 1.0f / 60);
        log.push_back("poll");
    });
    director.getScheduler().schedule([&](float) { log.push_back("timer"); }, &log, 0, false, "t");
    director.runWithScene(Scene::create());
    EXPECT_EQ(loop.advance(2), 2);
    EXPECT_EQ(log, (std::vector<std::string>{"poll", "timer", "poll", "timer"}));

    log.clear();
    director.pause();
    loop.advance(2);
    EXPECT_EQ(log, (std::vector<std::string>{"poll", "poll"}));
    EXPECT_EQ(loop.framesRun(), 4);
    // The screen never changed: drawn once. A paused director still draws what changes.
    EXPECT_EQ(platform.renderer().framesDrawn(), 1u);
    director.setNeedsRedraw();
    loop.advance(1);
    EXPECT_EQ(platform.renderer().framesDrawn(), 2u);
}

TEST_F(RunLoopTest, AServiceMayRemoveItselfAndOthers) {
    int a = 0, b = 0;
    uint64_t idB = 0;
    uint64_t idA = 0;
    idA = loop.addService([&](float) {
        ++a;
        loop.removeService(idA);
        loop.removeService(idB);
    });
    idB = loop.addService([&](float) { ++b; });
    loop.advance(3);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);  // removed before its turn in the first frame
}

TEST_F(RunLoopTest, QuitEndsTheFramesAfterTheOneInProgress) {
    int polls = 0;
    loop.addService([&](float) {
        if (++polls == 3) loop.input().quitRequested();  // as a window close would
    });
    EXPECT_EQ(loop.advance(10), 3);
    EXPECT_TRUE(loop.quitRequested());
    EXPECT_TRUE(loop.input().quitPending());
    EXPECT_EQ(loop.advance(1), 0);
}

TEST_F(RunLoopTest, DirectorEndStopsARunUntilQuit) {
    loop.addService([&](float) {
        if (director.getTotalFrames() == 4) director.end();
    });
    RunOptions o;
    o.realTime = false;
    RunResult r = loop.run(o);  // frames -1: until quit
    EXPECT_EQ(r.frames, 5);     // the frame that ended it counts
    EXPECT_TRUE(r.quit);
}

// With nothing to show, a run shows the idle card; a scene the game gave is left alone.
TEST_F(RunLoopTest, IdleCardOnlyWhenTheGameGaveNoScene) {
    RunOptions o;
    o.realTime = false;
    o.frames = 1;
    loop.run(o);
    EXPECT_NE(dynamic_cast<IdleScene*>(director.getRunningScene()), nullptr);
    EXPECT_GT(platform.renderer().quadsDrawn(), 20u);
}

TEST(RunLoopScene, GivenSceneIsKept) {
    NullPlatform platform;
    RunLoop loop(platform);
    auto game = Scene::create();
    loop.director().runWithScene(game);
    RunOptions o;
    o.realTime = false;
    o.frames = 2;
    RunResult r = loop.run(o);
    EXPECT_EQ(r.frames, 2);
    EXPECT_FALSE(r.quit);
    EXPECT_EQ(loop.director().getRunningScene(), game.get());
}

TEST_F(RunLoopTest, ScreenshotFromTheNullRendererIsRefusedWithAReason) {
    std::string err;
    EXPECT_FALSE(loop.saveScreenshot("/tmp/never.png", &err));
    EXPECT_EQ(err, "no frame was drawn");
    RunOptions o;
    o.realTime = false;
    o.frames = 1;
    o.screenshot = "/tmp/never.png";
    RunResult r = loop.run(o);
    EXPECT_FALSE(r.screenshotSaved);
    EXPECT_EQ(r.error, "the null renderer keeps no pixels");
}

// The loop's end ends the scenes while the platform is still there.
TEST(RunLoopLifetime, EndsTheDirectorAndLeavesNoInstance) {
    NullPlatform platform;
    bool exited = false;
    {
        RunLoop loop(platform);
        struct Probe : Scene {
            bool* flag = nullptr;
            void onExit() override {
                Scene::onExit();
                *flag = true;
            }
        };
        auto s = make<Probe>();
        s->flag = &exited;
        loop.director().runWithScene(s);
        loop.advance(1);
    }
    EXPECT_TRUE(exited);
    EXPECT_EQ(Director::instance(), nullptr);
}

// ---------------------------------------------------------------- real time (a fake clock)

struct FakeClock {
    double now = 1000;
    std::vector<double> waits;  // times waited for
    double stallAt = -1;        // a frame starting at this time takes `stall` seconds
    double stall = 0;
};

struct PacedRunLoop : RunLoopTest {
    FakeClock clock;
    std::vector<double> frameStarts;
    void SetUp() override {
        loop.setClock([this] { return clock.now; },
                      [this](double t) {
                          clock.waits.push_back(t);
                          if (t > clock.now) clock.now = t;
                      });
        loop.addService([this](float) {
            frameStarts.push_back(clock.now);
            if (clock.stallAt >= 0 && clock.now >= clock.stallAt) {
                clock.now += clock.stall;
                clock.stallAt = -1;
            }
            clock.now += 0.004;  // the frame's own work
        });
        director.runWithScene(Scene::create());
    }
};

TEST_F(PacedRunLoop, StartUpFramesRunAtOnceUntilReadyThenThePacingStarts) {
    int ready = 0;
    loop.startUnpaced([&] { return ++ready == 4; });
    RunOptions o;
    o.frames = 7;
    loop.run(o);
    ASSERT_EQ(frameStarts.size(), 7u);
    // Four frames back to back (each takes 4 ms), then a frame every sixtieth from the fourth on.
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(frameStarts[i], 1000 + 0.004 * i, 1e-9) << i;
    for (size_t i = 4; i < 7; ++i) EXPECT_NEAR(frameStarts[i], 1000 + 0.016 + (i - 3) / 60.0, 1e-9) << i;
    EXPECT_EQ(clock.waits.size(), 3u);

    // Never ready: the limit ends the unpaced start.
    frameStarts.clear();
    loop.startUnpaced([] { return false; }, 2);
    o.frames = 4;
    loop.run(o);
    ASSERT_EQ(frameStarts.size(), 4u);
    EXPECT_NEAR(frameStarts[1] - frameStarts[0], 0.004, 1e-9);
    EXPECT_NEAR(frameStarts[3] - frameStarts[2], 1 / 60.0, 1e-9);
}

TEST_F(PacedRunLoop, FramesStartOnTheSixtiethsOfASecond) {
    RunOptions o;
    o.frames = 5;
    RunResult r = loop.run(o);
    EXPECT_EQ(r.frames, 5);
    ASSERT_EQ(frameStarts.size(), 5u);
    for (size_t i = 0; i < frameStarts.size(); ++i) EXPECT_NEAR(frameStarts[i], 1000 + i / 60.0, 1e-9) << i;
    EXPECT_NEAR(r.seconds, 4 / 60.0 + 0.004, 1e-9);
    EXPECT_EQ(clock.waits.size(), 4u);  // the first frame starts at once
}

// A late frame neither bursts to catch up nor shifts the schedule for a small delay.
TEST_F(PacedRunLoop, SmallDelaysKeepTheScheduleLongOnesRestartIt) {
    clock.stallAt = 1000 + 1 / 60.0;  // frame 1 takes 20 ms more: frame 2 is late but under the limit
    clock.stall = 0.020;
    RunOptions o;
    o.frames = 4;
    loop.run(o);
    ASSERT_EQ(frameStarts.size(), 4u);
    EXPECT_NEAR(frameStarts[2], 1000 + 1 / 60.0 + 0.024, 1e-9);  // ran at once, late
    EXPECT_NEAR(frameStarts[3], 1000 + 3 / 60.0, 1e-9);          // back on the old schedule

    frameStarts.clear();
    clock.waits.clear();
    clock.stallAt = clock.now;  // the next frame stalls for a second
    clock.stall = 1.0;
    double t0 = clock.now;
    loop.run(o);
    ASSERT_EQ(frameStarts.size(), 4u);
    double restart = t0 + 1.004;
    EXPECT_NEAR(frameStarts[1], restart, 1e-9);  // late by far more than the limit: runs now...
    EXPECT_NEAR(frameStarts[2], restart + 1 / 60.0, 1e-9);  // ...and the schedule starts from it
    EXPECT_NEAR(frameStarts[3], restart + 2 / 60.0, 1e-9);
    // Every frame still got the fixed delta.
    EXPECT_FLOAT_EQ(director.getDeltaTime(), 1.0f / 60);
}

TEST_F(PacedRunLoop, RunUntilQuitStopsOnAQuitRequest) {
    loop.addService([&](float) {
        if (frameStarts.size() == 7) loop.requestQuit();
    });
    RunResult r = loop.run({});
    EXPECT_EQ(r.frames, 7);
    EXPECT_TRUE(r.quit);
}

}  // namespace

namespace {

// The game's bootstrap owns the director; the loop drives it and leaves it running when it goes.
TEST(RunLoopExternalDirector, DrivesAndLeavesADirectorItDoesNotOwn) {
    NullPlatform platform;
    Director director(nullptr);
    director.runWithScene(Scene::create());
    int polls = 0;
    {
        RunLoop loop(platform, director);
        EXPECT_EQ(&loop.director(), &director);
        EXPECT_EQ(director.getRenderer(), &platform.renderer());  // it had none
        loop.addService([&](float) { ++polls; });
        EXPECT_EQ(loop.advance(3), 3);
        EXPECT_EQ(director.getTotalFrames(), 3u);
    }
    EXPECT_EQ(Director::instance(), &director);
    EXPECT_FALSE(director.isEnded());
    EXPECT_NE(director.getRunningScene(), nullptr);
    director.mainLoop(1.0f / 60);  // the loop's service went with it
    EXPECT_EQ(polls, 3);
}

TEST(NullPlatform, AudioIsTheRecordingEngineOwnedByTheCaller) {
    NullPlatform platform;
    auto audio = platform.createAudio();
    ASSERT_NE(audio, nullptr);
    EXPECT_GT(audio->playEffect("beep.wav"), 0);
    auto* recorder = dynamic_cast<NullAudioEngine*>(audio.get());
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->effectsPlayed(), std::vector<std::string>{"beep.wav"});
}

}  // namespace

namespace {

// SIGTERM (or SIGINT) ends the run after the frame in progress; in a child process, so the
// signal flag stays there.
TEST(RunLoopSignals, TerminationSignalEndsTheRun) {
    EXPECT_EXIT(
        {
            NullPlatform platform;
            RunLoop loop(platform);
            loop.director().runWithScene(Scene::create());
            RunLoop::stopOnSignals();
            int frames = 0;
            loop.addService([&](float) {
                if (++frames == 3) std::raise(SIGTERM);
            });
            RunOptions o;
            o.realTime = false;
            RunResult r = loop.run(o);
            std::exit(r.frames == 3 && r.quit ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
