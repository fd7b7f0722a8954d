#pragma once
// Scene transitions. A transition is a scene that the director runs between two others: it takes
// over from the outgoing scene, enters the incoming one at once, draws both for its duration and
// then hands over to the incoming scene.
//
// Notifications: the outgoing scene gets exitTransitionStart when the transition starts and exit
// then cleanup when it ends; the incoming scene gets enter when it starts and enterTransitionFinish
// when it ends. Touches are refused while a transition runs; custom events still flow.

#include "engine/base/Time.h"
#include "engine/scene/Scene.h"

namespace engine {

class TransitionScene : public Scene {
public:
    TransitionScene(float duration, Scene* inScene);
    ~TransitionScene() override;

    Scene* getInScene() const { return _inScene.get(); }
    Scene* getOutScene() const { return _outScene.get(); }
    float getDuration() const { return _duration; }
    // Elapsed fraction of the duration, 0 to 1.
    float getProgress() const;

    void onEnter() override;
    void onExit() override;
    void render(Renderer& renderer) override;

    // Used by the director.
    void setOutScene(RefPtr<Scene> s) { _outScene = std::move(s); }
    void finishNow();

protected:
    // Draws the two scenes at `progress` (0 to 1).
    virtual void drawScenes(Renderer& renderer, float progress) = 0;
    void tick(float dt);

    RefPtr<Scene> _inScene;
    RefPtr<Scene> _outScene;
    float _duration;
    Ticks _total;
    Ticks _elapsed = 0;
    bool _finished = false;
    bool _blocking = false;
};

// The incoming scene shows beneath while the outgoing one fades from opaque to clear.
class TransitionCrossFade : public TransitionScene {
public:
    static RefPtr<TransitionCrossFade> create(float duration, Scene* inScene) {
        return make<TransitionCrossFade>(duration, inScene);
    }
    using TransitionScene::TransitionScene;

protected:
    void drawScenes(Renderer& renderer, float progress) override;
};

}  // namespace engine
