#pragma once
// Desktop `PlatformHelper`. There is no notification centre, mail composer, store page or voice
// service on this computer, so: notifications are kept in a list and logged, the rating page and
// the contact address (fixed in the options) are opened with the system's browser and mail
// program when an opener is given (a windowed run) and logged otherwise, analytics are logged
// and recorded, the spinner is a flag, the string store lives in memory and
// in one JSON file, and voice chat is simulated on the poll clock (a recording of at least one
// second is "sent" under a local message id and plays back for its length; shorter ones are too
// short). Voice messages of other players never arrive.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "native/CallLog.h"
#include "native/Deferred.h"
#include "native/PlatformHelper.h"

namespace native {

class DesktopPlatformHelper : public PlatformHelper {
public:
    struct Options {
        std::string stringStoreFile;  // "" keeps the string store in memory only
        int64_t shortestVoiceMs = 1000;
        std::string ratePage = "https://www.example.com/kavoria/rate";
        std::string contactAddress = "mailto:support@example.com?subject=Kavoria";
        // Opens an address with the system's program (openWithSystem); empty: pages are logged.
        std::function<bool(const std::string& address)> opener;
    };
    struct Notification {
        int64_t time = 0;
        std::string text;
        bool reminder = false;  // the "miss you" reminder
    };

    DesktopPlatformHelper();
    explicit DesktopPlatformHelper(Options options);

    void setListener(PlatformHelperListener* listener) override { _listener = listener; }
    void setOpener(std::function<bool(const std::string& address)> opener) { _options.opener = std::move(opener); }
    void setCurrentUID(int64_t uid) override;
    void rateGame() override;
    void contactUs() override;
    void showLoading() override;
    void hideLoading() override;
    void cancelAllNotification() override;
    void postNotification(int64_t time, const std::string& text) override;
    void postNotification_missYou() override;
    void setGiftPrizeConfig(const std::string& gameName, const std::string& prizeCount, const std::string& imageUrl,
                            const std::string& link) override;
    void sendEmail() override;
    void loginYY(int64_t uid) override;
    void enterRoomYY(const std::string& room) override;
    void leaveRoomYY() override;
    void startTalkYY(int64_t limitMs) override;
    void stopTalkYY(int flag) override;
    void playMessageYY(const std::string& messageId) override;
    void stopMessageYY() override;
    bool getMediaStatus() override;
    std::optional<std::string> getNSDefaultString(const std::string& key) override;
    void setNSDefaultString(const std::string& key, const std::optional<std::string>& value) override;
    void reportToStatLogin(int64_t uid) override;
    void logSpin(int64_t machineId, int actionType, int64_t totalBet, int64_t win) override;
    void poll(double dt) override;

    // What happened, for the developer and for tests.
    const std::vector<Notification>& notifications() const { return _notifications; }
    bool spinnerShown() const { return _spinner; }
    int64_t currentUid() const { return _uid; }
    const std::string& voiceRoom() const { return _room; }  // "" outside a room
    const CallLog& activity() const { return _activity; }  // pages, e-mail, analytics, voice

private:
    void saveStrings() const;
    void loadStrings();

    Options _options;
    PlatformHelperListener* _listener = nullptr;
    Deferred _answers;
    CallLog _activity;
    std::vector<Notification> _notifications;
    std::map<std::string, std::string> _strings;
    bool _spinner = false;
    int64_t _uid = 0;
    std::string _room;
    double _now = 0;
    bool _recording = false;
    double _recordStart = 0;
    int64_t _recordLimitMs = 0;
    int _messageSerial = 0;
    std::map<std::string, int64_t> _messageLengthMs;
    double _playingUntil = 0;
};

}  // namespace native
