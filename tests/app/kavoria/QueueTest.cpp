/*
 * Runs kv::Queue through scripted pushes and pops at both ends, then checks its position counters.
 * Each script starts on a new queue and must leave it empty, so a missed or doubled element fails
 * even when the popped values match.
 */
#include "app/kavoria/kv_queue.h"

#include <gtest/gtest.h>

using engine::Value;

TEST(Queue, OperationsFromBothEnds) {
    enum Op { PushL, PushR, PopL, PopR };
    struct Step {
        Op op;
        // An empty {} is nil, the value a pop from an empty queue must give.
        Value v;  // pushed value, or the expected pop result
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"empty pops", {{PopL, {}}, {PopR, {}}, {PopL, {}}}},
        {"line", {{PushR, 1}, {PushR, 2}, {PopL, 1}, {PopL, 2}, {PopL, {}}}},
        {"stack", {{PushR, 1}, {PushR, 2}, {PopR, 2}, {PopR, 1}, {PopR, {}}}},
        {"both ends", {{PushL, 1}, {PushR, 2}, {PopL, 1}, {PopR, 2}, {PopL, {}}}},
        {"left stack", {{PushL, "a"}, {PushL, "b"}, {PopR, "a"}, {PopR, "b"}}},
    };
    for (const auto& c : cases) {
        kv::Queue q;
        for (const auto& s : c.steps) {
            switch (s.op) {
                case PushL: q.pushleft(s.v); break;
                case PushR: q.pushright(s.v); break;
                case PopL: EXPECT_EQ(q.popleft(), s.v) << c.name; break;
                case PopR: EXPECT_EQ(q.popright(), s.v) << c.name; break;
            }
        }
        EXPECT_TRUE(q.empty()) << c.name;
    }
}

// After two pushes and two pops, first is 2 and last is 1: an empty queue has first one past last.
// The next push makes both 2.
TEST(Queue, NilIsAnElementAndPositionsNeverReset) {
    kv::Queue q;
    q.pushright(Value());
    q.pushright(5);
    EXPECT_FALSE(q.empty());
    EXPECT_TRUE(q.popleft().isNil());  // the stored nil, not "empty"
    EXPECT_FALSE(q.empty());
    EXPECT_EQ(q.popleft(), Value(5));
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.first(), 2);
    EXPECT_EQ(q.last(), 1);
    q.popleft();  // popping an empty queue moves nothing
    EXPECT_EQ(q.first(), 2);
    q.pushright(Value::map());
    EXPECT_EQ(q.first(), 2);
    EXPECT_EQ(q.last(), 2);
}
