#pragma once
// The contract between a machine room scene and the console that plays its machine: the scene
// makes the console with CreateMachineType, calls init, start, spinStart and destroy, and reads
// _freeSpinStatus every frame; the console reaches the scene through MachineHost.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/Scheduler.h"

namespace engine {
class Node;
}

namespace kv {

// What a console uses of its room scene.
class MachineHost {
public:
    virtual ~MachineHost() = default;
    virtual engine::Node* hostNode() = 0;         // the scene: award layers and pop-ups go on it
    virtual engine::Node* lastWinLabel() = 0;     // _lblLastWin
    virtual engine::Scheduler::Handle& lastWinRoll() = 0;  // _lblLastWin._schNode
    virtual engine::Node* freeSpinLabel() = 0;    // _lblFreeSpinNum
    virtual engine::Node* freeSpinImage() = 0;    // _imgFreeSpin
    virtual engine::Node* expBar() { return nullptr; }  // exp_bg, the experience bar of the top bar
    virtual int autoSpinState() const = 0;        // _autoSpinState: 0 idle, 1 SPIN held, 3 auto-spin
    virtual void setBtnEnable(bool enabled) = 0;
    virtual void setSpinEnable(bool enabled) = 0;
    virtual void cancelAutoSpin() = 0;
    virtual void resetIdleTime() = 0;
    virtual void loadJackpot() = 0;
    virtual void sendBigBonus(uint32_t uid, int seat, int64_t share, const std::string& package) = 0;
};

class MachineConsole {
public:
    virtual ~MachineConsole() = default;
    virtual void init(MachineHost* scene, engine::Node* panel, engine::Node* board) = 0;
    virtual void start() = 0;
    // True when a spin was started.
    virtual bool spinStart() = 0;
    virtual void destroy() = 0;
    // True when nothing of a spin is under way, so the server's balance may replace the shown one.
    virtual bool balanceSettled() const { return true; }
    // A console that shows the room's level-up itself returns true (the room then shows none).
    virtual bool showLevelUp(int /*level*/, int64_t /*chips*/) { return false; }
    // The connection was lost: a spin waiting for its reply is settled at once as its time-out
    // would settle it, since the reply can never come on that connection.
    virtual void linkLost() {}

    // -1 no free spins, 1 free spins won and their pop-up showing, 2 free spins running.
    int _freeSpinStatus = -1;
};

// Machines 1, 2 and 3 give their consoles; every other id logs an error and gives none.
std::unique_ptr<MachineConsole> CreateMachineType(int gradeId, int machineId);

}  // namespace kv
