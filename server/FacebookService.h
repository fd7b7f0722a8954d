// Package "facebook": binding an identity, friends who play, request limits, accepted and sent
// Facebook gifts, share texts and the e-mail invitation bonus.
#pragma once

#include <cstdint>

namespace standin {

class Server;
class World;
void registerFacebook(Server& server, World& world);

inline constexpr const char* kErrBindInvalid = "FACEBOOK_BIND_INVALID";
inline constexpr const char* kErrBindUsed = "FACEBOOK_BIND_USED";
inline constexpr const char* kErrLimitInvalid = "FACEBOOK_LIMIT_INVALID";
inline constexpr const char* kErrAcceptInvalid = "FACEBOOK_ACCEPT_INVALID";
inline constexpr const char* kErrAcceptDone = "FACEBOOK_ACCEPT_DONE";
inline constexpr const char* kErrAcceptLimit = "FACEBOOK_ACCEPT_LIMIT";
inline constexpr const char* kErrConfirmInvalid = "FACEBOOK_CONFIRM_INVALID";
inline constexpr const char* kErrConfirmDone = "FACEBOOK_CONFIRM_DONE";
inline constexpr const char* kErrConfirmLimit = "FACEBOOK_CONFIRM_LIMIT";
inline constexpr const char* kErrShareInvalid = "FACEBOOK_SHARE_INVALID";
inline constexpr const char* kErrBonusInvalid = "FACEBOOK_BONUS_INVALID";
inline constexpr const char* kErrBonusTimeout = "FACEBOOK_BONUS_TIMEOUT";
inline constexpr const char* kErrBonusDone = "FACEBOOK_BONUS_DONE";
inline constexpr const char* kErrBonusEmpty = "FACEBOOK_BONUS_EMPTY";
inline constexpr const char* kErrBonusSelf = "FACEBOOK_BONUS_SELF";
inline constexpr const char* kErrBonusLimit = "FACEBOOK_BONUS_LIMIT";

inline constexpr int32_t kFbDailyRequests = 50;   // gifts accepted, and gifts or invitations sent, a day
inline constexpr int64_t kFbGiftChips = 5000;     // an accepted Facebook gift
inline constexpr int64_t kFbConfirmChips = 100;   // a gift sent to a friend
inline constexpr int64_t kShareBonusChips = 2000; // an e-mail invitation collected
inline constexpr int64_t kShareKeySeconds = 7 * 86400;
inline constexpr std::size_t kShareKeyCollectors = 5;
inline constexpr int32_t kShareBonusesADay = 3;

}  // namespace standin
