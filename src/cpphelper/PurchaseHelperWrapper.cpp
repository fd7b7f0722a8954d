/*
 * Matches receipts to purchases by the order in which they were asked, since a receipt arrives
 * here without its product. A purchase queues its product in _asked and stores its callback in
 * _pending; receiptArrived takes the oldest product, keeps the receipt, then calls the callback or
 * the unclaimed handler.
 */
#include "cpphelper/PurchaseHelperWrapper.h"

#include "app/event_type.h"
#include "app/kavoria/kv_log.h"
#include "cpphelper/init.h"

void PurchaseHelper::purchase(const std::string& productId, ReceiptCallback callback, kv::ReceiptBook::Kind kind) {
    _pending[productId] = Pending{std::move(callback), kind};
    _asked.push_back(productId);
    _lastAsked = productId;
    const auto dot = productId.rfind('.');
    _impl.purchase(dot == std::string::npos ? productId : productId.substr(dot + 1));
}

bool PurchaseHelper::receiptArrived(const std::string& receipt) {
    // The answer belongs to the oldest purchase still unanswered; a late receipt after its
    // purchase was reported failed goes to the purchase asked last.
    std::string product = _lastAsked;
    if (!_asked.empty()) {
        product = _asked.front();
        _asked.pop_front();
    }
    auto it = _pending.find(product);
    kv::ReceiptBook::Entry entry{product, receipt, kv::ReceiptBook::Kind::Store};
    if (it != _pending.end()) entry.kind = it->second.kind;
    else if (product.ends_with("boxday")) entry.kind = kv::ReceiptBook::Kind::BoxDay;
    // Kept before any callback runs, so the receipt is already handed over if a callback throws.
    kv::ReceiptBook::keep(entry);
    if (it == _pending.end() || !it->second.callback) {
        if (it != _pending.end()) _pending.erase(it);
        if (_unclaimed) _unclaimed(entry);
        return false;
    }
    auto callback = std::move(it->second.callback);
    // Erased before the call, so that the callback may purchase the same product again without
    // losing its new entry.
    _pending.erase(it);
    callback(receipt);
    return true;
}

void PurchaseHelper::purchaseEnded() {
    // With A and B asked, a failure is counted against A, and the next receipt goes to B.
    if (!_asked.empty()) _asked.pop_front();
}

void purchaseCallback(const std::string& receipt) {
    kv::registerLogSecret(receipt);
    auto* w = cpphelper::NativeWrappers::find();
    if (!w) return;
    if (!w->purchase().receiptArrived(receipt)) w->dispatchEngineEvent(EventType::EVT_PURCHASE_FAILED);
}

void purchaseFailed() {
    auto* w = cpphelper::NativeWrappers::find();
    if (!w) return;
    w->purchase().purchaseEnded();
    w->dispatchEngineEvent(EventType::EVT_PURCHASE_FAILED);
}
