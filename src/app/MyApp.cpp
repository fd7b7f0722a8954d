#include "app/MyApp.h"

#include "app/AppMacro.h"
#include "app/DialogStack.h"
#include "app/GameState.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/event_type.h"
#include "app/kavoria/kavoria_cfg.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvc_global_tips.h"
#include "app/kavoria/kvv_loading.h"
#include "app/model/kvm_hall.h"
#include "app/model/kvm_slots.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/scenes/LoginScene.h"
#include "cpphelper/CoreHelperWrapper.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "cpphelper/init.h"
#include "engine/app/InputBridge.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Random.h"
#include "engine/base/StartupTimes.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

namespace kv {
namespace {

engine::RefPtr<engine::EventListenerCustom> listenEngine(const char* name, std::function<void()> fn) {
    auto l = engine::EventListenerCustom::create(name, [fn = std::move(fn)](engine::EventCustom*) { fn(); });
    engine::Director::getInstance().getEventDispatcher().addEventListenerWithFixedPriority(l, 1);
    return l;
}

void unlisten(engine::RefPtr<engine::EventListenerCustom>& l) {
    if (auto* d = engine::Director::instance(); d && l && l->isRegistered()) d->getEventDispatcher().removeEventListener(l);
    l.reset();
}

}  // namespace

namespace {
constexpr float kNoticeSeconds = 4;
}  // namespace

MyApp::MyApp() {
    _isReconnect = false;
    // The application base: the platform's notices of leaving the screen and coming back.
    _backgroundListener = listenEngine(engine::kEventAppEnterBackground, [this] { onEnterBackground(); });
    _foregroundListener = listenEngine(engine::kEventAppEnterForeground, [this] { onEnterForeground(); });
    _killListener = listenEngine(kForegroundKillConnect, [this] { onEnterForegroundKillConnect(); });
}

MyApp::~MyApp() {
    destroy();
    if (_kickPush)
        if (auto* socket = SocketUtilGlobal::find()) socket->unregisterPush(_kickPush);
    unlisten(_killListener);
    unlisten(_backgroundListener);
    unlisten(_foregroundListener);
}

void MyApp::run() {
    Bootstrap& boot = Bootstrap::get();
    engine::startupMark("application");
    boot.loadNativeWrappers();  // CoreHelper, FbHelper, PurchaseHelper, PlatformHelper and their callbacks
    engine::startupMark("native part");
    boot.loadAppMacro();        // the helper library with GameConfig and GlobalVar
    engine::startupMark("helper tables");
    boot.loadKavoriaCfg();      // log functions, namespaces and every singleton
    engine::startupMark("singletons");
    ovInit();
    engine::startupMark("ovInit");
    if (boot.options().randomSeed) engine::random().seed(*boot.options().randomSeed);
    registerPush();

    auto login = createLoginScene();
    engine::startupMark("login scene");
    engine::Scene* running = engine::Director::getInstance().getRunningScene();
    if (!running) {
        // Started without the update scene (tests, the older launcher): the login scene runs itself.
        engine::Director::getInstance().runWithScene(login);
    } else {
        running->removeChildByName("updateLayer");
        running->removeChildByName("updateLoading");
        running->addChild(login);
    }
    // Saved data that could not be read or written is told as a toast, over the screen of the
    // moment (a moment later, so that a scene just handed to the director is running).
    if (const kv::GameState* state = kv::GameStateGlobal::find())
        state->setNoticeHandler([](const std::string& text) {
            addDelayGlobal([text] { kvc::MsgTips(text, kNoticeSeconds); }, 0.1f);
        });
}

void MyApp::registerPush() {
    if (_listening) return;
    _listening = true;
    EventDispatcher& centre = EventCenter();
    centre.addEventListener(EventType::EVT_SYSTEM_NET_CONNECTED, &MyApp::evtTcpConnected, this);
    centre.addEventListener(EventType::EVT_SYSTEM_NET_RECONNECT, &MyApp::evtTcpReconnect, this);
    centre.addEventListener(EventType::EVT_SYSTEM_NET_CLOSED, &MyApp::evtTcpClosed, this);
    centre.addEventListener(EventType::EVT_SYSTEM_NET_FAILED, &MyApp::evtTcpFailed, this);
    centre.addEventListener(EventType::EVT_SYSTEM_NET_ERROR, &MyApp::evtTcpError, this);
    _kickPush = SocketUtil::instance().registerPush("system.error", [this](const engine::Value& v) { _onKickPush(v); });
}

void MyApp::destroy() {
    if (!_listening) return;
    _listening = false;
    if (auto* centre = EventCenterGlobal::find()) {
        centre->removeEventListener(EventType::EVT_SYSTEM_NET_CONNECTED, &MyApp::evtTcpConnected, this);
        centre->removeEventListener(EventType::EVT_SYSTEM_NET_RECONNECT, &MyApp::evtTcpReconnect, this);
        centre->removeEventListener(EventType::EVT_SYSTEM_NET_CLOSED, &MyApp::evtTcpClosed, this);
        centre->removeEventListener(EventType::EVT_SYSTEM_NET_FAILED, &MyApp::evtTcpFailed, this);
        centre->removeEventListener(EventType::EVT_SYSTEM_NET_ERROR, &MyApp::evtTcpError, this);
    }
}

void MyApp::onEnterBackground() {
    engine::AudioEngine& audio = shortCode().audio;
    audio.pauseMusic();
    audio.pauseAllEffects();
    if (!GlobalVarGlobal::find() || !cpphelper::NativeWrappers::find()) return;  // before the shell is loaded
    ::PlatformHelper& platform = ::PlatformHelper::getInstance();
    platform.cancelAllNotification();
    const bool notify = ovGetNotification();
    auto timer = ovGetTimerTab("special_bonus");
    if (!notify) return;
    // A deadline that is never set (0) or already past announces nothing.
    if (timer->deadLine > ovGetTime()) platform.postNotification(timer->deadLine, "");
    platform.postNotification_missYou();
}

void MyApp::onEnterForegroundKillConnect() { _kill_connect = true; }

void MyApp::onEnterForeground() {
    if (_kill_connect) {
        _kill_connect = false;
        _isReconnect = true;
        kvv::gLoading::showLoading();
    }
    engine::AudioEngine& audio = shortCode().audio;
    audio.resumeMusic();
    audio.resumeAllEffects();
}

void MyApp::evtTcpConnected() {
    _isReconnect = false;
    // A "cannot connect" box from before is out of date once the connection is up.
    engine::RefPtr<engine::Node> box = std::move(_netBox);
    if (box)
        if (auto* stack = DialogStackGlobal::find()) stack->close(box.get());
}

void MyApp::evtTcpClosed() {}

void MyApp::evtTcpFailed() {
    if (_isReconnect || Login::isSwitchAccount()) return;
    kvv::gLoading::hideLoading();
    EventCenter().sendEvent(EventType::EVT_LOGIN_FAILED);
    // The box of the broken connection only closed itself; this one leads to the login screen.
    if (engine::RefPtr<engine::Node> box = std::move(_netBox))
        if (auto* stack = DialogStackGlobal::find()) stack->close(box.get());
    showConnectionBox(true);
}

void MyApp::evtTcpError() {
    if (_isReconnect || Login::isSwitchAccount()) return;
    showConnectionBox(false);
    // Connecting again starts at once, so the game is back as soon as the server answers (the
    // native part tries for its retry time; then the failure box leads to the login screen).
    if (!Login::isClosed() && LoginGlobal::find()) gLogin().connect();
}

void MyApp::showConnectionBox(bool backToLogin) {
    MessageUI::Callback onPress;
    if (backToLogin) onPress = [](const engine::Value&) { ovEnterScene(createLoginScene()); };
    auto box = MessageUI::create(1, kConnectionText, std::move(onPress), kConnectionTitle);
    ovPushLayer(box);
    // Remembered only when the stack took it (a box already up refuses a second one).
    auto* stack = DialogStackGlobal::find();
    if (stack && stack->contains(box.get())) _netBox = box;
}

void MyApp::evtTcpReconnect() {
    // Closes the box an earlier failure left open while the native part reconnects, and nothing
    // else: a chip store or settings dialog the player has open stays.
    engine::RefPtr<engine::Node> box = std::move(_netBox);
    if (!box) return;
    if (auto* stack = DialogStackGlobal::find()) stack->close(box.get());
}

void MyApp::_onKickPush(const engine::Value& value) {
    if (value.asString() != "AUTH_DUPLICATE_LOGIN") return;
    EventCenter().sendEvent(EventType::EVT_SYSTEM_KICK);
    ::CoreHelper::getInstance().close();
    ovPushLayer(MessageUI::create(1, kKickText, [](const engine::Value&) {
        ovSetValue("KavoriaFBLogin", false);
        GlobalVar().g_fb_login = false;
        kvm::gSlots().leave();
        kvm::gHall().leave();
        gLogin().logout(true, false);
        ::CoreHelper::getInstance().close();
        ovEnterScene(createLoginScene());
    }, "", std::string(kKickButton)));
}

}  // namespace kv
