// Package "friend": friends, friend requests and play invitations.
#pragma once

#include <cstddef>

namespace standin {

class Server;
class World;
void registerFriend(Server& server, World& world);

inline constexpr const char* kErrApplyNone = "FRIEND_APPLY_NONE";
inline constexpr const char* kErrApplySelf = "FRIEND_APPLY_SELF";
inline constexpr const char* kErrApplyRepe = "FRIEND_APPLY_REPE";
// Covers three cases: the asker's or the other player's friend list is full, or the other player's
// waiting requests are.
inline constexpr const char* kErrApplyFull = "FRIEND_APPLY_FULL";
inline constexpr const char* kErrAcceptNone = "FRIEND_ACCEPT_NONE";
inline constexpr const char* kErrRefuseNone = "FRIEND_REFUSE_NONE";
inline constexpr const char* kErrDeleteNone = "FRIEND_DELETE_NONE";
inline constexpr const char* kErrInviteNone = "FRIEND_INVITE_NONE";
inline constexpr const char* kErrInviteOffline = "FRIEND_INVITE_OFFLINE";
inline constexpr const char* kErrInviteNoRoom = "FRIEND_INVITE_NO_ROOM";

inline constexpr std::size_t kMaxFriends = 200;
// Requests waiting at one receiver. When the receiver has already asked the sender, the friendship
// is made without looking at this limit.
inline constexpr std::size_t kMaxRequests = 100;

}  // namespace standin
