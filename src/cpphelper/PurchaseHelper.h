#pragma once
// Script-side wrapper of the native store. One pending purchase callback for the whole game: a new
// purchase replaces it, a receipt calls it once and clears it, a failure leaves it in place.

#include <functional>
#include <string>

#include "native/PurchaseHelper.h"

class PurchaseHelper {
public:
    using ReceiptCallback = std::function<void(const std::string& receipt)>;

    explicit PurchaseHelper(native::PurchaseHelper& impl) : _impl(impl) {}
    PurchaseHelper(const PurchaseHelper&) = delete;
    PurchaseHelper& operator=(const PurchaseHelper&) = delete;

    static PurchaseHelper& getInstance();

    // The native store is asked for the last "."-separated piece of the product id.
    void purchase(const std::string& productId, ReceiptCallback callback);

    ReceiptCallback& pending() { return _pending; }

private:
    native::PurchaseHelper& _impl;
    ReceiptCallback _pending;
};

// Global callbacks of the store. Both raise the engine event EVT_PURCHASE_FAILED when no callback
// takes a receipt.
void purchaseCallback(const std::string& receipt);
void purchaseFailed();
