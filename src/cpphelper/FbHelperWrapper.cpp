/*
 * Carries script requests to the native Facebook part and brings each later answer back to the
 * callback stored for it. A request first puts its callback into a slot of _pending and only then
 * calls _impl, so the slot is already filled if the native part answers before it returns. On the
 * way back, a free function names the slot by member pointer, and answer looks up the current
 * NativeWrappers, empties that slot and calls what it held. Answers are matched by operation
 * alone, so nothing here tells two requests of the same kind apart.
 */
#include "cpphelper/FbHelperWrapper.h"

#include "app/kavoria/kv_log.h"
#include "cpphelper/init.h"

namespace {

// Stores the callback when the slot is free; false when one is already pending (the call is ignored).
template <class F>
bool hold(F& slot, F callback) {
    // An empty std::function tests false, so a callback passed empty leaves the slot free: the
    // native call still goes out, its answer is dropped, and the next call is not blocked.
    if (slot) return false;
    slot = std::move(callback);
    return true;
}

// Empties the slot before the call, so that a callback may start the same operation again.
template <class F, class... A>
void answer(F FbHelper::Pending::*slot, A&&... args) {
    // The wrappers are looked up at answer time, so an answer that comes while no NativeWrappers
    // exists is dropped here.
    auto* w = cpphelper::NativeWrappers::find();
    if (!w) return;
    F& pending = w->fb().pending().*slot;
    if (!pending) return;
    F callback = std::move(pending);
    // A moved-from std::function is in an unspecified state, so the slot must be cleared
    // explicitly. The local callback keeps the callable alive while it runs, even if it fills the
    // slot again.
    pending = nullptr;
    callback(std::forward<A>(args)...);
}

}  // namespace

std::optional<std::string> FbHelper::getFbUserIconUrl(const std::string& uid) {
    if (uid.empty() || uid == "0") return std::nullopt;
    return _impl.getFbUserIconUrl(uid);
}

bool FbHelper::fbLoginBefore() { return _impl.fbLoginBefore(); }

void FbHelper::fbLogin(LoginCallback callback) {
    // Assigned without hold, so a second login takes over the slot and the earlier callback is
    // destroyed uncalled. If both native logins answer, the first answer goes to the newer
    // callback and the second finds the slot empty.
    _pending.fbLogin = std::move(callback);
    _impl.fbLogin();
}

void FbHelper::getFbUserInfo(const std::string& uid, UserInfoCallback callback) {
    // The slot does not depend on uid: while a request for "1" is pending, a call for "2" starts
    // nothing.
    if (hold(_pending.getFbUserInfo, std::move(callback))) _impl.getFbUserInfo(uid);
}

void FbHelper::getFbInviteFriends(FriendsCallback callback) {
    if (hold(_pending.getFbInviteFriends, std::move(callback))) _impl.getFbInviteFriends();
}

void FbHelper::fbInviteFriends(const std::vector<std::string>& uids, const std::string& message,
                               const std::string& data, RequestCallback callback) {
    if (hold(_pending.fbInviteFriends, std::move(callback))) _impl.fbInviteFriends(uids, message, data);
}

void FbHelper::getAllFriends(FriendsCallback callback) {
    _pending.getAllFriends = std::move(callback);
    _impl.getAllFriends();
}

void FbHelper::fbGiftFriends(const std::vector<std::string>& uids, const std::string& message,
                             const std::string& data, RequestCallback callback) {
    if (hold(_pending.fbGiftFriends, std::move(callback))) _impl.fbGiftFriends(uids, message, data);
}

void FbHelper::getFbReceiveGifts(GiftsCallback callback) {
    if (hold(_pending.getFbReceiveGifts, std::move(callback))) _impl.getFbReceiveGifts();
}

void FbHelper::fbReceiveGifts(const std::vector<std::string>& giftIds, IdsCallback callback) {
    if (hold(_pending.fbReceiveGifts, std::move(callback))) _impl.fbReceiveGifts(giftIds);
}

// Has no slot in Pending, unlike fbInviteFriends, so no answer comes back through this class.
void FbHelper::inviteFriends() { _impl.inviteFriends(); }

void FbHelper::fbShare(const std::string& name, const std::string& caption, const std::string& description,
                       const std::string& link, const std::string& picture, ShareCallback callback) {
    if (hold(_pending.fbShare, std::move(callback))) _impl.fbShare(name, caption, description, link, picture);
}

void FbHelper::fbLogout() { _impl.fbLogout(); }

void fbLoginCallback(bool success, const std::string& uid, const std::string& name, const std::string& accessToken) {
    // The token is a secret: whatever logs it later prints "***".
    if (!accessToken.empty()) kv::registerLogSecret(accessToken);
    // Must follow the registration above, because the callback run here may itself log the token.
    answer(&FbHelper::Pending::fbLogin, success, uid, name, accessToken);
}

void getFbUserInfoCallback(bool success, const engine::Value& info) {
    answer(&FbHelper::Pending::getFbUserInfo, success, info);
}

void getFbInviteFriendsCallback(bool success, const std::vector<FacebookFriendEntry>& friends) {
    answer(&FbHelper::Pending::getFbInviteFriends, success, friends);
}

void fbInviteFriendsCallback(bool success, const std::string& requestId, const std::vector<std::string>& uids) {
    // A failed answer empties the slot as well, so the script can invite again after success is
    // false.
    answer(&FbHelper::Pending::fbInviteFriends, success, requestId, uids);
}

void getAllFriendsCallback(bool success, const std::vector<FacebookFriendEntry>& friends) {
    answer(&FbHelper::Pending::getAllFriends, success, friends);
}

void fbGiftFriendsCallback(bool success, const std::string& requestId, const std::vector<std::string>& uids) {
    answer(&FbHelper::Pending::fbGiftFriends, success, requestId, uids);
}

void getFbReceiveGiftsCallback(bool success, const std::vector<FacebookGiftEntry>& gifts) {
    answer(&FbHelper::Pending::getFbReceiveGifts, success, gifts);
}

void fbReceiveGiftsCallback(bool success, const std::vector<std::string>& giftIds) {
    answer(&FbHelper::Pending::fbReceiveGifts, success, giftIds);
}

void fbShareCallback(bool success) { answer(&FbHelper::Pending::fbShare, success); }
