#pragma once
// The slots service: a machine's bet ranges (grades), jackpots, joining a room by machine and grade
// or by uuid, the room's users, spins, leaving, chat and the room pushes.
//
// After a join the room's bet information goes to GlobalVar (g_betInfos), its users are listed
// (gMachinePlayers and one RoomUserRecord per user) and the gift prices are fetched again.
// EVT_SLOTS_JOIN (centre) comes once the signed-in user's own record with a seat is built.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kavoria/kv_global.h"
#include "app/utils/SocketUtil.h"
#include "engine/base/Scheduler.h"

namespace kv::pb::slots {
class ChannelInfo;
class ListUsersResponse;
class SpinResponse;
}  // namespace kv::pb::slots
namespace kv::pb::info {
class UserInfo;
}

namespace kvm {

struct GradeRecord {
    uint32_t grade_id = 0;
    uint32_t min_bet = 0;
    uint32_t max_bet = 0;
    int line_num = 0;
    int power_num = 0;
};

// One user of the joined machine room.
struct RoomUserRecord {
    uint32_t uid = 0;
    std::optional<std::string> name;
    std::optional<std::string> icon;
    int avatar = 1;
    int64_t chips = 0;
    int level = 0;
    int64_t exp = 0;
    int64_t exp_min = 0;
    int64_t exp_max = 0;
    int like_num = 0;
    int friend_num = 0;
    std::optional<int64_t> total_chips;    // the room's params[1]: chips in the room prize
    std::optional<int64_t> heart_max_num;  // the room's params[2]: hearts to collect
    int64_t heart_num = 0;                 // the user's params[2]
    std::optional<int> seat_seq;           // the user's params[1]: the server's seat
    int local_seat_seq = 0;                // 0 no seat, 7 oneself, else 1 to 6
};
using RoomUserRecordPtr = std::shared_ptr<const RoomUserRecord>;

// A spin reply read defensively: reels, rows or bonuses the server left out are simply absent.
struct SpinBonus {
    std::optional<int> type;  // BonusType; none when the reply left it out
    std::vector<int64_t> params;
    int64_t chips = 0;
};
struct SpinStop {
    std::vector<std::vector<int>> reels;  // column order; each column bottom row first
    std::vector<SpinBonus> bonuses;

    size_t columns() const { return reels.size(); }
    size_t rows() const;  // the tallest column
    // The symbol at (column, row), none when the reply holds none there.
    std::optional<int> symbol(size_t column, size_t row) const;
    int64_t winChips() const;  // the bonuses' chips, summed without overflow
};
struct SpinRecord {
    std::vector<SpinStop> results;  // the paid stop first, then its respins
    int64_t exp = 0;
    static SpinRecord read(const kv::pb::slots::SpinResponse& reply);
};

class Slots {
public:
    // Registers the room pushes; the delayed EVT_SLOTS_LIST_USER events run on `scheduler`.
    explicit Slots(engine::Scheduler& scheduler);
    ~Slots();
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;
    void destroy();

    // "slots.list_grades" {machine_id}: a good reply replaces the grade list, then centre
    // EVT_SLOTS_LIST_GRADE; an error word or a time-out keeps the list and sends nothing.
    void requestListGrade(int machineId);
    // "slots.get_grade": the callback, or centre EVT_SLOTS_GET_GRADE with the Grade (nil on failure).
    void getGrade(int machineId, int gradeId, kv::ReplyCallback callback = {});
    // "slots.get_info" {uuid}; the callback gets the ChannelInfo reply and the error word.
    void getInfo(const std::string& uuid, kv::ReplyCallback callback);
    // The room record of GlobalVar().g_betInfos {grade_id, machine_id, bets, gotye} of a room.
    static engine::Value betRecord(const kv::pb::slots::ChannelInfo& info);
    // "slots.get_jackpot": the callback, or centre EVT_SLOTS_GET_JACKPOT with the amount (nothing
    // on failure).
    void requestGetJackpot(int machineId, int gradeId, kv::ReplyCallback callback = {});
    // "slots.join_by_type" / "slots.join"; join handling: a failure sends centre
    // EVT_SLOTS_JOIN_ERROR with the word ("TIME OUT" on a time-out); a reply with grade or machine
    // 0 sends it without parameter after storing g_betInfos; else the users are listed and the
    // gift shop is filled again.
    void joinByType(int machineId, int gradeId);
    void join(const std::string& uuid);
    // "slots.list_users": gMachinePlayers is filled from the reply and the room-user list rebuilt.
    // Records whose user info arrives after a newer list reply are dropped.
    void requestListUser();
    // "slots.spin" {bet, power, mock}. A forced outcome (`mock`) is sent only while the debug
    // switches allow test spins. Without a callback a good reply is kept (lastSpin) and the engine
    // event EVT_SLOTS_SPIN (no payload) follows.
    void spin(int64_t bet, int64_t power, std::optional<int64_t> mock, kv::ReplyCallback callback = {});
    // "slots.leave"; no reply awaited.
    void leave();
    // "slots.play_bonus" {params = box 1 to 3}; no reply awaited (the detail push answers).
    void playBonus(int box);
    // "slots.chat" {content}; no reply awaited (the chat panel draws the own line itself).
    void sendChat(const std::string& content);

    bool hasListUser() const { return !_gameListUser.empty(); }
    const std::vector<RoomUserRecordPtr>& getListUsers() const { return _gameListUser; }
    RoomUserRecordPtr getListUser(uint32_t uid) const;
    void removeListUser(uint32_t uid);
    const std::vector<GradeRecord>& grades() const { return _gardes; }
    const std::optional<SpinRecord>& lastSpin() const { return _spin; }

    static bool mockAllowed();

    // The spin reply handler of spins sent without a callback (also fed by the fuzz target).
    void onSpin(const kv::MessagePtr& reply, const std::string& error);

    std::vector<GradeRecord> _gardes;  // the screens read the first four entries

private:
    void onJoin(const kv::MessagePtr& reply, const std::string& error);
    void onListUsers(const kv::MessagePtr& reply, const std::string& error);
    void buildRecord(uint64_t generation, const std::shared_ptr<const kv::pb::slots::ListUsersResponse>& reply,
                     int index, std::optional<int> ownSeat, const kv::pb::info::UserInfo& info);

    engine::Scheduler& _scheduler;
    std::vector<RoomUserRecordPtr> _gameListUser;
    uint64_t _listGeneration = 0;  // bumped by every list reply
    std::optional<SpinRecord> _spin;
    std::vector<kv::PushListenerPtr> _pushes;
};

struct SlotsTag {
    static constexpr const char name[] = "gSlots";
};
using SlotsGlobal = kv::Global<Slots, SlotsTag>;
inline Slots& gSlots() { return SlotsGlobal::get(); }

}  // namespace kvm
