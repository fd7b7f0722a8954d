#pragma once
// The login object: the state of the one session with the game server (connected, signed in and
// how, closed by the player, switching accounts), guest and Facebook sign-in, signing in again
// whenever the connection comes back while nobody is signed in, the return to a room or hall the
// server still lists, and the two ways a session ends: a close (everything cleared) and a kill
// (the connection is dropped, the native part reconnects and the session signs in again).

#include <string>

#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_global.h"

namespace kv {

class Login {
public:
    static constexpr int LOGIN_BY_GUEST = 1;
    static constexpr int LOGIN_BY_FACEBOOK = 2;
    static constexpr const char kFacebookLoginKey[] = "KavoriaFBLogin";

    explicit Login(EventDispatcher& centre);
    ~Login();
    Login(const Login&) = delete;
    Login& operator=(const Login&) = delete;

    void init();
    void destroy();

    void connect();
    void loginByType(int type);
    bool checkFacebookLogin();
    void loginFacebook();
    void login();
    // Close: the player leaves. Kill: the connection is dropped and rebuilt; while one kill is
    // under way further kill requests are ignored. Neither: only the busy indicator shows.
    void logout(bool close, bool kill);
    void relogin();
    void resetLogin() { _hasLogin = 0; }
    bool check(int type);
    bool checkStatus();
    bool checkConnect();
    void setSwitchAccount() { _switchAccount = true; }

    // The session state belongs to the class: asking the class or the object answers the same.
    static bool hasConnected() { return _hasConnected; }
    static int hasLogin() { return _hasLogin; }
    static bool isSwitchAccount() { return _switchAccount; }
    static bool isClosed() { return _isClosed; }
    // How many times the connection was lost in this run: a reply to a request sent before the
    // count changed belongs to a link that is gone.
    static int linkLosses() { return _linkLosses; }
    bool killUnderWay() const { return _killUnderWay; }

    // Event handlers.
    void evtLogin(const engine::Value& record);
    void evtLogout(const engine::Value& kind);
    void evtTcpConnected();
    void evtTcpClosed();
    void evtTcpFailed();
    void evtTcpError();
    void evtTcpReconnect();

private:
    void connectionLost();
    void returnToRoomOrHall();

    EventDispatcher& _centre;
    bool _listening = false;
    bool _killUnderWay = false;
    bool _killedWhileDown = false;  // a kill of a link that was down already, until a connection is up

    static inline bool _hasConnected = false;
    static inline int _hasLogin = 0;
    static inline bool _switchAccount = false;
    static inline bool _isClosed = false;
    static inline int _linkLosses = 0;
    static inline bool _connecting = false;  // the native part is connecting, asked by connect or by a kill
};

struct LoginTag {
    static constexpr const char name[] = "gLogin";
};
using LoginGlobal = Global<Login, LoginTag>;
inline Login& gLogin() { return LoginGlobal::get(); }

}  // namespace kv
