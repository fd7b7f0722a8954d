#pragma once
// The whole game booted headless for a benchmark: the null renderer and audio engine, the native
// doubles, the config read, the bundle's search folders added, the application macros up and an
// empty scene run one frame, the player signed in as `uid`.

#include <cstdint>
#include <memory>
#include <string>

#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/kavoria/kavoria_cfg.h"
#include "app/kavoria/kvm_user.h"
#include "engine/audio/NullAudioEngine.h"
#include "engine/render/NullRenderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "support/NativeDoubles.h"
#include "update/UpdateApp.h"

namespace benchsupport {

struct HeadlessGame {
    engine::NullRenderer renderer;
    std::unique_ptr<kv::Bootstrap> boot;

    HeadlessGame(const std::string& writablePath, uint32_t uid) {
        kv::BootOptions o;
        o.bundleRoot = KV_SOURCE_DIR;
        o.writablePath = writablePath;
        o.renderer = &renderer;
        o.audio = std::make_unique<engine::NullAudioEngine>();
        kv::AppSettings settings;
        settings.stateKey = "bench";
        settings.gameStateKey = "bench.state";
        o.settings = settings;
        o.nativeParts = shelltest::doubleParts();
        boot = std::make_unique<kv::Bootstrap>(std::move(o));
        boot->loadKavoriaCfg();
        kv::UpdateApp::addSeatchPath(kv::shortCode().fileUtils);
        ovInit();
        engine::Director::getInstance().runWithScene(engine::Scene::create());
        engine::Director::getInstance().mainLoop(1.0f / 60);
        GlobalVar().g_userId = std::to_string(uid);
        kvm::gUser().setUid(uid);
    }
    HeadlessGame(const HeadlessGame&) = delete;
    HeadlessGame& operator=(const HeadlessGame&) = delete;
};

}  // namespace benchsupport
