#pragma once
// The one mapping between the design area (1024 x 768, origin bottom-left, y up) and a window
// (points, origin top-left, y down). The director, the window presenter and the input pump all
// use it, so a touch lands where the picture shows it.
//
// No-border: the design area is scaled by the larger of the two ratios so that it fills the window,
// centred; what overflows is cropped. Show-all (the game's policy, kWindowPolicy) scales by the
// smaller ratio, so the whole design area stays visible with black borders along one axis (the
// top bar of a wide window is never cut off); exact-fit stretches each axis on its own.

#include <algorithm>

#include "engine/base/Geometry.h"

namespace engine {

constexpr Size kDesignSize{1024, 768};

enum class ResolutionPolicy {
    NoBorder,  // fill the window, crop one axis
    ShowAll,   // show the whole design area, borders along one axis
    ExactFit,  // stretch each axis on its own
};

// What the director, the window presenter and the input pump all use: the whole design area shows.
constexpr ResolutionPolicy kWindowPolicy = ResolutionPolicy::ShowAll;

struct Viewport {
    Size design = kDesignSize;
    Size window = kDesignSize;
    ResolutionPolicy policy = ResolutionPolicy::NoBorder;
    float scaleX = 1, scaleY = 1;
    Vec2 offset;  // window position of the design area's top-left corner (negative when cropped)

    static Viewport make(Size window, Size design = kDesignSize, ResolutionPolicy policy = ResolutionPolicy::NoBorder) {
        Viewport v;
        v.design = design;
        v.window = window;
        v.policy = policy;
        if (design.width <= 0 || design.height <= 0 || window.width <= 0 || window.height <= 0) return v;
        float sx = window.width / design.width, sy = window.height / design.height;
        switch (policy) {
            case ResolutionPolicy::NoBorder: v.scaleX = v.scaleY = std::max(sx, sy); break;
            case ResolutionPolicy::ShowAll: v.scaleX = v.scaleY = std::min(sx, sy); break;
            case ResolutionPolicy::ExactFit: v.scaleX = sx, v.scaleY = sy; break;
        }
        v.offset = {(window.width - design.width * v.scaleX) / 2, (window.height - design.height * v.scaleY) / 2};
        return v;
    }

    // The uniform scale of no-border and show-all (the horizontal one under exact-fit).
    float scale() const { return scaleX; }

    Vec2 windowToDesign(Vec2 p) const {
        return {(p.x - offset.x) / scaleX, design.height - (p.y - offset.y) / scaleY};
    }
    Vec2 designToWindow(Vec2 p) const {
        return {offset.x + p.x * scaleX, offset.y + (design.height - p.y) * scaleY};
    }
    // The part of the design area the window shows, in design coordinates. Under show-all the
    // borders show nothing of the game, so the whole design area counts as visible.
    Rect visibleRect() const {
        if (policy != ResolutionPolicy::NoBorder) return {0, 0, design.width, design.height};
        Size s{window.width / scaleX, window.height / scaleY};
        return {(design.width - s.width) / 2, (design.height - s.height) / 2, s.width, s.height};
    }
    // Where the design area lies in the window, in points from the window's bottom-left corner.
    Rect designRectFromBottomLeft() const {
        float w = design.width * scaleX, h = design.height * scaleY;
        return {offset.x, window.height - offset.y - h, w, h};
    }
};

// The viewport of a window under the game's policy.
inline Viewport windowViewport(Size window) { return Viewport::make(window, kDesignSize, kWindowPolicy); }

}  // namespace engine
