#pragma once
// The root of a tree that the director runs. A scene covers the design area: its content size is
// the director's design size and its position places its bottom-left corner. A scene belongs to
// the director it was last handed to (runWithScene, replaceScene); its nodes reach that director
// through it while the director lives.

#include "engine/scene/Node.h"

namespace engine {

class Scene : public Node {
public:
    static RefPtr<Scene> create() { return make<Scene>(); }
    Scene();
    // Draws the scene; transitions draw their two scenes instead.
    virtual void render(Renderer& renderer);

private:
    friend class Director;
    friend class Node;
    uint64_t _directorSerial = 0;  // kept as a serial, so a scene that outlives its director finds none
};

}  // namespace engine
