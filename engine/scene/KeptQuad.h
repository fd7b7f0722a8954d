#pragma once
// A node's quad kept from one draw to the next. Its corners (and texture coordinates) are made
// again only when the world transform it is drawn with differs from the last one, or when the
// owner marks it stale (its size, picture or flips changed). The world transform is compared
// rather than trusted to a flag from the visit: a parent's move, a re-parenting or a change
// while hidden all reach the draw as a new transform, and nodes drawn by other nodes (a widget's
// inner sprite) get transforms that no visit of theirs made. Colour, opacity and blend are
// written by the owner at every draw; they cost less than a test.

#include <cstring>

#include "engine/base/Geometry.h"
#include "engine/render/Renderer.h"

namespace engine {

struct KeptQuad {
    Quad quad;
    // False when the last build found nothing to draw (an empty rectangle, no texture).
    bool drawable = false;

    // True when the quad must be built again for `world`; the caller builds it and calls kept().
    bool stale(const Affine& world) const {
        // Bit for bit: equal bits make equal corners.
        return _stale || std::memcmp(&world, &_world, sizeof(Affine)) != 0;
    }
    void kept(const Affine& world, bool isDrawable) {
        _world = world;
        drawable = isDrawable;
        _stale = false;
    }
    void markStale() { _stale = true; }

private:
    Affine _world;
    bool _stale = true;
};

}  // namespace engine
