#pragma once
// Desktop `PurchaseHelper`: a sandbox store. Each purchase is approved on the next poll with a
// sandbox receipt "sandbox:<product>:<16 hex digits>", which the stand-in server accepts once
// per nonce. A product id that is empty or holds other characters than letters, digits, "_" and
// "-" is refused (purchaseFailed). Receipts are never logged.

#include "native/CallLog.h"
#include "native/Deferred.h"
#include "native/PurchaseHelper.h"

namespace native {

class DesktopPurchaseHelper : public PurchaseHelper {
public:
    struct Options {
        bool approve = true;  // false: every purchase is declined, as a cancelled store dialog
    };

    DesktopPurchaseHelper() = default;
    explicit DesktopPurchaseHelper(Options options) : _options(options) {}

    static bool validProduct(const std::string& productId);

    void setListener(PurchaseHelperListener* listener) override { _listener = listener; }
    void purchase(const std::string& productId) override;
    void poll(double dt) override { _answers.deliver(); }

    const CallLog& activity() const { return _activity; }

private:
    Options _options;
    PurchaseHelperListener* _listener = nullptr;
    Deferred _answers;
    CallLog _activity;
};

}  // namespace native
