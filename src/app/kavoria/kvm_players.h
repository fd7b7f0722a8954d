#pragma once
// Players on the lobby map (gHallPlayer) and in the joined machine room (gMachinePlayers).
//
// The room list turns the server's user list and join/leave pushes into Player records with
// screen seats: oneself always on seat 7, the others on 1 to 6 around one's own server seat (a
// server seat above one's own moves down by one). Players listed before one's own record was
// known are seated (and announced again) as soon as it arrives. The room list holds at most one
// record per uid. Both lists keep each player's gift, expire it once a second and announce gifts
// pushed by the server.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kavoria/kv_global.h"
#include "app/kavoria/kvm_model.h"
#include "app/kavoria/kvm_userInfoFields.h"
#include "engine/base/Scheduler.h"

namespace kv::pb::info {
class UserInfo;
}
namespace kv::pb::slots {
class ListUsersResponse;
class User;
}  // namespace kv::pb::slots

namespace kvm {

class Player : public Model, public UserInfoFields {
public:
    static constexpr const char EVT_PLAYER_UPDATE_AVATAR[] = "EVT_PLAYER_UPDATE_AVATAR";
    static constexpr const char EVT_PLAYER_UPDATE_CHIPS[] = "EVT_PLAYER_UPDATE_CHIPS";
    static constexpr const char EVT_PLAYER_UPDATE_HEART_NUM[] = "EVT_PLAYER_UPDATE_HEART_NUM";
    static constexpr int kLobby = 1;
    static constexpr int kRoom = 2;

    Player() : Model("Player") {}

    double _exp_percent = 0;
    int _gift_id = 0;
    std::optional<uint32_t> _gift_sender;
    int64_t _gift_total_time = 0;
    int64_t _gift_expire_at = 0;  // server-corrected seconds; 0: no expiry
    int _seat_id = 0;
    int _local_seat_id = 0;
    int64_t _heart_num = 0;
    int64_t _heart_max_num = 0;
    double _heart_percent = 0;
    int64_t _prize = 0;
    int _type = 0;
    std::optional<int64_t> isPlayedAnimation = 1;
    std::optional<uint32_t> receiver;

    // The ten user fields of a record, the experience percent (0 without a span), EVT_MODEL_INIT.
    void init(const kv::pb::info::UserInfo& record, uint32_t uid);
    void initPlayer(const Player& other);
    void setUid(uint32_t uid) { _uid = uid; }
    void setAvatar(int avatar);
    void setChips(int64_t chips);
    void addChips(int64_t amount);
    void setGift(int itemId, std::optional<uint32_t> sender, int64_t totalTime, int64_t expireAt);
    void setSeatId(int seat, int localSeat) {
        _seat_id = seat;
        _local_seat_id = localSeat;
    }
    void addHeartNum(int64_t n);
    void initPrize(int64_t prize) { _prize = prize; }
    void setHeartMaxNum(int64_t max) { _heart_max_num = max; }

    uint32_t getUid() const { return _uid; }
    const std::optional<std::string>& getName() const { return _name; }
    const std::optional<std::string>& getIcon() const { return _icon; }
    int getAvatar() const { return _avatar; }
    int64_t getChips() const { return _chips; }
    int getLevel() const { return _level; }
    int64_t getExp() const { return _exp; }
    int64_t getExpMax() const { return _exp_max; }
    double getExpPercent() const { return _exp_percent; }
    int getLikeNum() const { return _like_num; }
    int getFriendNum() const { return _friend_num; }
    int getSeatId() const { return _seat_id; }
    int getLocalSeatId() const { return _local_seat_id; }
    int64_t getHeartNum() const { return _heart_num; }
    int64_t getHeartMaxNum() const { return _heart_max_num; }
    double getHeartPercent() const { return _heart_percent; }
    int64_t getPrize() const { return _prize; }
    int getGift() const { return _gift_id; }
    std::optional<uint32_t> getGiftSender() const { return _gift_sender; }
    int64_t getGiftTotalTime() const { return _gift_total_time; }
    int64_t getGiftExpireAt() const { return _gift_expire_at; }

private:
    engine::Value chipsRecord() const;
};

using PlayerPtr = std::shared_ptr<Player>;

class Players : public Model {
public:
    static constexpr const char EVT_PLAYERS_ADD_NEW_PLAYER[] = "EVT_PLAYERS_ADD_NEW_PLAYER";          // uid
    static constexpr const char EVT_PLAYERS_UPDATE_PLAYER_GIFT[] = "EVT_PLAYERS_UPDATE_PLAYER_GIFT";  // Player
    static constexpr const char EVT_PLAYERS_PLAYER_LEAVE[] = "EVT_PLAYERS_PLAYER_LEAVE";              // uid
    static constexpr const char EVT_PLAYERS_GIFT_ANI[] = "EVT_PLAYERS_GIFT_ANI";                      // Player
    static constexpr const char EVT_PLAYERS_UPDATE_CHIPS[] = "EVT_PLAYERS_UPDATE_CHIPS";              // {uid, avatar = chips}
    static constexpr int kSelfSeat = 7;

    struct RoomUser {
        uint32_t uid = 0;
        std::vector<int64_t> params;  // server seat, hearts collected
    };

    // Listens on the event centre: EVT_INFO_USER, EVT_GIFT_GET_GIFT, EVT_GIFT_PUSH_GIFT,
    // EVT_GIFT_SEND_GIFT. The one-second gift clock runs on `scheduler` between init/initHall and
    // clear.
    explicit Players(engine::Scheduler& scheduler);
    ~Players() override;
    void destroy();

    void clear();
    void evtUser(const engine::Value& uid);

    // Lobby list.
    void initHall();
    void addPlayerHall(uint32_t uid);
    void leaveHall(uint32_t uid);

    // Room list: the reply of "slots.list_users".
    void init(const kv::pb::slots::ListUsersResponse& reply);
    // A "slots.push_join" user.
    void addPlayer(const kv::pb::slots::User& user);
    void addPlayer(const RoomUser& user);
    // Builds, seats and announces one room player; refused (null) when the uid is listed already.
    PlayerPtr addNewPlayer(const RoomUser& user, const kv::pb::info::UserInfo& userInfo,
                           const std::optional<std::vector<int64_t>>& params = std::nullopt);
    // A "slots.push_leave": the uid leaves the user list and its record the list (with an event).
    void leave(uint32_t uid);

    void setGift(uint32_t receiver, int itemId, std::optional<uint32_t> sender, std::optional<int64_t> num);
    void setChips(uint32_t uid, int64_t chips);
    void addChips(uint32_t uid, int64_t amount);
    void evtGetGift(const engine::Value& gift);
    void evtPushGift(const engine::Value& push);
    void evtSendGift(const engine::Value& record);
    // The one-second gift expiry.
    void update();

    PlayerPtr getPlayer(uint32_t uid) const;
    const std::vector<PlayerPtr>& getPlayers() const { return _players; }
    const std::vector<RoomUser>& getUsers() const { return _users; }
    const std::optional<std::vector<int64_t>>& getParams() const { return _params; }
    bool updateRunning() const { return _schUpdate != 0; }

private:
    void startUpdate();
    void stopUpdate();
    std::optional<int> ownServerSeat() const;
    void seatWaitingPlayers();
    const RoomUser* userOf(uint32_t uid) const;

    engine::Scheduler& _scheduler;
    std::vector<RoomUser> _users;
    std::optional<std::vector<int64_t>> _params;
    std::vector<PlayerPtr> _players;
    engine::Scheduler::Handle _schUpdate = 0;
    bool _listening = false;
};

struct HallPlayerTag {
    static constexpr const char name[] = "gHallPlayer";
};
using HallPlayerGlobal = kv::Global<Players, HallPlayerTag>;
inline Players& gHallPlayer() { return HallPlayerGlobal::get(); }

struct MachinePlayersTag {
    static constexpr const char name[] = "gMachinePlayers";
};
using MachinePlayersGlobal = kv::Global<Players, MachinePlayersTag>;
inline Players& gMachinePlayers() { return MachinePlayersGlobal::get(); }

}  // namespace kvm
