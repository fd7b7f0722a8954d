/*
 * Builds a scene around a single layer whose constructor does all the work: it places the label,
 * then registers a touch listener whose handler replaces the scene through ovEnterScene.
 */
#include "app/ui/scenes/SlotScene.h"

#include "app/AppMacroScene.h"
#include "app/ui/scenes/LoadingScene.h"
#include "engine/events/EventListener.h"
#include "engine/labels/Label.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"

namespace kv {
namespace {

class MainLayer : public engine::Layer {
public:
    explicit MainLayer(const engine::Value& data) {
        auto label = engine::Label::createWithSystemFont(data.asString(), "Arial", 30);
        label->setPosition({512, 384});
        addChild(label);
        _touch = engine::EventListenerTouchOneByOne::create();
        _touch->onTouchBegan = [](engine::Touch*, engine::Event*) {
            ovEnterScene(createLoadingScene(1));
            return true;
        };
        // The listener is tied to this layer's place in the scene graph, and _touch holds a
        // reference to it for the layer's lifetime.
        engine::Director::getInstance().getEventDispatcher().addEventListenerWithSceneGraphPriority(_touch, this);
    }

private:
    engine::RefPtr<engine::EventListenerTouchOneByOne> _touch;
};

}  // namespace

engine::RefPtr<engine::Scene> createSlotScene(const engine::Value& data) {
    auto scene = engine::Scene::create();
    scene->addChild(engine::make<MainLayer>(data));
    return scene;
}

}  // namespace kv
