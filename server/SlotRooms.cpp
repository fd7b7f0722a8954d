/*
 * Keeps the slot rooms in a map keyed by a name such as m3-g2-r5, built from machine, grade and
 * index. Rooms come into being on demand, by name or in a search for a free seat, both through
 * make, and go when dropIfEmpty finds them empty. Jackpots and last indexes are kept per machine
 * and grade, so they outlive the rooms.
 */
#include "server/SlotRooms.h"

#include <algorithm>
#include <charconv>

namespace standin {

int Room::seatOf(uint32_t uid) const {
    // Seats count from 1, so 0 can mean not seated; uid 0 marks a free seat and would otherwise
    // match the first one.
    if (uid == 0) return 0;
    for (std::size_t i = 0; i < seats.size(); ++i)
        if (seats[i] == uid) return static_cast<int>(i) + 1;
    return 0;
}

bool Room::full() const { return std::find(seats.begin(), seats.end(), 0u) == seats.end(); }

std::vector<uint32_t> Room::members() const {
    std::vector<uint32_t> out;
    for (uint32_t u : seats)
        if (u) out.push_back(u);
    return out;
}

int Room::sit(uint32_t uid) {
    if (int s = seatOf(uid)) return s;
    for (std::size_t i = 0; i < seats.size(); ++i)
        if (seats[i] == 0) {
            seats[i] = uid;
            return static_cast<int>(i) + 1;
        }
    return 0;
}

// The others keep their seat numbers, since the place is freed and not removed.
void Room::stand(uint32_t uid) {
    for (auto& u : seats)
        if (u == uid) u = 0;
    hearts.erase(uid);
}

namespace {
constexpr int64_t kVoiceGradeWidth = 10000000;
constexpr int64_t kVoiceMachineWidth = 1000000000;
constexpr int64_t kMaxGradeId = 99;

// Moves `at` only on success. Refusing leading zeros gives each room one spelling: with m01, find
// would miss the live m1 room and make would replace it.
bool readNumber(const std::string& s, std::size_t& at, int64_t& out) {
    const char* b = s.data() + at;
    const char* e = s.data() + s.size();
    if (b == e || *b < '0' || *b > '9' || (*b == '0' && b + 1 != e && b[1] >= '0' && b[1] <= '9')) return false;
    auto [p, ec] = std::from_chars(b, e, out);
    if (ec != std::errc() || out > SlotRooms::kMaxNumber) return false;
    at = static_cast<std::size_t>(p - s.data());
    return true;
}
}  // namespace

std::optional<SlotRooms::Name> SlotRooms::parse(const std::string& uuid) {
    // m<machine>-g<grade>-r<index>, numbers without leading zeros.
    std::size_t at = 0;
    int64_t m = 0, g = 0, r = 0;
    auto expect = [&](char c) { return at < uuid.size() && uuid[at++] == c; };
    if (!expect('m') || !readNumber(uuid, at, m) || !expect('-') || !expect('g') || !readNumber(uuid, at, g) ||
        !expect('-') || !expect('r') || !readNumber(uuid, at, r) || at != uuid.size() || r < 1)
        return std::nullopt;
    return Name{static_cast<int32_t>(m), static_cast<uint32_t>(g), static_cast<int>(r)};
}

int64_t SlotRooms::voiceRoomOf(int32_t machineId, uint32_t gradeId, int index) {
    // Keeps the decimal fields apart for grades up to 99: machine 3, grade 2, index 5 gives
    // 3020000005.
    static_assert(SlotRooms::kMaxNumber < kVoiceGradeWidth && kMaxGradeId * kVoiceGradeWidth < kVoiceMachineWidth);
    return static_cast<int64_t>(machineId) * kVoiceMachineWidth + static_cast<int64_t>(gradeId) * kVoiceGradeWidth + index;
}

std::string SlotRooms::uuidOf(int32_t machineId, uint32_t gradeId, int index) {
    return "m" + std::to_string(machineId) + "-g" + std::to_string(gradeId) + "-r" + std::to_string(index);
}

Room* SlotRooms::find(const std::string& uuid) {
    auto it = _rooms.find(uuid);
    return it == _rooms.end() ? nullptr : &it->second;
}

Room& SlotRooms::make(const MachineDef& m, const GradeDef& g, int index) {
    Room r;
    r.uuid = uuidOf(m.id, g.gradeId, index);
    r.machine = &m;
    r.grade = &g;
    r.index = index;
    r.gotye = voiceRoomOf(m.id, g.gradeId, index);
    r.seats.assign(static_cast<std::size_t>(m.seats), 0);
    // A room opened by name moves the numbering on too: after r7 the next new one is r8.
    int& last = _lastIndex[{m.id, g.gradeId}];
    last = std::max(last, index);
    return _rooms[r.uuid] = std::move(r);
}

Room* SlotRooms::findOrMake(const std::string& uuid) {
    if (Room* r = find(uuid)) return r;
    const auto name = parse(uuid);
    if (!name) return nullptr;
    const MachineDef* m = findMachine(name->machineId);
    const GradeDef* g = m ? m->grade(name->gradeId) : nullptr;
    if (!g) return nullptr;
    return &make(*m, *g, name->index);
}

Room& SlotRooms::withFreeSeat(const MachineDef& m, const GradeDef& g) {
    Room* best = nullptr;
    // Machine and grade are matched by address, so a copy of a definition would match no room.
    for (auto& [uuid, r] : _rooms)
        if (r.machine == &m && r.grade == &g && !r.full() && !r.bonus.running && (!best || r.index < best->index))
            best = &r;
    if (best) return *best;
    // The first room gets 1, as a missing entry reads 0; numbers of dropped rooms are passed over
    // until the range ends.
    int next = _lastIndex[{m.id, g.gradeId}] + 1;
    if (next > kMaxNumber)  // numbers run out: the lowest one not in use
        for (next = 1; find(uuidOf(m.id, g.gradeId, next)); ++next) {
        }
    return make(m, g, next);
}

void SlotRooms::dropIfEmpty(const std::string& uuid) {
    auto it = _rooms.find(uuid);
    // Pointers from find or all dangle once the room is erased.
    if (it != _rooms.end() && it->second.empty()) _rooms.erase(it);
}

std::vector<Room*> SlotRooms::all() {
    std::vector<Room*> out;
    for (auto& [uuid, r] : _rooms) out.push_back(&r);
    return out;
}

int64_t SlotRooms::jackpotSeed(const MachineDef& m, const GradeDef& g) {
    if (!m.jackpot) return 0;
    // A last bet of 50 on 20 lines seeds 1000 * 50 * 20 = 1000000.
    return 1000 * g.bets.back() * m.lineNum();
}

int64_t& SlotRooms::jackpot(const MachineDef& m, const GradeDef& g) {
    // The seed counts only on first use; later calls return the stored amount, which callers can
    // change through the reference.
    auto [it, added] = _jackpots.try_emplace({m.id, g.gradeId}, jackpotSeed(m, g));
    return it->second;
}

}  // namespace standin
