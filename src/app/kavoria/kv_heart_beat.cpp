/*
 * Measures how far the server's answers lag behind the timer and turns that gap into a busy
 * indicator and events. startHeartBeat arms the timer, whose ticks run _sendMsg and raise the
 * count; onHeartbeatBack, reached through the event centre, zeroes it. Scheduler and centre are
 * held by reference and must outlive the ticker.
 */
#include "app/kavoria/kv_heart_beat.h"

#include "app/event_type.h"
#include "app/kavoria/kv_session_seams.h"

namespace kv {

namespace {
void loading(bool show) {
    if (auto* s = SessionSeamsGlobal::find()) s->loading(show);
}
}  // namespace

HeartBeatTicker::HeartBeatTicker(engine::Scheduler& scheduler, EventDispatcher& centre)
    : _scheduler(scheduler), _centre(centre) {
    _centre.addEventListener(EventType::MSG_HEART_BEAT, &HeartBeatTicker::onHeartbeatBack, this);
    _listening = true;
}

HeartBeatTicker::~HeartBeatTicker() {
    // The timer callback and the listener both hold this, so both have to go before the object
    // does.
    stopHeartBeat();
    destroy();
}

void HeartBeatTicker::destroy() {
    if (!_listening) return;
    _centre.removeEventListener(EventType::MSG_HEART_BEAT, &HeartBeatTicker::onHeartbeatBack, this);
    _listening = false;
}

void HeartBeatTicker::startHeartBeat(std::optional<float> interval, std::optional<int> limit) {
    if (interval) _interval = *interval;
    if (limit) _num = *limit;
    _timeoutNum = 0;
    _errorRaised = false;
    // A second timer would tick twice as often and could never be stopped.
    stopHeartBeat();
    _startTick();
}

void HeartBeatTicker::_startTick() {
    _schHeartBeat = _scheduler.schedule([this](float) { _sendMsg(); }, engine::TimerTarget(this), _interval, false);
}

void HeartBeatTicker::stopHeartBeat() {
    if (_schHeartBeat) _scheduler.unschedule(_schHeartBeat);
    _schHeartBeat = 0;
}

void HeartBeatTicker::_sendMsg() {
    ++_timeoutNum;
    if (_timeoutNum > 1) {
        _show_loading = true;
        loading(true);
    }
    if (_timeoutNum > _num && !_errorRaised) {
        // Set before the send: a listener may call startHeartBeat, which clears the flag, and
        // setting it afterwards would undo that.
        _errorRaised = true;
        _centre.sendEvent(EventType::HEART_BEAT_RECEIVE_ERROR);
    }
    _centre.sendEvent(EventType::HEART_BEAT_LOGIC);
}

void HeartBeatTicker::onHeartbeatBack() {
    if (_timeoutNum > 1 && _show_loading) {
        _show_loading = false;
        loading(false);
    }
    _timeoutNum = 0;
    _errorRaised = false;
    // startHeartBeat leaves this count alone, so answers add up across restarts.
    if (++_refresh_num >= _refresh_time) {
        _refresh_num = 0;
        _centre.sendEvent(EventType::MSG_REFRESH_INFO);
    }
}

}  // namespace kv
