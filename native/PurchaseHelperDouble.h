/*
 * Holds a purchase open until the test decides its outcome: purchase only logs the product, and
 * the listener hears nothing until fireReceipt or fireFailed is called.
 */
#pragma once
// Scriptable `PurchaseHelper` for tests: records the products asked for and fires the answers.

#include "native/CallLog.h"
#include "native/PurchaseHelper.h"

namespace native {

class PurchaseHelperDouble : public PurchaseHelper {
public:
    void setListener(PurchaseHelperListener* listener) override { _listener = listener; }
    void purchase(const std::string& productId) override { _log.record("purchase", {productId}); }
    void poll(double) override {}

    // Does not check that a purchase was asked for; without a listener nothing happens.
    void fireReceipt(const std::string& receipt) {
        if (_listener) _listener->purchaseCallback(receipt);
    }
    void fireFailed() {
        if (_listener) _listener->purchaseFailed();
    }

    const CallLog& log() const { return _log; }
    CallLog& log() { return _log; }

private:
    PurchaseHelperListener* _listener = nullptr;
    CallLog _log;
};

}  // namespace native
