/*
 * Plays the single-player win layers, which share one class and differ by a style record. The
 * constructor does the whole setup: dark layer, surface, count and intro. There is no automatic
 * close: the layer waits for a press on Close, which credits the win, plays the outro and leads to
 * `afterOutro` for the callback, the share and the close event.
 */
#include "app/kavoria/kvv_bigwin.h"

#include <algorithm>
#include <cmath>

#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/SoundConfig.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_user.h"
#include "app/kavoria/kvv_effectSupport.h"
#include "app/kavoria/kvv_five_of_a_kind.h"
#include "app/kavoria/kvv_megawin.h"
#include "cpphelper/FbHelperWrapper.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"

namespace kvv {

// The intro runs from frame 0 to 80 and the outro from 80 to 95. Both must match the events in the
// layout file, since `playAnimate` goes by frame numbers.
const SingleAwardStyle BigWin::kStyle{"BigWin", "bigwin.csb", 80, 95, 0, true};
const SingleAwardStyle MegaWin::kStyle{"MegaWin", "magewin.csb", 75, 98, 1, true};
const SingleAwardStyle FiveOfAKind::kStyle{"FiveOfAKind", "5ofakind.csb", 45, 87, 1, false};

namespace {

// These layers name their nodes directly under the layout's root; the shared layouts hold them in
// "Panel_public", so look there when the root has none.
engine::Node* node(engine::Node* root, std::string_view name) {
    if (!root) return nullptr;
    if (engine::Node* n = root->getChildByName(name)) return n;
    return effect::find(root->getChildByName("Panel_public"), name);
}

const std::string& clickSound() {
    static const std::string fallback = "effect_click.mp3";
    const SoundConfigTable* s = SoundConfigGlobal::find();
    return s ? s->SOUND_CLICK : fallback;
}

}  // namespace

int64_t SingleAwardLayer::stepFor(int64_t chips) {
    // An amount of 0 ends on the first tick; the step is never used then (and 500 / 0 is no step).
    if (chips <= 0) return 1;
    // Keeps the count to 1000 steps at most and makes small amounts quick: 100 chips give 0.1 + 5,
    // rounded up to 6, so 17 steps; 1,000,000 chips give a step of 1001 and 1000 steps.
    const double step = std::ceil(static_cast<double>(chips) / 1000.0 + 500.0 / static_cast<double>(chips));
    return std::max<int64_t>(1, static_cast<int64_t>(step));
}

// A negative amount counts as 0, and so does any amount for a style without one. `init` runs
// inside the constructor, so a derived class's own members do not exist yet at that point.
SingleAwardLayer::SingleAwardLayer(const SingleAwardStyle& style, int64_t chips, Callback callback)
    : _style(style), _chips(style.hasAmount ? std::max<int64_t>(0, chips) : 0), _callback(std::move(callback)) {
    _player = style.player;
    _step = stepFor(_chips);
    init();
}

SingleAwardLayer::~SingleAwardLayer() = default;

void SingleAwardLayer::init() {
    effect::loadAtlases();
    const auto* vars = GlobalVarGlobal::find();
    const float s = vars ? static_cast<float>(vars->g_NotPad_UI_Scale) : 1.0f;
    setContentSize(ovGetVisiableSize());
    setAnchorPoint({0.5f, 0.5f});
    setScale(s);
    registerTouch();
    // Undoes the layer's own scale so that the dark layer still covers the screen: at 0.8 it is
    // scaled by 1.25. It is found by the name given in `registerTouch`, which must run first.
    if (auto* dark = getChildByName("dark"); dark && s > 0) dark->setScale(1 / s);
    loadSurface();
    playAnimate();
}

void SingleAwardLayer::registerTouch() {
    auto dark = effect::addSwallowingDark(
        this,
        [this] {
            // Acts only on a running count. Stopping it skips the end of `updateChips`, so Close
            // has to be shown here instead.
            if (_countTimer) {
                stopCount();
                if (_btnClose) _btnClose->setVisible(true);
            }
        },
        [this] {
            if (_style.hasAmount) setChips(_chips);
        });
    dark->setAnchorPoint({0.5f, 0.5f});
    dark->setName("dark");
}

void SingleAwardLayer::loadSurface() {
    _layout = engine::LayoutLoader::createNode(_style.csbFile);
    addChild(_layout, 5);
    _layout->stopAllActions();
    if (_style.hasAmount)
        _label = effect::find<engine::TextBMFont>(node(_layout.get(), "Sprite_kuangkuang"), "BitmapFontLabel_chips");
    // The cast gives null when the node is missing or is no widget.
    _btnShare = dynamic_cast<engine::Widget*>(node(_layout.get(), "Button_Share"));
    _shareTick = effect::find(_btnShare, "Image_Select");
    _shareState = effect::wireShareBox(_btnShare, _shareTick, [this] { selectShareCallback(); });
    _btnClose = dynamic_cast<engine::Widget*>(node(_layout.get(), "Button_Close"));
    if (_btnClose) {
        // The layers with an amount show Close when the count ends; five of a kind as laid out.
        if (_style.hasAmount) _btnClose->setVisible(false);
        _btnClose->addTouchEventListener([this](engine::Widget* sender, engine::Widget::TouchEventType t) {
            onClickCallback(sender, static_cast<int>(t));
        });
    }
}

void SingleAwardLayer::playAnimate() {
    if (_style.hasAmount) {
        setChips(0);
        _countTimer = schedule([this](float) { updateChips(); }, kCountTick, "single_award_count");
    }
    _timeline = engine::LayoutLoader::createTimeline(_style.csbFile);
    _layout->runAction(_timeline);
    _timeline->setFrameEventCallFunc([this](const engine::FrameEvent& e) {
        // Events during the intro are ignored until Close has been pressed.
        if (!_closed || _outroSeen) return;
        // For the big win this accepts frames 81 to 95. Frame 80 is left out because the outro
        // starts on it. The first accepted event ends the layer, so the layout needs one in that
        // range.
        if (e.frame <= _style.introEnd || e.frame > _style.outroEnd) return;
        _outroSeen = true;
        afterOutro();
    });
    _timeline->gotoFrameAndPlay(0, _style.introEnd, false);
}

void SingleAwardLayer::updateChips() {
    if (_displayMoney < _chips) {
        _displayMoney = std::min(_chips, _displayMoney + _step);
        setChips(_displayMoney);
        return;
    }
    // Runs one tick after the full amount was reached, and at once for an amount of 0.
    setChips(_chips);
    stopCount();
    if (_btnClose) _btnClose->setVisible(true);
}

void SingleAwardLayer::selectShareCallback() {
    toggleShare();
}

// Unlike AwardEffect, this layer credits the win itself, so a caller that added it too would count
// it twice. `_closed` lets one press through, and the full amount is credited even if the count
// was cut short.
void SingleAwardLayer::onClickCallback(engine::Widget* sender, int touchType) {
    if (!effect::pressLook(sender, touchType)) return;
    if (_closed) return;
    _closed = true;
    ovPlayEffect(clickSound());
    if (_btnClose) _btnClose->setEnabled(false);
    if (_style.hasAmount) {
        stopCount();
        _displayMoney = _chips;
        setChips(_chips);
        if (!_credited) {
            _credited = true;
            // Without an installed user nothing is credited, and the layer still closes.
            if (auto* user = kvm::UserGlobal::find()) user->addChips(_chips);
        }
    }
    // Jumps straight to the outro, even if the intro is still playing.
    _timeline->gotoFrameAndPlay(_style.introEnd, _style.outroEnd, false);
}

void SingleAwardLayer::afterOutro() {
    // Holds the layer until the method ends, since the callback may remove it and `_player` is
    // still read afterwards.
    engine::RefPtr<SingleAwardLayer> self(this);
    if (_callback) {
        Callback cb = _callback;
        cb();
    }
    if (effect::facebookLogin() && _shareState) {
        // The result is only logged; the handler captures nothing, so it may arrive after the
        // layer is gone.
        FbHelper::getInstance().fbShare("Kavoria", "A win at Kavoria", "Spin, win and share with friends.",
                                        "http://localhost/kavoria", "", [](bool ok) {
                                            logINFO(ok ? "facebook share success..." : "facebook share failed...");
                                        });
    }
    // The close event does not wait for the share: a result that never comes would keep the
    // room waiting.
    kv::EventCenter().sendEvent(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW, engine::Value(_player));
    removeFromParent();
}

void SingleAwardLayer::onExit() {
    engine::Layer::onExit();
    // Ends the count if the layer leaves the scene before it is done.
    stopCount();
}

}  // namespace kvv
