#pragma once
// The game's Facebook flows over the native wrapper FbHelper: login, the gift requests the player
// received, his Facebook friends, chip gifts to friends with a cool-down per friend, telling the
// server about friends and profile, and the server's share texts per share type.
//
// Cool-downs are saved per signed-in user: "sendgift_record" (Facebook uid -> server-corrected
// time until which no new gift) and "invite_record" (invitable-friend entry -> time until which no
// new invitation).

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/kavoria/kv_global.h"
#include "cpphelper/FbHelperWrapper.h"

namespace kv {

class FacebookTools {
public:
    static constexpr int64_t CD_OF_SENDGIFT = 60;
    static constexpr int64_t CD_OF_INVITE = 86400;
    static constexpr size_t kGiftFriendsMax = 50;
    static constexpr size_t kInviteFriendsMax = 2;
    static constexpr const char kGiftMessage[] = "sent you 5000 coins.";
    static constexpr const char kGiftData[] = "gift";
    static constexpr const char kSendGiftRecord[] = "sendgift_record";
    static constexpr const char kInviteRecord[] = "invite_record";
    static constexpr const char kFacebookLoginKey[] = "KavoriaFBLogin";

    // (Facebook uid, user name, access token); all empty when the login failed.
    using LoginCallback = std::function<void(bool ok, const std::string& uid, const std::string& name,
                                             const std::string& accessToken)>;

    FacebookTools() = default;
    FacebookTools(const FacebookTools&) = delete;
    FacebookTools& operator=(const FacebookTools&) = delete;

    static FacebookTools& instance();

    void login(LoginCallback callback);
    void updateGifts();
    void prepareInviteFriends();
    void prepareAllFriends();
    // The list itself: the free-chips dialog removes the entries it collects.
    std::vector<FacebookGiftEntry>& getGifts() { return _gifts; }
    // Friends that may be sent a gift now: no cool-down entry, or one that has passed; at most 50.
    std::vector<FacebookFriendEntry> getGiftFriends() const;
    // The native gift request; on success each uid gets a 60 s cool-down and a "facebook.confirm"
    // {request_id = "<request id>_<uid>"}, whose bonus is added to gUser. The callback comes after
    // the confirms were sent (not after their replies); on failure it is not called.
    void sendGifts(const std::vector<std::string>& fbUids, std::function<void()> callback = {});
    void logout();
    void requestSyncFriend();
    void requestSyncInfo();
    // "facebook.share" {type}: a good reply is stored in gShareInfo under the type.
    void getShareInfo(int shareType);

    const std::vector<FacebookFriendEntry>& getAllFriends() const { return _allFriends; }
    // Up to 2 invitable friends not cooling down, and how many there are in all.
    std::pair<std::vector<FacebookFriendEntry>, size_t> getInviteFriends() const;
    void inviteFriends(const std::vector<std::string>& fbUids, const std::vector<std::string>& fbNames);
    void requestBind(const std::string& accessToken);

private:
    void confirm(const std::string& requestId);

    std::vector<FacebookGiftEntry> _gifts;
    std::vector<FacebookFriendEntry> _allFriends;
    std::vector<FacebookFriendEntry> _inviteFriends;
};

struct FacebookToolsTag {
    static constexpr const char name[] = "FacebookTools";
};
using FacebookToolsGlobal = Global<FacebookTools, FacebookToolsTag>;
inline FacebookTools& FacebookTools::instance() { return FacebookToolsGlobal::get(); }

}  // namespace kv
