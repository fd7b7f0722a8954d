#include "engine/base/Scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/VirtualClock.h"

using engine::Scheduler;

namespace {

struct SchedulerFixture : ::testing::Test {
    Scheduler sched;
    engine::VirtualClock clock{[this](float dt) { sched.update(dt); }};
    std::vector<int64_t> firedAt;  // frame numbers
    Scheduler::Callback recorder() {
        return [this](float) { firedAt.push_back(clock.frames()); };
    }
};

}  // namespace

TEST_F(SchedulerFixture, UpdatesRunByPriorityThenTimersInInsertionOrder) {
    std::vector<std::string> order;
    int a, b, c, d;
    sched.schedule([&](float) { order.push_back("timer1"); }, &a, 0, false);
    sched.scheduleUpdate([&](float) { order.push_back("u5"); }, &a, 5);
    sched.scheduleUpdate([&](float) { order.push_back("u0-first"); }, &b, 0);
    sched.schedule([&](float) { order.push_back("timer2"); }, &b, 0, false);
    sched.scheduleUpdate([&](float) { order.push_back("u-3"); }, &c, -3);
    sched.scheduleUpdate([&](float) { order.push_back("u0-second"); }, &d, 0);
    clock.advance(1);
    EXPECT_EQ(order, (std::vector<std::string>{"u-3", "u0-first", "u0-second", "u5", "timer1", "timer2"}));
}

// Frames on which an interval timer fires during the first `frames` frames at 60 Hz.
struct IntervalCase {
    float interval;
    float delay;
    unsigned repeat;
    int frames;
    std::vector<int64_t> expected;
};

TEST_F(SchedulerFixture, IntervalsFireOnExactFrames) {
    const IntervalCase cases[] = {
        {1.0f, 0, Scheduler::kRepeatForever, 180, {60, 120, 180}},
        {0.05f, 0, Scheduler::kRepeatForever, 12, {3, 6, 9, 12}},
        {1.0f / 30, 0, Scheduler::kRepeatForever, 8, {2, 4, 6, 8}},
        {0.025f, 0, Scheduler::kRepeatForever, 6, {2, 3, 5, 6}},  // 40 per second, never two in a frame
        {0.5f, 1.0f, 2, 300, {60, 90, 120}},                      // delay, then repeat + 1 firings
        {0.0f, 0, 3, 10, {1, 2, 3, 4}},                           // interval 0: every frame
        {0.001f, 0, Scheduler::kRepeatForever, 4, {1, 2, 3, 4}},  // shorter than a frame: once per frame
        {0.0f, 0.3f, 0, 60, {18}},                                // one-shot
    };
    for (const auto& c : cases) {
        Scheduler s;
        std::vector<int64_t> got;
        engine::VirtualClock vc([&](float dt) { s.update(dt); });
        s.schedule([&](float) { got.push_back(vc.frames()); }, nullptr, c.interval, c.repeat, c.delay, false);
        vc.advance(c.frames);
        EXPECT_EQ(got, c.expected) << "interval " << c.interval << " delay " << c.delay;
        if (c.repeat != Scheduler::kRepeatForever) {
            EXPECT_EQ(s.entryCount(), 0u);
        }
    }
}

TEST_F(SchedulerFixture, LongRunHasNoDrift) {
    sched.schedule(recorder(), nullptr, 1.0f, false);
    clock.advance(60 * 3600);  // an hour of frames
    ASSERT_EQ(firedAt.size(), 3600u);
    for (size_t i = 0; i < firedAt.size(); ++i) ASSERT_EQ(firedAt[i], static_cast<int64_t>(60 * (i + 1)));
}

TEST_F(SchedulerFixture, LongFrameFiresOnceAndDoesNotCatchUp) {
    std::vector<float> deltas;
    sched.schedule([&](float dt) { deltas.push_back(dt); firedAt.push_back(clock.frames()); }, nullptr, 0.1f, false);
    sched.update(1.0f);  // a hitch of ten intervals
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_FLOAT_EQ(deltas[0], 1.0f);
    clock.advance(12);
    // The phase continues from the hitch: 0.1 s later, not ten firings in a row.
    EXPECT_EQ(firedAt, (std::vector<int64_t>{0, 6, 12}));
}

TEST_F(SchedulerFixture, PauseStopsTheTargetsClockButNotGlobalEntries) {
    int node = 0;
    int updates = 0;
    sched.schedule(recorder(), &node, 1.0f, false);
    sched.scheduleUpdate([&](float) { ++updates; }, &node, 0);
    std::vector<int64_t> global;
    sched.schedule([&](float) { global.push_back(clock.frames()); }, nullptr, 1.0f, false);

    clock.advance(30);
    sched.pauseTarget(&node);
    EXPECT_TRUE(sched.isTargetPaused(&node));
    clock.advance(60);  // frames 31..90 do not count for the node
    EXPECT_EQ(updates, 30);
    sched.resumeTarget(&node);
    clock.advance(30);
    EXPECT_EQ(firedAt, (std::vector<int64_t>{120}));
    EXPECT_EQ(global, (std::vector<int64_t>{60, 120}));
    EXPECT_EQ(updates, 60);

    // Entries added to a paused target start paused; removing all forgets the pause.
    sched.pauseTarget(&node);
    int other = 0;
    sched.schedule([&](float) { ++other; }, &node, 0, false);
    clock.advance(5);
    EXPECT_EQ(other, 0);
    sched.unscheduleAllForTarget(&node);
    EXPECT_FALSE(sched.isTargetPaused(&node));
    EXPECT_EQ(sched.entryCount(), 1u);  // the global timer
}

TEST_F(SchedulerFixture, ChangesFromInsideCallbacksAreSafe) {
    int t1 = 0, t2 = 0;
    std::vector<std::string> log;
    Scheduler::Handle later = 0, self = 0;
    self = sched.schedule(
        [&](float) {
            log.push_back("self");
            sched.unschedule(self);   // removes itself while running
            sched.unschedule(later);  // a later entry of this frame does not run
            sched.schedule([&](float) { log.push_back("added"); }, &t2, 0, 0, 0, false);  // runs next frame
            sched.scheduleUpdate([&](float) { log.push_back("update-added"); }, &t2, -100);
        },
        &t1, 0, false);
    later = sched.schedule([&](float) { log.push_back("later"); }, &t1, 0, false);
    clock.advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"self"}));
    clock.advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"self", "update-added", "added"}));

    // Clearing everything from inside a callback stops the rest of the frame.
    log.clear();
    sched.unscheduleAll();
    sched.schedule([&](float) { log.push_back("a"); sched.unscheduleAll(); }, nullptr, 0, false);
    sched.schedule([&](float) { log.push_back("b"); }, nullptr, 0, false);
    clock.advance(2);
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    EXPECT_EQ(sched.entryCount(), 0u);
}

TEST_F(SchedulerFixture, KeysReplaceAndOneShotsCanRescheduleThemselves) {
    int target = 0;
    int first = 0, second = 0;
    sched.schedule([&](float) { ++first; }, &target, 0, false, "tick");
    sched.schedule([&](float) { ++second; }, &target, 0, false, "tick");
    EXPECT_TRUE(sched.isScheduled("tick", &target));
    EXPECT_FALSE(sched.isScheduled("tick", nullptr));
    clock.advance(3);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 3);
    sched.unschedule("tick", &target);
    EXPECT_FALSE(sched.isScheduled("tick", &target));

    // A one-shot is gone before its callback runs, so the callback may reuse its key.
    int shots = 0;
    std::function<void(float)> again = [&](float) {
        EXPECT_FALSE(sched.isScheduled("once", &target));
        if (++shots < 3) sched.scheduleOnce(again, &target, 0, "once");
    };
    sched.scheduleOnce(again, &target, 0, "once");
    clock.advance(10);
    EXPECT_EQ(shots, 3);
}

namespace {
struct SelfReleasing : engine::Ref {
    bool* destroyed;
    explicit SelfReleasing(bool* d) : destroyed(d) {}
    ~SelfReleasing() override { *destroyed = true; }
    int value = 7;
};
}  // namespace

TEST_F(SchedulerFixture, RefTargetLivesUntilItsCallbackReturns) {
    bool destroyed = false;
    engine::RefPtr<SelfReleasing> owner = engine::make<SelfReleasing>(&destroyed);
    SelfReleasing* obj = owner.get();
    bool aliveAfterRelease = false;
    int seen = 0;
    sched.scheduleUpdate(
        [&, obj](float) {
            sched.unscheduleAllForTarget(obj);
            owner.reset();  // the last outside owner lets go inside the callback
            aliveAfterRelease = !destroyed;
            seen = obj->value;  // still valid: the scheduler holds it during the call
        },
        obj, 0);
    clock.advance(1);
    EXPECT_TRUE(aliveAfterRelease);
    EXPECT_EQ(seen, 7);
    EXPECT_TRUE(destroyed);
}

TEST_F(SchedulerFixture, UnschedulingByKeyOrUpdateOutsideAFrameLeavesTheOthersIntact) {
    int target = 0;
    std::vector<std::string> fired;
    for (const char* k : {"a", "b", "c", "d", "e"})
        sched.schedule([&fired, k](float) { fired.push_back(k); }, &target, 0, false, k);
    sched.scheduleUpdate([&fired](float) { fired.push_back("update"); }, &target, 0);
    int other = 0;
    sched.scheduleUpdate([&fired](float) { fired.push_back("other"); }, &other, 1);
    // Outside any frame: the removal must not purge the lists while scanning them.
    sched.unschedule("a", &target);
    sched.unschedule("c", &target);
    sched.unscheduleUpdate(&target);
    EXPECT_FALSE(sched.isScheduled("a", &target));
    EXPECT_TRUE(sched.isScheduled("e", &target));
    clock.advance(1);
    EXPECT_EQ(fired, (std::vector<std::string>{"other", "b", "d", "e"}));
}
