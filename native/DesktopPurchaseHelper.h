#pragma once
// Desktop `PurchaseHelper`: a sandbox store. Like a platform store it first shows its purchase
// sheet (product, price, Buy and Cancel; the game draws it on the desktop, see setSheet): Buy
// approves the purchase on the next poll with a sandbox receipt "sandbox:<product>:<16 hex
// digits>", which the stand-in server accepts once per nonce; Cancel declines it (purchaseFailed).
// A product id that is empty or holds other characters than letters, digits, "_" and "-" is
// refused (purchaseFailed) without a sheet. Receipts are never logged.

#include <functional>
#include <memory>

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
    ~DesktopPurchaseHelper() override { *_alive = false; }
    DesktopPurchaseHelper(const DesktopPurchaseHelper&) = delete;
    DesktopPurchaseHelper& operator=(const DesktopPurchaseHelper&) = delete;

    static bool validProduct(const std::string& productId);

    // The purchase sheet: shown for `product`, it calls `answer` once, true for Buy. Without a
    // sheet (tools, tests of this class) every purchase is answered as the options say.
    using Answer = std::function<void(bool buy)>;
    using Sheet = std::function<void(const std::string& product, Answer answer)>;
    void setSheet(Sheet sheet) { _sheet = std::move(sheet); }

    void setListener(PurchaseHelperListener* listener) override { _listener = listener; }
    void purchase(const std::string& productId) override;
    void poll(double dt) override { _answers.deliver(); }

    const CallLog& activity() const { return _activity; }

private:
    void answer(const std::string& productId, bool buy);

    Options _options;
    Sheet _sheet;
    // Answers of a sheet that comes back after this store went are dropped.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    PurchaseHelperListener* _listener = nullptr;
    Deferred _answers;
    CallLog _activity;
};

}  // namespace native
