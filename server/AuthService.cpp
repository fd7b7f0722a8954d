#include "server/AuthService.h"

#include "server/Server.h"

namespace standin {

namespace auth = kv::pb::auth;

namespace {

void fillLogin(const Account& acc, auth::LoginResponse& out) {
    out.set_uid(acc.uid);
    out.set_token(acc.token);
    out.set_passport((acc.fbId.empty() ? "guest:" : "facebook:") + std::to_string(acc.uid));
    if (!acc.slotsUuid.empty()) {
        auto* ch = out.add_channels();
        ch->set_type("slots");
        ch->set_uuid(acc.slotsUuid);
    }
    if (!acc.hallUuid.empty()) {
        auto* ch = out.add_channels();
        ch->set_type("hall");
        ch->set_uuid(acc.hallUuid);
    }
}

void loginByToken(Call& call) {
    const auto& req = call.request<auth::LoginByToken>();
    const std::string& token = req.token();
    Account* acc = nullptr;
    if (!token.empty()) {
        if (!isWellFormedToken(token)) {
            call.fail(kErrInvalidToken);
            return;
        }
        acc = call.server.accounts().byToken(token);
    }
    if (!acc) acc = &call.server.accounts().create();
    call.server.signIn(call.session, acc->uid);
    fillLogin(*acc, call.replyMessage<auth::LoginResponse>());
}

void loginByFacebook(Call& call) {
    const auto& req = call.request<auth::LoginByFacebook>();
    const auto fbId = facebookIdOf(req.access_token());
    if (!fbId || (!req.token().empty() && !isWellFormedToken(req.token()))) {
        call.fail(kErrInvalidToken);
        return;
    }
    AccountStore& store = call.server.accounts();
    Account* acc = store.byFacebookId(*fbId);
    if (!acc) {
        // A first Facebook login keeps the guest account of the device when it has no Facebook yet.
        Account* guest = req.token().empty() ? nullptr : store.byToken(req.token());
        if (guest && guest->fbId.empty()) {
            store.bindFacebook(*guest, *fbId);
            acc = guest;
        } else {
            acc = &store.create(*fbId);
        }
    }
    call.server.signIn(call.session, acc->uid);
    fillLogin(*acc, call.replyMessage<auth::LoginResponse>());
}

void logout(Call& call) { call.server.signOut(call.session); }

// A passport ("guest:UID") names an account but proves nothing, so it never signs anybody in.
void loginByPassport(Call& call) {
    call.replyMessage<auth::LoginResponse>();
    call.fail(kErrInvalidToken);
}

}  // namespace

void registerAuth(Server& server) {
    server.addHandler("auth.login_by_token", loginByToken, Access::Anyone);
    server.addHandler("auth.login_by_facebook", loginByFacebook, Access::Anyone);
    server.addHandler("auth.logout", logout, Access::Anyone);
    server.addHandler("auth.login_by_passport", loginByPassport, Access::Anyone);
}

}  // namespace standin
