/*
 * Runs a win display as a chain of timeline segments, each started by a frame event of the one
 * before. init loads the board and the dimming layer, then starts two things side by side: a 0.1 s
 * timer that rolls the number up, and the timeline whose events lead through startJump,
 * startBigWin and startMegaWin to removeMe. Every win passes the big stage; the mega flag only
 * adds one more segment at the end. The timer and timeline closures hold the object by counted
 * reference, so it lives on without its creator.
 */
#include "app/game/BigWin.h"

#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/ShortCode.h"
#include "app/event_type.h"
#include "app/kavoria/kvv_effectSupport.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/ui/Text.h"

namespace kv {

engine::RefPtr<BigWin> BigWin::create(engine::Node* parent, int64_t amount, engine::Vec2 start, engine::Vec2 end,
                                      bool mega, Callback callback) {
    auto b = engine::make<BigWin>(parent, amount, start, end, mega, std::move(callback));
    b->init();
    return b;
}

BigWin::BigWin(engine::Node* parent, int64_t amount, engine::Vec2 start, engine::Vec2 end, bool mega, Callback callback)
    : _parent(parent), _amount(amount), _start(start), _end(end), _mega(mega), _callback(std::move(callback)) {
    _step = amount > 1000 ? 3 : 1;
}

void BigWin::init() {
    kvv::effect::loadAtlases();
    loadSurface();
    playAnimate();
}

void BigWin::loadSurface() {
    auto dark = engine::LayerColor::create({0, 0, 0, 128});
    dark->setContentSize(ovGetVisiableSize());
    auto listener = engine::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    // Claiming each touch, with swallowing on, keeps taps from reaching what lies under the dark
    // layer.
    listener->onTouchBegan = [](engine::Touch*, engine::Event*) { return true; };
    shortCode().eventDispatcher.addEventListenerWithSceneGraphPriority(listener, dark.get());
    _dark = dark;
    _node = engine::LayoutLoader::createNode(kLayoutFile);
    engine::Node* panel = _node->getChildByName("Panel_Effect");
    _label = kvv::effect::find<engine::TextBMFont>(kvv::effect::find(panel, "Image_Count_Board"),
                                                   "BitmapFontLabel_Chips");
    _particle = kvv::effect::find(panel, "Sprite_Particle_Effect");
    _node->setPosition(_start);
    if (_parent) {
        _parent->addChild(_dark);
        _parent->addChild(_node, 3000);
    }
    setChips(0);
    // Leaving the scene stops the count. The node's actions hold this object, so it outlives
    // every call of the handler.
    BigWin* raw = this;
    _node->setNodeEventHandler([raw](std::string_view event) {
        if (event == "exit" && raw->_countTimer) {
            raw->_node->unschedule(raw->_countTimer);
            raw->_countTimer = 0;
        }
        // The timeline's handler holds this object: let go of it with the node.
        if (event == "cleanup" && raw->_timeline) {
            engine::RefPtr<BigWin> keep(raw);  // released when the handler is done
            raw->_timeline->clearFrameEventCallFunc();
        }
    });
}

// Each stage needs the flag of the one before and sets its own, so a segment that raises several
// events starts its stage once. The frame ranges keep late events of an old segment out: frame 280
// still belongs to the big stage, frame 281 to the mega stage.
void BigWin::playAnimate() {
    engine::RefPtr<BigWin> self(this);
    _countTimer = _node->schedule([self](float) { self->updateChips(); }, 0.1f, "old_bigwin_count");
    _timeline = engine::LayoutLoader::createTimeline(kLayoutFile);
    _node->runAction(_timeline);
    _timeline->setFrameEventCallFunc([self](const engine::FrameEvent& e) {
        BigWin* raw = self.get();
        if (!raw->_jumped && e.frame <= 175) {
            raw->_jumped = true;
            raw->startJump();
        } else if (raw->_jumped && !raw->_bigSeen && e.frame > 180 && e.frame <= 280) {
            raw->_bigSeen = true;
            raw->startBigWin();
        } else if (raw->_bigSeen && !raw->_megaSeen && e.frame > 280 && e.frame <= 380) {
            raw->_megaSeen = true;
            raw->startMegaWin();
        } else if (raw->_megaSeen && raw->_mega && !raw->_megaEndSeen && e.frame > 380) {
            raw->_megaEndSeen = true;
            raw->setChips(raw->_amount);
            raw->removeMe();
            raw->phase(3);
        }
    });
    _timeline->gotoFrameAndPlay(0, 175, true);
}

void BigWin::startJump() {
    // The board travels in two halves with a rest between, 2/3 s, 1/3 s and 2/3 s, while the
    // timeline already plays its next segment.
    const engine::Vec2 mid = (_start + _end) * 0.5f;
    _node->runAction(engine::Sequence::create(engine::MoveTo::create(2.0f / 3, mid), engine::DelayTime::create(1.0f / 3),
                                              engine::MoveTo::create(2.0f / 3, _end)));
    _timeline->gotoFrameAndPlay(180, 280, false);
    phase(1);
}

void BigWin::startBigWin() {
    engine::RefPtr<BigWin> self(this);
    _node->runAction(engine::Sequence::create(engine::MoveTo::create(0.3f, _end - engine::Vec2(0, 88.2f)),
                                              engine::CallFunc::create([self] {
                                                  self->_timeline->gotoFrameAndPlay(280, 380, false);
                                              })));
    phase(2);
}

void BigWin::startMegaWin() {
    if (_mega) {
        _timeline->gotoFrameAndPlay(380, 530, false);
        return;
    }
    // Shows the full sum even if the roll-up is still short of it; removeMe then stops the timer,
    // so no later tick writes a smaller number.
    setChips(_amount);
    removeMe();
    phase(3);
}

void BigWin::removeMe() {
    if (_ending) return;
    _ending = true;
    if (_countTimer) {
        _node->unschedule(_countTimer);
        _countTimer = 0;
    }
    engine::RefPtr<BigWin> self(this);
    _node->runAction(engine::Sequence::create(engine::DelayTime::create(3.0f), engine::CallFunc::create([self] {
                                                  if (self->_dark) self->_dark->removeFromParent();
                                                  // Phase 4 is reported while the board is still
                                                  // attached; the event goes out after both nodes have
                                                  // left.
                                                  self->phase(4);
                                                  self->_node->removeFromParent();
                                                  ovEvtDispatcher(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW);
                                              })));
}

void BigWin::setChips(int64_t chips) {
    if (_label) _label->setString(ovFormatNum1(engine::Value(chips), "."));
}

// The addition grows with each tick: with step 3 the label runs 3, 15, 36, 66, with step 1 it runs
// 1, 3, 6, 10, and the last value is cut to the amount. The tick after that stops the timer. An
// amount of zero or less stops it on the first tick.
void BigWin::updateChips() {
    if (_value < _amount) {
        _value += _step * _speed;
        _speed += _step;
        if (_value > _amount) _value = _amount;
        setChips(_value);
        return;
    }
    setChips(_amount);
    if (_countTimer) {
        _node->unschedule(_countTimer);
        _countTimer = 0;
    }
}

void BigWin::phase(int n) {
    if (_callback) {
        // The local copy keeps the callable alive during its own call, even if the call leads to
        // _callback being released.
        Callback cb = _callback;
        cb(n);
    }
}

}  // namespace kv
