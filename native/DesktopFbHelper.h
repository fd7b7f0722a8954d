#pragma once
// Desktop `FbHelper`. Facebook is not available on this computer: every request answers with
// failure (login included), no login exists on the device, and users have no picture address.
// A developer may give a sandbox identity instead: the login then succeeds with a sandbox access
// token that the stand-in server accepts, friend and gift lists are empty, and requests and shares
// succeed without reaching anyone.

#include <optional>

#include "native/CallLog.h"
#include "native/Deferred.h"
#include "native/FbHelper.h"

namespace native {

class DesktopFbHelper : public FbHelper {
public:
    struct SandboxIdentity {
        std::string uid;   // digits only
        std::string name;
    };
    struct Options {
        std::optional<SandboxIdentity> sandbox;
    };

    DesktopFbHelper() = default;
    explicit DesktopFbHelper(Options options);

    // The access token form of a sandbox login: "sandbox-fb:<uid>:<16 hex digits>".
    static std::string sandboxToken(const std::string& uid);

    void setListener(FbHelperListener* listener) override { _listener = listener; }
    std::string getFbUserIconUrl(const std::string& uid) override;
    bool fbLoginBefore() override;
    bool isAvailable() override { return sandbox(); }
    void fbLogin() override;
    void getFbUserInfo(const std::string& uid) override;
    void getFbInviteFriends() override;
    void fbInviteFriends(const std::vector<std::string>& uids, const std::string& message,
                         const std::string& data) override;
    void getAllFriends() override;
    void fbGiftFriends(const std::vector<std::string>& uids, const std::string& message,
                       const std::string& data) override;
    void getFbReceiveGifts() override;
    void fbReceiveGifts(const std::vector<std::string>& giftIds) override;
    void inviteFriends() override;
    void fbShare(const std::string& name, const std::string& caption, const std::string& description,
                 const std::string& link, const std::string& picture) override;
    void fbLogout() override;
    void poll(double dt) override { _answers.deliver(); }

    const CallLog& activity() const { return _activity; }

private:
    bool sandbox() const { return _options.sandbox.has_value(); }
    void later(std::function<void(FbHelperListener&)> f);
    std::string nextRequestId();

    Options _options;
    FbHelperListener* _listener = nullptr;
    Deferred _answers;
    CallLog _activity;
    bool _loggedIn = false;
    int _requests = 0;
};

}  // namespace native
