/*
 * Keeps the result of a login in memory and the tokens in the session store. A login fills
 * everything through init(); clear() and setConnected() drop memory state in two sizes, and
 * clearToken() alone blanks the stored tokens.
 */
#include "app/kavoria/kvm_account.h"

#include "app/kavoria/kv_log.h"
#include "app/kavoria/kv_session_seams.h"
#include "auth.pb.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "cpphelper/init.h"

namespace kvm {

Account::Account() : Model("Account") {}

void Account::init(int loginType, const kv::pb::auth::LoginResponse& reply) {
    _login_type = loginType;
    _userId = reply.uid();
    _passport = reply.passport();
    // Registered as a log secret before it is passed on to the store.
    kv::registerLogSecret(reply.token());
    kv::sessionSeams().set(kTokenKey, reply.token());
    _isReconnect = false;
    _channels_hall_uuid.reset();
    _channels_slots_uuid.reset();
    for (const auto& ch : reply.channels()) {
        if (ch.type() == "slots") {
            // A slots channel alone marks a reconnect; a hall channel just records its id. If a
            // type is listed twice, the last one wins.
            _isReconnect = true;
            _channels_slots_uuid = ch.uuid();
        } else if (ch.type() == "hall") {
            _channels_hall_uuid = ch.uuid();
        }
    }
    // Needs _userId, so it runs after the fields are filled and before listeners hear that the
    // model is ready.
    loginInYY();
    onInitComplete();
}

void Account::loginInYY() {
    // Skipped where no native wrappers are installed.
    if (cpphelper::NativeWrappers::find()) PlatformHelper::getInstance().loginYY(_userId);
}

void Account::setFacebookToken(const std::string& accessToken) {
    kv::registerLogSecret(accessToken);
    kv::sessionSeams().set(kFacebookTokenKey, accessToken);
}

void Account::clear() {
    _login_type.reset();
    _userId = 0;
    _passport.reset();
    setConnected();
}

void Account::setConnected() {
    _isReconnect = false;
    _channels_hall_uuid.reset();
    _channels_slots_uuid.reset();
    // init() leaves these two ids alone, so a new login keeps the room and hall joined in this
    // run.
    _channels_cur_hall_uuid.reset();
    _channels_cur_slots_uuid.reset();
}

void Account::clearToken() {
    kv::sessionSeams().set(kTokenKey, std::string());
    kv::sessionSeams().set(kFacebookTokenKey, std::string());
}

std::string Account::getToken() const { return kv::sessionSeams().get(kTokenKey).asString(); }

std::string Account::getFacebookToken() const { return kv::sessionSeams().get(kFacebookTokenKey).asString(); }

}  // namespace kvm
