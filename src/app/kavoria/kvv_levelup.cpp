/*
 * Runs the level-up layer from its opening count to its removal, driven by two clocks: a scheduled
 * tick that rolls the chip label and a timeline whose frame events move the intro into its loop
 * and end the outro. Close joins them: it stops the count, pays, starts the chip flight, and the
 * flight's end plays the outro, whose event leads to finish. _state and the one-way flags keep
 * late ticks, touches and events from repeating a step. init must load the surface before
 * playAnimate, which runs the timeline on _layout.
 */
#include "app/kavoria/kvv_levelup.h"

#include <algorithm>

#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/SoundConfig.h"
#include "app/event_type.h"
#include "app/game/ChipsFly.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kvm_user.h"
#include "app/kavoria/kvv_effectSupport.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

namespace kvv {
namespace {

const SoundConfigTable& sounds() {
    // The empty table lives as long as the program, so a reference to it stays valid when no sound
    // configuration is registered.
    static const SoundConfigTable fallback;
    const SoundConfigTable* s = SoundConfigGlobal::find();
    return s ? *s : fallback;
}

}  // namespace

engine::RefPtr<Levelup> Levelup::create(int level, int64_t chips, Callback callback) {
    auto layer = engine::make<Levelup>(level, chips, std::move(callback));
    layer->init();
    return layer;
}

Levelup::Levelup(int level, int64_t chips, Callback callback)
    : _level(level), _chips(std::max<int64_t>(0, chips)), _callback(std::move(callback)), _alive(effect::makeAlive()) {
    // Rounds up so that the roll takes at most 150 steps: 1000 chips give 1149 / 150 = 7 a tick,
    // reaching 1000 on the 143rd. Zero chips give a step of 0, and the first tick goes straight to
    // the end branch of updateChips.
    _rollAddSpeed = (_chips + 149) / 150;
}

// Covers a layer destroyed without leaving a scene; onExit clears the same token otherwise.
Levelup::~Levelup() { *_alive = false; }

void Levelup::init() {
    effect::loadAtlases();
    registerTouch();
    loadSurface();
    playAnimate();
}

void Levelup::registerTouch() {
    auto dark = effect::addSwallowingDark(
        this,
        [this] {
            // Only a running count can be cut short; without this test a later touch would show
            // Close again.
            if (_countTimer) {
                stopCount();
                showClose();
            }
        },
        [this] { setChips(_chips); });
    dark->setPosition(ovGetVisiablePosition(0, 0));
}

void Levelup::loadSurface() {
    _layout = engine::LayoutLoader::createNode(kLayoutFile);
    addChild(_layout, 1);
    _layout->stopAllActions();
    if (engine::Node* panel = effect::find(_layout.get(), "Panel_public")) {
        const auto* vars = GlobalVarGlobal::find();
        if (vars && !vars->g_isIPad) panel->setScale(static_cast<float>(vars->g_NotPad_UI_Scale));
    }
    _levelLabel = effect::find<engine::TextBMFont>(_layout.get(), "BitmapFontLabel_level");
    if (_levelLabel) _levelLabel->setString(std::to_string(_level));
    _label = effect::find<engine::TextBMFont>(effect::find(_layout.get(), "levelup_kuang"), "BitmapFontLabel_chips");
    // Stays hidden until the first intro frame event, though the count already writes to it.
    if (_label) _label->setVisible(false);
    _btnShare = effect::find<engine::Widget>(_layout.get(), "Button_Share");
    _shareTick = effect::find(_btnShare, "Image_Select");
    _shareState = effect::wireShareBox(_btnShare, _shareTick, [this] { selectShareCallback(); });
    if (engine::Node* caption = effect::find(_layout.get(), "Text_share")) caption->setVisible(_shareState);
    _btnClose = effect::find<engine::Widget>(_layout.get(), "Button_Close");
    if (_btnClose) {
        _btnClose->setVisible(false);
        _btnClose->addTouchEventListener([this](engine::Widget* sender, engine::Widget::TouchEventType t) {
            onClickCallback(sender, static_cast<int>(t));
        });
    }
}

void Levelup::playAnimate() {
    _countTimer = schedule([this](float) { updateChips(); }, kCountTick, "levelup_count");
    ovPlayEffect(sounds().SOUND_LEVELUP_APPER);
    // Only a positive id is kept; -1 means there is no sound to stop.
    if (int id = ovPlayEffect(sounds().SOUND_LEVELUP); id > 0) _soundId = id;
    _timeline = engine::LayoutLoader::createTimeline(kLayoutFile);
    _layout->runAction(_timeline);
    _timeline->setFrameEventCallFunc([this](const engine::FrameEvent& e) {
        // Tested before the frame limit below, because the outro plays frames 115 to 126 and its
        // end event would be dropped there.
        if (_state == State::Closing) {
            if (e.name == "outro_end" && !_outroDone) {
                _outroDone = true;
                finish();
            }
            return;
        }
        if (e.frame > 65) return;  // only the intro's events show the label and start the loop
        if (_label) _label->setVisible(true);
        if (e.name == "repeat") {
            // A count that ended early has already set Ready, which must not fall back to Showing.
            if (_state == State::Opening) _state = State::Showing;
            _timeline->gotoFrameAndPlay(65, 115, true);
        }
    });
    _timeline->gotoFrameAndPlay(0, 65, false);
}

void Levelup::updateChips() {
    if (_displayMoney < _chips) {
        // The cap keeps the last step from overshooting: at 994 of 1000 with a step of 7, the
        // label gets 1000, not 1001. The tick after that ends the count.
        _displayMoney = std::min(_chips, _displayMoney + _rollAddSpeed);
        setChips(_displayMoney);
        return;
    }
    setChips(_chips);
    stopCount();
    showClose();
    if (_soundId != -1) {
        ovStopEffect(_soundId);
        _soundId = -1;
    }
}

void Levelup::showClose() {
    // Flying and later states are left alone, so a late call can't take the layer back to Ready.
    if (_state == State::Opening || _state == State::Showing) _state = State::Ready;
    if (_btnClose) {
        _btnClose->setVisible(true);
        _btnClose->setOpacity(255);
    }
}

void Levelup::selectShareCallback() {
    // The choice is read in finish, so it can still change during the chip flight but not once the
    // outro starts.
    if (_state == State::Closing || _finished) return;
    toggleShare();
}

void Levelup::credit() {
    if (_credited) return;
    // Set before the user model is called, so a nested call can't pay twice.
    _credited = true;
    if (auto* user = kvm::UserGlobal::find()) user->addChips(_chips);
}

void Levelup::onClickCallback(engine::Widget* sender, int touchType) {
    if (!effect::pressLook(sender, touchType)) return;
    ovPlayEffect(sounds().SOUND_CLICK);
    if (sender != _btnClose || _closePressed) return;
    _closePressed = true;
    _btnClose->setEnabled(false);
    _btnClose->setTouchEnabled(false);
    stopCount();
    _displayMoney = _chips;
    setChips(_chips);
    // Paid before the flight starts, so the reward doesn't depend on the animation reaching its
    // end.
    credit();
    _state = State::Flying;
    const engine::Vec2 from =
        effect::worldCentre(sender) + engine::Vec2(0, sender->getBoundingBox().size.height / 2);
    // The flight can outlast the layer, so its callback holds a shared token and checks it before
    // using this.
    effect::AliveToken alive = _alive;
    kv::ChipsFly::show(from, ovGetVisiablePosition(0.5f, 1.1f), nullptr, 0, kFlySeconds, nullptr, 1,
                                 [this, alive] {
                                     if (*alive) closeLevelup();
                                 });
}

void Levelup::closeLevelup() {
    if (_state == State::Closing || _finished) return;
    // Must precede the jump, since the frame handler accepts outro_end only in this state.
    _state = State::Closing;
    _timeline->gotoFrameAndPlay(115, 126, false);
}

void Levelup::finish() {
    if (_finished) return;
    _finished = true;
    // Holds the layer through the callback and the event, either of which might drop other
    // references to it.
    engine::RefPtr<Levelup> self(this);
    if (_callback) {
        Callback cb = _callback;
        cb();
    }
    if (effect::facebookLogin() && _shareState) effect::postShare(kShareType, {});
    _state = State::Removed;
    kv::EventCenter().sendEvent(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW, engine::Value(1));
    removeFromParent();
}

// Clearing the token here matters even if someone still holds the layer: a flight ending
// afterwards must not start the outro of a layer that has left the scene.
void Levelup::onExit() {
    engine::Layer::onExit();
    stopCount();
    *_alive = false;
    // The room went before Close: the reward is the player's all the same.
    credit();
}

}  // namespace kvv
