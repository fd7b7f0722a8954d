#pragma once
// The no-border mapping between the design area (1024 x 768, origin bottom-left, y up) and a
// window (points, origin top-left, y down). The design area is scaled by the larger of the two
// ratios so that it fills the window, centred; what overflows is cropped.

#include <algorithm>

#include "engine/base/Geometry.h"

namespace engine {

constexpr Size kDesignSize{1024, 768};

struct NoBorderViewport {
    Size design = kDesignSize;
    Size window = kDesignSize;
    float scale = 1;
    Vec2 offset;  // window position of the design area's top-left corner (negative when cropped)

    static NoBorderViewport make(Size window, Size design = kDesignSize) {
        NoBorderViewport v;
        v.design = design;
        v.window = window;
        if (design.width <= 0 || design.height <= 0 || window.width <= 0 || window.height <= 0) return v;
        v.scale = std::max(window.width / design.width, window.height / design.height);
        v.offset = {(window.width - design.width * v.scale) / 2, (window.height - design.height * v.scale) / 2};
        return v;
    }

    Vec2 windowToDesign(Vec2 p) const {
        return {(p.x - offset.x) / scale, design.height - (p.y - offset.y) / scale};
    }
    Vec2 designToWindow(Vec2 p) const {
        return {offset.x + p.x * scale, offset.y + (design.height - p.y) * scale};
    }
    // The part of the design area the window shows, in design coordinates.
    Rect visibleRect() const {
        Size s{window.width / scale, window.height / scale};
        return {(design.width - s.width) / 2, (design.height - s.height) / 2, s.width, s.height};
    }
};

}  // namespace engine
