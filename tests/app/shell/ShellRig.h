#pragma once
// The game's start-up over scriptable native doubles, a recording renderer and audio engine, a
// fresh writable directory and the source tree's bundle, stepped in 60 Hz frames of virtual time.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/kavoria/kavoria_cfg.h"
#include "app/ShortCode.h"
#include "app/kavoria/kv_log.h"
#include "engine/audio/NullAudioEngine.h"
#include "engine/base/Clock.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/platform/TempDir.h"
#include "engine/render/NullRenderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include "support/NativeDoubles.h"
#include "update/UpdateApp.h"

namespace shelltest {

inline kv::AppSettings testSettings() {
    kv::AppSettings s;
    s.stateKey = "plumVine";
    s.gameStateKey = "test.gameState.secret";
    return s;
}

struct ShellRig {
    testutil::TempDir dir;
    engine::NullRenderer renderer;
    engine::NullAudioEngine* audio = nullptr;
    engine::ManualClock clock{1419897612};
    engine::ScopedDeviceClock scopedClock{clock};
    Doubles doubles;
    std::unique_ptr<kv::Bootstrap> boot;
    int64_t frames = 0;

    kv::BootOptions options() {
        kv::BootOptions o;
        o.bundleRoot = KV_SOURCE_DIR;
        o.writablePath = dir / "data";
        o.renderer = &renderer;
        auto a = std::make_unique<engine::NullAudioEngine>();
        audio = a.get();
        o.audio = std::move(a);
        o.settings = testSettings();
        o.nativeParts = doubleParts(&doubles);
        return o;
    }

    // The game booted over another renderer (a window's or an offscreen one), its config read.
    void bootOver(engine::Renderer& r) {
        auto o = options();
        o.renderer = &r;
        boot = std::make_unique<kv::Bootstrap>(std::move(o));
        boot->loadKavoriaCfg();
    }

    explicit ShellRig(bool make = true) {
        if (make) boot = std::make_unique<kv::Bootstrap>(options());
    }
    ~ShellRig() {
        boot.reset();
        kv::clearLogSecrets();
    }

    engine::Director& director() { return engine::Director::getInstance(); }
    // One frame of 1/60 s; the device clock follows in whole seconds.
    void frame() {
        ++frames;
        clock.set(1419897612 + frames / 60);
        director().mainLoop(1.0f / 60.0f);
    }
    void advance(int64_t n) {
        for (int64_t i = 0; i < n; ++i) frame();
    }
    void advanceSeconds(double s) { advance(static_cast<int64_t>(s * 60 + 0.5)); }
    // The bundle's search folders, as the start-up adds them, for screens that load layout files.
    void searchBundle() { kv::UpdateApp::addSeatchPath(kv::shortCode().fileUtils); }
};

// Counts the touches that reach a node added to `scene` beneath everything on it so far: what the
// layers above let through.
struct TouchesBeneath {
    int count = 0;
    explicit TouchesBeneath(engine::Node* scene) {
        auto listener = engine::EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [this](engine::Touch*, engine::Event*) { return ++count > 0; };
        auto under = engine::Node::create();
        scene->addChild(under);
        engine::Director::getInstance().getEventDispatcher().addEventListenerWithSceneGraphPriority(listener, under);
    }
    TouchesBeneath(const TouchesBeneath&) = delete;
    TouchesBeneath& operator=(const TouchesBeneath&) = delete;
};

}  // namespace shelltest
