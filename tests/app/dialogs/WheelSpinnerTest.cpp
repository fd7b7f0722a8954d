// The prize wheels' turning mechanism: stop choice, the two timed phases, the tick test and the
// pointer flick, on a headless engine stepped at 60 Hz.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "app/kavoria/kv_log.h"
#include "app/ui/dialogs/WheelSpinner.h"
#include "engine/base/Random.h"
#include "engine/scene/Node.h"
#include "engine/support/EngineFixture.h"

namespace {

using kv::WheelSpinner;

// The multiplier wheel's sectors in sector order (clockwise from the pointer).
const std::vector<long long> kMultipliers = {2, 6, 4, 5, 3, 8, 2, 10, 4, 3, 6, 2, 4, 5, 8, 2, 3, 10};

TEST(WheelSpinner, SectorCentresForBothWheels) {
    WheelSpinner small(18), big(16);
    EXPECT_DOUBLE_EQ(small.centreAngle(1), 10);
    EXPECT_DOUBLE_EQ(small.centreAngle(18), 350);
    EXPECT_DOUBLE_EQ(big.centreAngle(1), 11.25);
    EXPECT_DOUBLE_EQ(big.centreAngle(16), 348.75);
    EXPECT_DOUBLE_EQ(WheelSpinner::totalTurn(150), 2370);
    EXPECT_THROW(WheelSpinner(0), std::invalid_argument);
}

TEST(WheelSpinner, StopChoiceIsUniformOverTheSectorsShowingTheValue) {
    WheelSpinner wheel(18);
    engine::Random random(7);
    std::map<double, int> seen;
    const int spins = 4000;
    for (int i = 0; i < spins; ++i) ++seen[wheel.chooseStop(kMultipliers, 2, random)];
    // 2 sits on sectors 1, 7, 12 and 16: centres 10, 130, 230, 310.
    ASSERT_EQ(seen.size(), 4u);
    for (double angle : {10.0, 130.0, 230.0, 310.0}) {
        ASSERT_TRUE(seen.count(angle)) << angle;
        EXPECT_NEAR(seen[angle], spins / 4, spins / 4 * 0.15) << angle;
    }
    // A value shown once always stops there.
    for (int i = 0; i < 20; ++i) EXPECT_DOUBLE_EQ(wheel.chooseStop({1, 2, 3, 4}, 3, random), WheelSpinner(18).centreAngle(3));
}

TEST(WheelSpinner, AValueOnNoSectorStopsOnTheFirstAndSaysSo) {
    WheelSpinner wheel(18);
    engine::Random random(1);
    kv::LogCapture log;
    EXPECT_DOUBLE_EQ(wheel.chooseStop(kMultipliers, 7, random), 10);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("[ERROR]"), std::string::npos);
    EXPECT_DOUBLE_EQ(wheel.chooseStop({}, 7, random), 10);
}

TEST(WheelSpinner, TickFallsOnlyStrictlyPastEachCentreAndAtMostOnceACall) {
    WheelSpinner wheel(18);
    EXPECT_FALSE(wheel.tick(10));  // equal to W/2: not yet
    EXPECT_TRUE(wheel.tick(10.01));
    EXPECT_DOUBLE_EQ(wheel.threshold(), 10);
    EXPECT_FALSE(wheel.tick(30));
    EXPECT_TRUE(wheel.tick(30.5));
    EXPECT_DOUBLE_EQ(wheel.threshold(), 30);
    // A big jump gives one tick per test; the rest follow one by one.
    int ticks = 0;
    while (wheel.tick(200)) ++ticks;
    EXPECT_EQ(ticks, 8);  // thresholds 50 .. 190
    EXPECT_EQ(wheel.tickCount(), 10);
    WheelSpinner big(16);
    EXPECT_FALSE(big.tick(11.25));
    EXPECT_TRUE(big.tick(11.3));
    EXPECT_FALSE(big.tick(33.75));
    EXPECT_TRUE(big.tick(33.8));
}

struct WheelTurn : kvtest::EngineFixture {};

TEST_F(WheelTurn, TwoPhasesEndExactlyOnTheChosenCentreAfterNineSeconds) {
    auto* scene = runScene();
    auto disc = engine::Node::create();
    scene->addChild(disc);
    WheelSpinner wheel(18);
    int stops = 0;
    int ticksSeen = 0;
    wheel.startTurn(disc.get(), 150, [&] { ++stops; });
    // Phase one: after 2 of its 4 seconds the eased fraction is 0.5^2.5 of 1650 degrees.
    clock.advance(120);
    EXPECT_NEAR(disc->getRotation(), 1650 * std::pow(0.5, 2.5), 0.5);
    clock.advance(120);
    EXPECT_NEAR(disc->getRotation(), 1650, 1e-3);
    EXPECT_EQ(stops, 0);
    for (int f = 0; f < 299; ++f) {
        clock.advance(1);
        if (wheel.tick(disc->getRotation())) ++ticksSeen;
    }
    EXPECT_EQ(stops, 0);
    clock.advance(1);
    EXPECT_EQ(stops, 1);
    EXPECT_FLOAT_EQ(disc->getRotation(), 2370);
    EXPECT_NEAR(std::fmod(disc->getRotation(), 360.0), 210, 1e-3);
    EXPECT_GT(ticksSeen, 0);
    clock.advance(120);
    EXPECT_EQ(stops, 1);
}

TEST_F(WheelTurn, PointerFlickGoesBackToRestAndRestartsFromWhereItIs) {
    auto* scene = runScene();
    auto pointer = engine::Node::create();
    scene->addChild(pointer);
    engine::Random random(3);
    WheelSpinner::flickPointer(pointer.get(), random);
    clock.advance(2);  // 0.03 s
    const float out = pointer->getRotation();
    EXPECT_LE(out, -45.0f);
    EXPECT_GE(out, -50.0f);
    clock.advance(2);
    WheelSpinner::flickPointer(pointer.get(), random);  // a tick while it swings back
    clock.advance(2);
    EXPECT_LE(pointer->getRotation(), -45.0f);
    clock.advance(6);
    EXPECT_FLOAT_EQ(pointer->getRotation(), 0.0f);
}

}  // namespace
