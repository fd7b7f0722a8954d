#pragma once
// The application object. The update application creates it and calls run() once, after the
// search paths are set: run loads the shell in order, registers the object's reactions to the
// connection and the duplicate-login push, and puts the login screen on the running scene.
// Afterwards it reacts to the connection events, the "system.error" push, the game going to the
// background and its return.
//
// Its rules: a reconnect closes only the connection box this object opened (not whatever dialog is
// on top), a connection that comes up closes the box of the failure before it, and going to the background posts the special-bonus notification only for a deadline
// still in the future.

#include <string>

#include "app/kavoria/kv_global.h"
#include "app/utils/SocketUtil.h"
#include "engine/base/Ref.h"
#include "engine/base/Value.h"

namespace engine {
class EventListenerCustom;
class Node;
}  // namespace engine

namespace kv {

class MyApp {
public:
    static constexpr const char kForegroundKillConnect[] = "FOREGROUND_KILL_CONNECT";
    static constexpr const char kConnectionText[] = "Cannot connect to server. Please check your internet connection.";
    static constexpr const char kConnectionTitle[] = "Internet Connection Required";
    static constexpr const char kKickText[] =
        "This account is already logged in on another device. Would you like to choose your login method again?";
    static constexpr const char kKickButton[] = "YES";

    // Listens for FOREGROUND_KILL_CONNECT (fixed priority 1) and for the platform's background
    // and foreground notices.
    MyApp();
    ~MyApp();
    MyApp(const MyApp&) = delete;
    MyApp& operator=(const MyApp&) = delete;

    void run();
    void registerPush();
    void destroy();

    void onEnterBackground();
    void onEnterForegroundKillConnect();
    void onEnterForeground();

    void evtTcpConnected();
    void evtTcpClosed();
    void evtTcpFailed();
    void evtTcpError();
    void evtTcpReconnect();
    void _onKickPush(const engine::Value& value);

    bool isReconnect() const { return _isReconnect; }
    bool killConnect() const { return _kill_connect; }
    // The connection box this object opened and that may still be up, or null.
    engine::Node* connectionBox() const { return _netBox.get(); }

private:
    void showConnectionBox(bool backToLogin);

    bool _isReconnect = false;
    bool _kill_connect = false;
    bool _listening = false;
    PushListenerPtr _kickPush;
    engine::RefPtr<engine::Node> _netBox;
    engine::RefPtr<engine::EventListenerCustom> _killListener, _backgroundListener, _foregroundListener;
};

struct MyAppTag {
    static constexpr const char name[] = "MyApp";
};
using MyAppGlobal = Global<MyApp, MyAppTag>;

}  // namespace kv
