#pragma once
// A headless engine for tests: a director drawing into a recording null renderer, stepped by a
// 60 Hz virtual clock, and a probe node that logs its draws and lifecycle.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/VirtualClock.h"
#include "engine/render/NullRenderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

namespace kvtest {

using Log = std::vector<std::string>;

// Logs "<name>:draw" and its lifecycle calls into a shared log.
class Probe : public engine::Node {
public:
    static engine::RefPtr<Probe> create(std::string name, Log* log) { return engine::make<Probe>(std::move(name), log); }
    Probe(std::string name, Log* log) : _log(log) { setName(name); }
    void draw(engine::Renderer&, const engine::Affine&) override {
        if (_logDraws) _log->push_back(getName() + ":draw");
    }
    void onEnter() override {
        engine::Node::onEnter();
        _log->push_back(getName() + ":onEnter");
    }
    void onExit() override {
        engine::Node::onExit();
        _log->push_back(getName() + ":onExit");
    }
    void onEnterTransitionDidFinish() override {
        engine::Node::onEnterTransitionDidFinish();
        _log->push_back(getName() + ":onEnterTransitionDidFinish");
    }
    void onExitTransitionDidStart() override {
        engine::Node::onExitTransitionDidStart();
        _log->push_back(getName() + ":onExitTransitionDidStart");
    }
    void cleanup() override {
        engine::Node::cleanup();
        _log->push_back(getName() + ":cleanup");
    }
    void logDraws(bool on) { _logDraws = on; }

private:
    Log* _log;
    bool _logDraws = true;
};

struct EngineFixture : ::testing::Test {
    engine::NullRenderer renderer;
    engine::Director director{&renderer};
    engine::VirtualClock clock{[this](float dt) { director.mainLoop(dt); }};

    // Ends the scenes while members of derived fixtures still exist: exit handlers may use them.
    void TearDown() override { director.end(); }

    // Runs a fresh scene and steps one frame so that it is the running scene.
    engine::Scene* runScene() {
        auto s = engine::Scene::create();
        director.runWithScene(s);
        clock.advance(1);
        return director.getRunningScene();
    }
};

}  // namespace kvtest
