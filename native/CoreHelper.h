#pragma once
// The native network, map and file helper the game reaches through its `CoreHelper` wrapper.
// Every notice comes back through the listener, from `poll`, on the main loop: never from inside
// one of the calls below, and never from another thread.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "native/PathFinder.h"

namespace native {

using Bytes = std::vector<uint8_t>;

// Codes of `onError`.
enum NetError : int {
    kNetConnectFailed = 1,    // no connection could be made before the retry time-out ran out
    kNetConnectionBroken = 2  // an established connection broke (reset, or closed by the server)
};

constexpr double kDefaultRetryConnectTimeout = 35.0;

class CoreHelperListener {
public:
    virtual ~CoreHelperListener() = default;
    virtual void onConnected() = 0;
    virtual void onClosed() = 0;
    virtual void onError(int code) = 0;
    virtual void receiveMsg(std::span<const uint8_t> bytes) = 0;
    virtual void onReconnect() = 0;
    // The connection was killed while the game was in the background (a mobile notion: the
    // desktop stand-in never sends it; the double can).
    virtual void onForegroundKillConnect() {}
};

class CoreHelper {
public:
    virtual ~CoreHelper() = default;

    virtual void setListener(CoreHelperListener* listener) = 0;

    // Connection. `connect` keeps trying until the retry time-out has passed, then reports
    // kNetConnectFailed; success is `onConnected`. `close` ends the connection for good (reported by
    // `onClosed`); `kill` drops it and reconnects to the last address (`onReconnect`, then
    // `onConnected` or kNetConnectFailed). Bytes sent while no connection is up are dropped.
    virtual void setParams(const std::string& host, int port) = 0;
    virtual void setRetryConnectTimeout(double seconds) = 0;
    virtual void connect(const std::string& host, int port) = 0;
    virtual void sendMsg(std::span<const uint8_t> bytes) = 0;
    virtual void close() = 0;
    virtual void kill() = 0;

    // Map: the path from start to dest as `findPath` gives it (dest first, start last).
    virtual std::vector<Tile> pathFind(const TileGrid& map, Tile start, Tile dest) = 0;

    // Files: fetch an address into local storage; its local path once there, else "".
    virtual void downloadFile(const std::string& url) = 0;
    virtual std::string getFilePath(const std::string& url) = 0;

    // Once per frame, with the frame's time step in seconds: moves sockets and transfers on and
    // delivers the notices that are due.
    virtual void poll(double dt) = 0;
};

}  // namespace native
