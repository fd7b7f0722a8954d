// The layout reader and its timeline on arbitrary bytes: loading never fails to give a node, and
// the node tree with its timeline played over it survives a few frames of a headless engine.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "engine/layout/LayoutLoader.h"
#include "engine/render/NullRenderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

namespace {
struct Engine {
    engine::NullRenderer renderer;
    engine::Director director{&renderer};
    engine::RefPtr<engine::Scene> scene = engine::Scene::create();
    Engine() {
        engine::LayoutLoader::setMessageHandler([](const std::string&) {});
        director.runWithScene(scene);
        director.mainLoop(1.0f / 60);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Engine* e = new Engine();  // lives for the whole run
    std::string_view text(reinterpret_cast<const char*>(data), size);
    engine::RefPtr<engine::Node> root = engine::LayoutLoader::createNodeFromText(text, "fuzz.csb");
    if (!root) std::abort();
    engine::RefPtr<engine::Timeline> tl = engine::LayoutLoader::createTimelineFromText(text, "fuzz.csb");
    if (!tl || tl->getDuration() < 0) std::abort();
    e->scene->addChild(root);
    root->runAction(tl);
    tl->gotoFrameAndPlay(0, tl->getDuration(), true);
    for (int i = 0; i < 4; ++i) e->director.mainLoop(1.0f / 60);
    tl->gotoFrameAndPause(tl->getDuration() / 2);
    e->director.mainLoop(1.0f / 60);
    root->removeFromParent();
    return 0;
}
