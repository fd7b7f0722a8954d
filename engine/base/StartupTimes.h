#pragma once
// Start-up timing for measuring how long the game takes to its first usable frame. With the
// environment variable KAVORIA_STARTUP_TIMES set (to anything but "" or "0"), each mark writes one
// line to standard error at once:
//   startup <steady-clock ns> <ms since the first mark> <phase>
// The steady clock is CLOCK_MONOTONIC on Linux, so a launcher that notes the same clock when it
// starts the process can tell what happened before main (bench/startup-time does). Off, a mark
// costs one test of a flag.

#include <string_view>

namespace engine {

bool startupTimesOn();
void startupMark(std::string_view phase);
// The last mark: later marks print nothing.
void startupFinish(std::string_view phase);

}  // namespace engine
