// Server time. Real time by default; a test can freeze it and move it by hand, so that cool-downs,
// timers and treasures are driven without waiting.
#pragma once

#include <chrono>
#include <cstdint>

namespace standin {

class Clock {
public:
    // Milliseconds since the Unix epoch.
    int64_t nowMs() const {
        if (_frozen) return _frozenMs;
        const auto t = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::milliseconds>(t).count() + _offsetMs;
    }
    int64_t now() const { return floorDiv(nowMs(), 1000); }

    // Stops the clock at ms; advance() then moves it.
    void freeze(int64_t ms) {
        _frozen = true;
        _frozenMs = ms;
    }
    void advance(int64_t ms) {
        if (_frozen) _frozenMs += ms;
        else _offsetMs += ms;
    }
    // Back to real time, keeping no offset.
    void thaw() {
        _frozen = false;
        _offsetMs = 0;
    }
    bool frozen() const { return _frozen; }

private:
    static int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
    bool _frozen = false;
    int64_t _frozenMs = 0;
    int64_t _offsetMs = 0;
};

}  // namespace standin
