/*
 * Runs one win celebration from its creation to its removal. The layer is built in two steps, then
 * the count timer, touches and the layout's frame events drive it: `intro_end` starts the loop and
 * the automatic close, `outro_end` leads to `finish`. The timer and the button take different ways
 * to `closeEffectWithButton`, and one-way flags keep each stage from running twice. Share counts
 * are kept apart from the layer in the key-value store, so a late share result can still be
 * counted.
 */
#include "app/kavoria/kvv_awardEffect.h"

#include <algorithm>
#include <string>

#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/SoundConfig.h"
#include "app/event_type.h"
#include "app/game/ChipsFly.h"
#include "app/game/kvv_winChipsEffect.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kvv_effectSupport.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/platform/UserDefault.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

namespace kvv {
namespace {

AwardEffectTypes makeTypes() {
    const SoundConfigTable* sounds = SoundConfigGlobal::find();
    const SoundConfigTable fallback;
    const SoundConfigTable& s = sounds ? *sounds : fallback;
    std::string jackpotSound = s.sound(999, "machine_jackpot_bg");
    if (jackpotSound.empty()) jackpotSound = "Tiger_jackpot_bg.mp3";
    AwardEffectTypes t;
    // The values follow the member order of AwardEffectType, so both must change together. Here:
    // share type 2, intro frames 0 to 25, loop 25 to 130, outro 130 to 155, a share limit of 5 and
    // an automatic close after 10 seconds.
    t.effect_bigwin = {2, "bigwin", "win", "bigwin.csb", {0, 25}, {25, 130}, {130, 155}, 5, 10, s.SOUND_SLOTS_BIGWIN};
    t.effect_megawin = {3, "megawin", "win", "magewin.csb", {0, 35}, {35, 140}, {140, 168}, 5, 10, s.SOUND_SLOTS_BIGWIN};
    // The loop is the single frame 45, and the automatic close follows one second after the intro.
    t.effect_fiveofakind = {5, "5ofakind", "win", "5ofakind.csb", {0, 45}, {45, 45}, {45, 87}, 5, 1, s.SOUND_SLOTS_5OFKIND};
    t.effect_jackpot_ziravazuza = {4, "jackpot_ziravazuza", "jackpot", "baihujackpot.csb", {0, 35}, {35, 85}, {85, 105},
                                   5, 100, jackpotSound};
    return t;
}

// Returns a reference, so the fallback is static and outlives the call.
const std::string& clickSound() {
    static const std::string fallback = "effect_click.mp3";
    const SoundConfigTable* s = SoundConfigGlobal::find();
    return s ? s->SOUND_CLICK : fallback;
}

// Null while no ShortCode is installed; the share counts then read as 0 and are not written.
engine::UserDefault* store() {
    auto* sc = kv::ShortCodeGlobal::find();
    return sc ? &sc->userDefault : nullptr;
}

// Reading can also write: the first call on a later day stores that day and zeroes the listed keys
// before the count is read.
int shareCountToday(const std::string& name) {
    engine::UserDefault* ud = store();
    if (!ud) return 0;
    // The leading "0" gives `stoll` a digit even for an empty date text, where it would throw; it
    // does not change a decimal value.
    const int64_t today = std::stoll("0" + ovGetTimeWithDate(ovGetTime(), ""));
    // Only a smaller stored day triggers the reset, so a clock set back keeps the counts.
    if (ud->getIntegerForKey(AwardEffect::kShareDayKey, 0) < today) {
        ud->setIntegerForKey(AwardEffect::kShareDayKey, today);
        for (const char* key : {"bigwin", "megawin", "5ofakind"}) ud->setIntegerForKey(key, 0);
        ud->flush();
    }
    return static_cast<int>(ud->getIntegerForKey(name, 0));
}

void bumpShareCount(const std::string& name) {
    engine::UserDefault* ud = store();
    if (!ud) return;
    // Goes through `shareCountToday` so that a change of day is handled first. With 2 stored for
    // today it writes 3.
    const int next = shareCountToday(name) + 1;
    ud->setIntegerForKey(name, next);
    ud->flush();
}

}  // namespace

// Built on the first call and then kept: a sound table installed later no longer changes the
// kinds.
const AwardEffectTypes& g_AwardEffectType() {
    static const AwardEffectTypes types = makeTypes();
    return types;
}

// The result points into the static table, so it stays valid after the call and must not be freed.
const AwardEffectType* awardEffectTypeByName(std::string_view name) {
    const AwardEffectTypes& t = g_AwardEffectType();
    const std::pair<const char*, const AwardEffectType*> entries[] = {
        {"effect_bigwin", &t.effect_bigwin},
        {"effect_megawin", &t.effect_megawin},
        {"effect_fiveofakind", &t.effect_fiveofakind},
        {"effect_jackpot_ziravazuza", &t.effect_jackpot_ziravazuza},
    };
    for (const auto& [entry, kind] : entries)
        if (name == entry || name == kind->name) return kind;
    return nullptr;
}

// The constructor only sets up values; `init` then adds children, timers and sounds to a fully
// built layer.
engine::RefPtr<AwardEffect> AwardEffect::create(const AwardEffectType& kind, int64_t chips, bool isMe, bool isSwallow,
                                                engine::Node* imgBack, Callback callback) {
    auto layer = engine::make<AwardEffect>(kind, chips, isMe, isSwallow, imgBack, std::move(callback));
    layer->init();
    return layer;
}

AwardEffect::AwardEffect(const AwardEffectType& kind, int64_t chips, bool isMe, bool isSwallow, engine::Node* imgBack,
                         Callback callback)
    : _effectType(kind), _chips(chips), _isMe(isMe), _isSwallow(isSwallow), _imgBack(imgBack),
      _callback(std::move(callback)), _alive(effect::makeAlive()) {
    // The whole visible screen is the default rain area; `setConfigWithBack` replaces it when
    // there is a machine frame to fit.
    _rainSize = ovGetVisiableSize();
    _rainCentre = ovGetVisiablePosition(0.5f, 0.5f);
    const auto* vars = GlobalVarGlobal::find();
    _rainScale = vars ? static_cast<float>(vars->g_NotPad_UI_Scale) : 1.0f;
    // Five of a kind has no count-up: its divisor would be 0, and no step is needed.
    const int64_t divisor = static_cast<int64_t>(_effectType.autoCloseTime - 1) * 29;
    // The step per tick. For a big win the divisor is (10 - 1) * 29 = 261, so 1,000,000 chips give
    // a step of 3831. An amount of 100 would give 0 and never move, hence the minimum of 1.
    _rollAddSpeed = divisor > 0 ? std::max<int64_t>(1, _chips / divisor) : 1;
}

// A chip flight may land after the layer is gone; its callback shares this flag and checks it
// before using the layer.
AwardEffect::~AwardEffect() { *_alive = false; }

// The order matters. `registerTouch` creates `_dark`, which fitting the surface resizes; the
// surface creates `_layout`, which `playAnimate` needs; and the rain comes last because it reads
// the fitted size, centre and scale.
void AwardEffect::init() {
    effect::loadAtlases();
    registerTouch();
    if (_effectType.isJackpot()) {
        loadSurface_jackpot();
        // The looping sound must be stopped by its handle. For the winner it ends with the count,
        // a touch or Collect at the latest; for a viewer, who has no count, it plays until the
        // outro starts.
        _loopSound = ovPlayEffect(_effectType.sound, true);
    } else {
        loadSurface();
        ovPlayEffect(_effectType.sound, false);
    }
    playAnimate();
    showChipsAni();
}

void AwardEffect::onExit() {
    engine::Layer::onExit();
    destroy();
}

// Can run more than once, since each stop clears its own handle. Clearing `_alive` also keeps a
// chip flight still in the air from starting the outro on a layer that has left the scene.
void AwardEffect::destroy() {
    stopCount();
    stopLoopSound();
    if (_autoClose) {
        unschedule(_autoClose);
        _autoClose = 0;
    }
    *_alive = false;
}

void AwardEffect::registerTouch() {
    auto dark = engine::LayerColor::create({0, 0, 0, 128});
    dark->setContentSize(ovGetVisiableSize());
    const engine::Vec2 origin = ovGetVisiablePosition(0, 0);
    dark->setPosition(origin);
    _dark = dark.get();
    addChild(dark, 0);
    // A viewer's layer gets no listener, so it takes no touches and its count and sound cannot be
    // cut short.
    if (!_isMe) return;
    auto listener = engine::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(_isSwallow);
    // The press freezes the count and the release writes the full amount. Only the label jumps:
    // `_displayMoney` keeps its partial value until the layer closes.
    listener->onTouchBegan = [this](engine::Touch*, engine::Event*) {
        stopCount();
        stopLoopSound();
        return true;
    };
    listener->onTouchEnded = [this](engine::Touch*, engine::Event*) {
        if (!_effectType.isFiveOfAKind()) setChips(_chips);
    };
    listener->onTouchCancelled = listener->onTouchEnded;
    kv::shortCode().eventDispatcher.addEventListenerWithSceneGraphPriority(listener, _dark);
}

// The share box is offered for the player's own win, with a Facebook login, except on five of a
// kind. When offered it starts ticked, so a share is posted after Close or Collect unless the
// player unticks it. Without a `holder` the button itself is shown or hidden.
void AwardEffect::setupShareBox(engine::Widget* button, engine::Node* tick, engine::Node* holder) {
    _shareButton = button;
    _shareTick = tick;
    engine::Node* shown = holder ? holder : button;
    const bool offer = _isMe && effect::facebookLogin() && !_effectType.isFiveOfAKind();
    _shareState = offer;
    if (shown) shown->setVisible(offer);
    if (tick) tick->setVisible(offer);
    if (button && offer) {
        button->addTouchEventListener([this](engine::Widget*, engine::Widget::TouchEventType t) {
            if (t == engine::Widget::TouchEventType::ENDED) selectShareCallback();
        });
    }
}

void AwardEffect::loadSurface() {
    _layout = engine::LayoutLoader::createNode(_effectType.csbFile);
    addChild(_layout, kLayoutZ);
    _layout->stopAllActions();
    _panel = effect::find(_layout.get(), "Panel_public");
    engine::Node* holder = effect::find(_panel, "Sprite_share");
    setupShareBox(effect::find<engine::Widget>(holder, "Button_Share"), effect::find(holder, "Image_Select"), holder);
    _btnClose = effect::find<engine::Widget>(_panel, "Button_Close");
    if (_btnClose) {
        const bool shown = _isMe && !_effectType.isFiveOfAKind();
        _btnClose->setVisible(shown);
        if (shown)
            _btnClose->addTouchEventListener([this](engine::Widget* sender, engine::Widget::TouchEventType t) {
                onClickCallback(sender, static_cast<int>(t));
            });
        else
            _btnClose->setTouchEnabled(false);
    }
    // Five of a kind leaves `_label` null, which makes `setChips` do nothing, and starts no count.
    if (!_effectType.isFiveOfAKind()) {
        _label = effect::find<engine::TextBMFont>(effect::find(_panel, "Sprite_kuangkuang"), "BitmapFontLabel_chips");
        startCount();
    }
    // Needs `_panel`, so it must follow the lookup above.
    setConfigWithBack();
}

// Collect takes the place of Close here, and `_btnClose` stays null. The share button has no
// holder, so its caption must be hidden separately. This surface is not fitted to `_imgBack`; the
// dark layer and the rain keep the whole screen.
void AwardEffect::loadSurface_jackpot() {
    _layout = engine::LayoutLoader::createNode(_effectType.csbFile);
    addChild(_layout, kLayoutZ);
    _layout->stopAllActions();
    _panel = effect::find(_layout.get(), "Panel_public");
    auto* share = effect::find<engine::Widget>(_panel, "Button_share");
    setupShareBox(share, effect::find(share, "Image_select"), nullptr);
    if (engine::Node* caption = effect::find(_panel, "Text_share")) caption->setVisible(_shareState);
    _btnCollect = effect::find<engine::Widget>(_panel, "Button_collect");
    if (_btnCollect) {
        _btnCollect->setVisible(_isMe);
        if (_isMe)
            _btnCollect->addTouchEventListener([this](engine::Widget* sender, engine::Widget::TouchEventType t) {
                onClickCallback(sender, static_cast<int>(t));
            });
        else
            _btnCollect->setTouchEnabled(false);
    }
    _label = effect::find<engine::TextBMFont>(effect::find(_panel, "Sprite_kuangkuang"), "BitmapFontLabel_chips");
    startCount();
}

// The winner sees the amount run up from 0; a viewer gets the full amount at once and no timer.
void AwardEffect::startCount() {
    if (_isMe) {
        setChips(0);
        _countTime = 0;
        _countTimer = schedule([this](float dt) {
            _countTime += dt;
            updateChips();
        }, kCountTick, "award_count");
    } else {
        _displayMoney = _chips;
        setChips(_chips);
    }
}

void AwardEffect::setConfigWithBack() {
    if (!_panel) return;
    if (!_imgBack) {
        _panel->setScale(_rainScale);
        return;
    }
    // Fits the panel, rain and dark layer to the machine frame. A frame of 1000 x 500 gives `b` =
    // 930 x 460; a panel 1240 wide is then scaled by 0.75 and raised by 46, and the rain covers
    // about 865 x 216, centred 50.6 below the frame's position. That position is used unconverted
    // and as the frame's centre, so this layer must share the coordinate space of the frame's
    // parent.
    const engine::Size box = _imgBack->getBoundingBox().size;
    const engine::Size b{box.width * 0.93f, box.height * 0.92f};
    const engine::Vec2 p = _imgBack->getPosition();
    const float width = _panel->getContentSize().width;
    const float s = width > 0 ? b.width / width : 1.0f;
    _panel->setPosition(p + engine::Vec2(0, 0.1f * b.height));
    _panel->setScale(s);
    _rainSize = {0.93f * b.width, 0.47f * b.height};
    _rainCentre = p + engine::Vec2(0, -0.11f * b.height);
    _rainScale = s;
    _dark->setContentSize(b);
    // The dark layer is placed by its lower left corner, so half its size is taken off the centre.
    _dark->setPosition(p - engine::Vec2(b.width / 2, b.height / 2));
}

void AwardEffect::showChipsAni() {
    if (!_isMe || _effectType.isFiveOfAKind()) return;
    auto rain = WinChipsEffect::create(_rainSize, ovGetVisiablePosition(0.5f, 1.2f), true, _rainScale, 1);
    rain->setPosition(_rainCentre);
    _rain = rain.get();
    addChild(rain, 1);
}

// The layout must carry the frame events `intro_end` and `outro_end`: without the first there is
// no loop and no automatic close, without the second `finish` is not reached.
void AwardEffect::playAnimate() {
    _timeline = engine::LayoutLoader::createTimeline(_effectType.csbFile);
    _layout->runAction(_timeline);
    _timeline->setFrameEventCallFunc([this](const engine::FrameEvent& e) {
        // Once the outro has started, a late `intro_end` must not send the timeline back into the
        // loop.
        if (e.name == "intro_end" && !_introSeen && !_closeStarted) {
            _introSeen = true;
            // Close may have been pressed during the intro; the state is then Flying and has to
            // stay so.
            if (_state == State::Opening) _state = State::Showing;
            _timeline->gotoFrameAndPlay(_effectType.aniMid.first, _effectType.aniMid.last, true);
            // The winner gets the kind's full time, for example 10 seconds for a big win; a
            // viewer's layer closes after 1 second.
            _autoClose = scheduleOnce([this](float) { closeSelfWithTimes(); },
                                      _isMe ? static_cast<float>(_effectType.autoCloseTime) : 1.0f, "award_auto_close");
        } else if (e.name == "outro_end" && _closeStarted && !_outroSeen) {
            _outroSeen = true;
            finish();
        }
    });
    _timeline->gotoFrameAndPlay(_effectType.aniStart.first, _effectType.aniStart.last, false);
}

void AwardEffect::closeSelfWithTimes() {
    // The one-shot timer has fired, so its handle is dropped and `destroy` will not unschedule it
    // again.
    _autoClose = 0;
    if (_isEffectClosed) return;
    _isEffectClosed = true;
    // It never closes on a part of the win.
    stopCount();
    _displayMoney = _chips;
    if (!_effectType.isFiveOfAKind()) setChips(_chips);
    // An automatic close withdraws the share: only a press on Close or Collect posts it.
    closeShare();
    closeEffectWithButton();
}

void AwardEffect::closeShare() {
    _shareState = false;
    if (_shareTick) _shareTick->setVisible(false);
}

void AwardEffect::setChips(int64_t chips) {
    if (_label) _label->setString(formatnumberthousands(engine::Value(chips)));
}

void AwardEffect::updateChips() {
    if (_displayMoney < _chips) {
        // The step is made for about 29 ticks a second, one tick a frame: at a lower frame rate the
        // count keeps to the clock instead, so that it still ends a second before the automatic close.
        const double due = _effectType.autoCloseTime - 1;
        // The amount due by the clock. For 1,000,000 chips in a big win, 4.5 of 9 seconds give
        // 500,000; the larger of this and the stepped value is shown, capped at the win.
        const int64_t onTime = due > 0 && _countTime < due ? static_cast<int64_t>(static_cast<double>(_chips) * _countTime / due) : _chips;
        _displayMoney = std::min(_chips, std::max(_displayMoney + _rollAddSpeed, onTime));
        setChips(_displayMoney);
        return;
    }
    // Reached on the tick after the full amount was shown, or on the first tick for an amount of
    // 0.
    setChips(_chips);
    stopLoopSound();
    stopCount();
}

void AwardEffect::stopCount() {
    if (_countTimer) {
        unschedule(_countTimer);
        _countTimer = 0;
    }
}

void AwardEffect::stopLoopSound() {
    if (_loopSound) {
        ovStopEffect(*_loopSound);
        _loopSound.reset();
    }
}

engine::Widget* AwardEffect::closeButton() const { return _btnCollect ? _btnCollect : _btnClose; }

void AwardEffect::selectShareCallback() {
    _shareState = !_shareState;
    if (_shareTick) _shareTick->setVisible(_shareState);
}

// `_isEffectClosed` is set first, so a second press or the automatic close finds the work taken.
// The share button is then frozen to keep the choice as it stood at the press, and the outro waits
// for the chip flight of 1.9 seconds.
void AwardEffect::onClickCallback(engine::Widget* sender, int touchType) {
    if (!effect::pressLook(sender, touchType)) return;
    if (_isEffectClosed) return;
    _isEffectClosed = true;
    if (_autoClose) {
        unschedule(_autoClose);
        _autoClose = 0;
    }
    if (_shareButton) _shareButton->setTouchEnabled(false);
    ovPlayEffect(clickSound());
    stopCount();
    _displayMoney = _chips;
    if (!_effectType.isFiveOfAKind()) setChips(_chips);
    if (sender == _btnCollect) stopLoopSound();
    if (sender) sender->setEnabled(false);
    _state = State::Flying;
    // The callback holds its own copy of the token, so the flag can be read even after the layer
    // is destroyed; `this` is used only if it is still true.
    effect::AliveToken alive = _alive;
    kv::ChipsFly::show(effect::worldCentre(sender), ovGetVisiablePosition(0.5f, 1.1f), nullptr, 0,
                                 kFlySeconds, nullptr, 1, [this, alive] {
                                     if (*alive) closeEffectWithButton();
                                 });
}

void AwardEffect::closeEffectWithButton() {
    if (_closeStarted) return;
    // Set before the outro plays, because the frame handler accepts `outro_end` only with this
    // flag.
    _closeStarted = true;
    _state = State::Closing;
    stopLoopSound();
    if (_btnClose) _btnClose->setEnabled(false);
    if (_timeline) _timeline->gotoFrameAndPlay(_effectType.aniEnd.first, _effectType.aniEnd.last, false);
}

void AwardEffect::finish() {
    if (_finished) return;
    _finished = true;
    // Keeps the layer alive to the end of this method, even if the callback or `removeFromParent`
    // drops the last other reference.
    engine::RefPtr<AwardEffect> self(this);
    if (_callback) {
        // Runs a copy, so the callback may replace or clear `_callback` while it is running.
        Callback cb = _callback;
        cb();
    }
    if (effect::facebookLogin() && _shareState) {
        const std::string name = _effectType.name;
        const bool isMe = _isMe;
        // Captures values and not `this`, because the result may come after the layer is gone.
        effect::postShare(_effectType.share_type, [name, isMe] {
            if (isMe) bumpShareCount(name);
        });
    }
    _state = State::Removed;
    kv::EventCenter().sendEvent(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW, engine::Value(_player));
    removeFromParent();
}

int AwardEffect::getTodayShare() const { return shareCountToday(_effectType.name); }
void AwardEffect::addShareTimes() const { bumpShareCount(_effectType.name); }
// With a limit of 5 this turns true at the fifth share counted.
bool AwardEffect::hasShareMax() const { return getTodayShare() >= _effectType.maxShare; }

}  // namespace kvv
