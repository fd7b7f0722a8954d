#pragma once
// A connection keeper: sends the heartbeat frame on every tick and, when the heartbeat raises its
// error, asks the login object for a kill (the native part then reconnects and the session signs
// in again). The bootstrap makes two; the login object starts one kill per outage however many
// keepers ask.

#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_global.h"

namespace kv {

class TCPConnectionKeeper {
public:
    explicit TCPConnectionKeeper(EventDispatcher& centre);
    ~TCPConnectionKeeper();
    TCPConnectionKeeper(const TCPConnectionKeeper&) = delete;
    TCPConnectionKeeper& operator=(const TCPConnectionKeeper&) = delete;

    void destroy();
    void doHeartBeat();
    void onEvtHeartBeatReceiveError();

private:
    EventDispatcher& _centre;
    bool _listening = false;
};

// The two keepers of the bootstrap: TCPConnection (made right after the event centre) and
// gTCPConnect (made just before the login object).
struct TCPConnectionTag {
    static constexpr const char name[] = "TCPConnection";
};
struct TCPConnectTag {
    static constexpr const char name[] = "gTCPConnect";
};
using TCPConnectionGlobal = Global<TCPConnectionKeeper, TCPConnectionTag>;
using TCPConnectGlobal = Global<TCPConnectionKeeper, TCPConnectTag>;
inline TCPConnectionKeeper& TCPConnection() { return TCPConnectionGlobal::get(); }
inline TCPConnectionKeeper& gTCPConnect() { return TCPConnectGlobal::get(); }

}  // namespace kv
