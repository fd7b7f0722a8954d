/*
 * Splits the Facebook part into two interfaces: requests go into `FbHelper`, and results come back
 * through the `FbHelperListener` given to `setListener`. The request methods return nothing, so a
 * caller learns the outcome only from the callback, whose first argument is the success flag. Two
 * small structs carry the entries of list results and compare by value.
 */
#pragma once
// The native Facebook part the game reaches through its `FbHelper` wrapper. Every operation with an
// answer replies through the listener callback of the same name plus "Callback", from `poll`.

#include <string>
#include <vector>

#include "engine/base/Value.h"

namespace native {

struct FacebookFriendEntry {
    std::string uid;
    std::string name;
    // Compares both members, so the same `uid` under a changed name is unequal; equality is no
    // test for the same account.
    bool operator==(const FacebookFriendEntry&) const = default;
};

struct FacebookGiftEntry {
    std::string requestId;
    std::string senderUid;
    std::string senderName;
    std::string message;
    bool operator==(const FacebookGiftEntry&) const = default;
};

class FbHelperListener {
public:
    virtual ~FbHelperListener() = default;
    virtual void fbLoginCallback(bool success, const std::string& uid, const std::string& name,
                                 const std::string& accessToken) = 0;
    // The uid asked for is not passed back, so a caller with several requests under way has to
    // tell the answers apart by `info`.
    virtual void getFbUserInfoCallback(bool success, const engine::Value& info) = 0;
    virtual void getFbInviteFriendsCallback(bool success, const std::vector<FacebookFriendEntry>& friends) = 0;
    virtual void fbInviteFriendsCallback(bool success, const std::string& requestId,
                                         const std::vector<std::string>& uids) = 0;
    virtual void getAllFriendsCallback(bool success, const std::vector<FacebookFriendEntry>& friends) = 0;
    virtual void fbGiftFriendsCallback(bool success, const std::string& requestId,
                                       const std::vector<std::string>& uids) = 0;
    virtual void getFbReceiveGiftsCallback(bool success, const std::vector<FacebookGiftEntry>& gifts) = 0;
    virtual void fbReceiveGiftsCallback(bool success, const std::vector<std::string>& giftIds) = 0;
    virtual void fbShareCallback(bool success) = 0;
};

class FbHelper {
public:
    virtual ~FbHelper() = default;
    virtual void setListener(FbHelperListener* listener) = 0;

    // Answered by its return value, with no callback, as are `fbLoginBefore` and `isAvailable`.
    virtual std::string getFbUserIconUrl(const std::string& uid) = 0;
    virtual bool fbLoginBefore() = 0;
    // Whether a Facebook sign-in can happen at all on this device.
    virtual bool isAvailable() { return true; }
    virtual void fbLogin() = 0;
    virtual void getFbUserInfo(const std::string& uid) = 0;
    virtual void getFbInviteFriends() = 0;
    virtual void fbInviteFriends(const std::vector<std::string>& uids, const std::string& message,
                                 const std::string& data) = 0;
    virtual void getAllFriends() = 0;
    virtual void fbGiftFriends(const std::vector<std::string>& uids, const std::string& message,
                               const std::string& data) = 0;
    virtual void getFbReceiveGifts() = 0;
    virtual void fbReceiveGifts(const std::vector<std::string>& giftIds) = 0;
    // Unlike `fbInviteFriends` it takes no uids and has no callback in the listener, so a caller
    // cannot wait for a result.
    virtual void inviteFriends() = 0;
    virtual void fbShare(const std::string& name, const std::string& caption, const std::string& description,
                         const std::string& link, const std::string& picture) = 0;
    // Has no callback either: the listener is not told that the logout is done.
    virtual void fbLogout() = 0;

    virtual void poll(double dt) = 0;
};

}  // namespace native
