#include "app/ui/scenes/LoginScene.h"

#include <algorithm>
#include <cstdio>

#include "app/AppMacroScene.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/GlobalVar.h"
#include "app/game/RoomHooks.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_Info.h"
#include "app/utils/InfoTools.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/Widget.h"
#include "update/LoginLayout.h"

namespace kv {
namespace {

constexpr float kPollInterval = 0.05f;
constexpr char kPollKey[] = "login_progress";

}  // namespace

LoginLayer::LoginLayer() {
    setName(kName);
    auto layout = loadLoginLayout();
    _layout = layout.get();
    addChild(layout);
    if (auto* tips = layoutNode(_layout, "Panel_down/Panel_Process/BitmapFontLabel_Tips")) tips->setVisible(false);
    // The lights glow behind the logo and the panel, as on the update scene before.
    for (const char* path : {"Panel_down/Sprite_light_down", "Image_kavoria/Sprite_light_up"}) {
        if (auto* light = dynamic_cast<engine::Sprite*>(layoutNode(_layout, path))) {
            light->setOpacity(75);
            light->setLocalZOrder(-1);
            light->setBlendFunc(engine::BlendFunc::additive());
        }
    }
    if (auto* b = dynamic_cast<engine::Widget*>(layoutNode(_layout, "Panel_down/Panel_Button/Button_guest")))
        b->addClickEventListener([this](engine::Widget*) { choose(Login::LOGIN_BY_GUEST); });
    if (auto* b = dynamic_cast<engine::Widget*>(layoutNode(_layout, "Panel_down/Panel_Button/Button_facebook")))
        b->addClickEventListener([this](engine::Widget*) { choose(Login::LOGIN_BY_FACEBOOK); });
    setLayoutBarPercent(layoutNode(_layout, "Panel_down/Panel_Process/LoadingBar_Loading"), 0);

    setNodeEventHandler([this](std::string_view event) {
        if (event == "enter") {
            schedule([this](float) { poll(); }, kPollInterval, kPollKey);
        } else if (event == "exit") {
            unschedule(kPollKey);
            listen(false);
        }
    });
    listen(true);
    startSession();
}

LoginLayer::~LoginLayer() { listen(false); }

void LoginLayer::listen(bool on) {
    if (on == _listening || !EventCenterGlobal::find()) return;
    EventDispatcher& centre = EventCenter();
    if (on) {
        centre.addEventListener(EventType::EVT_LOGIN_START, &LoginLayer::onLoginStart, this);
        centre.addEventListener(EventType::EVT_LOGIN_SUCCESS, &LoginLayer::onLoginSuccess, this);
        centre.addEventListener(EventType::EVT_LOGIN_FAILED, &LoginLayer::onLoginFailed, this);
        centre.addEventListener(EventType::EVT_SYSTEM_NET_CONNECTED, &LoginLayer::onConnected, this);
        centre.addEventListener(EventType::EVT_SYSTEM_KICK, &LoginLayer::onKick, this);
    } else {
        centre.removeEventListener(EventType::EVT_LOGIN_START, &LoginLayer::onLoginStart, this);
        centre.removeEventListener(EventType::EVT_LOGIN_SUCCESS, &LoginLayer::onLoginSuccess, this);
        centre.removeEventListener(EventType::EVT_LOGIN_FAILED, &LoginLayer::onLoginFailed, this);
        centre.removeEventListener(EventType::EVT_SYSTEM_NET_CONNECTED, &LoginLayer::onConnected, this);
        centre.removeEventListener(EventType::EVT_SYSTEM_KICK, &LoginLayer::onKick, this);
    }
    _listening = on;
}

void LoginLayer::startSession() {
    if (!LoginGlobal::find()) return;
    if (Login::isClosed()) {
        showButtons(true);
        setStatus("Choose how to sign in");
    } else if (Login::hasConnected()) {
        showButtons(false);
        setStatus("Signing in...");
        _target = 0.6;
        gLogin().relogin();
    } else {
        showButtons(false);
        setStatus("Connecting...");
        _target = 0.3;
        gLogin().connect();
    }
}

bool LoginLayer::buttonsShown() const {
    engine::Node* b = layoutNode(_layout, "Panel_down/Panel_Button");
    return b && b->isVisible();
}

void LoginLayer::showButtons(bool shown) {
    if (auto* b = layoutNode(_layout, "Panel_down/Panel_Button")) b->setVisible(shown);
}

void LoginLayer::setStatus(const std::string& text) {
    _status = text;
    setLayoutText(layoutNode(_layout, "Panel_down/Panel_Process/BitmapFontLabel_Percent"), text);
}

void LoginLayer::poll() {
    // The bar creeps towards what the session has reached.
    if (_progress < _target) _progress = std::min(_target, _progress + 0.02);
    setLayoutBarPercent(layoutNode(_layout, "Panel_down/Panel_Process/LoadingBar_Loading"), _progress * 100);
    // Signed in: go on once the own user info is in (the lobby takes this over once it exists).
    if (_signedIn && !_kicked && kvm::UserGlobal::find() && kvm::gUser().hasInit()) {
        _signedIn = false;
        if (const auto& next = roomHooks().afterSignIn) next();
    }
}

void LoginLayer::choose(int loginType) {
    if (_kicked || !LoginGlobal::find()) return;
    ovPlayEffect("effect_click.mp3");
    showButtons(false);
    setStatus(Login::hasConnected() ? "Signing in..." : "Connecting...");
    _target = 0.6;
    gLogin().check(loginType);
}

void LoginLayer::onLoginStart(const engine::Value&) {
    setStatus("Signing in...");
    _target = 0.8;
}

void LoginLayer::onLoginSuccess(const engine::Value&) {
    if (_kicked) return;
    // The lobby takes over from here once it exists.
    showButtons(false);
    setStatus("Signed in");
    _target = 1.0;
    // The start-up data the screens after this one read.
    if (!roomHooks().afterSignIn || !kvm::AccountGlobal::find() || !InfoToolsGlobal::find()) return;
    const uint32_t uid = kvm::gAccount().getUserId();
    GlobalVar().g_userId = std::to_string(uid);
    kvm::gUser().setUid(uid);
    auto& tools = InfoTools::instance();
    tools.syncTime();
    tools.syncChipInfo();
    tools.syncCouponInfo();
    tools.getUserInfoWithUid(uid, true);
    if (auto* info = kvm::InfoGlobal::find()) info->getGuide();
    _signedIn = true;
}

void LoginLayer::onLoginFailed(const engine::Value& param) {
    // false: no sign-in to repeat, the player chooses; a text: the server's refusal.
    if (param.isText()) setStatus("Login failed.");
    else setStatus("Choose how to sign in");
    showButtons(true);
    _target = 0.3;
}

void LoginLayer::onConnected(const engine::Value&) {
    if (_target < 0.5) _target = 0.5;
}

void LoginLayer::onKick(const engine::Value&) {
    _kicked = true;
    showButtons(false);
}

engine::RefPtr<engine::Scene> createLoginScene() {
    auto scene = engine::Scene::create();
    scene->addChild(LoginLayer::create());
    return scene;
}

}  // namespace kv
