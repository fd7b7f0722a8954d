// Machine rooms: who sits where, the pair machine's hearts, shared prize and box bonus, and the
// jackpot pools. A room's uuid names its machine and grade ("m1-g2-r3"), so that a room listed
// to a player before a restart can be made again when the player comes back to it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/Machines.h"

namespace standin {

struct PairBonus {
    bool running = false;
    int64_t deadline = 0;                          // server seconds; unpicked boxes are then picked
    std::vector<uint32_t> players;                 // who takes part; 0 plays an empty seat
    std::map<uint32_t, std::array<int32_t, 3>> boxes;  // multipliers behind boxes 1 to 3
    std::map<uint32_t, int32_t> picks;             // box picked, 1 to 3
};

struct Room {
    std::string uuid;
    const MachineDef* machine = nullptr;
    const GradeDef* grade = nullptr;
    int index = 0;
    int64_t gotye = 0;                 // voice-chat room number
    std::vector<uint32_t> seats;       // seat n at [n - 1], 0 when free
    std::map<uint32_t, int32_t> hearts;  // pair machine: hearts collected per player
    int64_t prize = 0;                 // pair machine: the shared prize
    PairBonus bonus;

    int seatOf(uint32_t uid) const;    // 0 when not seated
    bool full() const;
    std::vector<uint32_t> members() const;  // in seat order
    // Seats uid in the lowest free seat and returns it; 0 when full.
    int sit(uint32_t uid);
    void stand(uint32_t uid);
    bool empty() const { return members().empty(); }
};

class SlotRooms {
public:
    static constexpr int32_t kHeartMax = 50;

    struct Name {
        int32_t machineId = 0;
        uint32_t gradeId = 0;
        int index = 0;
    };
    // Room numbers in uuids run from 1 to kMaxNumber.
    static constexpr int kMaxNumber = 1000000;
    static std::optional<Name> parse(const std::string& uuid);
    // The voice room of a room: machine x 10^9 + grade x 10^7 + room number, fields wide enough that
    // no two rooms share one.
    static int64_t voiceRoomOf(int32_t machineId, uint32_t gradeId, int index);
    static std::string uuidOf(int32_t machineId, uint32_t gradeId, int index);

    Room* find(const std::string& uuid);
    // The room of a well-formed uuid of a known machine and grade, made when it does not exist.
    Room* findOrMake(const std::string& uuid);
    // A room of the machine and grade with a free seat, made when every one is full.
    Room& withFreeSeat(const MachineDef& m, const GradeDef& g);
    void dropIfEmpty(const std::string& uuid);
    std::vector<Room*> all();

    // The jackpot pool of a machine and grade, started at its seed.
    int64_t& jackpot(const MachineDef& m, const GradeDef& g);
    static int64_t jackpotSeed(const MachineDef& m, const GradeDef& g);

private:
    Room& make(const MachineDef& m, const GradeDef& g, int index);
    std::map<std::string, Room> _rooms;
    std::map<std::pair<int32_t, uint32_t>, int> _lastIndex;
    std::map<std::pair<int32_t, uint32_t>, int64_t> _jackpots;
};

}  // namespace standin
