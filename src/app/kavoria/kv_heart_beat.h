#pragma once
// The heartbeat: while signed in, a tick every interval (6 s) asks the connection keepers to send
// the empty frame (HEART_BEAT_LOGIC) and counts the ticks since the server's last answer. From
// the second unanswered tick the busy indicator shows; once more ticks than the limit went
// unanswered, HEART_BEAT_RECEIVE_ERROR is raised, once per outage: an answer or a new start
// re-arms it. Every fifth answer raises MSG_REFRESH_INFO.

#include <optional>

#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_global.h"
#include "engine/base/Scheduler.h"

namespace kv {

class HeartBeatTicker {
public:
    HeartBeatTicker(engine::Scheduler& scheduler, EventDispatcher& centre);
    ~HeartBeatTicker();
    HeartBeatTicker(const HeartBeatTicker&) = delete;
    HeartBeatTicker& operator=(const HeartBeatTicker&) = delete;

    // Restarts the count and the timer (a timer already running is stopped first); the first tick
    // comes one interval later. Absent arguments keep the values held.
    void startHeartBeat(std::optional<float> interval = {}, std::optional<int> limit = {});
    void stopHeartBeat();
    void onHeartbeatBack();
    void destroy();

    bool isRunning() const { return _schHeartBeat != 0; }
    int timeoutNum() const { return _timeoutNum; }
    int limit() const { return _num; }
    float interval() const { return _interval; }
    bool showingLoading() const { return _show_loading; }

private:
    void _startTick();
    void _sendMsg();

    engine::Scheduler& _scheduler;
    EventDispatcher& _centre;
    float _interval = 6;
    int _timeoutNum = 0;
    int _num = 5;
    engine::Scheduler::Handle _schHeartBeat = 0;
    int _refresh_num = 0;
    int _refresh_time = 5;
    bool _show_loading = false;
    bool _errorRaised = false;  // this outage already raised its error
    bool _listening = false;
};

struct HeartBeatTag {
    static constexpr const char name[] = "HeartBeat";
};
using HeartBeatGlobal = Global<HeartBeatTicker, HeartBeatTag>;
inline HeartBeatTicker& HeartBeat() { return HeartBeatGlobal::get(); }

}  // namespace kv
