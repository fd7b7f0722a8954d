/*
 * Ties each keeper to one event centre while it lives: the constructor registers both handlers,
 * the tick handler sends a fixed empty frame, and the error handler passes the outage on through
 * the session's connectionLost hook. destroy() undoes the registration and may be called early,
 * because the destructor's later call then stops at the flag.
 */
#include "app/kavoria/kv_tcp_connection.h"

#include <array>

#include "app/event_type.h"
#include "app/kavoria/kv_session_seams.h"
#include "cpphelper/CoreHelperWrapper.h"

namespace kv {

TCPConnectionKeeper::TCPConnectionKeeper(EventDispatcher& centre) : _centre(centre) {
    _centre.addEventListener(EventType::HEART_BEAT_LOGIC, &TCPConnectionKeeper::doHeartBeat, this);
    _centre.addEventListener(EventType::HEART_BEAT_RECEIVE_ERROR, &TCPConnectionKeeper::onEvtHeartBeatReceiveError, this);
    _listening = true;
}

TCPConnectionKeeper::~TCPConnectionKeeper() { destroy(); }

void TCPConnectionKeeper::destroy() {
    if (!_listening) return;
    _centre.removeEventListener(EventType::HEART_BEAT_LOGIC, &TCPConnectionKeeper::doHeartBeat, this);
    _centre.removeEventListener(EventType::HEART_BEAT_RECEIVE_ERROR, &TCPConnectionKeeper::onEvtHeartBeatReceiveError, this);
    _listening = false;
}

void TCPConnectionKeeper::doHeartBeat() {
    static constexpr std::array<uint8_t, 4> kFrame{0, 0, 0, 0};  // length 0, id 0
    CoreHelper::getInstance().sendMsg(kFrame);
}

void TCPConnectionKeeper::onEvtHeartBeatReceiveError() {
    // With no hook set, a receive error does nothing here.
    if (const auto& lost = sessionSeams().connectionLost) lost();
}

}  // namespace kv
