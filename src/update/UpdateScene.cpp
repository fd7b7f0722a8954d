/*
 * Builds the waiting screen from the login layout and connects it to the progress view. The
 * constructor sets the design resolution, loads the atlases, attaches the layout, hides what is
 * not needed yet, starts the spinner and installs the event handler. Afterwards the view's calls
 * reach the layout nodes through the scene, which finds them by path. View and scene hold raw
 * pointers to each other, and whichever is destroyed first clears the other's pointer.
 */
#include "update/UpdateScene.h"

#include "StartSettings.h"
#include "app/kavoria/kv_log.h"
#include "engine/actions/Action.h"
#include "engine/actions/ActionInterval.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "update/LoginLayout.h"
#include "update/ResourceUpdater.h"

namespace kv {
namespace {

// Looked up afresh on each call, so the scene keeps no pointer to a node that may be removed with
// the layer.
engine::Node* find(const UpdateScene* s, std::string_view path) { return layoutNode(s->layer(), path); }

void dimLight(engine::Node* n) {
    auto* light = dynamic_cast<engine::Sprite*>(n);
    if (!light) return;
    light->setOpacity(75);
    light->setLocalZOrder(-1);
    light->setBlendFunc(engine::BlendFunc::additive());
}

}  // namespace

void UpdateSceneView::setStatusText(const std::string& text) {
    if (_scene) setLayoutText(_scene->statusLabel(), text);
}

void UpdateSceneView::showBar() {
    if (!_scene) return;
    if (auto* bg = _scene->barBackground()) bg->setVisible(true);
    if (auto* bar = _scene->bar()) bar->setVisible(true);
}

void UpdateSceneView::setBarPercent(double percent) {
    if (_scene) setLayoutBarPercent(_scene->bar(), percent);
}

UpdateSceneView::~UpdateSceneView() {
    if (_scene) _scene->_view = nullptr;
}

UpdateScene::UpdateScene(UpdateSceneView& view, int platformCode) : _view(&view) {
    // A view serves one scene at a time. An earlier scene loses its link here, so its destructor
    // will not touch the view that now belongs to this one.
    if (view._scene) view._scene->_view = nullptr;
    view._scene = this;
    setName(kName);
    auto& director = engine::Director::getInstance();
    // Diagnostics display (DEBUG_FPS) has no counterpart here; the switch is off in every build.
    director.setDesignResolutionSize(1024, 768, engine::kWindowPolicy);
    // Found through the initial lookup (the bundle root): no search folders exist yet.
    auto& frames = director.getMedia().frames();
    frames.addSpriteFramesWithFile("res/common/loading.plist", "res/common/loading.png");
    frames.addSpriteFramesWithFile("res/common/common_ui.plist", "res/common/common_ui.png");

    // These copies must be filled before initUIPos_NotIPad runs, as visiblePositionX and
    // visiblePositionY compute from them.
    _visibleSize = director.getVisibleSize();
    _visibleOrigin = director.getVisibleOrigin();
    _isIPad = platformCode == 5;
    _uiScale = _isIPad ? 1.0f : kNotPadScale;

    auto root = loadLoginLayout();
    root->setName(kLayerName);
    addChild(root);
    // The layer needs its name and its parent before this point, because statusLabel and find
    // reach it as a named child of the scene.
    setLayoutText(statusLabel(), "Loading...");
    for (const char* hidden : {"Panel_down/Panel_Process/BitmapFontLabel_Tips", "Panel_down/Panel_Button",
                               "Panel_down/Panel_Process/Image_LoadingBar_Bg",
                               "Panel_down/Panel_Process/LoadingBar_Loading"})
        if (auto* n = find(this, hidden)) n->setVisible(false);
    dimLight(find(this, "Panel_down/Sprite_light_down"));
    dimLight(find(this, "Image_kavoria/Sprite_light_up"));

    // One full turn a second, in 24 steps.
    auto spinner = engine::Sprite::createWithSpriteFrameName("common_loading.png");
    spinner->setAnchorPoint({0.5f, 0.5f});
    spinner->setPosition({512, 384});
    spinner->setName(kSpinnerName);
    addChild(spinner, 0);
    // The zero-length rotation jumps 15 degrees (360 / 24) at once and the delay holds that angle
    // for 1/24 s, so the picture ticks round instead of gliding.
    spinner->runAction(engine::RepeatForever::create(
        engine::Sequence::create(engine::RotateBy::create(0, 360.0f / 24), engine::DelayTime::create(1.0f / 24))));

    if (!_isIPad) initUIPos_NotIPad();
    setNodeEventHandler([this](std::string_view event) { sceneHandler(event); });
}

UpdateScene::~UpdateScene() {
    if (_view && _view->_scene == this) _view->_scene = nullptr;
}

engine::Node* UpdateScene::statusLabel() const { return find(this, "Panel_down/Panel_Process/BitmapFontLabel_Percent"); }
engine::Node* UpdateScene::bar() const { return find(this, "Panel_down/Panel_Process/LoadingBar_Loading"); }
engine::Node* UpdateScene::barBackground() const { return find(this, "Panel_down/Panel_Process/Image_LoadingBar_Bg"); }

void UpdateScene::initUIPos_NotIPad() {
    engine::Node* logo = find(this, "Image_kavoria");
    engine::Node* down = find(this, "Panel_down");
    if (!logo || !down) return;
    logo->setScale(kNotPadScale);
    down->setScale(kNotPadScale);
    // The logo is placed first because the panel hangs from it. With a visible origin of 0 and a
    // height of 768, the logo lands at y 445.44; if the boxes are 200 and 300 high, the panel goes
    // to 445.44 - 80 - 135 = 230.44.
    logo->setPosition(visiblePositionX(0.5f), visiblePositionY(0.58f));
    down->setPosition(visiblePositionX(0.5f), logo->getPositionY() - logo->getBoundingBox().size.height * 0.4f -
                                                  down->getBoundingBox().size.height * 0.45f);
}

void UpdateScene::sceneHandler(std::string_view event) {
    if (event == "enter") {
        cclog("updateScene: enter");
    } else if (event == "exit") {
        // The scene does not own the updater, so it must still exist when the scene exits.
        if (_updater) _updater->clean();
        if (StartSettings::DEBUG_MEM) cclog("updateScene: exit");
    } else if (event == "cleanup") {
        clearNodeEventHandler();
    }
}

}  // namespace kv
