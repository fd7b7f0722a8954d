#pragma once
// The whole game's objects over the native doubles, drawn into a window's or an offscreen
// renderer: the config read, the bundle searched, the application macros up, text drawn, a fake
// server on the core double and an empty scene running after one frame. Random draws start from
// `seed`, so two runs make the same frames.

#include <cstdint>
#include <memory>

#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/kavoria/kvm_user.h"
#include "app/link/FakeServer.h"
#include "app/shell/ShellRig.h"
#include "engine/base/Random.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/render/sdl/SdlTextRasterizer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Media.h"

namespace windowtest {

struct WindowGame {
    shelltest::ShellRig rig{false};
    engine::SdlTextRasterizer text;
    std::unique_ptr<linktest::FakeServer> server;

    WindowGame(engine::SdlRenderer& r, uint64_t seed) {
        engine::random().seed(seed);
        rig.bootOver(r);
        rig.searchBundle();
        ovInit();
        rig.director().getMedia().setTextRasterizer(&text);
        server = std::make_unique<linktest::FakeServer>(*rig.doubles.core);
        rig.director().runWithScene(engine::Scene::create());
        rig.frame();
    }
    // The game goes before the text it drew with and the server it spoke to.
    ~WindowGame() { rig.boot.reset(); }
};

// The game's config, application macros and bundle over a window's or an offscreen renderer, text
// drawn, a scene with a flat backdrop of kBackdrop running after one frame and player 100 signed
// in: a stage for a dialog or a scene pushed over it.
struct DialogStage {
    static constexpr engine::Color4B kBackdrop{40, 90, 60, 255};
    engine::SdlTextRasterizer text;
    shelltest::ShellRig rig{false};

    explicit DialogStage(engine::SdlRenderer& r) {
        rig.bootOver(r);
        rig.boot->loadAppMacro();
        rig.searchBundle();
        rig.director().getMedia().setTextRasterizer(&text);
        GlobalVar().g_gamedata = engine::Value::map();
        auto scene = engine::Scene::create();
        scene->addChild(engine::LayerColor::create(kBackdrop));
        rig.director().runWithScene(scene);
        rig.advance(1);
        GlobalVar().g_userId = "100";
        kvm::gUser().setUid(100);
    }
};

}  // namespace windowtest
