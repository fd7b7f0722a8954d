#pragma once
// Engine time. Frame deltas arrive as float seconds; timers and actions count in integer ticks so
// that whole frames add up exactly: 60 frames of 1/60 s are exactly one second, and so are 50, 120
// or 144 frames of their rates. No drift however long a timer runs.

#include <cmath>
#include <cstdint>

namespace engine {

using Ticks = int64_t;
inline constexpr Ticks kTicksPerSecond = 7'200'000;  // divisible by 30, 48, 50, 60, 75, 90, 120, 144, 240

inline Ticks secondsToTicks(double s) {
    if (!(s > 0)) return 0;  // negatives and NaN count as no time
    return static_cast<Ticks>(std::llround(s * static_cast<double>(kTicksPerSecond)));
}
inline double ticksToSeconds(Ticks t) { return static_cast<double>(t) / static_cast<double>(kTicksPerSecond); }

}  // namespace engine
