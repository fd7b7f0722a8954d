/*
 * Keeps one purchase callback for the next receipt, and reports a failure, or a receipt nobody
 * waits for, as an engine event.
 */
#include "cpphelper/PurchaseHelper.h"

#include "app/event_type.h"
#include "app/kavoria/kv_log.h"
#include "cpphelper/init.h"

void PurchaseHelper::purchase(const std::string& productId, ReceiptCallback callback) {
    _pending = std::move(callback);
    const auto dot = productId.rfind('.');
    // The id "a.b.coins5" asks the store for "coins5"; an id without a dot goes through whole.
    _impl.purchase(dot == std::string::npos ? productId : productId.substr(dot + 1));
}

void purchaseCallback(const std::string& receipt) {
    kv::registerLogSecret(receipt);
    auto* w = cpphelper::NativeWrappers::find();
    if (!w) return;
    auto& pending = w->purchase().pending();
    if (!pending) {
        w->dispatchEngineEvent(EventType::EVT_PURCHASE_FAILED);
        return;
    }
    auto callback = std::move(pending);
    pending = nullptr;
    callback(receipt);
}

void purchaseFailed() {
    if (auto* w = cpphelper::NativeWrappers::find()) w->dispatchEngineEvent(EventType::EVT_PURCHASE_FAILED);
}
