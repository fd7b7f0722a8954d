#pragma once
// The root of a tree that the director runs. A scene covers the design area: its content size is
// the director's design size and its position places its bottom-left corner.

#include "engine/scene/Node.h"

namespace engine {

class Scene : public Node {
public:
    static RefPtr<Scene> create() { return make<Scene>(); }
    Scene();
    // Draws the scene; transitions draw their two scenes instead.
    virtual void render(Renderer& renderer);
};

}  // namespace engine
