/*
 * Keeps a fixed pool of hidden chip sprites raining through an area. The constructor loads the
 * frames, starts the looping sound, builds the pool and sets an endless timer action that calls
 * launchChip. Each call takes the next sprite in turn and shows it, and the end of its fall hides
 * it again for reuse. Leaving the scene ends the rain for good, as the timer is set in the
 * constructor alone.
 */
#include "app/game/kvv_winChipsEffect.h"

#include <string>

#include "app/AppMacroScene.h"
#include "app/ShortCode.h"
#include "app/SoundConfig.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/base/Random.h"
#include "engine/scene/ClippingRectangleNode.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"

namespace kvv {

engine::RefPtr<WinChipsEffect> WinChipsEffect::create(engine::Size areaSize, engine::Vec2 areaPos, bool fullScreen,
                                                      float chipScale, int type, std::function<void()> callback) {
    return engine::make<WinChipsEffect>(areaSize, areaPos, fullScreen, chipScale, type, std::move(callback));
}

WinChipsEffect::WinChipsEffect(engine::Size areaSize, engine::Vec2 areaPos, bool fullScreen, float chipScale, int type,
                               std::function<void()> callback)
    : _isFullScreen(fullScreen), _type(type), _containerSize(areaSize), _aniPos(areaPos), _spScale(chipScale),
      _callBack(std::move(callback)) {
    kv::shortCode().media.frames().addSpriteFramesWithFile(kPlist, "iap_wheel_ani.png");
    // Without the sound table or a file name in it _sound stays empty, and onExit then has no loop
    // to stop.
    if (const SoundConfigTable* s = SoundConfigGlobal::find()) {
        const std::string& jump = s->sound(999, "special_jump");
        if (!jump.empty()) _sound = ovPlayEffect(jump, true);
    }
    auto holder = engine::Node::create();
    _chipsNode = holder.get();
    for (int i = 1; i <= kMaxChipNum; ++i) {
        auto chip = engine::Sprite::createWithSpriteFrameName("iap_chips_kind_" +
                                                              std::to_string(engine::random().nextInt(1, 9)) + ".png");
        chip->setScale(_spScale);
        chip->setTag(i);
        chip->setVisible(false);
        holder->addChild(chip);
    }
    // In full screen the chips sit straight under this node and areaPos is not applied; otherwise
    // the clipping node carries that offset.
    if (_isFullScreen) {
        addChild(holder);
    } else {
        // The stencil is the area's rectangle centred on the clipping node's origin.
        auto clip = engine::ClippingRectangleNode::create(
            {-areaSize.width / 2, -areaSize.height / 2, areaSize.width, areaSize.height});
        clip->setPosition(_aniPos);
        clip->addChild(holder);
        _clipper = clip.get();
        addChild(clip);
    }
    runAction(engine::RepeatForever::create(engine::Sequence::create(
        engine::DelayTime::create(kLaunchInterval), engine::CallFunc::create([this] { launchChip(); }))));
}

WinChipsEffect::~WinChipsEffect() = default;

void WinChipsEffect::launchChip() {
    ++_curChipIndex;
    if (_curChipIndex > kMaxChipNum) _curChipIndex = 1;
    auto* chip = _chipsNode->getChildByTag(_curChipIndex);
    // A chip still falling is left alone. With 100 chips at 0.08 s a chip's turn comes every 8 s,
    // while a fall lasts at most 1.2 + 1.0 = 2.2 s.
    if (!chip || chip->isVisible()) return;
    chip->stopAllActions();
    chip->setVisible(true);
    const float w = _containerSize.width, h = _containerSize.height;
    const auto k = engine::random().nextInt(0, 10);
    // The area is centred on the origin, so its top edge is at 0.5 h: a chip starts 0.7 h above
    // that edge and ends 0.3 h below the bottom one.
    chip->setPosition((-0.5f + k * 0.1f) * w, 1.2f * h);
    const float degrees = static_cast<float>(engine::random().nextInt(360, 400)) *
                          (engine::random().nextInt(0, 1) ? 1.0f : -1.0f);
    chip->runAction(engine::RepeatForever::create(engine::RotateBy::create(1.0f, degrees)));
    const float fall = 1.2f + 0.1f * static_cast<float>(engine::random().nextInt(0, 10));
    chip->runAction(engine::Sequence::create(engine::MoveTo::create(fall, {chip->getPositionX(), -0.8f * h}),
                                             engine::CallFuncN::create([](engine::Node* n) {
                                                 // The rotation repeats for ever and would go on
                                                 // under a hidden chip, so the end of the fall stops
                                                 // it too.
                                                 n->stopAllActions();
                                                 n->setVisible(false);
                                             })));
}

void WinChipsEffect::onExit() {
    engine::Node::onExit();
    if (_stopped) return;
    _stopped = true;
    stopAllActions();
    if (_sound) {
        ovStopEffect(*_sound);
        _sound.reset();
    }
    if (auto* sc = kv::ShortCodeGlobal::find()) sc->media.frames().removeSpriteFramesFromFile(kPlist);
}

}  // namespace kvv
