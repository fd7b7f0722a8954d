#include <gtest/gtest.h>

#include <set>

#include "engine/base/Clock.h"
#include "engine/base/Random.h"
#include "engine/base/Time.h"
#include "engine/base/VirtualClock.h"

TEST(DeviceClock, InstalledClockReplacesSystemTimeForItsScope) {
    int64_t before = engine::deviceTime();
    EXPECT_GT(before, 1'600'000'000);  // the system clock, a date after 2020
    engine::ManualClock manual(1000);
    {
        engine::ScopedDeviceClock scope(manual);
        EXPECT_EQ(engine::deviceTime(), 1000);
        manual.advance(59);
        EXPECT_EQ(engine::deviceTime(), 1059);
    }
    EXPECT_GE(engine::deviceTime(), before);
}

TEST(Random, SeedFixesTheSequenceAndBoundsAreInclusive) {
    engine::Random a(42), b(42), c(43);
    std::vector<uint64_t> sa, sb, sc;
    for (int i = 0; i < 8; ++i) {
        sa.push_back(a.next());
        sb.push_back(b.next());
        sc.push_back(c.next());
    }
    EXPECT_EQ(sa, sb);
    EXPECT_NE(sa, sc);

    std::set<int64_t> seen;
    for (int i = 0; i < 2000; ++i) {
        int64_t v = a.nextInt(-2, 3);
        ASSERT_GE(v, -2);
        ASSERT_LE(v, 3);
        seen.insert(v);
        double r = a.nextReal();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(a.nextInt(5, 5), 5);
    EXPECT_EQ(a.nextInt(5, 1), 5);

    engine::random().seed(7);
    uint64_t first = engine::random().next();
    engine::random().seed(7);
    EXPECT_EQ(engine::random().next(), first);
}

TEST(Time, WholeFramesAddUpExactly) {
    for (int hz : {30, 50, 60, 120, 144}) {
        engine::Ticks total = 0;
        engine::VirtualClock clock([&](float dt) { total += engine::secondsToTicks(dt); }, hz);
        clock.advance(hz * 100);
        EXPECT_EQ(total, 100 * engine::kTicksPerSecond) << hz << " Hz";
        EXPECT_DOUBLE_EQ(clock.seconds(), 100.0);
    }
    EXPECT_EQ(engine::secondsToTicks(-1), 0);
}
