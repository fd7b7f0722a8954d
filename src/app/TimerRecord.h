#pragma once
// A named count-down of the signed-in user: its length, its end on the server-corrected clock
// and a step count its owner uses. A timer that was never set reads as all zeros.

#include <cstdint>

struct TimerRecord {
    int64_t totalTime = 0;
    int64_t deadLine = 0;
    int64_t progress = 0;
    bool operator==(const TimerRecord&) const = default;
};
