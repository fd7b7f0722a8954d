/*
 * Answers Facebook requests locally, with failure by default and with made-up success once a
 * sandbox identity has logged in. A request is recorded, its outcome is worked out at once from
 * the sandbox and login state, and the callback is queued until poll delivers it. A login or
 * logout therefore affects requests made after it, not answers already queued.
 */
#include "native/DesktopFbHelper.h"

#include <algorithm>
#include <cctype>

#include "native/NativeLog.h"
#include "native/SandboxNonce.h"

namespace native {

namespace {
const char* kUnavailable = "Facebook is not available on this computer";

// The empty check is needed because all_of is true for an empty range; the unsigned char parameter
// keeps isdigit within its valid input for bytes above 127.
bool digitsOnly(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}
}  // namespace

// The uid becomes a field of the colon-separated token, so a value such as "12:3" would shift the
// fields. With a bad uid the helper behaves as if no identity had been given.
DesktopFbHelper::DesktopFbHelper(Options options) : _options(std::move(options)) {
    if (_options.sandbox && !digitsOnly(_options.sandbox->uid)) {
        log("Facebook sandbox: the uid must be digits; sandbox switched off");
        _options.sandbox.reset();
    }
}

std::string DesktopFbHelper::sandboxToken(const std::string& uid) { return "sandbox-fb:" + uid + ":" + sandboxNonce(); }

// The listener is looked up on delivery, not on request: one set in between gets the answer, and
// with none set the answer is used up silently.
void DesktopFbHelper::later(std::function<void(FbHelperListener&)> f) {
    _answers.later([this, f = std::move(f)] {
        if (_listener) f(*_listener);
    });
}

// Invitations and gifts share this counter, so their ids do not collide within one helper; the
// first is "sandbox-request-1".
std::string DesktopFbHelper::nextRequestId() { return "sandbox-request-" + std::to_string(++_requests); }

std::string DesktopFbHelper::getFbUserIconUrl(const std::string& uid) { return {}; }

// The login lives in this object alone, so a new helper starts out logged out even with a sandbox.
bool DesktopFbHelper::fbLoginBefore() { return sandbox() && _loggedIn; }

void DesktopFbHelper::fbLogin() {
    _activity.record("fbLogin");
    if (!sandbox()) {
        log(kUnavailable);
        later([](FbHelperListener& l) { l.fbLoginCallback(false, "", "", ""); });
        return;
    }
    // Set before the callback is delivered, so a getFbUserInfo made right after fbLogin already
    // succeeds.
    _loggedIn = true;
    const SandboxIdentity id = *_options.sandbox;
    const std::string token = sandboxToken(id.uid);
    log("Facebook sandbox: signed in as uid " + id.uid);
    later([id, token](FbHelperListener& l) { l.fbLoginCallback(true, id.uid, id.name, token); });
}

void DesktopFbHelper::getFbUserInfo(const std::string& uid) {
    _activity.record("getFbUserInfo", {uid});
    // Only the sandbox identity's own uid is known; for another uid the answer is a failure with
    // an unfilled info.
    const bool ok = sandbox() && _loggedIn && uid == _options.sandbox->uid;
    engine::Value info;
    if (ok) {
        info["id"] = uid;
        info["name"] = _options.sandbox->name;
    }
    later([ok, info](FbHelperListener& l) { l.getFbUserInfoCallback(ok, info); });
}

void DesktopFbHelper::getFbInviteFriends() {
    _activity.record("getFbInviteFriends");
    const bool ok = sandbox() && _loggedIn;
    later([ok](FbHelperListener& l) { l.getFbInviteFriendsCallback(ok, {}); });
}

void DesktopFbHelper::fbInviteFriends(const std::vector<std::string>& uids, const std::string& message,
                                      const std::string& data) {
    // Records how many uids were given, not the uids themselves.
    _activity.record("fbInviteFriends", {static_cast<int64_t>(uids.size()), message, data});
    const bool ok = sandbox() && _loggedIn;
    // A number is drawn only on success, so failed requests leave no gaps in the ids.
    const std::string request = ok ? nextRequestId() : "";
    later([ok, request, uids](FbHelperListener& l) {
        l.fbInviteFriendsCallback(ok, request, ok ? uids : std::vector<std::string>{});
    });
}

void DesktopFbHelper::getAllFriends() {
    _activity.record("getAllFriends");
    const bool ok = sandbox() && _loggedIn;
    later([ok](FbHelperListener& l) { l.getAllFriendsCallback(ok, {}); });
}

void DesktopFbHelper::fbGiftFriends(const std::vector<std::string>& uids, const std::string& message,
                                    const std::string& data) {
    _activity.record("fbGiftFriends", {static_cast<int64_t>(uids.size()), message, data});
    // Unlike an invitation, a gift needs at least one recipient to succeed.
    const bool ok = sandbox() && _loggedIn && !uids.empty();
    const std::string request = ok ? nextRequestId() : "";
    later([ok, request, uids](FbHelperListener& l) {
        l.fbGiftFriendsCallback(ok, request, ok ? uids : std::vector<std::string>{});
    });
}

void DesktopFbHelper::getFbReceiveGifts() {
    _activity.record("getFbReceiveGifts");
    const bool ok = sandbox() && _loggedIn;
    later([ok](FbHelperListener& l) { l.getFbReceiveGiftsCallback(ok, {}); });
}

void DesktopFbHelper::fbReceiveGifts(const std::vector<std::string>& giftIds) {
    _activity.record("fbReceiveGifts", {static_cast<int64_t>(giftIds.size())});
    const bool ok = sandbox() && _loggedIn;
    later([ok, giftIds](FbHelperListener& l) { l.fbReceiveGiftsCallback(ok, ok ? giftIds : std::vector<std::string>{}); });
}

// Queues no answer, in either mode; a caller must not wait for one.
void DesktopFbHelper::inviteFriends() {
    _activity.record("inviteFriends");
    if (!sandbox()) log(kUnavailable);
}

void DesktopFbHelper::fbShare(const std::string& name, const std::string& caption, const std::string& description,
                              const std::string& link, const std::string& picture) {
    _activity.record("fbShare", {name, caption, description, link, picture});
    // A sandbox that is not logged in also answers false, but without the log line.
    const bool ok = sandbox() && _loggedIn;
    if (!sandbox()) log(kUnavailable);
    later([ok](FbHelperListener& l) { l.fbShareCallback(ok); });
}

void DesktopFbHelper::fbLogout() {
    _activity.record("fbLogout");
    _loggedIn = false;
}

}  // namespace native
