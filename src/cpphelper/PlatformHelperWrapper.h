/*
 * Passes device requests straight to a native helper, as thin forwards that check nothing
 * themselves. The e-mail request is the one with state: its callback waits in _pendingEmail until
 * the global sendEmailCallback takes it out through pendingEmail.
 */
#pragma once
// Script-side wrapper of the native device services. Every operation forwards to the native one of
// the same name, except `setCurrentUid` (native setCurrentUID), `leaveRoomYY` (the room name callers
// pass is dropped) and `sendEmail`, which replaces any pending callback.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "native/PlatformHelper.h"

class PlatformHelper {
public:
    using EmailCallback = std::function<void(bool success)>;

    // Only a reference is kept, so the native helper must outlive this object.
    explicit PlatformHelper(native::PlatformHelper& impl) : _impl(impl) {}
    // A copy would have its own _pendingEmail, and the global callback, which looks only in the
    // wrapper held by NativeWrappers, would miss a callback stored there.
    PlatformHelper(const PlatformHelper&) = delete;
    PlatformHelper& operator=(const PlatformHelper&) = delete;

    // Throws std::logic_error while no NativeWrappers exists.
    static PlatformHelper& getInstance();

    void setCurrentUid(int64_t uid) { _impl.setCurrentUID(uid); }
    void rateGame() { _impl.rateGame(); }
    void contactUs() { _impl.contactUs(); }
    void showLoading() { _impl.showLoading(); }
    void hideLoading() { _impl.hideLoading(); }
    void cancelAllNotification() { _impl.cancelAllNotification(); }
    void postNotification(int64_t time, const std::string& text) { _impl.postNotification(time, text); }
    void postNotification_missYou() { _impl.postNotification_missYou(); }
    void sendEmail(EmailCallback callback);
    void setGiftPrizeConfig(const std::string& gameName, const std::string& prizeCount, const std::string& imageUrl,
                            const std::string& link) {
        _impl.setGiftPrizeConfig(gameName, prizeCount, imageUrl, link);
    }
    void loginYY(int64_t uid) { _impl.loginYY(uid); }
    void enterRoomYY(const std::string& room) { _impl.enterRoomYY(room); }
    // The default lets callers pass a room name or none; both end in the same native call.
    void leaveRoomYY(std::string_view /*room, dropped*/ = {}) { _impl.leaveRoomYY(); }
    void startTalkYY(int64_t limitMs) { _impl.startTalkYY(limitMs); }
    void stopTalkYY(int flag) { _impl.stopTalkYY(flag); }
    void playMessageYY(const std::string& messageId) { _impl.playMessageYY(messageId); }
    void stopMessageYY() { _impl.stopMessageYY(); }
    bool getMediaStatus() { return _impl.getMediaStatus(); }
    // The caller gets the value as the return value; getNSDefaultStringCallback only writes its
    // argument to the log.
    std::optional<std::string> getNSDefaultString(const std::string& key) { return _impl.getNSDefaultString(key); }
    // An absent value is handed on as absent, not turned into an empty string.
    void setNSDefaultString(const std::string& key, const std::optional<std::string>& value) {
        _impl.setNSDefaultString(key, value);
    }
    void reportToStatLogin(int64_t uid) { _impl.reportToStatLogin(uid); }
    void logSpin(int64_t machineId, int actionType, int64_t totalBet, int64_t win) {
        _impl.logSpin(machineId, actionType, totalBet, win);
    }

    // A mutable reference, because the global callback moves the callback out and clears the slot.
    EmailCallback& pendingEmail() { return _pendingEmail; }

private:
    native::PlatformHelper& _impl;
    EmailCallback _pendingEmail;
};

// Global callbacks of the device services.
void sendEmailCallback(bool success);
void getNSDefaultStringCallback(const std::string& value);
