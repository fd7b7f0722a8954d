#include "app/kavoria/kv_login.h"

#include "app/GameConfig.h"
#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/kavoria/kv_heart_beat.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kv_session_seams.h"
#include "app/kavoria/kvm_account.h"
#include "app/model/kvm_auth.h"
#include "app/model/kvm_hall.h"
#include "app/model/kvm_slots.h"
#include "app/utils/SocketUtil.h"
#include "cpphelper/CoreHelperWrapper.h"
#include "cpphelper/FbHelperWrapper.h"
#include "main.pb.h"

namespace kv {

namespace {

constexpr float kHeartBeatInterval = 6;
constexpr int kHeartBeatLimit = 3;

void facebookLoginOfDevice(std::function<void(const std::string&)> done) {
    if (auto& seam = sessionSeams().facebookLogin) {
        seam(std::move(done));
        return;
    }
    FbHelper::getInstance().fbLogin(
        [done = std::move(done)](bool ok, const std::string&, const std::string&, const std::string& token) {
            sessionSeams().set(Login::kFacebookLoginKey, ok && !token.empty());
            done(ok ? token : std::string());
        });
}

}  // namespace

Login::Login(EventDispatcher& centre) : _centre(centre) {
    // A new login object is a new program: the session state starts over.
    _switchAccount = false;
    _isClosed = false;
    init();
}

Login::~Login() { destroy(); }

void Login::init() {
    _hasConnected = false;
    _connecting = false;
    _hasLogin = 0;
    if (_listening) return;
    _centre.addEventListener(EventType::EVT_AUTH_LOGIN, &Login::evtLogin, this);
    _centre.addEventListener(EventType::EVT_AUTH_LOGOUT, &Login::evtLogout, this);
    _centre.addEventListener(EventType::EVT_SYSTEM_NET_CONNECTED, &Login::evtTcpConnected, this);
    _centre.addEventListener(EventType::EVT_SYSTEM_NET_RECONNECT, &Login::evtTcpReconnect, this);
    _centre.addEventListener(EventType::EVT_SYSTEM_NET_CLOSED, &Login::evtTcpClosed, this);
    _centre.addEventListener(EventType::EVT_SYSTEM_NET_FAILED, &Login::evtTcpFailed, this);
    _centre.addEventListener(EventType::EVT_SYSTEM_NET_ERROR, &Login::evtTcpError, this);
    _listening = true;
}

void Login::destroy() {
    if (!_listening) return;
    _centre.removeEventListener(EventType::EVT_AUTH_LOGIN, &Login::evtLogin, this);
    _centre.removeEventListener(EventType::EVT_AUTH_LOGOUT, &Login::evtLogout, this);
    _centre.removeEventListener(EventType::EVT_SYSTEM_NET_CONNECTED, &Login::evtTcpConnected, this);
    _centre.removeEventListener(EventType::EVT_SYSTEM_NET_RECONNECT, &Login::evtTcpReconnect, this);
    _centre.removeEventListener(EventType::EVT_SYSTEM_NET_CLOSED, &Login::evtTcpClosed, this);
    _centre.removeEventListener(EventType::EVT_SYSTEM_NET_FAILED, &Login::evtTcpFailed, this);
    _centre.removeEventListener(EventType::EVT_SYSTEM_NET_ERROR, &Login::evtTcpError, this);
    _listening = false;
}

void Login::connect() {
    // The native part keeps trying (its retry wait between attempts) until it connects or its
    // retry time runs out; asking again meanwhile would only start its attempts over.
    if (_connecting) return;
    _connecting = true;
    SocketUtil::instance().connect();
}

void Login::loginByType(int type) {
    if (type == LOGIN_BY_GUEST) login();
    else loginFacebook();
}

bool Login::checkFacebookLogin() {
    const engine::Value saved = sessionSeams().get(kFacebookLoginKey);
    const bool notFalse = !(saved.isBool() && !saved.asBool());
    return notFalse && FbHelper::getInstance().fbLoginBefore();
}

void Login::loginFacebook() {
    if (_hasLogin > 0) return;
    _isClosed = false;
    facebookLoginOfDevice([this](const std::string& accessToken) {
        if (accessToken.empty()) {
            logout(false, false);
            _centre.sendEvent(EventType::EVT_LOGIN_FAILED, true);
            return;
        }
        kvm::gAccount().setFacebookToken(accessToken);
        kvm::gAuth().loginByFacebook(accessToken, kvm::gAccount().getToken());
        _centre.sendEvent(EventType::EVT_LOGIN_START);
    });
}

void Login::login() {
    if (_hasLogin > 0) return;
    _isClosed = false;
    kvm::gAuth().loginByToken(kvm::gAccount().getToken());
    _centre.sendEvent(EventType::EVT_LOGIN_START);
}

void Login::logout(bool close, bool kill) {
    // One kill per outage, however many keepers ask.
    if (!close && kill && (_killUnderWay || _killedWhileDown)) return;
    sessionSeams().loading(true);
    if (close) {
        _isClosed = true;
        kvm::gAuth().logout(kvm::Auth::kLogoutClose);
    } else if (kill) {
        _killUnderWay = true;
        if (_hasConnected) {
            kvm::gAuth().logout(kvm::Auth::kLogoutKill);
        } else {
            // On a link already down the logout cannot go out: the kill follows at once instead
            // of after the logout's time-out, and counts for the outage until a connection is up.
            _killedWhileDown = true;
            _centre.sendEvent(EventType::EVT_AUTH_LOGOUT, int64_t(kvm::Auth::kLogoutKill));
        }
    }
}

void Login::evtLogout(const engine::Value& kindValue) {
    const int64_t kind = kindValue.asInt();
    if (kind == kvm::Auth::kLogoutClose) {
        // Only a close forgets the Facebook sign-in; after a kill the same session signs in again.
        sessionSeams().set(kFacebookLoginKey, false);
        if (auto* gv = GlobalVarGlobal::find()) gv->g_fb_login = false;
        _hasLogin = 0;
        kvm::gAccount().clear();
        if (sessionSeams().clearModels) sessionSeams().clearModels();
        HeartBeat().stopHeartBeat();
        SocketUtil::instance().dropPartialFrame();
        CoreHelper::getInstance().close();
    } else if (kind == kvm::Auth::kLogoutKill) {
        _killUnderWay = false;
        if (_isClosed) {
            // The player closed the session meanwhile: a kill now would reconnect a closed session.
            sessionSeams().loading(false);
            return;
        }
        _hasLogin = 0;
        HeartBeat().stopHeartBeat();
        SocketUtil::instance().dropPartialFrame();
        CoreHelper::getInstance().kill();
    }
    sessionSeams().loading(false);
}

void Login::evtLogin(const engine::Value& record) {
    const auto reply = pushMessage<kv::pb::auth::LoginResponse>(record["usedata"]);
    const std::string error = record["err"].asString();
    if (!reply || !error.empty()) {
        const std::string code = error.empty() ? std::string(SocketUtil::kTimeOut) : error;
        if (code == "AUTH_INVALID_TOKEN") kvm::gAccount().clearToken();
        _centre.sendEvent(EventType::EVT_LOGIN_FAILED, code);
        return;
    }
    const int type = static_cast<int>(record["type"].asInt());
    HeartBeat().stopHeartBeat();
    HeartBeat().startHeartBeat(kHeartBeatInterval, kHeartBeatLimit);
    _hasLogin = type;
    _switchAccount = false;
    kvm::gAccount().init(type, *reply);
    _centre.sendEvent(EventType::EVT_LOGIN_SUCCESS, type);
    returnToRoomOrHall();
    sessionSeams().loading(false);
}

void Login::returnToRoomOrHall() {
    kvm::Account& account = kvm::gAccount();
    if (const auto room = account.getChannelSlots()) {
        const std::string uuid = *room;
        kvm::gSlots().getInfo(uuid, [uuid](const MessagePtr& reply, const std::string& error) {
            // An error reply carries an empty ChannelInfo: joining with it would set empty bets.
            const auto* info = replyAs<kv::pb::slots::ChannelInfo>(reply);
            if (!info || !error.empty()) return;
            if (auto* gv = GlobalVarGlobal::find()) gv->g_betInfos = kvm::Slots::betRecord(*info);
            kvm::gSlots().join(uuid);
        });
    } else if (const auto hall = account.getChannelHall()) {
        kvm::gHall().join(*hall);
    } else if (account.getCurSlotsUUID() || account.getCurHallUUID()) {
        // The room or hall joined earlier in this run is gone from the server. The connection and
        // the new session are fine, so the session stays signed in; screens that were in a room
        // rejoin on EVT_LOGIN_SUCCESS. The stale ids are forgotten.
        logWARNING("the room or hall of this session is no longer listed by the server");
        account.setConnected();
    }
}

void Login::evtTcpConnected() {
    _hasConnected = true;
    _connecting = false;
    _killedWhileDown = false;
    if (_hasLogin == 0) relogin();
}

void Login::relogin() {
    const auto type = kvm::gAccount().getLoginType();
    if (!type) {
        if (checkFacebookLogin()) loginFacebook();
        else _centre.sendEvent(EventType::EVT_LOGIN_FAILED, false);
        return;
    }
    if (*type == LOGIN_BY_GUEST) login();
    else if (*type == LOGIN_BY_FACEBOOK) kvm::gAuth().loginByFacebook(kvm::gAccount().getFacebookToken(), std::nullopt);
}

void Login::connectionLost() {
    if (_hasConnected) ++_linkLosses;
    _hasConnected = false;
    _hasLogin = 0;
}
void Login::evtTcpClosed() {
    connectionLost();
    _connecting = false;
}
void Login::evtTcpFailed() {
    connectionLost();
    _connecting = false;  // the native part gave up: the next ask starts it again
}
void Login::evtTcpError() {
    connectionLost();
    _connecting = false;
}
void Login::evtTcpReconnect() {
    connectionLost();
    _connecting = true;  // a kill reconnects by itself
}

bool Login::check(int type) {
    if (_hasLogin > 0) return true;
    if (!_hasConnected) {
        kvm::gAccount().setLoginType(type);
        connect();
        return false;
    }
    loginByType(type);
    return false;
}

bool Login::checkStatus() {
    const auto type = kvm::gAccount().getLoginType();
    return type && check(*type);
}

bool Login::checkConnect() {
    if (!_hasConnected) {
        connect();
        return false;
    }
    return true;
}

}  // namespace kv
