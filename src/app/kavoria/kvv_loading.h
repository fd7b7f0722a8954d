#pragma once
// The busy indicator: a transparent full-screen layer over the running scene (z-order 6000, tag
// 12345) with a turning spinner, shown while the game waits for the server. At most one per
// scene: showing it again replaces it; it goes with hideLoading or with its scene. The class
// itself is the one indicator (`gLoading`).

#include "engine/base/Value.h"

namespace engine {
class Node;
}

namespace kvv {

class Loading {
public:
    static constexpr int kTag = 12345;
    static constexpr int kZOrder = 6000;

    // Without an argument (or with false) the layer swallows every touch; with the number 1 it
    // claims touches at their start but lets them through.
    static void showLoading(const engine::Value& passThrough = engine::Value());
    static void hideLoading();
    // The indicator of the running scene, or null.
    static engine::Node* current();
};

using gLoading = Loading;

}  // namespace kvv
