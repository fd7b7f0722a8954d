/*
 * Runs sign-in as a small state machine driven by login events and a repeating tick. The events
 * and button handlers set a target in _percent and a tip in _strTips, while the tick moves _bar
 * towards that target, redraws both and polls checkInitData for the start-up data. When the bar is
 * full and the data are there, the tick calls leave(), which picks the held machine room or the
 * lobby. destroy() ends it all: it stops the timers, drops the listeners and makes outstanding
 * answers stale.
 */
#include "app/ui/scenes/LoginScene.h"

#include <cstdio>

#include "app/AppMacro.h"
#include "app/DialogStack.h"
#include "app/GameConfig.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_user.h"
#include "app/kavoria/kvv_loading.h"
#include "app/model/kvm_Info.h"
#include "app/model/kvm_slots.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/scenes/HallScene.h"
#include "app/ui/scenes/ScreenHooks.h"
#include "app/utils/FacebookTools.h"
#include "app/utils/InfoTools.h"
#include "cpphelper/FbHelperWrapper.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "engine/audio/AudioEngine.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "main.pb.h"
#include "update/LoginLayout.h"

namespace kv {
namespace {

// Separate keys let the retry be cancelled or re-armed without touching the tick.
constexpr char kTickKey[] = "login_tick";
constexpr char kRetryKey[] = "login_retry";
constexpr const char* kProcess = "Panel_down/Panel_Process";
constexpr const char* kButtons = "Panel_down/Panel_Button";

const engine::Color3B kHeld{145, 145, 145};
const engine::Color3B kWhite{255, 255, 255};

}  // namespace

// The order matters: checkInternet switches panels of the layout, and its connect or relogin call
// may send a start event at once, so the surface and the listeners have to exist before it runs.
LoginScene::LoginScene() {
    setName(kName);
    setNodeEventHandler([this](std::string_view event) {
        if (event == "enter") {
            scheduleUpdate();
        } else if (event == "enterTransitionFinish") {
            if (auto* sc = ShortCodeGlobal::find()) sc->audio.stopMusic();
        } else if (event == "exit") {
            destroy();
        }
    });
    loadSurface();
    registerEvent(true);
    for (const char* path : {"Panel_down/Panel_Button/Button_Facebook", "Panel_down/Panel_Button/Button_Guest"})
        if (auto* b = dynamic_cast<engine::Widget*>(layoutNode(_layout, path)))
            b->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onClickCallback(s, t); });
    checkInternet();
}

// Covers a layer that was built but never got an exit event: the constructor registers listeners
// that point at this object. After destroy() the call does nothing.
LoginScene::~LoginScene() { registerEvent(false); }

void LoginScene::loadSurface() {
    // After a transition's purge the update scene's atlases may be gone.
    auto& frames = shortCode().media.frames();
    frames.addSpriteFramesWithFile("res/common/loading.plist");
    frames.addSpriteFramesWithFile("res/common/common_ui.plist");
    auto layout = loadLoginLayout();
    _layout = layout.get();
    addChild(layout);
    for (const char* path : {"Panel_down/Sprite_light_down", "Image_kavoria/Sprite_light_up"}) {
        if (auto* light = dynamic_cast<engine::Sprite*>(layoutNode(_layout, path))) {
            light->setOpacity(75);
            light->setLocalZOrder(-1);
            light->setBlendFunc(engine::BlendFunc::additive());
        }
    }
    showProcess(true);
    setLayoutBarPercent(layoutNode(_layout, "Panel_down/Panel_Process/LoadingBar_Loading"), 0);
    setLayoutText(layoutNode(_layout, "Panel_down/Panel_Process/BitmapFontLabel_Percent"), "");
    if (auto* tips = layoutNode(_layout, "Panel_down/Panel_Process/BitmapFontLabel_Tips")) {
        tips->setVisible(true);
        setLayoutText(tips, "");
    }
    if (auto* gv = GlobalVarGlobal::find(); gv && !gv->g_isIPad) initUIPos_NotIPad();
}

// Both panels are placed from the logo, so its position is set first. With heights of 400 for the
// logo and 600 for the lower panel and a scale of 0.5, the scaled heights are 200 and 300, and the
// panel sits 80 + 135 = 215 units below the logo's position.
void LoginScene::initUIPos_NotIPad() {
    const float s = static_cast<float>(GlobalVar().g_NotPad_UI_Scale);
    engine::Node* logo = layoutNode(_layout, "Image_kavoria");
    engine::Node* down = layoutNode(_layout, "Panel_down");
    if (!logo || !down) return;
    logo->setScale(s);
    down->setScale(s);
    logo->setPosition({ovGetVisiablePositionX(0.5f), ovGetVisiablePositionY(0.58f)});
    const float logoH = logo->getContentSize().height * s;
    const float downH = down->getContentSize().height * s;
    down->setPosition({ovGetVisiablePositionX(0.5f), logo->getPositionY() - 0.4f * logoH - 0.45f * downH});
}

// _listening makes repeated calls harmless and keeps adds and removes paired. Without an event
// centre the flag stays as it was, so a later call can still do the work. An event added in one
// branch needs its match in the other.
void LoginScene::registerEvent(bool on) {
    if (on == _listening) return;
    auto* centre = EventCenterGlobal::find();
    if (!centre) return;
    if (on) {
        centre->addEventListener(EventType::EVT_LOGIN_START, &LoginScene::evtLoginStart, this);
        centre->addEventListener(EventType::EVT_LOGIN_SUCCESS, &LoginScene::evtLoginSuccess, this);
        centre->addEventListener(EventType::EVT_LOGIN_FAILED, &LoginScene::evtLoginFailed, this);
        centre->addEventListener(EventType::EVT_SYSTEM_NET_CONNECTED, &LoginScene::evtTcpConnected, this);
        centre->addEventListener(EventType::EVT_SYSTEM_KICK, &LoginScene::evtSystemKick, this);
    } else {
        centre->removeEventListener(EventType::EVT_LOGIN_START, &LoginScene::evtLoginStart, this);
        centre->removeEventListener(EventType::EVT_LOGIN_SUCCESS, &LoginScene::evtLoginSuccess, this);
        centre->removeEventListener(EventType::EVT_LOGIN_FAILED, &LoginScene::evtLoginFailed, this);
        centre->removeEventListener(EventType::EVT_SYSTEM_NET_CONNECTED, &LoginScene::evtTcpConnected, this);
        centre->removeEventListener(EventType::EVT_SYSTEM_KICK, &LoginScene::evtSystemKick, this);
    }
    _listening = on;
}

// May run more than once: leave() calls it before changing scene, and the exit event calls it
// again. Raising _leaveSeq makes a room answer still under way fail its comparison in leave().
void LoginScene::destroy() {
    if (_scheduled) {
        unschedule(kTickKey);
        _scheduled = false;
    }
    unschedule(kRetryKey);
    _retrying = false;
    _enterGame = false;
    ++_leaveSeq;
    registerEvent(false);
}

// Shows one panel and hides the other. This also steers the tick, which does nothing while the
// progress panel is hidden, so showing the buttons pauses the bar and the entry into the game.
void LoginScene::showProcess(bool shown) {
    if (auto* p = layoutNode(_layout, kProcess)) p->setVisible(shown);
    if (auto* b = layoutNode(_layout, kButtons)) b->setVisible(!shown);
}

bool LoginScene::buttonsShown() const {
    engine::Node* b = layoutNode(_layout, kButtons);
    return b && b->isVisible();
}

bool LoginScene::processShown() const {
    engine::Node* p = layoutNode(_layout, kProcess);
    return p && p->isVisible();
}

std::string LoginScene::tipLabel() const {
    return layoutText(layoutNode(_layout, "Panel_down/Panel_Process/BitmapFontLabel_Tips"));
}

// A closed session waits for the player's choice on the buttons. Otherwise an existing connection
// is reused for a new sign-in, and without one a connection is started.
void LoginScene::checkInternet() {
    if (!LoginGlobal::find()) return;
    if (Login::isClosed()) {
        _percent = 0;
        showProcess(false);
        return;
    }
    // The call first: a start event sent during it (target 25) is then overridden by the 10.
    if (Login::hasConnected()) gLogin().relogin();
    else gLogin().connect();
    _percent = 10;
    _strTips = kTipChecking;
}

void LoginScene::onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType type) {
    using T = engine::Widget::TouchEventType;
    if (type == T::BEGAN) {
        sender->setScale(sender->getScaleX() * 1.05f, sender->getScaleY() * 1.05f);
        sender->setColor(kHeld);
        return;
    }
    if (type == T::MOVED) return;
    // Undoes the press effect for both a release and a cancelled touch. MOVED has already
    // returned, so the one multiplication is matched by one division: 0.8 grows to 0.84 and comes
    // back to 0.8. Only a release on the button goes on to sign in.
    sender->setScale(sender->getScaleX() / 1.05f, sender->getScaleY() / 1.05f);
    sender->setColor(kWhite);
    if (type != T::ENDED) return;
    if (sender->getName() == "Button_Facebook") loginByFacebook();
    else if (sender->getName() == "Button_Guest") loginByGuest();
}

void LoginScene::loginByFacebook() {
    if (!FbHelper::getInstance().isAvailable()) {
        // Nothing could answer: say so and keep both buttons.
        ovPushLayer(MessageUI::create(1, kNoFacebook));
        return;
    }
    showProcess(true);
    // Without a connection the chosen kind is handed to check() and the target stays as it is.
    // Only a sign-in sent on a live connection raises it to 50.
    if (!Login::hasConnected()) {
        gLogin().check(Login::LOGIN_BY_FACEBOOK);
        return;
    }
    gLogin().loginFacebook();
    _percent = 50;
    _strTips = kTipFacebook;
}

void LoginScene::loginByGuest() {
    showProcess(true);
    if (!Login::hasConnected()) {
        gLogin().check(Login::LOGIN_BY_GUEST);
        return;
    }
    gLogin().login();
    _percent = 50;
    _strTips = kTipGuest;
}

// This can lower the target, but the bar does not move back: with _bar at 40 and the target at 25,
// it stands still until a later step sets the target above 40.
void LoginScene::evtLoginStart() {
    _percent = 25;
    _strTips = kTipChecking;
}

// A value that is not a number counts as 0. Whatever matches neither sign-in kind brings the
// buttons back and logs out instead of starting the data requests.
void LoginScene::evtLoginSuccess(const engine::Value& type) {
    const int64_t t = type.isNumber() ? type.asInt() : 0;
    if (t == Login::LOGIN_BY_GUEST || t == Login::LOGIN_BY_FACEBOOK) {
        _signedIn = true;
        loginCallback(static_cast<int>(t));
        showProcess(true);
        _percent = 50;
        return;
    }
    showProcess(false);
    gLogin().logout(true, false);
}

// The reason selects one of three outcomes. Nil may start the reconnect loop, false only brings
// the buttons back, and any other value resets the login and shows the failure message.
void LoginScene::evtLoginFailed(const engine::Value& reason) {
    showProcess(false);
    _percent = 0;
    if (!reason.isNil() && !(reason.isBool() && !reason.asBool())) {
        gLogin().resetLogin();
        kvv::gLoading::hideLoading();
        ovPushLayer(MessageUI::create(1, kLoginFailed));
        return;
    }
    // No value: the native part gave up connecting; keep trying while the screen lives.
    if (reason.isNil() && !Login::isClosed() && !_kick && !Login::hasConnected()) retryConnect();
}

// Arms one attempt, replacing a pending one. The loop closes through evtLoginFailed: if the
// attempt ends in another failure without a reason, that handler calls this again. The conditions
// are tested again when the timer fires, since a connection, a close or a kick may have come
// during the wait.
void LoginScene::retryConnect() {
    _retrying = true;
    unschedule(kRetryKey);
    scheduleOnce(
        [this](float) {
            if (!_retrying || Login::hasConnected() || Login::isClosed() || _kick) return;
            gLogin().connect();
        },
        kRetryEvery, kRetryKey);
}

void LoginScene::evtTcpConnected() {
    // The login object signs in again by itself; the application object closes the box of an
    // earlier failure.
    _retrying = false;
    _unconnected = 0;
}

// Nothing on this screen clears the flag. The bar and tip go on, but the tick no longer enters the
// game and no reconnect is made.
void LoginScene::evtSystemKick() { _kick = true; }

void LoginScene::loginCallback(int type) {
    const uint32_t uid = kvm::gAccount().getUserId();
    // Kept as text here; checkInitData turns it back into a number.
    GlobalVar().g_userId = std::to_string(uid);
    kvm::gUser().setUid(uid);
    PlatformHelper::getInstance().setCurrentUid(uid);
    PlatformHelper::getInstance().reportToStatLogin(uid);
    if (type == Login::LOGIN_BY_GUEST) {
        GlobalVar().g_fb_login = false;
        kvm::gInfo().setInfo("icon", "");
        kvm::gInfo().setInfo("name", "");
    } else {
        FacebookTools::instance().requestSyncFriend();
        FacebookTools::instance().requestSyncInfo();
        GlobalVar().g_fb_login = true;
        ovSetValue("KavoriaFBLogin", true);
    }
    kvm::gInfo().getGuideShowFirstChips();
    kvm::gInfo().getGuide();
    // These requests are not waited for. checkInitData looks for their results on later ticks.
    InfoTools::instance().syncTime();
    InfoTools::instance().syncChipInfo();
    InfoTools::instance().syncCouponInfo();
    InfoTools::instance().getUserInfoWithUid(uid, true);
    _strTips = kTipReading;
}

// Polled by the tick, and not a plain query: on success it lifts the target to 100, without which
// the bar would stop at 50. The empty check on g_userId has to come before std::stoul, which
// throws on an empty string.
bool LoginScene::checkInitData() {
    if (Login::hasLogin() <= 0) return false;
    GlobalVarTable& gv = GlobalVar();
    if (!gv.g_time_offset) return false;
    if (gv.g_chipInfos.isNil()) return false;
    if (gv.g_couponInfos.isNil()) return false;
    if (gv.g_userId.empty()) return false;
    const uint32_t uid = static_cast<uint32_t>(std::stoul(gv.g_userId));
    if (!InfoTools::instance().getUserInfoWithUid(uid)) return false;
    _percent = 100;
    _strTips = kTipLoading;
    return true;
}

void LoginScene::scheduleUpdate() {
    if (_scheduled) return;
    _scheduled = true;
    schedule(
        [this](float) {
            engine::Node* tips = layoutNode(_layout, "Panel_down/Panel_Process/BitmapFontLabel_Tips");
            // Adds four characters, dots first and then spaces, so the text keeps its length while
            // the dots move. At _dotIndex 2.5 only k = 1 and 2 are smaller, giving two dots and
            // two spaces. The index wraps at 4, so there are at most three dots, and a round takes
            // about 40 ticks, or 2 seconds.
            auto dotted = [this](const std::string& tip) {
                _dotIndex += 0.1;
                if (_dotIndex >= 4) _dotIndex = 0;
                std::string s = tip;
                for (int k = 1; k <= 4; ++k) s += (k < _dotIndex) ? "." : " ";
                return s;
            };
            if (!processShown()) return;
            // _leaveLink has a meaning only while _enterGame is set, because leave() stores it
            // right after the flag goes up. The test stands before the connection check so that a
            // drop is noticed while the link is still down.
            if (_enterGame && _leaveLink != Login::linkLosses()) {
                // The link dropped while the held room's info was asked for: that answer, late or
                // a time-out, moves nobody; the screen leaves again once signed in again.
                ++_leaveSeq;
                _enterGame = false;
            }
            if (!Login::hasConnected()) {
                // Before the first sign-in the bar would stand still without a word: say why.
                if (!_signedIn && !Login::isClosed()) {
                    _unconnected += kTick;
                    if (_unconnected >= kUnreachableAfter) setLayoutText(tips, dotted(kTipUnreachable));
                }
                return;
            }
            _unconnected = 0;
            if (_bar < _percent) {
                ++_bar;
                setLayoutBarPercent(layoutNode(_layout, "Panel_down/Panel_Process/LoadingBar_Loading"), _bar);
                setLayoutText(layoutNode(_layout, "Panel_down/Panel_Process/BitmapFontLabel_Percent"),
                              std::to_string(_bar) + "%");
                auto& frames = shortCode().media.frames();
                // Equality is enough because _bar grows by exactly one and skips no value. The bar
                // passes 50 only after checkInitData has set the target to 100, so these atlases
                // load once the start-up data have arrived.
                if (_bar == 60) {
                    frames.addSpriteFramesWithFile("themes.plist", "themes.png");
                    frames.addSpriteFramesWithFile("gift_shop_item.plist", "gift_shop_item.png");
                } else if (_bar == 65) {
                    frames.addSpriteFramesWithFile("common_ui.plist", "common_ui.png");
                }
            }
            // Runs before the tip is drawn, so a tip changed by it shows in the same tick.
            const bool ready = checkInitData();
            setLayoutText(tips, dotted(_strTips));
            if (_kick) return;
            // _enterGame blocks a second leave() while a room answer is awaited. After a dropped
            // link the bar is still at 100, so the next tick with complete data leaves again at
            // once.
            if (_bar >= 100 && !_enterGame && ready) {
                _enterGame = true;
                leave();
            }
        },
        kTick, kTickKey);
}

void LoginScene::leave() {
    const auto& room = kvm::gAccount().getChannelSlots();
    if (!room) {
        destroy();
        enterLobby();
        return;
    }
    const std::string uuid = *room;
    // The reference keeps the layer alive until the answer comes, even if its scene has gone. The
    // link count and the sequence number are taken before the request, so the answer can be
    // compared with the state it was asked in.
    engine::RefPtr<LoginScene> self(this);
    _leaveLink = Login::linkLosses();
    const int seq = ++_leaveSeq;
    kvm::gSlots().getInfo(uuid, [self, uuid, seq](const MessagePtr& reply, const std::string& error) {
        // Asked on a link that has dropped since, or by a screen that has left: not acted on.
        if (seq != self->_leaveSeq || Login::linkLosses() != self->_leaveLink) return;
        const auto* info = replyAs<kv::pb::slots::ChannelInfo>(reply);
        // Releasing first stops the tick and the listeners before another scene is entered. A
        // missing reply, an error or a room that cannot be entered all end in the lobby.
        self->destroy();
        if (!info || !error.empty()) {
            self->enterLobby();
            return;
        }
        GlobalVar().g_betInfos = kvm::Slots::betRecord(*info);
        if (!enterMachineRoom(static_cast<int>(info->grade_id()), static_cast<int>(info->machine_id()), uuid))
            self->enterLobby();
    });
}

void LoginScene::enterLobby() { ovEnterScene(createHallScene(std::string(HallMapLayer::kCity))); }

engine::RefPtr<engine::Scene> createLoginScene(const engine::Value&) {
    auto scene = engine::Scene::create();
    scene->addChild(LoginScene::create());
    return scene;
}

engine::RefPtr<LoginScene> createLoginLayer() { return LoginScene::create(); }

}  // namespace kv
