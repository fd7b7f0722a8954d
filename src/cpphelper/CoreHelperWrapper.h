#pragma once
// Script-side wrapper of the native network, map and file helper, and the global callbacks the
// native part calls for the connection.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/base/Value.h"
#include "native/CoreHelper.h"

// A path node: its tile coordinates.
using PathNode = native::Tile;

class CoreHelper {
public:
    // Seconds the native part keeps retrying a connect before it reports failure.
    static constexpr double kRetryConnectTimeout = 35;

    explicit CoreHelper(native::CoreHelper& impl) : _impl(impl) {}
    CoreHelper(const CoreHelper&) = delete;
    CoreHelper& operator=(const CoreHelper&) = delete;

    // The wrapper that the native wrappers' owner installed.
    static CoreHelper& getInstance();

    // Tiles from dest (first) to start (last); empty when there is no path.
    std::vector<PathNode> pathFind(const native::TileGrid& map, PathNode start, PathNode dest);
    void downloadFile(const std::string& url);
    // The local file of an address; "" (or at most one character) while there is none.
    std::string getFilePath(const std::string& url);
    void setParams(const std::string& server, int port);
    // The outcome arrives later: onConnected, or onError with 1.
    void connect(const std::string& server, int port);
    void sendMsg(std::span<const uint8_t> bytes);
    void close();
    void kill();

private:
    native::CoreHelper& _impl;
};

// Global callbacks of the connection (the native part calls them on the main loop).
void onConnected(const engine::Value& ignored = engine::Value::nil());
void onClosed(const engine::Value& ignored = engine::Value::nil());
void onError(int code);
void receiveMsg(std::span<const uint8_t> bytes);
void onReconnect(const engine::Value& ignored = engine::Value::nil());
