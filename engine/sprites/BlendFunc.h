#pragma once
// Blend functions as source and destination factors, the way screens name them ("additive:
// source one, destination one"), mapped onto the renderer's blend modes.

#include <cstdint>

#include "engine/render/Renderer.h"

namespace engine {

enum class BlendFactor : uint8_t {
    Zero,
    One,
    SrcColor,
    OneMinusSrcColor,
    SrcAlpha,
    OneMinusSrcAlpha,
    DstColor,
    OneMinusDstColor,
    DstAlpha,
    OneMinusDstAlpha,
};

struct BlendFunc {
    BlendFactor src = BlendFactor::SrcAlpha;
    BlendFactor dst = BlendFactor::OneMinusSrcAlpha;
    constexpr bool operator==(const BlendFunc&) const = default;

    static constexpr BlendFunc alpha() { return {BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha}; }
    static constexpr BlendFunc alphaPremultiplied() { return {BlendFactor::One, BlendFactor::OneMinusSrcAlpha}; }
    static constexpr BlendFunc additive() { return {BlendFactor::One, BlendFactor::One}; }
    static constexpr BlendFunc disable() { return {BlendFactor::One, BlendFactor::Zero}; }
};

// The renderer mode that draws a blend function. Textures hold straight alpha, so both alpha forms
// are Alpha and both (one, one) and (src alpha, one) are Additive; (dst colour, zero) and
// (zero, src colour) are Multiply; (one, zero) is None. Any other pair draws as Alpha.
BlendMode toBlendMode(const BlendFunc& f);
// The function a mode stands for (the first of the pairs above).
BlendFunc fromBlendMode(BlendMode m);

}  // namespace engine
