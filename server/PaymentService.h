// Package "payment": chip packages, coupons, sandbox store purchases with the buy-again wheel,
// and the free package after eight purchases.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

class Server;
class World;
void registerPayment(Server& server, World& world);

inline constexpr const char* kErrCouponInvalid = "PAYMENT_COUPON_INVALID";
inline constexpr const char* kErrBonusNotDue = "PAYMENT_BONUS_NOT_DUE";

struct ChipPackage {
    std::string itemId;
    int64_t oldChips = 0;
    int64_t newChips = 0;
    std::string discount;
    int64_t usd = 0;  // cents
};
const std::vector<ChipPackage>& chipPackages();
const ChipPackage* findPackage(const std::string& itemId);
// The package the store sells under a product name (the last piece of its id).
const ChipPackage* packageForProduct(const std::string& product);

}  // namespace standin
