#pragma once
// The scene router and its transition scene. createLoadingScene(index, data, type) returns a scene
// that shows the logo; one frame after its own fade-in has finished (when the scene being left is
// off the screen) it frees the textures and atlas frames nothing holds any more and enters:
//   0 the login screen, 1 the lobby (data: a hall configuration key or nil, type: nil or 11; with
//   no configuration the lobby goes back along gHallQueue, or to the city), 2 the placeholder slot
//   scene, 3 the big special-bonus wheel with the big-bonus reply. Any other index: the lobby.
// The purge and the jump happen once per transition scene.

#include "engine/base/Scheduler.h"
#include "engine/base/Value.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"

namespace kv {

class LoadingScene : public engine::Layer {
public:
    static constexpr const char kName[] = "LoadingScene";
    static constexpr const char kLayoutFile[] = "LoadingScene.csb";

    static engine::RefPtr<LoadingScene> create(int index, const engine::Value& data, const engine::Value& type) {
        return engine::make<LoadingScene>(index, data, type);
    }
    LoadingScene(int index, engine::Value data, engine::Value type);
    ~LoadingScene() override;

    void destroy() {}
    void jumpToScene();

    int sceneIndex() const { return _sceneIdx; }
    bool jumped() const { return _jumped; }
    engine::Node* layout() const { return _layout; }

private:
    void scheduleOnce();
    void initUIPos_NotIPad();

    int _sceneIdx;
    engine::Value _data;
    engine::Value type;
    engine::Scheduler::Handle _schOnce = 0;
    engine::Node* _layout = nullptr;
    bool _jumped = false;
};

engine::RefPtr<engine::Scene> createLoadingScene(int index, const engine::Value& data = engine::Value(),
                                                 const engine::Value& type = engine::Value());

}  // namespace kv
