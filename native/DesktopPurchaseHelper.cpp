/*
 * Turns a purchase request into a queued outcome: the id is checked, then the sheet or, without
 * one, the fixed option decides, and `answer` queues approval or refusal. `poll` delivers the
 * queue, and each entry reads `_listener` only when it runs, so a listener set or cleared in the
 * meantime counts.
 */
#include "native/DesktopPurchaseHelper.h"

#include <algorithm>
#include <cctype>

#include "native/NativeLog.h"
#include "native/SandboxNonce.h"

namespace native {

bool DesktopPurchaseHelper::validProduct(const std::string& id) {
    // An id of 64 characters passes and one of 65 does not. The `unsigned char` parameter matters
    // because `std::isalnum` is undefined for negative values.
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '_' || c == '-';
           });
}

void DesktopPurchaseHelper::purchase(const std::string& productId) {
    _activity.record("purchase", {productId});
    if (!validProduct(productId)) {
        log("store: unknown product refused");
        _answers.later([this] {
            if (_listener) _listener->purchaseFailed();
        });
        return;
    }
    if (!_sheet) return answer(productId, _options.approve);
    std::weak_ptr<bool> alive = _alive;
    auto once = std::make_shared<bool>(false);
    _sheet(productId, [this, alive, once, productId](bool buy) {
        // `alive` is tested before any member is touched, as `this` may be gone by now; `once`,
        // shared by all copies of the callback, drops a second answer.
        auto a = alive.lock();
        if (!a || !*a || *once) return;
        *once = true;
        _activity.record(buy ? "sheet buy" : "sheet cancel", {productId});
        answer(productId, buy);
    });
}

void DesktopPurchaseHelper::answer(const std::string& productId, bool buy) {
    if (!buy) {
        log("store: sandbox purchase of " + productId + " declined");
        _answers.later([this] {
            if (_listener) _listener->purchaseFailed();
        });
        return;
    }
    const std::string receipt = "sandbox:" + productId + ":" + sandboxNonce();
    log("store: sandbox purchase of " + productId + " approved");
    _answers.later([this, receipt] {
        if (_listener) _listener->purchaseCallback(receipt);
    });
}

}  // namespace native
