#pragma once
// Virtual time for tests and tools: steps a frame function with whole frames of a fixed rate
// (60 Hz unless told otherwise), no real time involved.

#include <cstdint>
#include <functional>

namespace engine {

class VirtualClock {
public:
    using StepFn = std::function<void(float dt)>;
    explicit VirtualClock(StepFn step, int hz = 60) : _step(std::move(step)), _hz(hz > 0 ? hz : 60) {}

    float frameDelta() const { return 1.0f / static_cast<float>(_hz); }
    // Runs `frames` whole frames.
    void advance(int64_t frames = 1) {
        for (int64_t i = 0; i < frames; ++i) {
            ++_frames;
            _step(frameDelta());
        }
    }
    // Runs the frames that cover `seconds` (rounded to the nearest whole frame).
    void advanceSeconds(double seconds) { advance(static_cast<int64_t>(seconds * _hz + 0.5)); }
    int64_t frames() const { return _frames; }
    double seconds() const { return static_cast<double>(_frames) / _hz; }

private:
    StepFn _step;
    int _hz;
    int64_t _frames = 0;
};

}  // namespace engine
