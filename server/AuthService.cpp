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

// A new account, within the server's limits; nullptr (and the call failed) beyond them. With
// --guides-done it has seen every guide already.
Account* newAccount(Call& call, const std::string& fbId = {}) {
    if (!call.server.takeAccountCreation(call.session)) {
        call.server.log("session " + std::to_string(call.session.id()) + ": refused a new account (limit)");
        call.fail(kErrTooManyAccounts);
        return nullptr;
    }
    Account& acc = call.server.accounts().create(fbId);
    if (call.server.options().guidesDone) {
        acc.profile.guide = {5, 2, 1, 1, 1, 1, 1};
        call.server.accounts().changed();
    }
    return &acc;
}

void loginByToken(Call& call) {
    const auto& req = call.request<auth::LoginByToken>();
    // The game always sends the field, empty for a device without an account yet.
    if (!req.has_token()) return call.fail(kErrInvalidToken);
    const std::string& token = req.token();
    Account* acc = nullptr;
    if (!token.empty()) {
        if (!isWellFormedToken(token)) {
            call.fail(kErrInvalidToken);
            return;
        }
        acc = call.server.accounts().byToken(token);
    }
    if (!acc) acc = newAccount(call);
    if (!acc) return;
    call.server.signIn(call.session, acc->uid);
    fillLogin(*acc, call.replyMessage<auth::LoginResponse>());
}

void loginByFacebook(Call& call) {
    const auto& req = call.request<auth::LoginByFacebook>();
    // There is no Facebook to ask whether an access token is real: only a test server takes them.
    if (!call.server.sandboxAllowed()) return call.fail(kErrFacebookUnavailable);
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
            acc = newAccount(call, *fbId);
            if (!acc) return;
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
