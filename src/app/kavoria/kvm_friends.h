#pragma once
// The signed-in user's friends (gFriends) and the friend requests waiting for his answer
// (gFriendsRequests). Entries are FriendInfo records, filled from the user-info cache when their
// records arrive (EVT_INFO_USER); both lists hold at most one entry per uid.
//
// A list reply from the server replaces the list: its uids in its order, entries of uids it still
// names keep what they hold, the others go.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kavoria/kv_global.h"
#include "app/kavoria/kvm_model.h"
#include "app/kavoria/kvm_userInfoFields.h"

namespace kv::pb::info {
class UserInfo;
}

namespace kvm {

// A friend, a pending request or a ranking entry.
class FriendInfo : public UserInfoFields {
public:
    bool _online = false;
    std::optional<std::string> _uuid;
    std::optional<int> _rank;      // place in a ranking, from 0
    std::optional<int64_t> _score;
    bool _init_complete = false;

    void setUid(uint32_t uid) { _uid = uid; }
    // The ten user fields; online and uuid reset; the entry counts as complete.
    void init(const kv::pb::info::UserInfo& userInfo);
    // Every data field of the other entry (rank and score too); the copy counts as complete.
    void initWithFriendInfo(const FriendInfo& other);
    void setRank(std::optional<int> rank, std::optional<int64_t> score) {
        _rank = rank;
        _score = score;
    }
    bool hasComplete() const { return _init_complete; }
};

using FriendInfoPtr = std::shared_ptr<FriendInfo>;

class Friends : public Model {
public:
    static constexpr const char EVT_FRIENDS_UPDATE[] = "EVT_FRIENDS_UPDATE";  // uid
    static constexpr const char EVT_FRIENDS_ACCEPT[] = "EVT_FRIENDS_ACCEPT";  // list of uids
    static constexpr const char EVT_FRIENDS_DELETE[] = "EVT_FRIENDS_DELETE";  // uid

    // Listens on the event centre: EVT_INFO_USER, MSG_REFRESH_INFO.
    Friends();
    ~Friends() override;
    void destroy();

    // The uids of a "friend.list_friends" reply: the list becomes these uids in this order (one
    // entry each); cached records fill their entries (EVT_FRIENDS_UPDATE each), the others are
    // fetched and filled on arrival. Then EVT_MODEL_INIT.
    void init(const std::vector<uint32_t>& uids);
    // Every friend's record is fetched again (forced).
    void evtUpdateAllFriends();
    void evtUser(const engine::Value& uid);

    FriendInfoPtr checkFriendInfo(uint32_t uid) const;
    void addNewFriend(uint32_t uid, const kv::pb::info::UserInfo* userInfo);
    void setFriendInfo(FriendInfo& entry, const kv::pb::info::UserInfo& userInfo);
    void updateFriendInfo(uint32_t uid);
    void addFriend(uint32_t uid) { accept(uid); }
    void accept(uint32_t uid);
    void acceptAll(const std::vector<uint32_t>& uids);
    void delete_(uint32_t uid);  // `delete` is a C++ keyword
    void clear() { _friends.clear(); }

    size_t getFriendsNum() const { return _friends.size(); }
    const std::vector<FriendInfoPtr>& getFriends() const { return _friends; }
    FriendInfoPtr getFriend(uint32_t uid) const { return checkFriendInfo(uid); }

private:
    std::vector<FriendInfoPtr> _friends;
    bool _listening = false;
};

class FriendsRequests : public Model {
public:
    static constexpr const char EVT_FRIENDS_REQUESTS_ACCEPT[] = "EVT_FRIENDS_REQUESTS_ACCEPT";  // uid or list
    static constexpr const char EVT_FRIENDS_REQUESTS_REFUSE[] = "EVT_FRIENDS_REQUESTS_REFUSE";  // uid
    static constexpr const char EVT_FRIENDS_REQUESTS_APPLY[] = "EVT_FRIENDS_REQUESTS_APPLY";    // uid

    // Listens on the event centre: EVT_INFO_USER.
    FriendsRequests();
    ~FriendsRequests() override;
    void destroy();

    // The uids of a "friend.list_requests" reply: the list becomes these uids in this order; each
    // record is fetched again (forced) and fills its entry on arrival. Then EVT_MODEL_INIT.
    void init(const std::vector<uint32_t>& uids);
    void evtUser(const engine::Value& uid);

    FriendInfoPtr checkFriendInfo(uint32_t uid) const;
    void addNewFriend(uint32_t uid, const kv::pb::info::UserInfo* userInfo);
    void setFriendInfo(FriendInfo& entry, const kv::pb::info::UserInfo& userInfo) { entry.init(userInfo); }
    // With a cached record: fills the uid's entry, or appends a filled one. Without: nothing.
    void updateFriendInfo(uint32_t uid);
    void accept(uint32_t uid);
    // Removes the entries of the given uids (the others stay), then one event with the list.
    void acceptAll(const std::vector<uint32_t>& uids);
    void refuse(uint32_t uid);
    // A pushed request: listed only when the requester's record is cached; the event always.
    void apply(uint32_t uid);
    void clear() { _requests.clear(); }

    size_t getFriendsNum() const { return _requests.size(); }
    const std::vector<FriendInfoPtr>& getFriends() const { return _requests; }
    FriendInfoPtr getFriend(uint32_t uid) const { return checkFriendInfo(uid); }

private:
    bool removeFirst(uint32_t uid);

    std::vector<FriendInfoPtr> _requests;
    bool _listening = false;
};

engine::Value uidList(const std::vector<uint32_t>& uids);

struct FriendsTag {
    static constexpr const char name[] = "gFriends";
};
using FriendsGlobal = kv::Global<Friends, FriendsTag>;
inline Friends& gFriends() { return FriendsGlobal::get(); }

struct FriendsRequestsTag {
    static constexpr const char name[] = "gFriendsRequests";
};
using FriendsRequestsGlobal = kv::Global<FriendsRequests, FriendsRequestsTag>;
inline FriendsRequests& gFriendsRequests() { return FriendsRequestsGlobal::get(); }

}  // namespace kvm
