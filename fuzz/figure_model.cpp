// The figure-model description reader on arbitrary text: never a crash, and a model it accepts
// answers its time queries for any time.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/figure/FigureModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const engine::FigureModelResult r = engine::parseFigureModel(text);
    if (!r.model) {
        if (r.error.empty()) std::abort();
        return 0;
    }
    const engine::FigureModel& m = *r.model;
    const double total = m.totalTime();
    if (!(total >= 0)) std::abort();
    for (double f : {-1.0, 0.0, 1.0, 7.5, 1e6}) {
        const auto t = m.frameToTicks(f);
        if (const engine::FigureSegment* s = m.segmentAt(t, 0)) {
            const double phase = m.phaseIn(*s, t);
            if (phase != phase) std::abort();  // NaN
        }
    }
    return 0;
}
