#pragma once
// The device clock: whole seconds since the Unix epoch, as the game uses it for ages, cool-downs
// and the server time offset. Tests install a ManualClock to set and move the time.

#include <cstdint>

namespace engine {

class DeviceClock {
public:
    virtual ~DeviceClock() = default;
    virtual int64_t nowSeconds() const = 0;
};

class SystemClock final : public DeviceClock {
public:
    int64_t nowSeconds() const override;
};

class ManualClock final : public DeviceClock {
public:
    explicit ManualClock(int64_t seconds = 0) : _now(seconds) {}
    int64_t nowSeconds() const override { return _now; }
    void set(int64_t seconds) { _now = seconds; }
    void advance(int64_t seconds) { _now += seconds; }

private:
    int64_t _now;
};

// The clock in use; the system clock unless one is installed.
int64_t deviceTime();
// Installs a clock (not owned) or, with nullptr, returns to the system clock.
void setDeviceClock(const DeviceClock* clock);

// Installs a clock for a scope and puts the previous one back.
class ScopedDeviceClock {
public:
    explicit ScopedDeviceClock(const DeviceClock& c);
    ~ScopedDeviceClock();
    ScopedDeviceClock(const ScopedDeviceClock&) = delete;
    ScopedDeviceClock& operator=(const ScopedDeviceClock&) = delete;

private:
    const DeviceClock* _previous;
};

}  // namespace engine
