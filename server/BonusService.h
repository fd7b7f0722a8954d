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
// A season fills the calendar's four weeks.
inline constexpr int kSeasonDays = 28;
inline constexpr std::array<int64_t, kSeasonDays> kDailyChips = {
    1000,  2000,  3000,  5000,  8000,  12000, 20000, 2000,  3000,  4000,  6000,  9000,  13000, 25000,
    3000,  4000,  5000,  7000,  10000, 15000, 30000, 4000,  5000,  6000,  8000,  12000, 18000, 50000};
inline constexpr const char* kBoxDayProduct = "kavoria.chips.boxday";
inline constexpr int64_t kBoxDayChips = 30000;

}  // namespace standin
