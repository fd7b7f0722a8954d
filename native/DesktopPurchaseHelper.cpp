#include "native/DesktopPurchaseHelper.h"

#include <algorithm>
#include <cctype>

#include "native/NativeLog.h"
#include "native/SandboxNonce.h"

namespace native {

bool DesktopPurchaseHelper::validProduct(const std::string& id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '_' || c == '-';
           });
}

void DesktopPurchaseHelper::purchase(const std::string& productId) {
    _activity.record("purchase", {productId});
    if (!_options.approve || !validProduct(productId)) {
        log(validProduct(productId) ? "store: sandbox purchase of " + productId + " declined"
                                    : "store: unknown product refused");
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
