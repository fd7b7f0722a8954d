#pragma once
// The update scene, the first scene the player sees: the login screen's layout with its buttons
// and bar hidden, a status text ("Loading...") and a turning spinner, while the update
// application decides whether to update. It stays the running scene afterwards: the application
// object removes "updateLayer" and "updateLoading" from it and adds the login screen.
//
// Its nodes are driven through UpdateSceneView, the progress view the updater's handler holds.
// The view and the scene forget each other when either goes; the view then does nothing.

#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/scene/Scene.h"
#include "update/UpdateProgress.h"

namespace kv {

class ResourceUpdater;
class UpdateScene;

class UpdateSceneView : public UpdateProgressView {
public:
    UpdateSceneView() = default;
    ~UpdateSceneView() override;
    UpdateSceneView(const UpdateSceneView&) = delete;
    UpdateSceneView& operator=(const UpdateSceneView&) = delete;
    void setStatusText(const std::string& text) override;
    void showBar() override;
    void setBarPercent(double percent) override;
    UpdateScene* scene() const { return _scene; }

private:
    friend class UpdateScene;
    UpdateScene* _scene = nullptr;
};

class UpdateScene : public engine::Scene {
public:
    static constexpr const char kName[] = "updateScene";
    static constexpr const char kLayerName[] = "updateLayer";
    static constexpr const char kSpinnerName[] = "updateLoading";
    static constexpr float kNotPadScale = 0.86f;

    static engine::RefPtr<UpdateScene> create(UpdateSceneView& view, int platformCode) {
        return engine::make<UpdateScene>(view, platformCode);
    }
    UpdateScene(UpdateSceneView& view, int platformCode);
    ~UpdateScene() override;

    // The picture files the scene loads (its two atlases and its labels' font), named from the
    // bundle root: the start-up decodes them while the window opens.
    static std::vector<std::string> pictureFiles() {
        return {"res/common/loading.png", "res/common/common_ui.png", "res/fonts/ui_white.png"};
    }

    // Cleaned when the scene exits.
    void setUpdater(ResourceUpdater* updater) { _updater = updater; }

    bool isIPad() const { return _isIPad; }
    float uiScale() const { return _uiScale; }
    // The visible area as it was when the scene was built.
    float visiblePositionX(float f) const { return _visibleOrigin.x + _visibleSize.width * f; }
    float visiblePositionY(float f) const { return _visibleOrigin.y + _visibleSize.height * f; }

    // Layout nodes, null once removed.
    engine::Node* layer() const { return getChildByName(kLayerName); }
    engine::Node* spinner() const { return getChildByName(kSpinnerName); }
    engine::Node* statusLabel() const;
    engine::Node* bar() const;
    engine::Node* barBackground() const;

    void initUIPos_NotIPad();

private:
    friend class UpdateSceneView;
    void sceneHandler(std::string_view event);

    UpdateSceneView* _view;  // cleared when the view goes first
    ResourceUpdater* _updater = nullptr;
    bool _isIPad = false;
    float _uiScale = kNotPadScale;
    engine::Size _visibleSize;
    engine::Vec2 _visibleOrigin;
};

}  // namespace kv
