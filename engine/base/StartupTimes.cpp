/*
 * Prints timed start-up marks to standard error while one atomic flag is on; the flag takes its
 * first value from the environment when first used, and the finishing mark turns it off.
 */
#include "engine/base/StartupTimes.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace engine {

namespace {

bool readSwitch() {
    const char* v = std::getenv("KAVORIA_STARTUP_TIMES");
    return v && *v && std::strcmp(v, "0") != 0;
}

// Marks may come from any thread (textures decoded in the background).
std::atomic<bool>& switchedOn() {
    static std::atomic<bool> on{readSwitch()};
    return on;
}

}  // namespace

bool startupTimesOn() { return switchedOn().load(std::memory_order_relaxed); }

void startupMark(std::string_view phase) {
    if (!startupTimesOn()) return;
    using Clock = std::chrono::steady_clock;
    // Initialised before `now` is read, so the elapsed time is not negative even when threads race
    // for the first mark, which shows about 0 ms.
    static const Clock::time_point first = Clock::now();
    const Clock::time_point now = Clock::now();
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const double ms = std::chrono::duration<double, std::milli>(now - first).count();
    std::fprintf(stderr, "startup %lld %.3f %.*s\n", ns, ms, static_cast<int>(phase.size()), phase.data());
    std::fflush(stderr);
}

void startupFinish(std::string_view phase) {
    // Mark first: with the flag already off, this last line would not print.
    startupMark(phase);
    switchedOn().store(false, std::memory_order_relaxed);
}

}  // namespace engine
