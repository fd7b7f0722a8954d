#pragma once
// The login screen, as far as the start-up needs it until the lobby's login screen is built:
// the login layout with a status text and the progress bar, and the Facebook and Guest buttons
// when the player has to choose. Building the layer starts the session at once: after a logout
// that closed the session it shows the buttons; with the connection up it signs in again;
// otherwise it connects. While it is in a scene it polls its progress every 0.05 s; when it
// leaves it removes its listeners. After EVT_SYSTEM_KICK it enters nothing.
//
// The layer may be added to another running scene (the application object adds it to the
// update scene).

#include <string>

#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"

namespace kv {

class LoginLayer : public engine::Layer {
public:
    static constexpr const char kName[] = "LoginLayer";
    static engine::RefPtr<LoginLayer> create() { return engine::make<LoginLayer>(); }
    LoginLayer();
    ~LoginLayer() override;

    engine::Node* layout() const { return _layout; }
    const std::string& status() const { return _status; }
    bool buttonsShown() const;
    bool kicked() const { return _kicked; }
    double progress() const { return _progress; }

    void onLoginStart(const engine::Value& param);
    void onLoginSuccess(const engine::Value& param);
    void onLoginFailed(const engine::Value& param);
    void onConnected(const engine::Value& param);
    void onKick(const engine::Value& param);

private:
    void startSession();
    void showButtons(bool shown);
    void setStatus(const std::string& text);
    void poll();
    void listen(bool on);
    void choose(int loginType);

    engine::Node* _layout = nullptr;
    std::string _status;
    double _progress = 0;
    double _target = 0;
    bool _listening = false;
    bool _kicked = false;
    bool _signedIn = false;  // waiting for the own user info to go on
};

// A new scene holding a new login layer.
engine::RefPtr<engine::Scene> createLoginScene();

}  // namespace kv
