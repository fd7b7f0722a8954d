#pragma once
// Script-side wrapper of the native Facebook part. An operation that answers later keeps one
// pending callback: a second call while one is pending is ignored (no native call; its callback is
// never called), except fbLogin and getAllFriends, which replace the pending callback and ask the
// native part again. The global callback of the same name plus "Callback" hands the native answer
// to the pending callback once; with none pending it does nothing.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/Value.h"
#include "native/FbHelper.h"

using FacebookFriendEntry = native::FacebookFriendEntry;
using FacebookGiftEntry = native::FacebookGiftEntry;

class FbHelper {
public:
    using LoginCallback = std::function<void(bool success, const std::string& uid, const std::string& name,
                                             const std::string& accessToken)>;
    using UserInfoCallback = std::function<void(bool success, const engine::Value& info)>;
    using FriendsCallback = std::function<void(bool success, const std::vector<FacebookFriendEntry>& friends)>;
    using RequestCallback =
        std::function<void(bool success, const std::string& requestId, const std::vector<std::string>& uids)>;
    using GiftsCallback = std::function<void(bool success, const std::vector<FacebookGiftEntry>& gifts)>;
    using IdsCallback = std::function<void(bool success, const std::vector<std::string>& giftIds)>;
    using ShareCallback = std::function<void(bool success)>;

    explicit FbHelper(native::FbHelper& impl) : _impl(impl) {}
    FbHelper(const FbHelper&) = delete;
    FbHelper& operator=(const FbHelper&) = delete;

    static FbHelper& getInstance();

    // Absent for an empty uid or "0", without asking the native part.
    std::optional<std::string> getFbUserIconUrl(const std::string& uid);
    bool fbLoginBefore();
    // False on a device without Facebook (this desktop build without a sandbox identity).
    bool isAvailable() { return _impl.isAvailable(); }
    void fbLogin(LoginCallback callback);
    void getFbUserInfo(const std::string& uid, UserInfoCallback callback);
    void getFbInviteFriends(FriendsCallback callback);
    void fbInviteFriends(const std::vector<std::string>& uids, const std::string& message, const std::string& data,
                         RequestCallback callback);
    void getAllFriends(FriendsCallback callback);
    void fbGiftFriends(const std::vector<std::string>& uids, const std::string& message, const std::string& data,
                       RequestCallback callback);
    void getFbReceiveGifts(GiftsCallback callback);
    void fbReceiveGifts(const std::vector<std::string>& giftIds, IdsCallback callback);
    void inviteFriends();
    void fbShare(const std::string& name, const std::string& caption, const std::string& description,
                 const std::string& link, const std::string& picture, ShareCallback callback);
    void fbLogout();

    // The pending callbacks, taken by the global callbacks (each take clears its slot).
    struct Pending {
        LoginCallback fbLogin;
        UserInfoCallback getFbUserInfo;
        FriendsCallback getFbInviteFriends;
        RequestCallback fbInviteFriends;
        FriendsCallback getAllFriends;
        RequestCallback fbGiftFriends;
        GiftsCallback getFbReceiveGifts;
        IdsCallback fbReceiveGifts;
        ShareCallback fbShare;
    };
    Pending& pending() { return _pending; }

private:
    native::FbHelper& _impl;
    Pending _pending;
};

// Global callbacks of the Facebook part.
void fbLoginCallback(bool success, const std::string& uid, const std::string& name, const std::string& accessToken);
void getFbUserInfoCallback(bool success, const engine::Value& info);
void getFbInviteFriendsCallback(bool success, const std::vector<FacebookFriendEntry>& friends);
void fbInviteFriendsCallback(bool success, const std::string& requestId, const std::vector<std::string>& uids);
void getAllFriendsCallback(bool success, const std::vector<FacebookFriendEntry>& friends);
void fbGiftFriendsCallback(bool success, const std::string& requestId, const std::vector<std::string>& uids);
void getFbReceiveGiftsCallback(bool success, const std::vector<FacebookGiftEntry>& gifts);
void fbReceiveGiftsCallback(bool success, const std::vector<std::string>& giftIds);
void fbShareCallback(bool success);
