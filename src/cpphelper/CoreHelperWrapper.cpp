/*
 * Forwards the script side's calls to the native helper, and carries the native part's connection
 * callbacks back as application events. Each change of connection state first runs the socketReset
 * hook and then sends its event, while received bytes go straight to the socketReceive hook.
 */
#include "cpphelper/CoreHelperWrapper.h"

#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "cpphelper/init.h"

std::vector<PathNode> CoreHelper::pathFind(const native::TileGrid& map, PathNode start, PathNode dest) {
    return _impl.pathFind(map, start, dest);
}

void CoreHelper::downloadFile(const std::string& url) { _impl.downloadFile(url); }

std::string CoreHelper::getFilePath(const std::string& url) { return _impl.getFilePath(url); }

void CoreHelper::setParams(const std::string& server, int port) { _impl.setParams(server, port); }

void CoreHelper::connect(const std::string& server, int port) {
    // Set on each connect, before the attempt starts, so that this attempt already runs with it.
    _impl.setRetryConnectTimeout(kRetryConnectTimeout);
    _impl.connect(server, port);
}

void CoreHelper::sendMsg(std::span<const uint8_t> bytes) { _impl.sendMsg(bytes); }

void CoreHelper::close() { _impl.close(); }

void CoreHelper::kill() { _impl.kill(); }

namespace {
// Does nothing while no wrappers are installed or the hook is empty, so callbacks may arrive
// before set-up is done.
void resetStream() {
    auto* w = cpphelper::NativeWrappers::find();
    if (w && w->seams().socketReset) w->seams().socketReset();
}
}  // namespace

void onConnected(const engine::Value&) {
    // Reset comes before the event, because a listener may start sending or reconnecting at once.
    resetStream();
    kv::EventCenter().sendEvent(EventType::EVT_SYSTEM_NET_CONNECTED);
}

void onClosed(const engine::Value&) {
    resetStream();
    kv::EventCenter().sendEvent(EventType::EVT_SYSTEM_NET_CLOSED);
}

// Any code resets the stream and is logged, but only the two codes tested below lead to an event.
void onError(int code) {
    cclog("network error code - %d", code);
    resetStream();
    if (code == native::kNetConnectFailed) kv::EventCenter().sendEvent(EventType::EVT_SYSTEM_NET_FAILED);
    else if (code == native::kNetConnectionBroken) kv::EventCenter().sendEvent(EventType::EVT_SYSTEM_NET_ERROR);
}

// Bytes that arrive while no receiver is installed are dropped, not stored for later.
void receiveMsg(std::span<const uint8_t> bytes) {
    auto* w = cpphelper::NativeWrappers::find();
    if (w && w->seams().socketReceive) w->seams().socketReceive(bytes);
}

void onReconnect(const engine::Value&) {
    resetStream();
    kv::EventCenter().sendEvent(EventType::EVT_SYSTEM_NET_RECONNECT);
}
