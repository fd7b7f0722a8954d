// Package "bonus": the special bonus and its big wheel, the daily calendar and its box-day sale.
#pragma once

#include <array>
#include <cstdint>

namespace standin {

class Server;
class World;
void registerBonus(Server& server, World& world);

inline constexpr const char* kErrBonusNotReady = "BONUS_NOT_READY";
inline constexpr const char* kErrBigBonusDue = "BONUS_BIG_DUE";
inline constexpr const char* kErrBigBonusNotDue = "BONUS_BIG_NOT_DUE";
inline constexpr const char* kErrDailyNotReady = "BONUS_DAILY_NOT_READY";
inline constexpr const char* kErrDailyDone = "BONUS_DAILY_DONE";
inline constexpr const char* kErrSaleNone = "BONUS_SALE_NONE";

inline constexpr int64_t kSpecBonusSeconds = 900;
inline constexpr int32_t kSpecBonusSteps = 4;  // collections before the big wheel
inline constexpr int64_t kDaySeconds = 86400;
inline constexpr int kSeasonDays = 7;
inline constexpr std::array<int64_t, kSeasonDays> kDailyChips = {1000, 2000, 3000, 5000, 8000, 12000, 20000};
inline constexpr const char* kBoxDayProduct = "kavoria.chips.boxday";
inline constexpr int64_t kBoxDayChips = 30000;

}  // namespace standin
