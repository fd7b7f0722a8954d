/*
 * Runs the bonus wheel as a chain of one-way stages, each started by the end callback of the one
 * before: turn, ring flash, burst, prize panel sliding in, four reveal steps, then Collect.
 * Alongside the chain a per-frame update moves the lamps, and _status tells it which lamp pattern
 * to run, if any. The flags _spun, _collected, _shareDone and _exited make their stages run once.
 * The stop angle is fixed in the constructor, before the player can press spin.
 */
#include "app/ui/scenes/SpecialBonusNew.h"

#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/SoundConfig.h"
#include "app/game/GameTools.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_shareInfo.h"
#include "app/kavoria/kvm_user.h"
#include "app/kavoria/kvv_effectSupport.h"
#include "app/ui/scenes/LoadingScene.h"
#include "cpphelper/FbHelperWrapper.h"
#include "cpphelper/init.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/base/Random.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/CheckBox.h"
#include "facebook.pb.h"
#include "update/LoginLayout.h"

namespace kv {

namespace {

using T = engine::Widget::TouchEventType;
using S = SpecialBonus_Status;
constexpr engine::Color3B kGrey{145, 145, 145};
constexpr engine::Color3B kWhite{255, 255, 255};
constexpr int kBlinkTag = 7401;

// Looks the key up under id 999. Without a sound config it returns a reference to a static empty
// string, so the result stays valid and play() skips it.
const std::string& shared(std::string_view key) {
    static const std::string none;
    const auto* sounds = SoundConfigGlobal::find();
    return sounds ? sounds->sound(999, key) : none;
}

// Returns 0 for an empty name; showEffectFly takes a stored 0 to mean there is no sound to stop.
int play(const std::string& file, bool loop = false) {
    if (file.empty()) return 0;
    return ovPlayEffect(file, loop);
}

// The ring blinks once every 1.2 s: dark for the first half of each period, lit for the second.
engine::RefPtr<engine::Action> ringBlink(engine::Node* ring) {
    auto blink = engine::RepeatForever::create(engine::Sequence::create(
        engine::CallFunc::create([ring] { ring->setVisible(false); }), engine::DelayTime::create(0.6f),
        engine::CallFunc::create([ring] { ring->setVisible(true); }), engine::DelayTime::create(0.6f)));
    // The tag lets beginRunWheel stop this blink without touching the ring's other actions.
    blink->setTag(kBlinkTag);
    return blink;
}

}  // namespace

// Angles at the middle of 16 equal sectors: 360 / 16 = 22.5 degrees apart, starting half a sector
// in. Index 0 gives 11.25, index 1 gives 33.75 and index 15 gives 348.75.
const std::array<double, SpecialBonusNew::kSectors>& SpecialBonusNew::SpecialBonus_Wheel_angle() {
    static const auto table = [] {
        std::array<double, kSectors> a{};
        for (int i = 0; i < kSectors; ++i) a[static_cast<size_t>(i)] = 11.25 + 22.5 * i;
        return a;
    }();
    return table;
}

// Order matters here: the atlases are loaded before the layout that uses them, and the child
// pointers are looked up before the code that moves, hides or fills those nodes.
SpecialBonusNew::SpecialBonusNew(const pb::bonus::BigBonusResponse& reply) : _reply(reply) {
    auto& frames = engine::Director::getInstance().getMedia().frames();
    frames.addSpriteFramesWithFile("specialbonus.plist");
    frames.addSpriteFramesWithFile("prize_wheel.plist");
    // COLLECT and the share box are the shared buttons: a scene of its own finds no lobby atlas.
    frames.addSpriteFramesWithFile("common_ui.plist");
    ovPlayBgmMusic(shared("special_bg_music"), true);
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    addChild(layout);
    _panel = layout->getChildByName("Panel_public");
    // A layout without the panel is searched from its root instead, so the same paths can still
    // resolve.
    if (!_panel) _panel = layout.get();
    _bottom = node("Image_bottom");
    _disc = node("Image_bg_wheel/Image_bg_color");
    _pointer = node("Image_bg_wheel/Image_pointer");
    _outer = node("Image_bg_wheel/Panel_circle_lights");
    _centre = node("Image_bg_wheel/Panel_center_lights");
    if (auto* burst = node("Image_bg_wheel/Sprite_effect_loop")) burst->setVisible(false);
    if (!GlobalVar().g_isIPad) {
        for (engine::Node* n : {_bottom, node("Image_bg_wheel")})
            if (n) n->setScale(0.9f);
        // The 0.9 repeats the scale set just above, because the content size is unscaled. A
        // 200-high panel gets 200 * 0.9 / 2 = 90, plus the offset for 1% of the height.
        if (_bottom)
            _bottom->setPosition(ovGetVisiablePositionX(0.5f),
                                 _bottom->getContentSize().height * 0.9f / 2 + ovGetVisiablePositionY(0.01f));
    }
    // Interval 0 means every frame. The key is what destroy() uses to stop it.
    schedule([this](float dt) { updateKavoriaStatus(dt); }, 0, "special");
    if (auto* collect = widget("Image_bottom/Button_collect")) {
        collect->setColor(kGrey);
        // Collect stays disabled until showLastStep_effect reaches step 4, so the prize can't be
        // taken before it is shown.
        collect->setEnabled(false);
        collect->setTouchEnabled(false);
    }
    if (auto* cover = node("Image_bg_wheel/Image_zhezhao")) cover->setVisible(false);
    if (_bottom) {
        // Saved after the placement above, since showEffectFly slides the panel back to exactly
        // this point. Until then the mirrored y keeps it below the screen: a home of y = 100
        // becomes -100.
        _bottomHome = _bottom->getPosition();
        _bottom->setPosition(_bottomHome.x, -_bottomHome.y);
    }
    // Made transparent rather than invisible, because the reveal steps bring them back with
    // FadeIn, which works on opacity.
    for (const char* n : {"Image_bottom/Panel_friends", "Image_bottom/BitmapFontLabel_spin",
                          "Image_bottom/BitmapFontLabel_level", "Image_bottom/BitmapFontLabel_total"})
        if (auto* item = node(n)) item->setOpacity(0);
    const auto* account = kvm::AccountGlobal::find();
    // Sharing is offered for login type 2 alone. Clearing the box as well as hiding it keeps a
    // hidden tick from counting in onTouchedCollect.
    if (!account || account->getLoginType() != 2) {
        if (auto* box = dynamic_cast<engine::CheckBox*>(node("Image_bottom/CheckBox_share"))) {
            box->setSelected(false);
            box->setVisible(false);
        }
        for (const char* n : {"Image_bottom/Image_shareback", "Image_bottom/BitmapFontLabel_share"})
            if (auto* item = node(n)) item->setVisible(false);
    }
    for (const char* b : {"Image_bottom/Button_collect", "Image_bg_wheel/Button_spin_center"})
        if (auto* w = widget(b)) w->addTouchEventListener([this](engine::Widget* s, T t) { onClickCallback(s, t); });
    loadWheelInfo();
    runNormalAnimation();
}

// The share callback holds its own reference to this flag and may run after the scene is gone; the
// flag is how it finds out.
SpecialBonusNew::~SpecialBonusNew() { *_alive = false; }

// Returns null for a path the layout lacks, so callers test the result and skip that item.
engine::Node* SpecialBonusNew::node(const std::string& path) const {
    return _panel ? _panel->getChildByPath(path) : nullptr;
}

engine::Widget* SpecialBonusNew::widget(const std::string& path) const { return dynamic_cast<engine::Widget*>(node(path)); }

// Fills the labels from the reply and picks the stop angle. The level prize is level times factor,
// widened to 64 bits before multiplying so that a large product doesn't overflow an int: level 20
// with factor 500 shows 10000.
void SpecialBonusNew::loadWheelInfo() {
    auto set = [this](const char* path, const std::string& text) { setLayoutText(node(path), text); };
    set("Image_bottom/BitmapFontLabel_spin", ovFormatNum1(engine::Value(_reply.spin_bonus())));
    set("Image_bottom/BitmapFontLabel_total", ovFormatNum1(engine::Value(_reply.num())));
    set("Image_bottom/BitmapFontLabel_level",
        ovFormatNum1(engine::Value(static_cast<int64_t>(_reply.level()) * _reply.level_factor())));
    set("Image_bottom/Panel_friends/BitmapFontLabel_friends_num", std::to_string(_reply.friend_num()));
    set("Image_bottom/Panel_friends/BitmapFontLabel_friendfactor", "x" + std::to_string(_reply.friend_factor()));
    std::vector<long long> values;
    for (int i = 1; i <= _reply.sectors_size(); ++i) {
        const int64_t amount = _reply.sectors(i - 1);
        // Labels are numbered from 1 and the reply's sectors from 0. Amounts past the sixteenth
        // are dropped, as the wheel has no place for them.
        if (i <= kSectors) {
            values.push_back(amount);
            if (_disc) setLayoutText(_disc->getChildByName("BitmapFontLabel_" + std::to_string(i)), ovFormatNum1(engine::Value(amount)));
        }
    }
    // A prize on no sector stops on the first one (logged) rather than leaving the wheel stuck.
    _stopAngle = _spinner.chooseStop(values, _reply.spin_bonus(), engine::random());
}

void SpecialBonusNew::setLamps(engine::Node* ring, int count, bool lit) {
    if (!ring) return;
    for (int i = 1; i <= count; ++i)
        if (auto* lamp = ring->getChildByName("Image_light_" + std::to_string(i))) lamp->setVisible(lit);
}

std::vector<int> SpecialBonusNew::litLamps(bool centre) const {
    std::vector<int> out;
    engine::Node* ring = centre ? _centre : _outer;
    const int count = centre ? kCentreLamps : kOuterLamps;
    if (!ring) return out;
    for (int i = 1; i <= count; ++i)
        if (auto* lamp = ring->getChildByName("Image_light_" + std::to_string(i)); lamp && lamp->isVisible()) out.push_back(i);
    return out;
}

void SpecialBonusNew::runNormalAnimation() {
    if (auto* n = node("Image_bg_wheel/Sprite_bottom_light"))
        n->runAction(engine::RepeatForever::create(genAniSinInterval("iap_light_b", 1, 7, 0.2f)));
    if (auto* n = node("Image_bg_wheel/Sprite_title_bg/Sprite_title"))
        n->runAction(engine::RepeatForever::create(genAniSinInterval("specialbonus_title_", 1, 2, 0.6f)));
    if (auto* n = node("Image_bg_wheel/Sprite_title_bg/Sprite_title_light"))
        n->runAction(engine::RepeatForever::create(genAniSinInterval("specialbonus_title_light_", 1, 2, 0.3f)));
    if (auto* n = node("Image_bg_wheel/Sprite_spin"))
        n->runAction(engine::RepeatForever::create(genAniSinInterval("specialbonus_spin_", 1, 5, 0.13f)));
    if (_centre) _centre->runAction(ringBlink(_centre));
    // The outer ring starts 0.6 s late, half of the 1.2 s period, so one ring is dark while the
    // other is lit.
    if (_outer)
        runAction(engine::Sequence::create(engine::DelayTime::create(0.6f), engine::CallFunc::create([this] {
            // The player may press spin within that first 0.6 s. beginRunWheel has then already
            // removed the blinks, and one started now would keep hiding the ring during the turn.
            if (_status == S::Status_normal && !_spun) _outer->runAction(ringBlink(_outer));
        })));
}

// Handles both buttons and tells them apart by node name. Touch events for which greyLook returns
// false are ignored.
void SpecialBonusNew::onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType type) {
    if (!kvv::effect::greyLook(sender, static_cast<int>(type))) return;
    const bool spin = sender->getName() == "Button_spin_center";
    play(spin ? shared("special_spin") : std::string("effect_click.mp3"));
    if (spin) beginRunWheel();
    else onTouchedCollect();
}

// Starts the one turn this scene allows. _spun is set first, so a second press does nothing, even
// after _status has gone back to normal.
void SpecialBonusNew::beginRunWheel() {
    if (_spun) return;
    _spun = true;
    if (auto* spin = widget("Image_bg_wheel/Button_spin_center")) {
        spin->setEnabled(false);
        spin->setTouchEnabled(false);
        spin->setColor(kGrey);
    }
    for (engine::Node* ring : {_outer, _centre}) {
        if (!ring) continue;
        ring->stopActionByTag(kBlinkTag);
        // The blink may have been stopped in its dark half, which would leave the whole ring
        // hidden and the lamp patterns unseen.
        ring->setVisible(true);
    }
    setLamps(_outer, kOuterLamps, false);
    setLamps(_centre, kCentreLamps, false);
    if (auto* hint = node("Image_bg_wheel/Sprite_spin")) {
        hint->stopAllActions();
        hint->setVisible(false);
    }
    // Set before the turn starts, so that the Status_normal written by runWheelOver always comes
    // later.
    _status = S::Status_runwheel;
    if (_disc) _spinner.startTurn(_disc, _stopAngle, [this] { runWheelOver(); });
}

// Called each frame. While the wheel turns, the lamps follow the disc; during the burst the centre
// ring steps on a frame count; in Status_normal nothing is driven from here, which leaves the
// lamps to the other stages.
void SpecialBonusNew::updateKavoriaStatus(float) {
    if (_status == S::Status_runwheel) return wheelIsRunning();
    if (_status == S::Status_over) {
        // The counter starts at 10000, so the first frame in Status_over steps the lamps at once.
        // After that it counts from 0 and steps every 40th frame.
        if (++_overCounter >= 40) {
            _overCounter = 0;
            runCenterLight();
        }
    }
}

void SpecialBonusNew::wheelIsRunning() {
    // The pointer, both rings and the sound advance together, and just on the frames where the
    // spinner reports a tick for the disc's current rotation.
    if (!_disc || !_spinner.tick(_disc->getRotation())) return;
    if (_pointer) WheelSpinner::flickPointer(_pointer, engine::random());
    runCircleLight();
    runCenterLight();
    play(shared("special_wheel"));
}

// Lights every other lamp and swaps the two halves on each call: phase 1 lights the even lamps,
// phase 2 the odd ones. The phase wraps from 28 to 1, even to odd, so the alternation holds across
// the wrap.
void SpecialBonusNew::runCircleLight() {
    if (_outer)
        for (int i = 1; i <= kOuterLamps; ++i)
            if (auto* lamp = _outer->getChildByName("Image_light_" + std::to_string(i)))
                lamp->setVisible(_outerPhase % 2 == 0 ? i % 2 == 1 : i % 2 == 0);
    _outerPhase = _outerPhase % kOuterLamps + 1;
}

void SpecialBonusNew::runCenterLight() {
    if (_centre)
        for (int i = 1; i <= kCentreLamps; ++i) {
            // Distance of lamp i ahead of the phase, around the ring of 9. Adding 9 keeps the left
            // side of % from going negative.
            const int offset = (i - _centrePhase + kCentreLamps) % kCentreLamps;
            if (auto* lamp = _centre->getChildByName("Image_light_" + std::to_string(i)))
                lamp->setVisible(offset % 2 == 0 && offset <= 6);
        }
    _centrePhase = _centrePhase % kCentreLamps + 1;
}

void SpecialBonusNew::runWheelOver() {
    // Takes the lamps away from the per-frame update before the flash lights them all.
    _status = S::Status_normal;
    runOverAnimation();
    play(shared("special_wheel_stop"));
}

// Lights all lamps and blinks both rings 9 times in a second. The outer ring alone carries the
// callback to the next stage, so the burst starts once; without that ring it starts immediately.
void SpecialBonusNew::runOverAnimation() {
    setLamps(_outer, kOuterLamps, true);
    setLamps(_centre, kCentreLamps, true);
    if (_centre) _centre->runAction(engine::Blink::create(1.0f, 9));
    if (_outer)
        _outer->runAction(engine::Sequence::create(engine::Blink::create(1.0f, 9),
                                                   engine::CallFunc::create([this] { darkCircleAllLight(); })));
    else
        darkCircleAllLight();
}

// Covers the wheel and plays the burst three times, then moves on to showEffectFly. While it
// plays, Status_over lets the per-frame update step the centre lamps.
void SpecialBonusNew::darkCircleAllLight() {
    if (_outer) _outer->setVisible(false);
    if (auto* cover = node("Image_bg_wheel/Image_zhezhao")) cover->setVisible(true);
    // The id is kept so that showEffectFly can cut this sound off when the burst ends.
    _burstSound = play(shared("special_lizi_round"));
    if (auto* burst = node("Image_bg_wheel/Sprite_effect_loop")) {
        burst->setVisible(true);
        burst->runAction(engine::Sequence::create(engine::Repeat::create(genAniSinInterval("special_effect_loop_", 1, 9, 0.08f), 3),
                                                  engine::CallFunc::create([this] { showEffectFly(); })));
    } else {
        showEffectFly();
    }
    setLamps(_centre, kCentreLamps, false);
    _status = S::Status_over;
}

void SpecialBonusNew::showEffectFly() {
    if (auto* burst = node("Image_bg_wheel/Sprite_effect_loop")) burst->setVisible(false);
    if (auto* cover = node("Image_bg_wheel/Image_zhezhao")) cover->setVisible(false);
    // Stops the stepping of the centre lamps, so that the lit state set on the next line stays.
    _status = S::Status_normal;
    setLamps(_centre, kCentreLamps, true);
    if (_burstSound) ovStopEffect(_burstSound);
    _burstSound = 0;
    play(shared("special_lizi_fly"));
    _revealStep = 1;
    if (!_bottom) return showLastSteps();
    // The reveal waits for the 0.4 s slide to finish. A layout without the panel skips the slide
    // and reveals directly.
    _bottom->runAction(engine::Sequence::create(engine::EaseOut::create(engine::MoveTo::create(0.4f, _bottomHome), 3.5f),
                                                engine::CallFunc::create([this] { showLastSteps(); })));
}

// Shows one prize line and calls itself again 0.15 s later. _revealStep goes from 1 to 5: the
// calls for 1 to 4 each show a line, and the fifth finds 5 and ends the chain.
void SpecialBonusNew::showLastSteps() {
    const int step = _revealStep;
    if (step > 4) return;
    showLastStep_effect(step);
    ++_revealStep;
    if (_revealStep <= 5)
        runAction(engine::Sequence::create(engine::DelayTime::create(0.15f), engine::CallFunc::create([this] { showLastSteps(); })));
}

// The step must be 1 to 4, as step - 1 indexes both tables: spin, level, friends, total. A missing
// label loses its sparkle and fade, but the sound and the step 4 unlocking still happen.
void SpecialBonusNew::showLastStep_effect(int step) {
    static const char* items[] = {"Image_bottom/BitmapFontLabel_spin", "Image_bottom/BitmapFontLabel_level",
                                  "Image_bottom/Panel_friends", "Image_bottom/BitmapFontLabel_total"};
    static const char* sounds[] = {"special_lizi_spin", "special_lizi_level", "special_lizi_friend", "special_lizi_total"};
    engine::Node* item = node(items[step - 1]);
    if (item && _bottom) {
        auto sparkle = engine::Sprite::createWithSpriteFrameName("special_effect_exp_1.png");
        sparkle->setPosition(item->getPosition());
        // Added to the label's own parent, so the label's position can be used unchanged. The
        // sparkle removes itself after its animation.
        _bottom->addChild(sparkle, 10);
        sparkle->runAction(engine::Sequence::create(genAniSinInterval("special_effect_exp_", 1, 13, 0.04f),
                                                    engine::RemoveSelf::create()));
        item->runAction(engine::FadeIn::create(0.3f));
    }
    play(shared(sounds[step - 1]));
    if (step == 4)
        if (auto* collect = widget("Image_bottom/Button_collect")) {
            collect->setColor(kWhite);
            collect->setEnabled(true);
            collect->setTouchEnabled(true);
        }
}

// Credits the prize once and then leaves, either directly or by way of a share. The chips are
// added before the share begins, so its outcome has no effect on them.
void SpecialBonusNew::onTouchedCollect() {
    if (_collected) return;
    _collected = true;
    if (auto* collect = widget("Image_bottom/Button_collect")) {
        collect->setColor(kGrey);
        collect->setEnabled(false);
        collect->setTouchEnabled(false);
    }
    if (auto* user = kvm::UserGlobal::find()) user->addChips(_reply.num());
    const auto* account = kvm::AccountGlobal::find();
    auto* box = dynamic_cast<engine::CheckBox*>(node("Image_bottom/CheckBox_share"));
    auto* shareInfo = kvm::ShareInfoGlobal::find();
    auto record = shareInfo ? shareInfo->getShareInfo(9) : nullptr;
    // Every part is needed for a share: login type 2, a ticked box, a record for id 9 and the
    // native wrappers. If one is missing, the chips fly at once.
    if (account && account->getLoginType() == 2 && box && box->isSelected() && record && cpphelper::NativeWrappers::find()) {
        auto alive = _alive;
        FbHelper::getInstance().fbShare(record->name(), record->caption(), record->description(), record->link(),
                                        record->logo(), [this, alive](bool ok) {
                                            logINFO(ok ? "facebook share success..." : "facebook share failed...");
                                            // The flag must be tested first: _exited is a member,
                                            // and reading it through a destroyed scene would be
                                            // invalid. A scene that has exited but still exists
                                            // ignores the answer too.
                                            if (!*alive || _exited) return;
                                            afterShare();
                                        });
        // The native side drops a share while an earlier one is pending, so its answer may never
        // come: go on after a while whatever it does.
        scheduleOnce([this](float) { afterShare(); }, kShareTimeOut, "share");
        return;
    }
    _shareDone = true;
    onTouchedChipsFlight();
}

// Reached from the share's answer or from the timeout, whichever comes first; _shareDone turns the
// later one away, so the chips fly and the exit is scheduled once.
void SpecialBonusNew::afterShare() {
    if (_shareDone) return;
    _shareDone = true;
    unschedule("share");
    if (auto* shareInfo = kvm::ShareInfoGlobal::find()) shareInfo->reset(9);
    onTouchedChipsFlight();
}

// Flies the chips from Collect, or from the bottom middle when there is no button, and schedules
// the return to the lobby 3 s later.
void SpecialBonusNew::onTouchedChipsFlight() {
    engine::Node* collect = node("Image_bottom/Button_collect");
    const auto& g = GlobalVar();
    const auto& director = engine::Director::getInstance();
    // The global visible area is used when it has been set, and the director's own otherwise.
    const engine::Vec2 origin = g.g_visiableOrigin.value_or(director.getVisibleOrigin());
    const engine::Size size = g.g_visiableSize.value_or(director.getVisibleSize());
    const engine::Vec2 start = collect ? collect->convertToWorldSpaceAR({0, 0}) : engine::Vec2{size.width / 2, 0};
    // The target is 10% above the top edge, so the chips leave the screen: with origin 0 and
    // height 640 it is y = 704.
    genShowAnimation_ChipsFlying(start, engine::Vec2{origin.x + 0.5f * size.width, origin.y + 1.1f * size.height}, nullptr,
                                 0, 1.9, this, 1);
    scheduleOnce([this](float) { outSpecialBonus(); }, 3.0f, "leave");
}

void SpecialBonusNew::outSpecialBonus() { ovEnterScene(createLoadingScene(1)); }

// Runs its body once. Setting _exited also makes a late share answer do nothing, and the two keys
// stop the frame update and the share timeout.
void SpecialBonusNew::destroy() {
    if (_exited) return;
    _exited = true;
    unschedule("special");
    unschedule("share");
}

void SpecialBonusNew::onExit() {
    destroy();
    engine::Scene::onExit();
}

}  // namespace kv
