#pragma once
// Script-side wrapper of the native store. Pending purchase callbacks are kept per product: a new
// purchase of the same product replaces its callback, a receipt calls it once and clears it, a
// failure leaves it in place. Every receipt is first written to the ReceiptBook, so a receipt that
// no screen waits for any more is kept for confirmation instead of being lost.

#include <deque>
#include <functional>
#include <map>
#include <string>

#include "app/ReceiptBook.h"
#include "native/PurchaseHelper.h"

class PurchaseHelper {
public:
    using ReceiptCallback = std::function<void(const std::string& receipt)>;
    // A kept receipt that no screen waits for; the bootstrap has it confirmed.
    using UnclaimedReceiptHandler = std::function<void(const kv::ReceiptBook::Entry& entry)>;

    explicit PurchaseHelper(native::PurchaseHelper& impl) : _impl(impl) {}
    PurchaseHelper(const PurchaseHelper&) = delete;
    PurchaseHelper& operator=(const PurchaseHelper&) = delete;

    static PurchaseHelper& getInstance();

    // The native store is asked for the last "."-separated piece of the product id.
    void purchase(const std::string& productId, ReceiptCallback callback,
                  kv::ReceiptBook::Kind kind = kv::ReceiptBook::Kind::Store);

    void setUnclaimedReceiptHandler(UnclaimedReceiptHandler handler) { _unclaimed = std::move(handler); }

    // The native answers, in the order the purchases were asked. True when a screen took it.
    bool receiptArrived(const std::string& receipt);
    void purchaseEnded();

    bool hasPending(const std::string& productId) const { return _pending.count(productId) != 0; }
    size_t pendingCount() const { return _pending.size(); }

private:
    struct Pending {
        ReceiptCallback callback;
        kv::ReceiptBook::Kind kind;
    };
    native::PurchaseHelper& _impl;
    std::map<std::string, Pending> _pending;
    std::deque<std::string> _asked;  // products whose native answer is still to come
    std::string _lastAsked;
    UnclaimedReceiptHandler _unclaimed;
};

// Global callbacks of the store. A receipt no screen takes, and a failure, raise the engine event
// EVT_PURCHASE_FAILED so that the store screens make their buttons usable again.
void purchaseCallback(const std::string& receipt);
void purchaseFailed();
