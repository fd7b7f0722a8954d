#pragma once
// The native store the game reaches through its `PurchaseHelper` wrapper: one `purchase` per
// attempt, answered later by exactly one of purchaseCallback(receipt) or purchaseFailed().

#include <string>

namespace native {

class PurchaseHelperListener {
public:
    virtual ~PurchaseHelperListener() = default;
    virtual void purchaseCallback(const std::string& receipt) = 0;
    virtual void purchaseFailed() = 0;
};

class PurchaseHelper {
public:
    virtual ~PurchaseHelper() = default;
    virtual void setListener(PurchaseHelperListener* listener) = 0;
    virtual void purchase(const std::string& productId) = 0;
    virtual void poll(double dt) = 0;
};

}  // namespace native
