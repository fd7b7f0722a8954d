/*
 * Shows a prize wheel for one bought package: it starts the purchase, has the receipt confirmed,
 * turns the disc to the factor in the reply, counts the chips up, credits them and removes itself.
 * _status says which panel is up (spin, collect, result), while _ani tells the per-frame callback
 * what to advance. Steps hand over to one another through callbacks, action sequences and
 * dispatcher events, so _factor must be set before the turn begins and the result panel is filled.
 * Callbacks from outside the scene first check _alive and _exited, because an answer can arrive
 * after the wheel has gone.
 */
#include "app/ui/dialogs/SuperSaleWheel.h"

#include <cmath>

#include "app/AppMacro.h"
#include "app/AppMacroFigure.h"
#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/GameConfig.h"
#include "app/GlobalVar.h"
#include "app/ReceiptBook.h"
#include "app/SoundConfig.h"
#include "app/event_type.h"
#include "app/game/GameTools.h"
#include "app/game/SlotHelper.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_user.h"
#include "app/kavoria/kvv_effectSupport.h"
#include "app/model/ReceiptConfirmer.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/dialogs/SuperSale.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "cpphelper/PurchaseHelperWrapper.h"
#include "cpphelper/init.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/base/Random.h"
#include "engine/events/EventDispatcher.h"
#include "app/ui/PlayerPerson.h"
#include "app/model/kvm_service.h"
#include "app/utils/InfoTools.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "main.pb.h"
#include "update/LoginLayout.h"

namespace kv {

namespace {

using T = engine::Widget::TouchEventType;
using Ani = Iap_wheel_AniKavoria_Status;
using Status = Iap_wheel_Status;
constexpr engine::Color3B kGrey{145, 145, 145};
constexpr engine::Color3B kWhite{255, 255, 255};

// Returns a reference, so the fallback has to be a static string that outlives the call. Without a
// sound table the result is empty, which play() turns into silence.
const std::string& shared(std::string_view key) {
    static const std::string none;
    const auto* sounds = SoundConfigGlobal::find();
    return sounds ? sounds->sound(999, key) : none;
}

// Returns 0 when nothing was played; stopRunSound() reads that same 0 as "no sound to stop".
int play(const std::string& file, bool loop = false) {
    if (file.empty() || !engine::Director::instance()) return 0;
    return ovPlayEffect(file, loop);
}

// A free function that touches no wheel state, so payment() can hide the spinner even after the
// wheel is gone. Without the native wrappers it does nothing.
void nativeSpinner(bool show) {
    if (!cpphelper::NativeWrappers::find()) return;
    if (show) PlatformHelper::getInstance().showLoading();
    else PlatformHelper::getInstance().hideLoading();
}

// Frames base + n + ".png" for n in first..last, repeated for the life of the node.
void loopFrames(engine::Node* sprite, const std::string& base, int first, int last, float delay) {
    if (!sprite) return;
    // The loops never end by themselves. A node given a second loop, as the title light is when
    // the turn starts, would otherwise have two actions setting its frame.
    sprite->stopAllActions();
    sprite->runAction(engine::RepeatForever::create(genAniSinInterval(base, first, last, delay)));
}

void showFrame(engine::Node* sprite, const std::string& frame) {
    if (!sprite) return;
    // A frame loop still running would replace the still frame at its next step, so it is stopped
    // first.
    sprite->stopAllActions();
    if (auto* s = dynamic_cast<engine::Sprite*>(sprite)) s->setSpriteFrame(frame);
}

// The layout node may be an image widget or a plain sprite, and each takes a frame by a different
// call. A null node or one of another type fails both casts and is left alone.
void loadImage(engine::Node* node, const std::string& frame) {
    if (auto* image = dynamic_cast<engine::ImageView*>(node)) image->loadTexture(frame, engine::Widget::TextureResType::PLIST);
    else if (auto* sprite = dynamic_cast<engine::Sprite*>(node)) sprite->setSpriteFrame(frame);
}

}  // namespace

const std::array<int, SuperSaleWheel::kSectors>& SuperSaleWheel::m_wheelDouble() {
    static const std::array<int, kSectors> table = {10, 3, 2, 8, 5, 4, 2, 6, 3, 4, 10, 2, 8, 3, 5, 4, 6, 2};
    return table;
}

// Lists the table backwards for the spinner: the first value is the table's last entry and the
// last value is its first, 10. wheelIsRunning() reads the same table forwards, so a change to the
// table reaches both.
std::vector<long long> SuperSaleWheel::sectorValues() {
    std::vector<long long> values;
    for (int i = 1; i <= kSectors; ++i) values.push_back(m_wheelDouble()[static_cast<size_t>(kSectors - i)]);
    return values;
}

// Multiplies before dividing, because couponPercent / 100 alone would be 0 for anything below 100.
// The division drops the fraction: 1050 chips at 15 percent give 15750 / 100 = 157.
int64_t SuperSaleWheel::couponExtra(int64_t chips, int64_t couponPercent) { return chips * couponPercent / 100; }

SuperSaleWheel::SuperSaleWheel(const engine::Value& package, int64_t couponPercent)
    : _package(package), _newChips(package["new_chips"].asInt(0)), _couponPercent(couponPercent) {
    setColor({0, 0, 0});
    setOpacity(128);
    init();
}

// Purchase and confirmation callbacks hold their own copy of this shared flag, so they can read it
// after the wheel's members are gone.
SuperSaleWheel::~SuperSaleWheel() { *_alive = false; }

// Gives null when the path leads nowhere, so a layout without some node loses that detail and not
// the dialog. Callers must check the pointer or pass it to a helper that does.
engine::Node* SuperSaleWheel::node(const std::string& path) const {
    return _panel ? _panel->getChildByPath(path) : nullptr;
}

engine::Button* SuperSaleWheel::button(const std::string& path) const {
    return dynamic_cast<engine::Button*>(node(path));
}

// The order matters. The atlas comes before the layout that uses its frames, loadSurface() finds
// the nodes the later steps need, and initUIPos_NotIPad() corrects scales and home positions
// before _bigScale is read and ani_showWheel() moves things towards those homes.
void SuperSaleWheel::init() {
    engine::Director::getInstance().getMedia().frames().addSpriteFramesWithFile(kAtlas);
    _status = Status::StatusSpin;
    _factor = 1;
    // Paired with the event destroy() sends at the end, so a path that skips destroy() would leave
    // this one unanswered.
    ovEvtDispatcher(EventType::EVT_Hidden_LAST_3D_PERSON);
    loadSurface();
    setLayoutText(node("Image_bg_right/Panel_spin/BitmapFontLabel_price"), SuperSale::priceText(_package["usd"].asInt(0)));
    setLayoutText(node("Image_bg_right/Panel_collect/BitmapFontLabel_boughtchips"), ovFormatNum1(engine::Value(_newChips)));
    setLayoutText(node("Image_bg_right/Panel_collect/BitmapFontLabel_resultchips"), ovFormatNum1(engine::Value(_newChips)));
    showIapWheelStatus(Status::StatusSpin);
    if (_bigNumber) _bigNumber->setVisible(false);
    // Interval 0 runs the update every frame. The callback captures this, which is why destroy()
    // unschedules it under the same key.
    schedule([this](float dt) { updateKavoriaStatus(dt); }, 0, "wheel");
    // The hostess waits off screen until the entrance calls her in.
    const auto visible = engine::Director::getInstance().getVisibleSize();
    const GameConfigTable* config = GameConfigGlobal::find();
    auto hostess = ov_Born_person3D(999, {-0.5f * visible.width, ovGetVisiablePositionY(0.1f)}, 6,
                                    config ? config->kAnimHuxi : std::string("huxi"));
    _hostess = hostess.get();
    // Keeps a plain pointer to the figure, so the clip player may be used only as long as the
    // figure stays a child of the panel.
    _playHostess = [figure = hostess.get()](const std::string& clip) { figure->runAnim(clip, 1); };
    _hostessHome = {ovGetVisiablePositionX(0.1f), ovGetVisiablePositionY(0.1f)};
    if (_panel) _panel->addChild(hostess);
    for (const char* d : {"Image_bg_wheel/Image_bg_color/Image_d1", "Image_bg_wheel/Image_bg_color/Image_d9"})
        if (auto* n = node(d)) n->setColor({255, 215, 0});
    if (!GlobalVar().g_isIPad) initUIPos_NotIPad();
    // Taken after the non-iPad scaling, since showBigNumber() first sets the scale to 0 and then
    // needs the proper size to grow back to.
    if (_bigNumber) _bigScale = _bigNumber->getScaleX();
    for (const char* b : {"Button_close", "Image_bg_wheel/Button_spin_center", "Image_bg_right/Panel_spin/Button_spin",
                          "Image_bg_right/Panel_collect/Button_collect", "Image_bg_result/Button_ok"})
        if (auto* w = button(b)) w->addTouchEventListener([this](engine::Widget* s, T t) { onClickCallback(s, t); });
    ani_showWheel();
    registerEvent();
    registerTouch();
}

void SuperSaleWheel::loadSurface() {
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    addChild(layout);
    _panel = layout->getChildByName("Panel_public");
    // Without the named panel the layout's root takes its place, so paths are still looked up from
    // a real node.
    if (!_panel) _panel = layout.get();
    _wheel = node("Image_bg_wheel");
    _disc = node("Image_bg_wheel/Image_bg_color");
    _pointer = node("Image_bg_wheel/Image_pointer");
    _lamps = node("Image_bg_wheel/Panel_circle_lights");
    _side = node("Image_bg_right");
    _result = node("Image_bg_result");
    _bigNumber = node("Image_big_number");
    // Home positions are recorded while the nodes stand where the layout put them. The entrance
    // and result animations place them off screen and use these as the points to move to.
    if (_wheel) _wheelHome = _wheel->getPosition();
    if (_side) _sideHome = _side->getPosition();
    if (_result) _resultHome = _result->getPosition();
}

// Scales the main pieces by one factor and works out their places again. Content sizes are
// unscaled, so each is multiplied by u before half of it is used as a distance from the node's
// centre.
void SuperSaleWheel::initUIPos_NotIPad() {
    const auto& g = GlobalVar();
    const float u = static_cast<float>(g.g_NotPad_UI_Scale * 0.9);
    const auto visible = engine::Director::getInstance().getVisibleSize();
    if (_hostess) _hostess->setScale(6 * u);
    for (engine::Node* n : {_bigNumber, _wheel, _result, _side})
        if (n) n->setScale(u);
    if (_wheel) {
        _wheelHome.y = ovGetVisiablePositionY(0.01f) + _wheel->getContentSize().height * u / 2;
        _wheel->setPositionY(_wheelHome.y);
    }
    if (_wheel && _side) {
        // Half the scaled wheel, half the scaled side board and a gap of 5 percent of the screen
        // width. With u = 0.5, a wheel 800 wide, a board 400 wide and a screen 1000 wide, the
        // board sits 200 + 100 + 50 = 350 to the right of the wheel.
        _sideHome.x = _wheelHome.x + _wheel->getContentSize().width * u / 2 + _side->getContentSize().width * u / 2 +
                      0.05f * visible.width;
        _sideHome.y = ovGetVisiablePositionY(0.07f) + _side->getContentSize().height * u / 2;
        _side->setPosition(_sideHome);
    }
    if (_wheel) _hostessHome = {_wheelHome.x - 0.7f * _wheel->getContentSize().width * u, ovGetVisiablePositionY(0.1f)};
    if (auto* close = node("Button_close")) close->setPosition(ovGetVisiablePositionX(0.9f), ovGetVisiablePositionY(0.9f));
}

void SuperSaleWheel::registerNodeEvent() {}

// Both listeners have a fixed priority and are not tied to a node, so they do not leave with the
// layer. Their lambdas capture this, and destroy() has to remove them.
void SuperSaleWheel::registerEvent() {
    auto& dispatcher = engine::Director::getInstance().getEventDispatcher();
    _failedListener = engine::EventListenerCustom::create(EventType::EVT_PURCHASE_FAILED, [this](engine::EventCustom*) {
        // purchase() returns at once while this flag is set, so a failed purchase must clear it
        // before another try can start.
        _awaitingReceipt = false;
        resetSpinButtonsTrue();
        // The event is not tied to this wheel's own request. Close comes back only while the wheel
        // still waits for a spin and nothing is moving, so a stray failure cannot open it during
        // the turn or the count.
        if (_status == Status::StatusSpin && _ani == Ani::AniKavoriaNone) setCloseUsable(true);
    });
    dispatcher.addEventListenerWithFixedPriority(_failedListener, 1);
    _fountainListener = engine::EventListenerCustom::create(EventType::EVT_CHIPS_ANIMATION_OVER,
                                                            [this](engine::EventCustom*) { showBigNumber(); });
    dispatcher.addEventListenerWithFixedPriority(_fountainListener, 1);
}

void SuperSaleWheel::registerTouch() {
    if (!_panel) return;
    // The wheel covers the store: every touch its buttons leave is its own, also while it leaves,
    // so a second tap on its OK never lands on a package beneath.
    _catcher = engine::EventListenerTouchOneByOne::create();
    _catcher->setSwallowTouches(true);
    _catcher->onTouchBegan = [this](engine::Touch* t, engine::Event* e) { return onTouchBegan(t, e); };
    engine::Director::getInstance().getEventDispatcher().addEventListenerWithSceneGraphPriority(_catcher, _panel);
}

// A tap outside the buttons during the result count jumps to the final total. Returning true
// claims the touch, which together with swallowing keeps it from the layers beneath.
bool SuperSaleWheel::onTouchBegan(engine::Touch*, engine::Event*) {
    if (_status == Status::StatusResult && _ani == Ani::AniKavoriaResult) finishCount();
    return true;
}

void SuperSaleWheel::setCloseUsable(bool usable) {
    if (auto* close = button("Button_close")) {
        close->setEnabled(usable);
        close->setTouchEnabled(usable);
    }
}

// Two buttons start the same purchase, one in the wheel's centre and one on the side board, so
// they are switched and tinted together.
void SuperSaleWheel::setSpinButtonsUsable(bool usable) {
    for (const char* b : {"Image_bg_wheel/Button_spin_center", "Image_bg_right/Panel_spin/Button_spin"})
        if (auto* w = button(b)) {
            w->setEnabled(usable);
            w->setTouchEnabled(usable);
            w->setColor(usable ? kWhite : kGrey);
        }
}

void SuperSaleWheel::resetSpinButtonsTrue() { setSpinButtonsUsable(true); }

void SuperSaleWheel::onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType type) {
    if (!kvv::effect::greyLook(sender, static_cast<int>(type))) return;
    const std::string name = sender->getName();
    const bool spin = name == "Button_spin" || name == "Button_spin_center";
    play(spin ? shared("special_spin") : std::string(SuperSale::kClickSound));
    genShowClickAni(sender);
    // While the disc turns or a number counts, spin and collect taps end here. OK and close pass,
    // because clickResultBtnOK() can cut a running count short; close is held back by
    // setCloseUsable() instead.
    if (_ani != Ani::AniKavoriaNone && name != "Button_ok" && name != "Button_close") return;
    // Close does not leave directly from the spin or collect page. It goes through the result
    // page, where the chips are credited, and only there does it act as OK.
    if (name == "Button_close") {
        if (_status == Status::StatusResult) clickResultBtnOK();
        else ani_showResult();
    } else if (spin) {
        purchase();
    } else if (name == "Button_collect") {
        ani_showResult();
    } else if (name == "Button_ok") {
        clickResultBtnOK();
    }
}

// Switches the panels and fills in the result texts. It starts no animation, so callers set _ani
// and run the movements themselves.
void SuperSaleWheel::showIapWheelStatus(Status status) {
    _status = status;
    auto* spinPanel = node("Image_bg_right/Panel_spin");
    auto* collectPanel = node("Image_bg_right/Panel_collect");
    auto* ok = button("Image_bg_result/Button_ok");
    switch (status) {
        case Status::StatusSpin:
            if (spinPanel) spinPanel->setVisible(true);
            if (collectPanel) collectPanel->setVisible(false);
            if (_result) _result->setVisible(false);
            if (ok) ok->setEnabled(false);
            break;
        case Status::StatusCollect:
            if (collectPanel) collectPanel->setVisible(true);
            if (spinPanel) spinPanel->setVisible(false);
            // The centre button belongs to the wheel and stays visible when the spin panel is
            // hidden, so it has to be disabled here.
            setSpinButtonsUsable(false);
            break;
        case Status::StatusResult: {
            if (_result) _result->setVisible(true);
            if (ok) ok->setEnabled(true), ok->setTouchEnabled(true);
            // Read before ani_showResultOver() adds the chips. Both balance labels therefore start
            // at the old amount, and the total label is then counted up from it.
            const int64_t balance = kvm::UserGlobal::find() ? kvm::gUser().getChips() : 0;
            setLayoutText(node("Image_bg_result/BitmapFontLabel_curchips"), ovFormatNum1(engine::Value(balance)));
            setLayoutText(node("Image_bg_result/BitmapFontLabel_totalchips"), ovFormatNum1(engine::Value(balance)));
            setLayoutText(node("Image_bg_result/BitmapFontLabel_coupon"),
                          ovFormatNum1(engine::Value(couponExtra(_newChips, _couponPercent))));
            std::string doubled = ovFormatNum1(engine::Value(_newChips));
            // A factor of 1 adds no suffix; with a factor of 3 the text becomes the chip amount
            // followed by " X 3".
            if (_factor != 1) doubled += " X " + std::to_string(_factor);
            setLayoutText(node("Image_bg_result/BitmapFontLabel_doublechips"), doubled);
            break;
        }
    }
}

// Asks the platform for the purchase and returns at once; the receipt arrives in the callback. A
// second tap is ignored while the first request is open, and without the native wrappers nothing
// happens.
void SuperSaleWheel::purchase() {
    if (!cpphelper::NativeWrappers::find() || _awaitingReceipt) return;
    play(shared("iap_wheel_popup"));
    // Close waits with the purchase: a receipt must find the wheel that asked for it.
    _awaitingReceipt = true;
    setCloseUsable(false);
    auto alive = _alive;
    PurchaseHelper::getInstance().purchase(
        _package["item_id"].asString(),
        [this, alive](const std::string& receipt) {
            // *alive has to be tested first: when it is false, _exited and _status belong to a
            // destroyed object and must not be read.
            if (!*alive || _exited || _status != Status::StatusSpin) {
                // Too late for this wheel: the kept receipt is confirmed without it.
                if (auto* r = kvm::ReceiptConfirmerGlobal::find()) r->confirmKept();
                return;
            }
            // The flag covers the wait for the receipt only. During the confirmation that follows,
            // the disabled spin buttons do the blocking.
            _awaitingReceipt = false;
            setCloseUsable(false);
            setSpinButtonsUsable(false);
            payment(receipt);
        },
        ReceiptBook::Kind::Wheel);
}

// Confirms one receipt and acts on the outcome: a failure offers another try with the same
// receipt, a refusal ends in a message, and a confirmation starts the turn. It may run several
// times for one purchase, since the retry calls it again.
void SuperSaleWheel::payment(const std::string& receipt) {
    nativeSpinner(true);
    auto alive = _alive;
    const ReceiptBook::Entry entry{_package["item_id"].asString(), receipt, ReceiptBook::Kind::Wheel};
    kvm::gReceipts().confirm(entry, std::nullopt, [this, alive, receipt](kvm::ReceiptConfirmer::Outcome outcome,
                                                                        const MessagePtr& reply, const std::string&) {
        // Hidden before any early return, or the spinner would stay up when the wheel has gone in
        // the meantime.
        nativeSpinner(false);
        if (!*alive || _exited) {
            // No wheel is left to add the chips to the local balance, so the signed-in user's data
            // is fetched instead.
            if (outcome == kvm::ReceiptConfirmer::Outcome::Confirmed)
                if (auto uid = kvm::service::signedInUid()) InfoTools::instance().getUserInfoWithUid(*uid, true);
            return;
        }
        using O = kvm::ReceiptConfirmer::Outcome;
        if (outcome == O::Failed) {
            ovPushLayer(MessageUI::create(2, SuperSale::kOutOfTime, [this, alive, receipt](const engine::Value& yes) {
                // The question can stay open longer than the wheel, so the flags are checked again
                // when it is answered.
                if (!*alive || _exited) return;
                if (yes.asBool()) return payment(receipt);
                setCloseUsable(true);  // the receipt stays kept for the next sign-in
            }));
            return;
        }
        if (outcome == O::Refused) {
            ovPushLayer(MessageUI::create(1, SuperSale::kRefused));
            setCloseUsable(true);
            return;
        }
        const auto* r = replyAs<pb::payment::PurchaseResponse>(reply);
        // A missing reply or a factor of 0 or less counts as 1, so the later products never fall
        // below the package's own chips.
        _factor = r && r->factor() > 0 ? r->factor() : 1;
        beginRunWheel();
    });
}

// Starts the turn once _factor is known. The stop is chosen from that factor, so the animation
// shows a result already decided and the random source cannot change the chips.
void SuperSaleWheel::beginRunWheel() {
    setCloseUsable(false);
    // The sound loops, so its handle is kept for stopRunSound(), which runs when the disc stops or
    // the layer leaves.
    _runSound = play(shared("iap_wheel_run"), true);
    _ani = Ani::AniKavoriaWheel;
    showIapWheelStatus(Status::StatusCollect);
    _stopAngle = _spinner.chooseStop(sectorValues(), _factor, engine::random());
    if (_disc) _spinner.startTurn(_disc, _stopAngle, [this] { runWheelOver(); });
    if (auto* n = node("Image_bg_wheel/Sprite_center_light_ani")) {
        n->setVisible(true);
        loopFrames(n, "iap_center_light_", 2, 3, 0.5f);
    }
    if (_lamps) _lamps->setVisible(true);
    loopFrames(node("Image_bg_wheel/Sprite_title_light"), "iap_wheeltitle_light_r", 1, 4, 0.4f);
    loopFrames(node("Image_bg_right/Sprite_right_chips"), "iap_right_chips_", 1, 2, 0.2f);
    if (auto* n = node("Image_bg_right/Sprite_right_light_ani")) {
        n->setVisible(true);
        loopFrames(n, "iap_right_light_", 1, 3, 0.3f);
    }
}

void SuperSaleWheel::showLamp(int lamp, bool shown) {
    if (_lamps)
        if (auto* l = _lamps->getChildByName("Image_light_" + std::to_string(lamp))) l->setVisible(shown);
}

// Runs each frame during the turn, but changes the picture only on frames where the spinner
// reports a tick for the disc's present angle.
void SuperSaleWheel::wheelIsRunning() {
    if (!_disc || !_spinner.tick(_disc->getRotation())) return;
    if (_pointer) WheelSpinner::flickPointer(_pointer, engine::random());
    // Cycles through 1..kSectors: after kSectors the remainder is 0 and the count is back at 1. It
    // drives the flickering number only; the real factor is put in by runWheelOver().
    _pass = _pass % kSectors + 1;
    loadImage(node("Image_bg_right/Panel_collect/Image_double_number"),
              "iap_number" + std::to_string(m_wheelDouble()[static_cast<size_t>(_pass - 1)]) + ".png");
    _firstLamp = _firstLamp % kLamps + 1;
    // The first tick sets every lamp, as ani_normal() had merely hidden their panel. Later ticks
    // need to change just two of them.
    if (_spinner.tickCount() == 1) {
        for (int l = 1; l <= kLamps; ++l) showLamp(l, l >= _firstLamp && l <= _firstLamp + 8);
        return;
    }
    // Moves a band of nine lit lamps on by one. When _firstLamp goes from 3 to 4, lamp 3 goes dark
    // and lamp 12 lights, leaving 4 to 12 lit. Numbers that run off either end are wrapped back
    // into 1..kLamps.
    showLamp(_firstLamp - 1 == 0 ? kLamps : _firstLamp - 1, false);
    showLamp(_firstLamp + 8 > kLamps ? _firstLamp + 8 - kLamps : _firstLamp + 8, true);
}

void SuperSaleWheel::wheelWillOver() {}

// Called by the spinner when the turn ends. It starts the count and a chip fountain; the
// fountain's end event leads to showBigNumber(), whose last action calls missBigNumber() and makes
// collect and close usable.
void SuperSaleWheel::runWheelOver() {
    _ani = Ani::AniKavoriaNone;
    stopRunSound();
    play(shared("special_wheel_stop"));
    for (int l = 1; l <= kLamps; ++l) showLamp(l, true);
    loadImage(node("Image_bg_right/Panel_collect/Image_double_number"), "iap_number" + std::to_string(_factor) + ".png");
    const int64_t end = _newChips * _factor;
    // Steps by 1/88 of the final amount. With 8800 chips and a factor of 3 the end is 26400 and
    // the step 300, so the remaining 17600 take 59 frames, the last one cut to fit. With a factor
    // of 1 the first frame already finishes.
    startCount(Ani::AniKavoriaCollect, _newChips, end, end / 88);
    showFrame(node("Image_bg_wheel/Sprite_center_light_ani"), "iap_center_light_1.png");
    showFrame(node("Image_bg_right/Sprite_right_chips"), "iap_right_chips.png");
    if (auto* n = node("Image_bg_right/Sprite_right_light_ani")) {
        showFrame(n, "iap_right_light_3.png");
        // Must follow showFrame(), which stops all actions on the node and would end the blinking
        // too.
        n->runAction(engine::Blink::create(0.5f, 10));
    }
    genShowAnimation_ChipsFlying(std::nullopt, std::nullopt, nullptr, 100, 100, this, 2);
    if (_playHostess) {
        const GameConfigTable* config = GameConfigGlobal::find();
        _playHostess(config ? config->kFlyKiss : std::string("flykiss"));
    }
}

void SuperSaleWheel::showBigNumber() {
    // Once, after this wheel's own fountain (every fountain's end is heard here).
    if (!_bigNumber || _bigShown || _status != Status::StatusCollect || _ani == Ani::AniKavoriaWheel) return;
    // The small fountain started below ends with the same event, which would otherwise open the
    // number again.
    _bigShown = true;
    play("chips_fly1.mp3");
    loadImage(_bigNumber, "iap_wheel_big_x" + std::to_string(_factor) + ".png");
    _bigNumber->setVisible(true);
    _bigNumber->setScale(0);
    const float s = _bigScale;
    // Grows past the full size, dips under it, settles, holds for 1.5 seconds and shrinks away:
    // 2.1 seconds in all before missBigNumber() runs.
    _bigNumber->runAction(engine::Sequence::create(
        engine::ScaleTo::create(0.2f, 1.1f * s), engine::ScaleTo::create(0.1f, 0.9f * s),
        engine::ScaleTo::create(0.1f, s), engine::DelayTime::create(1.5f), engine::ScaleTo::create(0.2f, 0),
        engine::CallFunc::create([this] { missBigNumber(); })));
    genShowAnimation_ChipsFlying(std::nullopt, std::nullopt, nullptr, 6, 6, this, 3);
}

void SuperSaleWheel::missBigNumber() {
    if (_bigNumber) _bigNumber->setVisible(false);
    setCloseUsable(true);
    if (auto* collect = button("Image_bg_right/Panel_collect/Button_collect")) {
        collect->setEnabled(true);
        collect->setTouchEnabled(true);
        collect->setBright(true);
    }
    ovSetMusicVolume(1);
    // The volume is back to full, so destroy() has nothing left to restore.
    _volumeDown = false;
}

// The wheel slides in from the left for 0.4 seconds, then the side board from the right for
// another 0.4. The hostess is called at 0.8 seconds, when both have arrived.
void SuperSaleWheel::ani_showWheel() {
    play(shared("special_wheel_stop"));
    const auto visible = engine::Director::getInstance().getVisibleSize();
    if (_wheel) {
        _wheel->setPositionX(-visible.width);
        _wheel->runAction(engine::EaseBackOut::create(engine::MoveTo::create(0.4f, _wheelHome)));
    }
    if (_side) {
        _side->setPositionX(2 * visible.width);
        _side->runAction(engine::Sequence::create(engine::DelayTime::create(0.4f),
                                                  engine::EaseBackOut::create(engine::MoveTo::create(0.4f, _sideHome))));
    }
    runAction(engine::Sequence::create(engine::DelayTime::create(0.8f), engine::CallFunc::create([this] { show3DIntroduce(); })));
    ani_normal();
}

void SuperSaleWheel::show3DIntroduce() {
    if (!_hostess) return;
    _hostess->runAction(engine::EaseOut::create(engine::MoveTo::create(0.2f, _hostessHome), 2.5f));
    runAction(engine::Sequence::create(engine::DelayTime::create(0.4f), engine::CallFunc::create([this] {
        const GameConfigTable* config = GameConfigGlobal::find();
        if (_playHostess) _playHostess(config ? config->kIntro : std::string("intro"));
        ovSetMusicVolume(0.4f);
        // Remembers the lowered music, because the layer may leave before missBigNumber() raises
        // it again.
        _volumeDown = true;
    })));
}

// Sets the resting look: the turn's lights are hidden and slow loops run on the rest.
// beginRunWheel() shows those lights again and gives the title light a different loop.
void SuperSaleWheel::ani_normal() {
    if (auto* n = node("Image_bg_wheel/Sprite_center_light_ani")) n->setVisible(false);
    if (_lamps) _lamps->setVisible(false);
    loopFrames(node("Image_bg_wheel/Sprite_bottom_light"), "iap_light_b", 1, 7, 0.2f);
    loopFrames(node("Image_bg_wheel/Sprite_title_light"), "iap_wheeltitle_light_n", 1, 2, 1.0f);
    if (auto* zi = node("Image_bg_wheel/Sprite_title_zi_ani"))
        zi->runAction(engine::RepeatForever::create(
            engine::Sequence::create(engine::FadeIn::create(0.4f), engine::FadeOut::create(0.4f))));
    if (auto* n = node("Image_bg_right/Sprite_right_light_ani")) n->setVisible(false);
    loopFrames(node("Image_bg_right/Sprite_right_star_ani"), "iap_right_star_", 1, 2, 0.6f);
    loopFrames(node("Image_bg_right/Sprite_right_title_ani"), "iap_right_title_", 1, 2, 1.0f);
}

// Clears the stage in turn: the hostess leaves by 0.3 seconds, the side board by 0.7, the wheel by
// 1.1, and the result board lands at 1.7. Only then does ani_showResultOver() credit the chips.
void SuperSaleWheel::ani_showResult() {
    // Reached from both collect and close, so a repeated call must not restart the movements.
    if (_status == Status::StatusResult) return;
    if (auto* collect = button("Image_bg_right/Panel_collect/Button_collect")) collect->setEnabled(false);
    setCloseUsable(false);
    showIapWheelStatus(Status::StatusResult);
    const auto visible = engine::Director::getInstance().getVisibleSize();
    if (_hostess)
        _hostess->runAction(engine::EaseIn::create(engine::MoveTo::create(0.3f, {-0.5f * visible.width, _hostess->getPositionY()}), 2.5f));
    if (_side)
        _side->runAction(engine::Sequence::create(
            engine::DelayTime::create(0.3f),
            engine::EaseBackIn::create(engine::MoveTo::create(0.4f, {2 * visible.width, _side->getPositionY()}))));
    if (_wheel)
        _wheel->runAction(engine::Sequence::create(
            engine::DelayTime::create(0.7f),
            engine::EaseBackIn::create(engine::MoveTo::create(0.4f, {-visible.width, _wheel->getPositionY()}))));
    if (_result) {
        _result->setPositionY(2 * visible.height);
        _result->runAction(engine::Sequence::create(
            engine::DelayTime::create(1.3f), engine::EaseBackOut::create(engine::MoveTo::create(0.4f, _resultHome)),
            engine::CallFunc::create([this] { ani_showResultOver(); })));
    } else {
        ani_showResultOver();
    }
}

void SuperSaleWheel::ani_showResultOver() {
    setCloseUsable(true);
    // Guards the balance: the chips are added once however often this is reached. The coupon share
    // is taken from the plain package, not the multiplied one: 1000 chips, factor 3 and 20 percent
    // give 3000 + 200 = 3200.
    if (_credited) return;
    _credited = true;
    // The coupon extra in whole chips, as the server books it.
    const int64_t amount = _newChips * _factor + couponExtra(_newChips, _couponPercent);
    kvm::User* user = kvm::UserGlobal::find();
    const int64_t before = user ? user->getChips() : 0;
    if (user) user->addChips(amount);
    // The balance is read back from the user, so the count ends on what the user object really
    // holds.
    const int64_t after = user ? user->getChips() : before + amount;
    startCount(Ani::AniKavoriaResult, before, after, amount / 88);
}

// Leaves the result page, for both OK and close. _leaving lets the first tap through and drops the
// rest, as the exit animation takes time.
void SuperSaleWheel::clickResultBtnOK() {
    if (_leaving) return;
    _leaving = true;
    setCloseUsable(false);
    if (auto* ok = button("Image_bg_result/Button_ok")) ok->setEnabled(false), ok->setTouchEnabled(false);
    if (_ani == Ani::AniKavoriaNone) return ani_missResult();
    // A count cut short jumps to its final number, and the 0.7 second wait leaves that number
    // readable before the board goes.
    finishCount();
    runAction(engine::Sequence::create(engine::DelayTime::create(0.7f), engine::CallFunc::create([this] { ani_missResult(); })));
}

void SuperSaleWheel::ani_missResult() {
    const auto visible = engine::Director::getInstance().getVisibleSize();
    auto leave = [this, visible] {
        if (!_result) return ani_missResultOver();
        _result->runAction(engine::Sequence::create(
            engine::EaseBackIn::create(engine::MoveTo::create(0.4f, {_result->getPositionX(), 2 * visible.height})),
            engine::CallFunc::create([this] { ani_missResultOver(); })));
    };
    // A multiplied win sends chips flying up from the OK button, or from the screen's centre if
    // there is none, and holds the board for 2.5 seconds. A factor of 1 leaves at once.
    if (_factor > 1) {
        engine::Node* ok = node("Image_bg_result/Button_ok");
        const auto start = ok ? ok->convertToWorldSpaceAR({0, 0}) : engine::Vec2{visible.width / 2, visible.height / 2};
        genShowAnimation_ChipsFlying(start, ovGetVisiablePosition(0.5f, 1.1f), nullptr, 0, 1.5, this, 0);
        runAction(engine::Sequence::create(engine::DelayTime::create(2.5f), engine::CallFunc::create(leave)));
    } else {
        leave();
    }
}

void SuperSaleWheel::ani_missResultOver() {
    // Removal can drop the last reference to this layer while its own method is still running, so
    // a local one keeps it alive until the event is sent.
    auto self = engine::RefPtr<SuperSaleWheel>(this);
    removeFromParent();
    if (auto* centre = EventCenterGlobal::find()) centre->sendEvent(EventType::SUPER_SALE_SHOW);
}

void SuperSaleWheel::startCount(Ani state, int64_t from, int64_t to, int64_t step) {
    _ani = state;
    _value = from;
    _end = to;
    _step = step;
}

void SuperSaleWheel::finishCount() {
    _value = _end;
    // Worked out before _ani is cleared. _status is asked as well, so the right label is chosen on
    // the result page even when no count is running.
    const bool result = _ani == Ani::AniKavoriaResult || _status == Status::StatusResult;
    _ani = Ani::AniKavoriaNone;
    setLayoutText(node(result ? "Image_bg_result/BitmapFontLabel_totalchips"
                              : "Image_bg_right/Panel_collect/BitmapFontLabel_resultchips"),
                  ovFormatNum1(engine::Value(_value)));
}

// One frame of a count, shared by the collect and result pages. _ani is read at the top because
// the last step clears it before the label is written.
void SuperSaleWheel::kavoriaChips() {
    const bool result = _ani == Ani::AniKavoriaResult;
    if (result) play(shared("iap_wheel_number"));
    _value += _step;
    // Overshoot is cut back to the exact end. A step of 0, which amounts below 88 give after the
    // integer division, would never get there, so it jumps to the end at once.
    if (_value >= _end || _step == 0) {
        _value = _end;
        _ani = Ani::AniKavoriaNone;
    }
    setLayoutText(node(result ? "Image_bg_result/BitmapFontLabel_totalchips"
                              : "Image_bg_right/Panel_collect/BitmapFontLabel_resultchips"),
                  ovFormatNum1(engine::Value(_value)));
}

void SuperSaleWheel::updateKavoriaStatus(float) {
    switch (_ani) {
        case Ani::AniKavoriaWheel: wheelIsRunning(); break;
        case Ani::AniKavoriaCollect:
        case Ani::AniKavoriaResult: kavoriaChips(); break;
        case Ani::AniKavoriaNone: break;
    }
}

// Undoes what init() registered outside the layer's own nodes. It runs once, and _exited then
// tells late purchase and confirmation callbacks to leave the wheel alone.
void SuperSaleWheel::destroy() {
    if (_exited) return;
    _exited = true;
    ovEvtDispatcher(EventType::EVT_SHOW_3D_PERSON_Hall);
    // Asks for the instance by pointer, so teardown passes over this block when no director
    // exists.
    if (auto* d = engine::Director::instance()) {
        if (_failedListener) d->getEventDispatcher().removeEventListener(_failedListener);
        if (_fountainListener) d->getEventDispatcher().removeEventListener(_fountainListener);
        if (_catcher) d->getEventDispatcher().removeEventListener(_catcher);
        d->getMedia().frames().removeSpriteFramesFromFile(kAtlas);
    }
    unschedule("wheel");
    stopRunSound();
    // Left without a spin, the introduction's lowered music would stay low.
    if (_volumeDown) ovSetMusicVolume(1);
}

// Clearing the handle makes a second call harmless: runWheelOver() stops the sound first, and
// destroy() calls this again later.
void SuperSaleWheel::stopRunSound() {
    if (_runSound) ovStopEffect(_runSound);
    _runSound = 0;
}

void SuperSaleWheel::onExit() {
    // Listeners and the schedule go first, while the layer is still whole, and the base class
    // finishes its exit after that.
    destroy();
    engine::LayerColor::onExit();
}

}  // namespace kv
