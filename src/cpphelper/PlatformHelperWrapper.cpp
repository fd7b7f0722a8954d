/*
 * Holds the callback of one e-mail request until the native answer comes, then empties the slot
 * before calling it, so that the callback may send another e-mail; a string answer is only logged.
 */
#include "cpphelper/PlatformHelperWrapper.h"

#include "app/kavoria/kv_log.h"
#include "cpphelper/init.h"

void PlatformHelper::sendEmail(EmailCallback callback) {
    _pendingEmail = std::move(callback);
    _impl.sendEmail();
}

void sendEmailCallback(bool success) {
    auto* w = cpphelper::NativeWrappers::find();
    if (!w) return;
    auto& pending = w->platform().pendingEmail();
    if (!pending) return;
    auto callback = std::move(pending);
    pending = nullptr;
    callback(success);
}

void getNSDefaultStringCallback(const std::string& value) { logINFO("getNSDefaultStringCallback " + value); }
