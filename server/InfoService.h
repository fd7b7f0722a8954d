// Package "info": user information, leaderboards, likes, server time, online state, level-ups,
// win histories and the new-player guide.
#pragma once

#include <cstdint>

namespace standin {

class Server;
class World;
void registerInfo(Server& server, World& world);

inline constexpr const char* kErrUserNone = "INFO_USER_NONE";
inline constexpr const char* kErrAvatarInvalid = "INFO_AVATAR_INVALID";
inline constexpr const char* kErrAvatarLocked = "INFO_AVATAR_LOCKED";
inline constexpr const char* kErrSetInvalid = "INFO_SET_INVALID";
inline constexpr const char* kErrRankInvalid = "INFO_RANK_INVALID";
inline constexpr const char* kErrLikeSelf = "INFO_LIKE_SELF";
inline constexpr const char* kErrLikeCooldown = "INFO_LIKE_COOLDOWN";
inline constexpr const char* kErrGuideInvalid = "INFO_GUIDE_INVALID";

inline constexpr int64_t kLikeCooldownSeconds = 3600;
inline constexpr int64_t kGuideChips = 20000;

}  // namespace standin
