/*
 * Keeps the platform side in memory for tests; no command or query calls the listener by itself.
 * Both kinds go into one log under the method's own name, while setListener and poll stay out of
 * it. The string store is shared: what the game writes with setNSDefaultString and what a test
 * plants with setString are read back by the same query. Callbacks run only from the fire methods,
 * before those return, and go to the listener set last.
 */
#pragma once
// Scriptable `PlatformHelper` for tests: records every call with its arguments, answers the two
// queries as set, and fires each callback when the test says.

#include <map>

#include "native/CallLog.h"
#include "native/PlatformHelper.h"

namespace native {

class PlatformHelperDouble : public PlatformHelper {
public:
    void setListener(PlatformHelperListener* listener) override { _listener = listener; }
    void setCurrentUID(int64_t uid) override { _log.record("setCurrentUID", {uid}); }
    void rateGame() override { _log.record("rateGame"); }
    void contactUs() override { _log.record("contactUs"); }
    void showLoading() override { _log.record("showLoading"); }
    void hideLoading() override { _log.record("hideLoading"); }
    void cancelAllNotification() override { _log.record("cancelAllNotification"); }
    void postNotification(int64_t time, const std::string& text) override {
        _log.record("postNotification", {time, text});
    }
    void postNotification_missYou() override { _log.record("postNotification_missYou"); }
    void setGiftPrizeConfig(const std::string& gameName, const std::string& prizeCount, const std::string& imageUrl,
                            const std::string& link) override {
        _log.record("setGiftPrizeConfig", {gameName, prizeCount, imageUrl, link});
    }
    void sendEmail() override { _log.record("sendEmail"); }
    void loginYY(int64_t uid) override { _log.record("loginYY", {uid}); }
    void enterRoomYY(const std::string& room) override { _log.record("enterRoomYY", {room}); }
    void leaveRoomYY() override { _log.record("leaveRoomYY"); }
    void startTalkYY(int64_t limitMs) override { _log.record("startTalkYY", {limitMs}); }
    void stopTalkYY(int flag) override { _log.record("stopTalkYY", {flag}); }
    void playMessageYY(const std::string& messageId) override { _log.record("playMessageYY", {messageId}); }
    void stopMessageYY() override { _log.record("stopMessageYY"); }
    bool getMediaStatus() override {
        _log.record("getMediaStatus");
        return _mediaPlaying;
    }
    std::optional<std::string> getNSDefaultString(const std::string& key) override {
        _log.record("getNSDefaultString", {key});
        // A plain operator[] would insert an empty text for an unknown key, and strings() would
        // then show a key nobody had set.
        auto it = _strings.find(key);
        return it == _strings.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void setNSDefaultString(const std::string& key, const std::optional<std::string>& value) override {
        // An absent value is logged as a default-made Value, so the entry has two arguments either
        // way. It also erases the key, whereas a present but empty text is stored and read back as
        // a text.
        _log.record("setNSDefaultString", {key, value ? engine::Value(*value) : engine::Value()});
        if (value) _strings[key] = *value;
        else _strings.erase(key);
    }
    void reportToStatLogin(int64_t uid) override { _log.record("reportToStatLogin", {uid}); }
    void logSpin(int64_t machineId, int actionType, int64_t totalBet, int64_t win) override {
        _log.record("logSpin", {machineId, actionType, totalBet, win});
    }
    // Counted apart from the log, so that polling between two commands adds no entries; the
    // argument is ignored.
    void poll(double) override { ++_polls; }

    // Answers.
    void setMediaPlaying(bool playing) { _mediaPlaying = playing; }
    // Leaves no log entry, unlike setNSDefaultString.
    void setString(const std::string& key, const std::string& value) { _strings[key] = value; }
    const std::map<std::string, std::string>& strings() const { return _strings; }

    // Callbacks, delivered at once.
    void fireSendEmail(bool success) {
        if (_listener) _listener->sendEmailCallback(success);
    }
    // Independent of getNSDefaultString: the text is passed on as given, neither read from
    // _strings nor stored there.
    void fireNSDefaultString(const std::string& value) {
        if (_listener) _listener->getNSDefaultStringCallback(value);
    }
    void fireVoiceSent(const std::string& id, int64_t durationMs) {
        if (_listener) _listener->chatSpeak_sendVolice(id, durationMs);
    }
    void fireVoiceReceived(const std::string& id, int64_t uid, int64_t durationMs) {
        if (_listener) _listener->chatSpeak_receiveVolice(id, uid, durationMs);
    }
    void fireVoiceTooShort() {
        if (_listener) _listener->chatSpeak_voiceTooShort();
    }

    const CallLog& log() const { return _log; }
    CallLog& log() { return _log; }
    int polls() const { return _polls; }

private:
    // Not owned. A listener destroyed before this object must first be cleared with
    // setListener(nullptr), since the fire methods test only for null.
    PlatformHelperListener* _listener = nullptr;
    CallLog _log;
    std::map<std::string, std::string> _strings;
    bool _mediaPlaying = false;
    int _polls = 0;
};

}  // namespace native
