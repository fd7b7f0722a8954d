#pragma once
// The friend service: friend requests (ask, accept, refuse), removing friends, the friend and
// request lists (handed to gFriends and gFriendsRequests), play invitations, and the pushes of
// invitations (engine EVT_FRIEND_PUSH_INVITE with the inviter's uid) and requests
// (apply of gFriendsRequests).

#include <cstdint>
#include <functional>
#include <string>

#include "app/kavoria/kv_global.h"
#include "app/utils/SocketUtil.h"

namespace kvm {

class Friend {
public:
    Friend();
    ~Friend();
    void destroy();

    // "friend.apply" {uid}: the callback gets no message and the error word ("" on success,
    // "TIME OUT", "FRIEND_APPLY_NONE", "FRIEND_APPLY_SELF", "FRIEND_APPLY_REPE"...); without a
    // callback an error is only logged.
    void apply(uint32_t uid, kv::ReplyCallback callback = {});
    // No reply awaited for these four.
    void accept(uint32_t uid);
    void refuse(uint32_t uid);
    void delete_(uint32_t uid);  // "friend.delete"; `delete` is a C++ keyword
    void invite(uint32_t uid);
    // The same three with the answer awaited: done gets "" on success, else the error word
    // ("TIME OUT" when no reply came).
    void accept(uint32_t uid, std::function<void(const std::string& error)> done);
    void refuse(uint32_t uid, std::function<void(const std::string& error)> done);
    void delete_(uint32_t uid, std::function<void(const std::string& error)> done);
    // "friend.list_requests": a good reply replaces the request list (an empty one empties it).
    void getListRequests();
    // "friend.list_friends": a good reply replaces the friend list, also when it is empty.
    void getListFriends();

private:
    kv::PushListenerPtr _pushInvite;
    kv::PushListenerPtr _pushApply;
};

struct FriendTag {
    static constexpr const char name[] = "gFriend";
};
using FriendGlobal = kv::Global<Friend, FriendTag>;
inline Friend& gFriend() { return FriendGlobal::get(); }

}  // namespace kvm
