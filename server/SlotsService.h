// Package "slots": grades, jackpots, machine rooms with their pushes, spins, chat and the pair
// machine's box bonus.
#pragma once

namespace standin {

class Server;
class World;
void registerSlots(Server& server, World& world);

// Error words of the package beyond the core's.
inline constexpr const char* kErrChannelFull = "SYSTEM_CHANNEL_FULL";
inline constexpr const char* kErrInvalidGrade = "SLOTS_INVALID_GRADE";
inline constexpr const char* kErrInvalidRoom = "SLOTS_INVALID_ROOM";
inline constexpr const char* kErrNotInRoom = "SLOTS_NOT_IN_ROOM";
inline constexpr const char* kErrInvalidBet = "SLOTS_INVALID_BET";
inline constexpr const char* kErrSlotsChips = "SLOTS_NOT_ENOUGH_CHIPS";
inline constexpr const char* kErrBonusRunning = "SLOTS_BONUS_RUNNING";
inline constexpr const char* kErrNoBonus = "SLOTS_NO_BONUS";
inline constexpr const char* kErrChatTooLong = "SLOTS_CHAT_TOO_LONG";

}  // namespace standin
