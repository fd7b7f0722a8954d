/*
 * Sends the sign-in, sign-out and account-binding requests and reports the first two on the event
 * centre. Both sign-ins share loginReply, which builds the same record for success and failure, so
 * a listener tells the outcome by err and the kind of sign-in by type. The class keeps no state
 * between calls.
 */
#include "app/model/kvm_auth.h"

#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/GameState.h"
#include "app/utils/SocketUtil.h"
#include "main.pb.h"

namespace kvm {

namespace {

kv::ReplyCallback loginReply(int type) {
    return [type](const kv::MessagePtr& reply, const std::string& error) {
        engine::Value rec = engine::Value::map();
        // usedata and err are filled independently: a reply that comes with an error word sets
        // both, so a listener must look at err first.
        rec["usedata"] = reply ? engine::Value::object(reply) : engine::Value();
        rec["type"] = type;
        rec["err"] = error.empty() ? engine::Value() : engine::Value(error);
        kv::EventCenter().sendEvent(EventType::EVT_AUTH_LOGIN, rec);
    };
}

}  // namespace

void Auth::loginByToken(const std::string& token) {
    engine::Value f = engine::Value::map();
    f["token"] = token;
    kv::SocketUtil::instance().send("auth.login_by_token", f, loginReply(1));
}

void Auth::loginByFacebook(const std::string& accessToken, const std::optional<std::string>& guestToken) {
    engine::Value f = engine::Value::map();
    f["access_token"] = accessToken;
    if (guestToken) f["token"] = *guestToken;
    kv::SocketUtil::instance().send("auth.login_by_facebook", f, loginReply(2));
}

void Auth::logout(int kind) {
    // Reply and error word are both ignored, so a refusal or a time-out still gives the event and
    // a dead connection cannot hold up signing out.
    kv::SocketUtil::instance().send("auth.logout", engine::Value::nil(), [kind](const kv::MessagePtr&, const std::string&) {
        kv::EventCenter().sendEvent(EventType::EVT_AUTH_LOGOUT, kind);
    });
}

void Auth::bindFacebook(const std::string& accessToken) {
    engine::Value f = engine::Value::map();
    f["access_token"] = accessToken;
    kv::SocketUtil::instance().send("facebook.bind", f, [](const kv::MessagePtr&, const std::string& error) {
        if (!error.empty()) ovSetValue("token_bind_facebook", "false");
    });
}

}  // namespace kvm
