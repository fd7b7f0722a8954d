#pragma once
// The native device services the game reaches through its `PlatformHelper` wrapper: local
// notifications, e-mail, rating and contact pages, the native spinner, a string store, analytics
// and voice chat. Answers come back through the listener from `poll`, on the main loop.

#include <cstdint>
#include <optional>
#include <string>

namespace native {

class PlatformHelperListener {
public:
    virtual ~PlatformHelperListener() = default;
    virtual void sendEmailCallback(bool success) = 0;
    virtual void getNSDefaultStringCallback(const std::string& value) = 0;
    // Voice: the own recording was sent / another player's message arrived / the recording was too short.
    virtual void chatSpeak_sendVolice(const std::string& messageId, int64_t durationMs) = 0;
    virtual void chatSpeak_receiveVolice(const std::string& messageId, int64_t uid, int64_t durationMs) = 0;
    virtual void chatSpeak_voiceTooShort() = 0;
};

class PlatformHelper {
public:
    virtual ~PlatformHelper() = default;
    virtual void setListener(PlatformHelperListener* listener) = 0;

    virtual void setCurrentUID(int64_t uid) = 0;
    virtual void rateGame() = 0;
    virtual void contactUs() = 0;
    virtual void showLoading() = 0;
    virtual void hideLoading() = 0;

    // Notifications; `time` is in seconds on the server-corrected clock.
    virtual void cancelAllNotification() = 0;
    virtual void postNotification(int64_t time, const std::string& text) = 0;
    virtual void postNotification_missYou() = 0;

    // E-mail invitation: the texts, then the composer (answered by sendEmailCallback).
    virtual void setGiftPrizeConfig(const std::string& gameName, const std::string& prizeCount,
                                    const std::string& imageUrl, const std::string& link) = 0;
    virtual void sendEmail() = 0;

    // Voice chat.
    virtual void loginYY(int64_t uid) = 0;
    virtual void enterRoomYY(const std::string& room) = 0;
    virtual void leaveRoomYY() = 0;
    virtual void startTalkYY(int64_t limitMs) = 0;
    virtual void stopTalkYY(int flag) = 0;  // 0: stop and send, 1: stop and discard
    virtual void playMessageYY(const std::string& messageId) = 0;
    virtual void stopMessageYY() = 0;
    virtual bool getMediaStatus() = 0;  // true while a voice message plays

    // String store; an absent value clears the key.
    virtual std::optional<std::string> getNSDefaultString(const std::string& key) = 0;
    virtual void setNSDefaultString(const std::string& key, const std::optional<std::string>& value) = 0;

    // Analytics.
    virtual void reportToStatLogin(int64_t uid) = 0;
    virtual void logSpin(int64_t machineId, int actionType, int64_t totalBet, int64_t win) = 0;

    virtual void poll(double dt) = 0;
};

}  // namespace native
