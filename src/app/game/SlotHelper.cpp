/*
 * Plays a one-shot sparkle on a node: the sprite becomes the node's child, runs its frames once
 * and then removes itself, so the pointer handed back is good only until then.
 */
#include "app/game/SlotHelper.h"

#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/sprites/Animation.h"
#include "engine/sprites/Sprite.h"

engine::Sprite* genShowClickAni(engine::Node* button) {
    if (!button) return nullptr;
    auto star = engine::Sprite::createWithSpriteFrameName("click_star_1.png");
    const engine::Size s = button->getContentSize();
    star->setPosition(s.width / 2, s.height / 2);
    button->addChild(star, kv::kClickAniZOrder);
    auto frames = engine::Animation::createWithFrameSequence("click_star_", 1, 5, kv::kClickAniFrameTime);
    star->runAction(engine::Sequence::create(engine::Animate::create(frames), engine::RemoveSelf::create()));
    return star.get();
}
