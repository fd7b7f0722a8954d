/*
 * Stands in for the Facebook part without doing its work: requests only leave an entry in `_log`,
 * and `poll` is empty, so no callback comes by itself. A test sets the direct answers beforehand,
 * runs the code that uses the helper, reads `log()`, and then calls a listener method through
 * `fire()` to play the reply.
 */
#pragma once
// Scriptable `FbHelper` for tests: records every call, answers the two queries as set, and fires
// each callback when the test says.

#include <functional>

#include "native/CallLog.h"
#include "native/FbHelper.h"

namespace native {

class FbHelperDouble : public FbHelper {
public:
    void setListener(FbHelperListener* listener) override { _listener = listener; }
    std::string getFbUserIconUrl(const std::string& uid) override {
        _log.record("getFbUserIconUrl", {uid});
        // Without a function set, uid 42 gives a picture named 42.png under the reserved
        // `.invalid` domain, which never resolves to a real host.
        return _iconUrl ? _iconUrl(uid) : "https://pictures.invalid/" + uid + ".png";
    }
    bool fbLoginBefore() override {
        _log.record("fbLoginBefore");
        return _loginBefore;
    }
    // Not recorded, unlike `fbLoginBefore`, so the log does not show whether or how often
    // availability was asked.
    bool isAvailable() override { return _available; }
    void setAvailable(bool on) { _available = on; }
    void fbLogin() override { _log.record("fbLogin"); }
    void getFbUserInfo(const std::string& uid) override { _log.record("getFbUserInfo", {uid}); }
    void getFbInviteFriends() override { _log.record("getFbInviteFriends"); }
    void fbInviteFriends(const std::vector<std::string>& uids, const std::string& message,
                         const std::string& data) override {
        // `texts` packs the uids into one value, so the entry has three arguments however many
        // uids are passed.
        _log.record("fbInviteFriends", {texts(uids), message, data});
    }
    void getAllFriends() override { _log.record("getAllFriends"); }
    void fbGiftFriends(const std::vector<std::string>& uids, const std::string& message,
                       const std::string& data) override {
        _log.record("fbGiftFriends", {texts(uids), message, data});
    }
    void getFbReceiveGifts() override { _log.record("getFbReceiveGifts"); }
    void fbReceiveGifts(const std::vector<std::string>& giftIds) override {
        _log.record("fbReceiveGifts", {texts(giftIds)});
    }
    void inviteFriends() override { _log.record("inviteFriends"); }
    void fbShare(const std::string& name, const std::string& caption, const std::string& description,
                 const std::string& link, const std::string& picture) override {
        _log.record("fbShare", {name, caption, description, link, picture});
    }
    void fbLogout() override { _log.record("fbLogout"); }
    void poll(double) override {}

    // Answers.
    void setLoginBefore(bool v) { _loginBefore = v; }
    // Passing an empty function brings the built-in address back.
    void setIconUrl(std::function<std::string(const std::string&)> f) { _iconUrl = std::move(f); }

    // The native part's answer, delivered at once (null when no listener is bound).
    FbHelperListener* fire() { return _listener; }

    const CallLog& log() const { return _log; }
    CallLog& log() { return _log; }

    // Keeps order and duplicates: "a", "b", "a" becomes a list of three. Being public and static,
    // it also lets a test build the expected argument in the same form.
    static engine::Value texts(const std::vector<std::string>& v) {
        engine::Value::List l(v.begin(), v.end());
        return engine::Value(std::move(l));
    }

private:
    FbHelperListener* _listener = nullptr;
    CallLog _log;
    bool _loginBefore = false;
    bool _available = true;
    std::function<std::string(const std::string&)> _iconUrl;
};

}  // namespace native
