#pragma once
// The auth service: sign-in and sign-out requests, answered as EVT_AUTH_LOGIN and EVT_AUTH_LOGOUT
// on the event centre. Only the login object calls it and listens.

#include <optional>
#include <string>

#include "app/kavoria/kv_global.h"

namespace kvm {

class Auth {
public:
    static constexpr int kLogoutClose = 1;
    static constexpr int kLogoutKill = 2;

    // "auth.login_by_token" {token}; EVT_AUTH_LOGIN {usedata = LoginResponse or nil, type = 1, err}.
    void loginByToken(const std::string& token);
    // "auth.login_by_facebook" {access_token, token}; no guest token: the field is left out. type = 2.
    void loginByFacebook(const std::string& accessToken, const std::optional<std::string>& guestToken);
    // "auth.logout"; on its reply or time-out, EVT_AUTH_LOGOUT with the kind (1 close, 2 kill).
    void logout(int kind);
    // "facebook.bind" {access_token}; an error word saves "false" under "token_bind_facebook".
    // Nothing in the game calls it.
    void bindFacebook(const std::string& accessToken);
};

struct AuthTag {
    static constexpr const char name[] = "gAuth";
};
using AuthGlobal = kv::Global<Auth, AuthTag>;
inline Auth& gAuth() { return AuthGlobal::get(); }

}  // namespace kvm
