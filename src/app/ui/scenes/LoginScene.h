#pragma once
// The login screen: the first screen of a run after the start-up, and where the game returns when
// a session is lost, closed or taken over. It drives the login object through connecting and
// signing in, offers Facebook and Guest when no sign-in can happen by itself, shows a progress bar
// with a moving tip while the start-up data arrive (sign-in, server time, chip packages, coupons,
// own user info), and then enters the lobby, or the machine room the server still holds.
//
// The bar climbs one point per 0.05 s tick towards a target (10 connecting, 25 signing in, 50
// reading, 100 loading) and never moves down; ticks pause while the progress panel is hidden or
// the connection is down.
//
// Beyond the bare session rules:
// - While no connection has come up before the first sign-in, the tip says the server cannot be
//   reached once the wait passes kUnreachableAfter; after the native part gives up, the screen
//   connects again every kRetryEvery seconds for as long as it lives (the buttons stay usable).
//   When the connection comes up, the connection box of that failure is closed.
// - On a computer without Facebook the Facebook button says so and leaves the buttons as they are.
// - A failed sign-in with a reason also hides the busy indicator, so the buttons take touches.
// - The answer to the held room's info request moves the player only when it comes on the link it
//   was asked on, to a screen still here; after a drop the screen asks again once signed in again.
//
// The layer may be added to another running scene (the application object adds it to the update
// scene).

#include <string>

#include "engine/base/Scheduler.h"
#include "engine/base/Value.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Widget.h"

namespace kv {

class LoginScene : public engine::Layer {
public:
    static constexpr const char kName[] = "LoginScene";
    static constexpr float kTick = 0.05f;
    static constexpr float kUnreachableAfter = 3.0f;
    static constexpr float kRetryEvery = 3.0f;
    static constexpr const char kTipChecking[] = "Checking Network";
    static constexpr const char kTipFacebook[] = "Connect Game Server With Facebook";
    static constexpr const char kTipGuest[] = "Connect Game Server With Guest";
    static constexpr const char kTipReading[] = "Reading Infomation";
    static constexpr const char kTipLoading[] = "Loading Resource";
    static constexpr const char kTipUnreachable[] = "Cannot reach the server. Retrying";
    static constexpr const char kLoginFailed[] = "Login failed.";
    static constexpr const char kNoFacebook[] = "Facebook is not available on this computer.";

    static engine::RefPtr<LoginScene> create() { return engine::make<LoginScene>(); }
    LoginScene();
    ~LoginScene() override;

    void destroy();
    void checkInternet();
    void loginByFacebook();
    void loginByGuest();
    void loginCallback(int type);
    bool checkInitData();
    void scheduleUpdate();

    void evtSystemKick();
    void evtTcpConnected();
    void evtLoginStart();
    void evtLoginSuccess(const engine::Value& type);
    void evtLoginFailed(const engine::Value& reason);

    // State, for tests and the window check.
    engine::Node* layout() const { return _layout; }
    int percent() const { return _percent; }
    int bar() const { return _bar; }
    const std::string& tips() const { return _strTips; }
    std::string tipLabel() const;
    bool buttonsShown() const;
    bool processShown() const;
    bool kicked() const { return _kick; }
    bool entering() const { return _enterGame; }

private:
    void loadSurface();
    void initUIPos_NotIPad();
    void registerEvent(bool on);
    void onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType type);
    void showProcess(bool shown);
    void enterLobby();
    void leave();
    void retryConnect();

    engine::Node* _layout = nullptr;
    int _percent = 0;
    int _bar = 0;
    std::string _strTips = "Loading";
    double _dotIndex = 0;
    bool _scheduled = false;
    bool _enterGame = false;
    bool _kick = false;
    bool _listening = false;
    bool _signedIn = false;     // a sign-in succeeded on this screen
    float _unconnected = 0;     // seconds waited for a connection before the first sign-in
    bool _retrying = false;     // the native part gave up; this screen connects again
    engine::Scheduler::Handle _retry{};
    int _leaveSeq = 0;   // bumped by each leave and by the screen's release: older answers are stale
    int _leaveLink = 0;  // the link-loss count when the held room's info was asked for
};

// A new scene holding a new login layer; the argument is not used.
engine::RefPtr<engine::Scene> createLoginScene(const engine::Value& data = engine::Value());
// A bare login layer outside any scene.
engine::RefPtr<LoginScene> createLoginLayer();

}  // namespace kv
