#pragma once
// What every machine console does alike with the player's chips, its spin requests and its room:
// - the total bet is the bet per line times the room's own line count (its grade's line_num);
// - a paid spin credits what is still counting up, then takes the total bet from the user model;
// - a spin refused with an error word, lost to a time-out, or whose reply the reels cannot show
//   gives the bet taken for it back and asks the server for the balance again;
// - a win counts up on the room's LAST WIN label and is credited to the user model when the
//   count-up ends (or at the next spin, or at teardown, whichever comes first);
// - an award celebration comes through the room's hooks, and one that does not exist counts as
//   closed at once, its close sent as the celebration would send it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/SoundConfig.h"
#include "app/game/GameTools.h"
#include "app/game/machine/MachineConsole.h"
#include "app/utils/SocketUtil.h"
#include "slots.pb.h"

class Machine;

namespace engine {
class Node;
}

namespace kv {

// A number of the joined room's grade record (0 when absent).
int64_t gradeField(const char* key);
// The machine id of the joined room, or `fallback` when the room names none.
int64_t roomMachineId(int64_t fallback);
// A sound file of SoundConfig by member, empty when the table is not there.
const std::string& namedSound(std::string SoundConfigTable::*name);

class ConsoleBase : public MachineConsole {
public:
    // The seat number the consoles give their own award layers: their close event carries it,
    // so that the level-up layer's close (which carries 1) is never taken for the award's.
    static constexpr int kAwardSeat = 7;
    static constexpr int kAwardZOrder = 3000;
    static constexpr const char kNoReplyText[] = "Please check your internet \nconnection.";

    // The bet per line times the room's line count.
    static int64_t totalBet();

    // The total bet taken for the spin in flight, given back when it fails.
    int64_t betInFlight() const { return _betInFlight; }
    bool requestInFlight() const { return _requestInFlight; }
    bool balanceSettled() const override;
    void linkLost() override;
    // The console's reel set.
    virtual Machine* machine() const = 0;
    // The looped rotation sound: the one playing stops, then `file` plays looped (none when empty).
    void playRotationEffect(const std::string& file);
    void stopRotation();
    const std::string& rotationSound() const { return _rotationFile; }

protected:
    // The reel geometry record of a set of rows x cols with one hidden cell above and below.
    static SlotInfo slotInfoOf(int rows, int cols);
    // The reel set of `rows` x `cols` fitted into the room's machine board and added to `panel`.
    static std::unique_ptr<Machine> buildReelSet(int tag, int rows, int cols, engine::Node* panel, engine::Node* board);
    // True while the reels turn.
    virtual bool reelsTurning() const = 0;

    void later(float seconds, std::function<void()> fn);
    // Credits what is still counting up, takes `total` from the user model and clears LAST WIN;
    // false (nothing taken) when the user model is missing or short of `total` with that credit.
    bool chargeSpin(int64_t total);
    // Sends "slots.spin"; the reply comes to onReply unless the console went meanwhile.
    void sendSpin(std::optional<int64_t> mock);
    // The reply of a spin, or null after a failure has been handled (the bet given back, the
    // time-out box shown or EVT_SLOTS_SPIN_TIMEOUT 2 sent).
    const kv::pb::slots::SpinResponse* takeReply(const MessagePtr& reply, const std::string& error);
    // Gives back the bet taken for the spin in flight and asks the server for the balance.
    void failSpin();
    // Counts `win` up on LAST WIN after what is already counting; it is credited at its end.
    void countUp(int64_t win);
    // Stops the count-up and credits what it still had to credit.
    void settlePending();
    // Credits what is pending without touching the room (at teardown).
    void creditPending();
    // The award celebration `kind` through the room's hooks, its close awaited with kAwardSeat.
    void showAward(const std::string& kind, int64_t amount, std::function<void()> callback);
    // Marks the console gone: late replies, timers and callbacks do nothing from here on.
    void markDestroyed();

    virtual void onReply(const MessagePtr& reply, const std::string& error) = 0;

    MachineHost* _parent = nullptr;
    int64_t _betInFlight = 0;
    bool _requestInFlight = false;
    // Counts the spin requests sent: an answer to an earlier one (given up when the link dropped) is not taken.
    int _spinSerial = 0;
    bool _destroyed = false;
    int _rotateSoundId = -1;
    std::string _rotationFile;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace kv
