#pragma once
// Scriptable `CoreHelper` for tests: records every call, answers path finding and file lookups as
// the test sets them, and lets the test fire each notice when it wants.

#include <functional>
#include <map>

#include "native/CallLog.h"
#include "native/CoreHelper.h"

namespace native {

class CoreHelperDouble : public CoreHelper {
public:
    void setListener(CoreHelperListener* listener) override { _listener = listener; }
    void setParams(const std::string& host, int port) override;
    void setRetryConnectTimeout(double seconds) override;
    void connect(const std::string& host, int port) override;
    void sendMsg(std::span<const uint8_t> bytes) override;
    void close() override;
    void kill() override;
    std::vector<Tile> pathFind(const TileGrid& map, Tile start, Tile dest) override;
    void downloadFile(const std::string& url) override;
    std::string getFilePath(const std::string& url) override;
    void poll(double dt) override { ++_polls; }

    // Answers.
    void setPathAnswer(std::function<std::vector<Tile>(const TileGrid&, Tile, Tile)> answer) {
        _pathAnswer = std::move(answer);
    }
    void setFilePath(const std::string& url, const std::string& path) { _files[url] = path; }

    // Notices, delivered at once to the listener (as the native part would from its poll).
    void fireConnected();
    void fireClosed();
    void fireError(int code);
    void fireReceive(std::span<const uint8_t> bytes);
    void fireReconnect();
    void fireForegroundKillConnect();

    const CallLog& log() const { return _log; }
    CallLog& log() { return _log; }
    // Every byte handed to sendMsg, in order, and each call's bytes on their own.
    Bytes sentBytes() const;
    const std::vector<Bytes>& sentMessages() const { return _sent; }
    int polls() const { return _polls; }

private:
    CoreHelperListener* _listener = nullptr;
    CallLog _log;
    std::vector<Bytes> _sent;
    std::function<std::vector<Tile>(const TileGrid&, Tile, Tile)> _pathAnswer;
    std::map<std::string, std::string> _files;
    int _polls = 0;
};

}  // namespace native
