/*
 * Puts the busy layer on whichever scene is running and finds it again by tag, so no pointer to it
 * is kept between calls. Showing, hiding and looking up all do nothing, or give null, when no
 * scene is running.
 */
#include "app/kavoria/kvv_loading.h"

#include "app/AppMacroScene.h"
#include "app/ShortCode.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/actions/Action.h"
#include "engine/actions/ActionInterval.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Sprite.h"

namespace kvv {
namespace {

engine::Scene* runningScene() {
    auto* d = engine::Director::instance();
    return d ? d->getRunningScene() : nullptr;
}

}  // namespace

void Loading::showLoading(const engine::Value& passThrough) {
    engine::Scene* scene = runningScene();
    if (!scene) return;
    // Only a number equal to 1 lets touches through; 0, 2 or a boolean true still swallows. The
    // type is tested first so that asReal is read only from a number.
    const bool swallow = !(passThrough.isNumber() && passThrough.asReal() == 1);
    auto layer = engine::LayerColor::create({0, 0, 0, 0});
    // Removing the old layer before adding the new one keeps the tag unique, which hideLoading and
    // current rely on.
    scene->removeChildByTag(kTag, true);
    scene->addChild(layer, kZOrder, kTag);

    // Its atlas may have been purged with a scene change since the start-up loaded it.
    if (auto* sc = kv::ShortCodeGlobal::find()) sc->media.frames().addSpriteFramesWithFile("res/common/loading.plist");
    auto spinner = engine::Sprite::createWithSpriteFrameName("common_loading.png");
    spinner->setAnchorPoint({0.5f, 0.5f});
    spinner->setPosition(ovGetVisiablePosition(0.5f, 0.5f));
    spinner->setFlippedX(true);
    layer->addChild(spinner);
    // One full turn a second, repeated until the layer goes.
    spinner->runAction(engine::RepeatForever::create(engine::RotateBy::create(1, 360)));

    auto listener = engine::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(swallow);
    // Claims every touch; the swallow flag above decides whether listeners underneath get it too.
    listener->onTouchBegan = [](engine::Touch*, engine::Event*) { return true; };
    engine::Director::getInstance().getEventDispatcher().addEventListenerWithSceneGraphPriority(listener, layer);
}

void Loading::hideLoading() {
    // Looks only in the scene running now, so an indicator left on an earlier scene isn't reached.
    if (engine::Scene* scene = runningScene()) scene->removeChildByTag(kTag, true);
}

engine::Node* Loading::current() {
    engine::Scene* scene = runningScene();
    return scene ? scene->getChildByTag(kTag) : nullptr;
}

}  // namespace kvv
