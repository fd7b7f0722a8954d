/*
 * Shows a logo layout during a scene transition and then swaps in the scene picked by an index.
 * The constructor builds the layout, the end-of-transition event arms a timer through
 * scheduleOnce, and the timer's first call runs jumpToScene. _schOnce marks the timer as pending
 * and _jumped latches the jump, so repeated events cannot start a second one.
 */
#include "app/ui/scenes/LoadingScene.h"

#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/ui/scenes/HallScene.h"
#include "app/ui/scenes/LoginScene.h"
#include "app/ui/scenes/ScreenHooks.h"
#include "app/ui/scenes/SlotScene.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/sprites/Texture.h"

namespace kv {

LoadingScene::LoadingScene(int index, engine::Value data, engine::Value t)
    : _sceneIdx(index), _data(std::move(data)), type(std::move(t)) {
    setName(kName);
    setNodeEventHandler([this](std::string_view event) {
        if (event == "enterTransitionFinish") scheduleOnce();
        else if (event == "exit") destroy();
    });
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    _layout = layout.get();
    addChild(layout);
    for (const char* path : {"Panel_down/Sprite_light_down", "Image_kavoria/Sprite_light_up"}) {
        if (auto* light = dynamic_cast<engine::Sprite*>(_layout->getChildByPath(path))) {
            light->setOpacity(75);
            light->setLocalZOrder(-1);
            light->setBlendFunc(engine::BlendFunc::additive());
        }
    }
    if (auto* gv = GlobalVarGlobal::find(); gv && !gv->g_isIPad) initUIPos_NotIPad();
}

LoadingScene::~LoadingScene() {
    if (_schOnce)
        if (auto* sc = ShortCodeGlobal::find()) sc->scheduler.unschedule(_schOnce);
}

// The lower panel hangs off the logo, so the logo has to be placed first. With a logo height of
// 500 and a scale of 0.8 the panel lands 0.4 * 500 * 0.8 = 160 units below the logo's position.
void LoadingScene::initUIPos_NotIPad() {
    const float s = static_cast<float>(GlobalVar().g_NotPad_UI_Scale);
    engine::Node* logo = _layout->getChildByName("Image_kavoria");
    engine::Node* down = _layout->getChildByName("Panel_down");
    if (!logo || !down) return;
    logo->setScale(s);
    down->setScale(s);
    logo->setPosition({ovGetVisiablePositionX(0.5f), ovGetVisiablePositionY(0.53f)});
    down->setPosition({ovGetVisiablePositionX(0.5f), logo->getPositionY() - 0.4f * logo->getContentSize().height * s});
}

void LoadingScene::scheduleOnce() {
    if (_schOnce || _jumped) return;
    // The callback holds a reference to the layer, so the layer outlives the wait even if its
    // scene is released meanwhile.
    engine::RefPtr<LoadingScene> self(this);
    _schOnce = shortCode().scheduler.schedule(
        [self](float) {
            if (!self->_schOnce) return;
            shortCode().scheduler.unschedule(self->_schOnce);
            self->_schOnce = 0;
            self->jumpToScene();
        },
        nullptr, 0, false);
}

void LoadingScene::jumpToScene() {
    if (_jumped) return;
    _jumped = true;
    // Purging before the next scene is built keeps whatever that scene loads out of the purge.
    engine::Media& media = shortCode().media;
    media.textures().removeUnusedTextures();
    media.frames().removeUnusedSpriteFrames();
    switch (_sceneIdx) {
    case 0:
        ovEnterScene(createLoginScene(_data));
        return;
    case 2:
        ovEnterScene(createSlotScene(_data));
        return;
    case 3:
        if (auto wheel = makeSpecialBonusWheel(_data)) {
            ovEnterScene(wheel);
            return;
        }
        break;  // no wheel in this build: back to the lobby
    default:
        break;
    }
    // Only index 1 hands its data and type on. Index 3 without a wheel, or an unknown index, opens
    // the lobby with no configuration and a nil type, so a bonus reply is not taken for a hall
    // key.
    std::optional<std::string> config;
    if (_sceneIdx == 1 && _data.isText() && !_data.text().empty()) config = _data.text();
    const engine::Value openType = _sceneIdx == 1 ? type : engine::Value();
    ovEnterScene(createHallScene(config, openType));
}

engine::RefPtr<engine::Scene> createLoadingScene(int index, const engine::Value& data, const engine::Value& type) {
    auto scene = engine::Scene::create();
    scene->addChild(LoadingScene::create(index, data, type));
    return scene;
}

}  // namespace kv
