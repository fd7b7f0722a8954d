// Errors escaping main-loop callbacks go to the uncaught-error hook and the loop goes on.
#include "engine/base/Uncaught.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/events/EventListener.h"
#include "engine/support/EngineFixture.h"

namespace {

struct UncaughtTest : kvtest::EngineFixture {
    std::vector<std::string> errors;
    engine::UncaughtHandler previous;
    void SetUp() override {
        previous = engine::setUncaughtHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                errors.push_back(x.what());
            }
        });
    }
    void TearDown() override {
        kvtest::EngineFixture::TearDown();
        engine::setUncaughtHandler(std::move(previous));
    }
};

TEST_F(UncaughtTest, AThrowingTimerIsReportedAndTheOthersStillRun) {
    int before = 0, after = 0, preFrame = 0;
    director.getScheduler().scheduleOnce([&](float) { ++before; }, nullptr, 0);
    director.getScheduler().scheduleOnce([](float) { throw std::runtime_error("timer failed"); }, nullptr, 0);
    director.getScheduler().schedule([&](float) { ++after; }, nullptr, 0, false);
    director.getScheduler().scheduleUpdate([](float) { throw std::runtime_error("update failed"); }, nullptr, 0);
    director.addPreFrameCallback([&](float) {
        if (++preFrame == 1) throw std::logic_error("poll failed");
    });
    clock.advance(3);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 3);
    EXPECT_EQ(preFrame, 3);
    ASSERT_GE(errors.size(), 5u);
    EXPECT_EQ(errors[0], "poll failed");
    EXPECT_EQ(errors[1], "update failed");
    EXPECT_EQ(errors[2], "timer failed");
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "update failed"), 3);
    // Timers scheduled after a failure still join the loop.
    int late = 0;
    director.getScheduler().scheduleOnce([&](float) { ++late; }, nullptr, 0);
    clock.advance(1);
    EXPECT_EQ(late, 1);
}

TEST_F(UncaughtTest, AThrowingTouchListenerDoesNotClaimAndAThrowingActionLetsTheSequenceGoOn) {
    engine::Scene* scene = runScene();
    auto node = engine::Node::create();
    node->setContentSize({1024, 768});
    scene->addChild(node);
    auto faulty = engine::EventListenerTouchOneByOne::create();
    faulty->onTouchBegan = [](engine::Touch*, engine::Event*) -> bool { throw std::runtime_error("began failed"); };
    faulty->setSwallowTouches(true);
    int below = 0;
    auto next = engine::EventListenerTouchOneByOne::create();
    next->onTouchBegan = [&](engine::Touch*, engine::Event*) { return ++below > 0; };
    director.getEventDispatcher().addEventListenerWithFixedPriority(faulty, -2);
    director.getEventDispatcher().addEventListenerWithFixedPriority(next, -1);
    director.getEventDispatcher().touchBegan(1, {10, 10});
    director.getEventDispatcher().touchEnded(1, {10, 10});
    EXPECT_EQ(below, 1);  // the failed claim swallowed nothing

    int ran = 0;
    node->runAction(engine::Sequence::create(engine::CallFunc::create([] { throw std::runtime_error("call failed"); }),
                                             engine::CallFunc::create([&] { ++ran; })));
    clock.advance(2);
    EXPECT_EQ(ran, 1);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "began failed"), errors.end());
    EXPECT_NE(std::find(errors.begin(), errors.end(), "call failed"), errors.end());
}

TEST(UncaughtHook, WithoutAHandlerTheErrorPropagates) {
    ASSERT_FALSE(engine::hasUncaughtHandler());
    engine::Scheduler s;
    s.scheduleOnce([](float) { throw std::runtime_error("boom"); }, nullptr, 0);
    EXPECT_THROW(s.update(1.0f / 60), std::runtime_error);
    EXPECT_EQ(engine::callGuardedOr(7, [] { return 3; }), 3);
}

TEST(UncaughtHook, AHandlerThatThrowsIsContained) {
    int calls = 0;
    auto prev = engine::setUncaughtHandler([&](std::exception_ptr) {
        ++calls;
        throw std::runtime_error("handler failed");
    });
    EXPECT_NO_THROW(engine::callGuarded([] { throw 1; }));
    EXPECT_EQ(engine::callGuardedOr(7, []() -> int { throw 2; }), 7);
    EXPECT_EQ(calls, 2);
    engine::setUncaughtHandler(std::move(prev));
}

}  // namespace
