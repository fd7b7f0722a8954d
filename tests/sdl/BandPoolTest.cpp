// The drawing pool runs every task of a job exactly once, finishes it before run() returns, and
// keeps jobs apart when they follow one another at once or after the workers have gone to sleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/render/sdl/BandPool.h"

namespace {

using engine::BandPool;

TEST(BandPool, EveryTaskOnceAndDoneWhenRunReturns) {
    struct Case {
        int threads;
        std::vector<int> jobs;  // task counts, run one after another
    };
    const Case cases[] = {
        {1, {5, 1, 0, 3}},
        {2, {1, 2, 3, 50}},
        {4, {3, 64, 1, 64, 2, 200, 4}},  // fewer tasks than threads between long jobs
        {8, {32, 7, 1000, 1, 9, 32}},
        // A short job, then a longer one at once: a worker still leaving the short one must not
        // take a task of the long one.
        {8, {1, 300, 2, 300, 1, 64}},
    };
    for (const Case& c : cases) {
        BandPool pool(c.threads);
        EXPECT_EQ(pool.threads(), c.threads);
        for (int round = 0; round < 60; ++round)
            for (int n : c.jobs) {
                // Plain counters: what the tasks wrote must be visible once run() returns.
                std::vector<int> hits(static_cast<size_t>(n), 0);
                std::atomic<int> running{0};
                std::atomic<int> outside{0};
                pool.run(n, [&](int i) {
                    running.fetch_add(1);
                    if (i >= 0 && i < n) ++hits[static_cast<size_t>(i)];
                    else outside.fetch_add(1);
                    running.fetch_sub(1);
                });
                EXPECT_EQ(outside.load(), 0);
                EXPECT_EQ(running.load(), 0);
                int wrong = 0;
                for (int h : hits) wrong += h != 1;
                ASSERT_EQ(wrong, 0) << c.threads << " threads, job of " << n << ", round " << round;
            }
    }
}

// Two tasks that each wait for the other to start: they finish only when a worker, woken from
// its sleep, takes one of them while the caller holds the other (a lost wake-up would hang here
// until the bound).
TEST(BandPool, SleepingWorkersWakeForTheNextJob) {
    BandPool pool(4);
    for (int round = 0; round < 4; ++round) {
        // Long enough for every worker to stop spinning and sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::atomic<int> started{0};
        std::atomic<bool> timedOut{false};
        std::thread::id who[2];
        pool.run(2, [&](int i) {
            who[i] = std::this_thread::get_id();
            started.fetch_add(1);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (started.load() < 2)
                if (std::chrono::steady_clock::now() > until) {
                    timedOut = true;
                    break;
                }
        });
        EXPECT_FALSE(timedOut.load()) << "round " << round;
        EXPECT_NE(who[0], who[1]);
    }
}

}  // namespace
