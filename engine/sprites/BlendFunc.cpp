/*
 * Maps factor pairs to renderer modes and back, losing detail on the way: (src alpha, one) becomes
 * Additive, which returns as (one, one).
 */
#include "engine/sprites/BlendFunc.h"

namespace engine {

BlendMode toBlendMode(const BlendFunc& f) {
    using F = BlendFactor;
    if (f.dst == F::One && (f.src == F::One || f.src == F::SrcAlpha)) return BlendMode::Additive;
    if ((f.src == F::DstColor && f.dst == F::Zero) || (f.src == F::Zero && f.dst == F::SrcColor)) return BlendMode::Multiply;
    if (f.src == F::One && f.dst == F::Zero) return BlendMode::None;
    return BlendMode::Alpha;
}

BlendFunc fromBlendMode(BlendMode m) {
    switch (m) {
        case BlendMode::Additive: return BlendFunc::additive();
        case BlendMode::Multiply: return {BlendFactor::DstColor, BlendFactor::Zero};
        case BlendMode::None: return BlendFunc::disable();
        // Leaves the switch for the shared return, which also serves a value that matches no case.
        case BlendMode::Alpha: break;
    }
    return BlendFunc::alpha();
}

}  // namespace engine
