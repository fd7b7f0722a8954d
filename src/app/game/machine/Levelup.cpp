/*
 * Shows the reward board, counts the chips up on a timer and pays them out when the player
 * collects. create() opens the board after the flourish, or at once without a bar; open() builds
 * the nodes and starts the timer that calls countTick. The count ends either by reaching the
 * reward or by a touch, and both ways lead through stopCount and showCollect, which reveals the
 * button. onClickCollect closes the board from any stage, and _collected keeps it from paying
 * twice or opening afterwards.
 */
#include "app/game/machine/Levelup.h"

#include <algorithm>
#include <utility>

#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/ShortCode.h"
#include "app/SoundConfig.h"
#include "app/game/GameTools.h"
#include "app/game/machine/ConsoleBase.h"
#include "app/kavoria/kvm_user.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Layer.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/Widget.h"

namespace kv {

// The limits themselves belong to the lower step: 10000 gives 2 and 10001 gives 5.
int64_t Levelup::addSpeedFor(int64_t chips) {
    if (chips > 100000) return 8;
    if (chips > 10000) return 5;
    if (chips > 1000) return 2;
    return 1;
}

engine::RefPtr<Levelup> Levelup::create(engine::Node* parent, engine::Node* expBar, int level, int64_t chips) {
    auto board = engine::make<Levelup>(parent, level, chips);
    if (!parent) return board;
    // A board still showing is collected first.
    if (auto* earlier = dynamic_cast<Levelup*>(parent->getChildByName(kName))) earlier->onClickCollect();
    if (expBar) {
        // The callback holds a reference, so the board lives through the flourish even if the
        // caller drops the returned pointer. The parent is a plain pointer and must still exist
        // when open() runs.
        engine::RefPtr<Levelup> keep = board;
        genShowLevelUpProgressAni(expBar, [keep] { keep->open(); });
    } else {
        board->open();
    }
    return board;
}

// _addSpeed is derived from the clamped _chips, which works because _chips is declared before it
// in the class.
Levelup::Levelup(engine::Node* parent, int level, int64_t chips)
    : _parent(parent), _level(level), _chips(std::max<int64_t>(0, chips)), _addSpeed(addSpeedFor(_chips)) {}

// The global is looked up first because a board can be destroyed after the sound services have
// gone.
Levelup::~Levelup() {
    if (_soundId >= 0 && ShortCodeGlobal::find()) ovStopEffect(_soundId);
}

void Levelup::open() {
    if (_opened || _collected || !_parent) return;
    _opened = true;
    setName(kName);
    _parent->addChild(engine::RefPtr<engine::Node>(this), 1);

    // Under the board: a transparent layer that takes every touch the board's button leaves.
    auto touch = engine::Layer::create();
    auto listener = engine::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    // Returning true claims the touch, without which the ended callback would not arrive.
    listener->onTouchBegan = [this](engine::Touch*, engine::Event*) {
        touchBegan();
        return true;
    };
    listener->onTouchEnded = [this](engine::Touch*, engine::Event*) { touchEnded(); };
    listener->onTouchCancelled = listener->onTouchEnded;
    shortCode().eventDispatcher.addEventListenerWithSceneGraphPriority(listener, touch.get());
    addChild(touch, 0);

    shortCode().media.frames().addSpriteFramesWithFile("award_effect.plist");
    _layout = engine::LayoutLoader::createNode(kLayoutFile);
    addChild(_layout, 1);
    // The layout file also holds the newer celebration's board.
    if (engine::Node* other = _layout->getChildByName("Panel_public")) other->setVisible(false);
    engine::Node* root = _layout->getChildByName("Panel_Root");
    if (root) root->setVisible(true);
    _chipsLabel = root ? root->getChildByPath("Image_Levelup_board/BitmapFontLabel_Chips") : nullptr;
    _collect = root ? dynamic_cast<engine::Widget*>(root->getChildByPath("Image_Levelup_board/Button_Collect")) : nullptr;
    if (engine::Node* lvl = root ? root->getChildByPath("Panel_Levelup/BitmapFontLabel_Level") : nullptr)
        setLabelText(lvl, std::to_string(_level));
    setLabel(0);
    if (_collect) {
        _collect->setVisible(false);
        _collect->addTouchEventListener([this](engine::Widget* b, engine::Widget::TouchEventType t) {
            using T = engine::Widget::TouchEventType;
            if (t == T::BEGAN) {
                // Press and release scale by the same factor, so the button returns to its size.
                // Dragging changes nothing, and only a release on the button collects.
                b->setScale(b->getScaleX() * 1.05f, b->getScaleY() * 1.05f);
                b->setColor({145, 145, 145});
                return;
            }
            if (t != T::ENDED && t != T::CANCELED) return;
            b->setScale(b->getScaleX() / 1.05f, b->getScaleY() / 1.05f);
            b->setColor({255, 255, 255});
            if (t == T::ENDED) {
                ovPlayEffect(namedSound(&SoundConfigTable::SOUND_CLICK));
                // Comes last because it takes the board, and this button with it, off the scene.
                onClickCollect();
            }
        });
    }

    ovPlayEffect(namedSound(&SoundConfigTable::SOUND_LEVELUP_APPER));
    // Only this sound's id is kept, so stopCount ends it with the count while the one before it
    // plays out.
    if (int id = ovPlayEffect(namedSound(&SoundConfigTable::SOUND_LEVELUP)); id > 0) _soundId = id;
    _timeline = engine::LayoutLoader::createTimeline(kLayoutFile);
    if (_timeline) {
        _layout->runAction(_timeline);
        bool looping = false;
        // Frames 0 to 25 play once, then 25 to 80 repeat. The flag stops the callback from
        // restarting the loop each time the loop reaches its own last frame.
        _timeline->setLastFrameCallFunc([this, looping]() mutable {
            if (looping) return;
            looping = true;
            _timeline->gotoFrameAndPlay(25, 80, true);
        });
        _timeline->gotoFrameAndPlay(0, 25, false);
    }
    _countTimer = schedule([this](float) { countTick(); }, kTick, "older_levelup_count");
}

void Levelup::setLabel(int64_t amount) {
    if (_chipsLabel) setLabelText(_chipsLabel, ovFormatNum1(std::min(amount, _chips)));
}

// The steps grow as the count goes on. For 5000 chips the speed is 2 and the steps are 2, 6, 10,
// 14, which makes 2 * n * n after n ticks: 5000 is reached on tick 50, and tick 51 ends the count.
// A reward of 0 ends on the first tick.
void Levelup::countTick() {
    if (_shown < _chips) {
        _shown += _addSpeed * _multiplier;
        _multiplier += _addSpeed;
        setLabel(_shown);
        return;
    }
    setLabel(_chips);
    stopCount();
    showCollect();
}

// Resets both handles, so counting() turns false and a second call does nothing.
void Levelup::stopCount() {
    if (_countTimer) unschedule(_countTimer);
    _countTimer = 0;
    if (_soundId >= 0) ovStopEffect(_soundId);
    _soundId = -1;
}

void Levelup::showCollect() {
    if (_collect) _collect->setVisible(true);
}

void Levelup::touchBegan() {
    if (!counting()) return;
    stopCount();
    showCollect();
}

// Until the release the label keeps the amount at which the touch stopped it.
void Levelup::touchEnded() { setLabel(_chips); }

void Levelup::onClickCollect() {
    if (_collected) return;
    _collected = true;
    stopCount();
    // Removal from the parent may drop the last other reference; this one keeps the members valid
    // to the end of the method.
    engine::RefPtr<Levelup> keep(this);
    if (getParent()) removeFromParent();
    if (auto* user = kvm::UserGlobal::find()) user->addChips(_chips);
    // The callback is taken out before it is called, so it may start another board or drop this
    // one.
    if (auto cb = std::exchange(_onCollected, nullptr)) cb();
}

}  // namespace kv
