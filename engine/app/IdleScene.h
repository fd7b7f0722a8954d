#pragma once
// What the run loop shows when the game gave it nothing to run: colour bars across the design
// area and a turning wheel, so that a window and a screenshot show the engine is alive and the
// frame count is visible in the picture (the wheel's angle). The game's own start replaces it.

#include "engine/scene/Scene.h"

namespace engine {

class IdleScene : public Scene {
public:
    static RefPtr<IdleScene> create() { return make<IdleScene>(); }
    IdleScene();

    // Degrees the wheel turns per second.
    static constexpr float kTurnRate = 90;
};

}  // namespace engine
