// Package "gift": the gift catalogue's prices and durations, the gift a player shows, and
// sending gifts with their push.
#pragma once

#include <cstdint>

namespace standin {

class Server;
class World;
void registerGift(Server& server, World& world);

inline constexpr const char* kErrGiftItemNone = "GIFT_ITEM_NONE";
inline constexpr const char* kErrGiftTargetNone = "GIFT_TARGET_NONE";
inline constexpr const char* kErrGiftChips = "GIFT_NOT_ENOUGH_CHIPS";

struct GiftItem {
    int32_t id = 0;
    int64_t price = 0;     // chips
    int64_t duration = 0;  // seconds
};
const GiftItem* findGiftItem(int32_t id);

}  // namespace standin
