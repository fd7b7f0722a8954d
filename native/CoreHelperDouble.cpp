/*
 * Stands in for the native helper without touching the network: calls are logged with their
 * arguments, and answers come from what the test has set. Notices do not follow from calls;
 * connect, for example, only leaves a log entry until the test fires onConnected. A fire method
 * runs the listener on the caller's stack and does nothing while no listener is set.
 */
#include "native/CoreHelperDouble.h"

namespace native {

using engine::Value;

void CoreHelperDouble::setParams(const std::string& host, int port) { _log.record("setParams", {host, port}); }

void CoreHelperDouble::setRetryConnectTimeout(double seconds) { _log.record("setRetryConnectTimeout", {seconds}); }

void CoreHelperDouble::connect(const std::string& host, int port) { _log.record("connect", {host, port}); }

// Keeps the message twice: as numbers 0 to 255 in the log and as raw bytes in _sent. Clearing the
// log leaves _sent as it was.
void CoreHelperDouble::sendMsg(std::span<const uint8_t> bytes) {
    Value::List list;
    list.reserve(bytes.size());
    for (uint8_t b : bytes) list.emplace_back(static_cast<int>(b));
    _log.record("sendMsg", {Value(std::move(list))});
    _sent.emplace_back(bytes.begin(), bytes.end());
}

void CoreHelperDouble::close() { _log.record("close"); }

void CoreHelperDouble::kill() { _log.record("kill"); }

std::vector<Tile> CoreHelperDouble::pathFind(const TileGrid& map, Tile start, Tile dest) {
    _log.record("pathFind", {start.x, start.y, dest.x, dest.y});
    // A scripted answer replaces the real search entirely; without one, findPath runs on the given
    // map.
    return _pathAnswer ? _pathAnswer(map, start, dest) : findPath(map, start, dest);
}

void CoreHelperDouble::downloadFile(const std::string& url) { _log.record("downloadFile", {url}); }

std::string CoreHelperDouble::getFilePath(const std::string& url) {
    _log.record("getFilePath", {url});
    // An address the test has not set gives "", even after downloadFile was called for it.
    auto it = _files.find(url);
    return it == _files.end() ? std::string() : it->second;
}

void CoreHelperDouble::fireConnected() {
    if (_listener) _listener->onConnected();
}
void CoreHelperDouble::fireClosed() {
    if (_listener) _listener->onClosed();
}
void CoreHelperDouble::fireError(int code) {
    if (_listener) _listener->onError(code);
}
void CoreHelperDouble::fireReceive(std::span<const uint8_t> bytes) {
    if (_listener) _listener->receiveMsg(bytes);
}
void CoreHelperDouble::fireReconnect() {
    if (_listener) _listener->onReconnect();
}
void CoreHelperDouble::fireForegroundKillConnect() {
    if (_listener) _listener->onForegroundKillConnect();
}

Bytes CoreHelperDouble::sentBytes() const {
    Bytes all;
    for (const auto& m : _sent) all.insert(all.end(), m.begin(), m.end());
    return all;
}

}  // namespace native
