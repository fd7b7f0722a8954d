/*
 * Every reading follows one process-wide pointer, null meaning the system clock; each scoped
 * install puts back the pointer it found, so nested scopes must end in reverse order and an
 * installed clock must outlive its use.
 */
#include "engine/base/Clock.h"

#include <chrono>

namespace engine {

namespace {
const DeviceClock* gInstalledClock = nullptr;  // constant-initialised; set only by tests and tools
}

int64_t SystemClock::nowSeconds() const {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

int64_t deviceTime() {
    if (gInstalledClock) return gInstalledClock->nowSeconds();
    return SystemClock().nowSeconds();
}

void setDeviceClock(const DeviceClock* clock) { gInstalledClock = clock; }

ScopedDeviceClock::ScopedDeviceClock(const DeviceClock& c) : _previous(gInstalledClock) { gInstalledClock = &c; }
ScopedDeviceClock::~ScopedDeviceClock() { gInstalledClock = _previous; }

}  // namespace engine
