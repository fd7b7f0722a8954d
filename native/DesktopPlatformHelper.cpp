/*
 * Stands in for the phone services behind the game: it logs or records requests, keeps a small
 * string store on disk and imitates voice messages by arithmetic on a clock. That clock moves only
 * in poll, which then delivers the queued listener answers, so without polling recordings have no
 * length and no callback arrives. A voice message runs from startTalkYY through stopTalkYY, which
 * stores its length under an id, to playMessageYY, which turns that length into an end time.
 */
#include "native/DesktopPlatformHelper.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "native/NativeLog.h"

namespace native {

namespace fs = std::filesystem;

DesktopPlatformHelper::DesktopPlatformHelper() : DesktopPlatformHelper(Options{}) {}

// The options must be in place before loadStrings, which takes the file path from them.
DesktopPlatformHelper::DesktopPlatformHelper(Options options) : _options(std::move(options)) { loadStrings(); }

void DesktopPlatformHelper::setCurrentUID(int64_t uid) {
    _uid = uid;
    _activity.record("setCurrentUID", {uid});
}

void DesktopPlatformHelper::rateGame() {
    _activity.record("rateGame");
    // An opener that returns false is treated like a missing one, and the log says the page is not
    // available.
    if (_options.opener && _options.opener(_options.ratePage)) log("rating page opened: " + _options.ratePage);
    else log("rating page: not available on this computer");
}

void DesktopPlatformHelper::contactUs() {
    _activity.record("contactUs");
    if (_options.opener && _options.opener(_options.contactAddress)) log("contact address opened: " + _options.contactAddress);
    else log("contact form: not available on this computer");
}

void DesktopPlatformHelper::showLoading() { _spinner = true; }
void DesktopPlatformHelper::hideLoading() { _spinner = false; }

void DesktopPlatformHelper::cancelAllNotification() {
    if (!_notifications.empty()) log("notifications: " + std::to_string(_notifications.size()) + " cancelled");
    _notifications.clear();
}

void DesktopPlatformHelper::postNotification(int64_t time, const std::string& text) {
    _notifications.push_back({time, text, false});
    log("notification posted for time " + std::to_string(time) + (text.empty() ? "" : ": " + text));
}

void DesktopPlatformHelper::postNotification_missYou() {
    // Has no time of its own; the reminder flag, not the 0, tells it from a posted notification.
    _notifications.push_back({0, "We miss you! Come back for your free chips.", true});
    log("reminder notification posted");
}

void DesktopPlatformHelper::setGiftPrizeConfig(const std::string& gameName, const std::string& prizeCount,
                                               const std::string& imageUrl, const std::string& link) {
    _activity.record("setGiftPrizeConfig", {gameName, prizeCount, imageUrl, link});
}

void DesktopPlatformHelper::sendEmail() {
    _activity.record("sendEmail");
    log("e-mail composer: not available on this computer");
    // The listener is read on delivery, so replacing or clearing it before the next poll is
    // respected.
    _answers.later([this] {
        if (_listener) _listener->sendEmailCallback(false);
    });
}

void DesktopPlatformHelper::loginYY(int64_t uid) { _activity.record("loginYY", {uid}); }

void DesktopPlatformHelper::enterRoomYY(const std::string& room) {
    _activity.record("enterRoomYY", {room});
    _room = room;
}

// A recording in progress is thrown away without a callback, and playback ends.
void DesktopPlatformHelper::leaveRoomYY() {
    _activity.record("leaveRoomYY");
    _room.clear();
    _recording = false;
    _playingUntil = 0;
}

// Starting again during a recording restarts it from the present clock. A limit of zero or less
// becomes 60000 ms.
void DesktopPlatformHelper::startTalkYY(int64_t limitMs) {
    _activity.record("startTalkYY", {limitMs});
    _recording = true;
    _recordStart = _now;
    _recordLimitMs = limitMs > 0 ? limitMs : 60000;
}

void DesktopPlatformHelper::stopTalkYY(int flag) {
    _activity.record("stopTalkYY", {flag});
    // A stop without a start, or a second stop, gives no answer.
    if (!_recording) return;
    _recording = false;
    if (flag != 0) return;  // discarded
    // Seconds are rounded to whole milliseconds and then capped: 1.2346 s gives 1235, and 75 s
    // under a 60000 limit gives 60000. As the cap comes before the length test, a limit of 500
    // with the default minimum of 1000 ends as too short.
    const auto length = std::min<int64_t>(static_cast<int64_t>((_now - _recordStart) * 1000.0 + 0.5), _recordLimitMs);
    if (length < _options.shortestVoiceMs) {
        _answers.later([this] {
            if (_listener) _listener->chatSpeak_voiceTooShort();
        });
        return;
    }
    const std::string id = "desktop-" + std::to_string(++_messageSerial);
    // Stored before the answer is queued, so the listener can play the message from within its
    // callback.
    _messageLengthMs[id] = length;
    _answers.later([this, id, length] {
        if (_listener) _listener->chatSpeak_sendVolice(id, length);
    });
}

void DesktopPlatformHelper::playMessageYY(const std::string& messageId) {
    _activity.record("playMessageYY", {messageId});
    auto it = _messageLengthMs.find(messageId);
    // An unknown id sets the end to 0, which also stops what was playing. A message of 1235 ms
    // started at 20 s plays until 21.235.
    _playingUntil = it == _messageLengthMs.end() ? 0 : _now + static_cast<double>(it->second) / 1000.0;
}

void DesktopPlatformHelper::stopMessageYY() {
    _activity.record("stopMessageYY");
    _playingUntil = 0;
}

bool DesktopPlatformHelper::getMediaStatus() { return _now < _playingUntil; }

// No value means the key is absent; a stored empty string comes back as an empty string.
std::optional<std::string> DesktopPlatformHelper::getNSDefaultString(const std::string& key) {
    auto it = _strings.find(key);
    if (it == _strings.end()) return std::nullopt;
    return it->second;
}

// Without a value the key is removed. Each call rewrites the whole file, so frequent changes cost
// a write each.
void DesktopPlatformHelper::setNSDefaultString(const std::string& key, const std::optional<std::string>& value) {
    if (value) _strings[key] = *value;
    else _strings.erase(key);
    saveStrings();
}

void DesktopPlatformHelper::reportToStatLogin(int64_t uid) {
    _activity.record("reportToStatLogin", {uid});
    log("analytics: login of uid " + std::to_string(uid));
}

void DesktopPlatformHelper::logSpin(int64_t machineId, int actionType, int64_t totalBet, int64_t win) {
    _activity.record("logSpin", {machineId, actionType, totalBet, win});
    log("analytics: spin machine " + std::to_string(machineId) + " action " + std::to_string(actionType) +
        " bet " + std::to_string(totalBet) + " win " + std::to_string(win));
}

void DesktopPlatformHelper::poll(double dt) {
    // The clock moves before the answers go out, so callbacks already see the new time; a negative
    // dt cannot turn it back.
    if (dt > 0) _now += dt;
    _answers.deliver();
}

void DesktopPlatformHelper::loadStrings() {
    if (_options.stringStoreFile.empty()) return;
    std::ifstream in(_options.stringStoreFile, std::ios::binary);
    // A file that cannot be opened, as on a first run, leaves the store empty without a log line.
    if (!in) return;
    // With exceptions off, broken JSON yields a discarded value, which the object test below
    // rejects.
    auto j = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) {
        log("string store: " + _options.stringStoreFile + " is unreadable; starting empty");
        return;
    }
    // Values that are not strings are skipped, and so vanish from the file at the next save.
    for (auto& [k, v] : j.items())
        if (v.is_string()) _strings[k] = v.get<std::string>();
}

void DesktopPlatformHelper::saveStrings() const {
    if (_options.stringStoreFile.empty()) return;
    // Explicitly an object, so an empty store is written as {} and not as null, which loadStrings
    // would reject.
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : _strings) j[k] = v;
    // Written aside and renamed over, so a crash mid-write never leaves half a file.
    const fs::path target(_options.stringStoreFile);
    const fs::path temp = target.string() + ".tmp";
    // Taking an error code keeps the file system calls from throwing; a folder that could not be
    // made shows up as a failed write below.
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    {
        // The enclosing block closes the stream before the rename, so the buffered text is flushed
        // to the file first.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        // Invalid UTF-8 is replaced with a substitute character; the default handling would throw.
        out << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // Also catches a failed open; returning here leaves the previous store file as it was.
        if (!out) {
            log("string store: cannot write " + temp.string());
            return;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) log("string store: cannot replace " + target.string() + ": " + ec.message());
}

}  // namespace native
