/*
 * Joins two streams that arrive in their own order: who is present (_users, from the room reply
 * and joins) and the info records needed to build a Player (_players). A user without a record
 * stays in _users until EVT_INFO_USER reports one; the lobby path skips _users and lists bare
 * records at once. Other players' screen seats depend on one's own server seat, so one's own
 * record is tried first and its arrival triggers a second seating pass. Gift messages then update
 * the listed players, and a one-second timer clears expired gifts. Lists are changed before their
 * events go out, so listeners see the new state.
 */
#include "app/kavoria/kvm_players.h"

#include <algorithm>

#include "app/AppMacro.h"
#include "app/event_type.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kv_session_seams.h"
#include "app/kavoria/kvm_user.h"
#include "app/utils/InfoTools.h"
#include "app/utils/SocketUtil.h"
#include "gift.pb.h"
#include "info.pb.h"
#include "slots.pb.h"

namespace kvm {

// ---- Player ----------------------------------------------------------------------------------

void Player::init(const kv::pb::info::UserInfo& r, uint32_t uid) {
    _uid = uid;
    assignUserInfo(r);
    // Needs the experience fields that assignUserInfo has just filled. EVT_MODEL_INIT goes last,
    // so its listeners read a finished record.
    _exp_percent = User::percentOf(_exp, _exp_min, _exp_max);
    onInitComplete();
}

// Copies the values without sending an event. _type, receiver and isPlayedAnimation are not copied
// and keep what this object had.
void Player::initPlayer(const Player& o) {
    _uid = o._uid;
    _name = o._name;
    _icon = o._icon;
    _avatar = o._avatar;
    _chips = o._chips;
    _level = o._level;
    _exp = o._exp;
    _exp_min = o._exp_min;
    _exp_max = o._exp_max;
    _like_num = o._like_num;
    _friend_num = o._friend_num;
    _exp_percent = o._exp_percent;
    _gift_id = o._gift_id;
    _gift_sender = o._gift_sender;
    _gift_total_time = o._gift_total_time;
    _gift_expire_at = o._gift_expire_at;
    _seat_id = o._seat_id;
    _local_seat_id = o._local_seat_id;
    _heart_num = o._heart_num;
    _heart_max_num = o._heart_max_num;
    _heart_percent = o._heart_percent;
    _prize = o._prize;
}

void Player::setAvatar(int avatar) {
    _avatar = avatar;
    engine::Value p = engine::Value::map();
    p["uid"] = int64_t(_uid);
    p["avatar"] = avatar;
    sendEvent(EVT_PLAYER_UPDATE_AVATAR, p);
}

engine::Value Player::chipsRecord() const {
    // The chips travel under the key "avatar", as every listener of this event reads them.
    engine::Value p = engine::Value::map();
    p["uid"] = int64_t(_uid);
    p["avatar"] = _chips;
    return p;
}

void Player::setChips(int64_t chips) {
    _chips = chips;
    sendEvent(EVT_PLAYER_UPDATE_CHIPS, chipsRecord());
}

void Player::addChips(int64_t amount) {
    _chips += amount;
    sendEvent(EVT_PLAYER_UPDATE_CHIPS, chipsRecord());
}

// Stores the four values silently; the methods of Players choose which event, if any, follows.
void Player::setGift(int itemId, std::optional<uint32_t> sender, int64_t totalTime, int64_t expireAt) {
    _gift_id = itemId;
    _gift_sender = sender;
    _gift_total_time = totalTime;
    _gift_expire_at = expireAt;
}

// Adds collected hearts, capped at the maximum: with a maximum of 50, 48 + 5 gives 50 and 100
// percent. The maximum must be set beforehand, since it is also the divisor of the percentage;
// without one the count stays as it is and no event is sent.
void Player::addHeartNum(int64_t n) {
    if (_heart_max_num <= 0) {
        logERROR("kvm.Player:addHeartNum - self._heart_max_num == nil or self._heart_max_num <= 0");
        return;
    }
    _heart_num = std::min(_heart_num + n, _heart_max_num);
    _heart_percent = static_cast<double>(_heart_num) / static_cast<double>(_heart_max_num) * 100.0;
    engine::Value p = engine::Value::map();
    p["uid"] = int64_t(_uid);
    p["heart_num"] = _heart_num;
    sendEvent(EVT_PLAYER_UPDATE_HEART_NUM, p);
}

// ---- Players ---------------------------------------------------------------------------------

namespace {

engine::Value playerValue(const PlayerPtr& p) { return engine::Value::object(p); }

// Rejects what does not fit a uid instead of letting the cast wrap: 4294967296 would otherwise
// become uid 0. The default of -1 falls under the same test.
std::optional<uint32_t> uidOf(const engine::Value& v) {
    const int64_t u = v.asInt(-1);
    if (u < 0 || u > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(u);
}

// A user model that does not exist yet and one whose uid is still 0 both count as "not known".
std::optional<uint32_t> ownUid() {
    if (auto* u = UserGlobal::find(); u && u->getUid() != 0) return u->getUid();
    return std::nullopt;
}

Players::RoomUser roomUser(const kv::pb::slots::User& u) {
    return Players::RoomUser{u.uid(), std::vector<int64_t>(u.params().begin(), u.params().end())};
}

}  // namespace

Players::Players(engine::Scheduler& scheduler) : Model("Players"), _scheduler(scheduler) {
    auto& c = kv::EventCenter();
    c.addEventListener(EventType::EVT_INFO_USER, &Players::evtUser, this);
    c.addEventListener(EventType::EVT_GIFT_GET_GIFT, &Players::evtGetGift, this);
    c.addEventListener(EventType::EVT_GIFT_PUSH_GIFT, &Players::evtPushGift, this);
    c.addEventListener(EventType::EVT_GIFT_SEND_GIFT, &Players::evtSendGift, this);
    _listening = true;
}

Players::~Players() { destroy(); }

// The flag keeps a second call, such as the destructor's after an explicit destroy, from removing
// the listeners again. clear runs each time and stops the timer, whose callback holds a bare this.
void Players::destroy() {
    if (_listening) {
        if (auto* c = kv::EventCenterGlobal::find()) {
            c->removeEventListener(EventType::EVT_INFO_USER, &Players::evtUser, this);
            c->removeEventListener(EventType::EVT_GIFT_GET_GIFT, &Players::evtGetGift, this);
            c->removeEventListener(EventType::EVT_GIFT_PUSH_GIFT, &Players::evtPushGift, this);
            c->removeEventListener(EventType::EVT_GIFT_SEND_GIFT, &Players::evtSendGift, this);
        }
        _listening = false;
    }
    clear();
}

void Players::startUpdate() {
    // A repeated init must not leave an earlier timer running beside the new one.
    stopUpdate();
    _schUpdate = _scheduler.schedule([this](float) { update(); }, engine::TimerTarget(this), 1.0f, false);
}

void Players::stopUpdate() {
    if (_schUpdate) _scheduler.unschedule(_schUpdate);
    // 0 stands for "no timer", which is what updateRunning tests.
    _schUpdate = 0;
}

void Players::clear() {
    stopUpdate();
    _users.clear();
    _params.reset();
    _players.clear();
}

PlayerPtr Players::getPlayer(uint32_t uid) const {
    for (const auto& p : _players)
        if (p->_uid == uid) return p;
    return nullptr;
}

// The result points into _users and holds only until that vector is changed.
const Players::RoomUser* Players::userOf(uint32_t uid) const {
    for (const auto& u : _users)
        if (u.uid == uid) return &u;
    return nullptr;
}

// ---- lobby

void Players::initHall() {
    clear();
    startUpdate();
}

namespace {
// Does nothing while no session handler is installed. The answer comes back as an event to
// evtGetGift.
void requestGetGift(uint32_t uid, std::optional<int64_t> num = std::nullopt) {
    auto* seams = kv::SessionSeamsGlobal::find();
    if (seams && seams->requestGetGift) seams->requestGetGift(uid, num);
}
}  // namespace

void Players::addPlayerHall(uint32_t uid) {
    auto p = std::make_shared<Player>();
    p->_uid = uid;
    p->_type = Player::kLobby;
    // Listed before the gift is requested, because evtGetGift ignores uids that are not in the
    // list.
    _players.push_back(p);
    requestGetGift(uid);
}

void Players::leaveHall(uint32_t uid) {
    for (auto it = _players.begin(); it != _players.end(); ++it)
        if ((*it)->_uid == uid) {
            // The erase invalidates the iterator, so the loop has to end here. Unlike leave, this
            // sends no event.
            _players.erase(it);
            return;
        }
}

// ---- room

std::optional<int> Players::ownServerSeat() const {
    // Empty until one's own record is in _players, even if one's uid is already in _users.
    // addPlayer and seatWaitingPlayers use that as the sign that the others cannot be seated yet.
    const auto self = ownUid();
    if (!self) return std::nullopt;
    const auto me = getPlayer(*self);
    if (!me) return std::nullopt;
    return me->_seat_id;
}

void Players::init(const kv::pb::slots::ListUsersResponse& reply) {
    clear();
    startUpdate();
    for (const auto& u : reply.users()) {
        // One entry per uid: a repeated uid keeps its latest parameters.
        RoomUser ru = roomUser(u);
        auto it = std::find_if(_users.begin(), _users.end(), [&](const RoomUser& x) { return x.uid == ru.uid; });
        if (it != _users.end()) *it = std::move(ru);
        else _users.push_back(std::move(ru));
    }
    _params = std::vector<int64_t>(reply.params().begin(), reply.params().end());

    // One's own entry goes first, since the others' screen seats are worked out from its server
    // seat. Users without a record are passed over here and stay in _users for evtUser.
    const auto self = ownUid();
    auto tryAdd = [this](const RoomUser& u) {
        if (auto record = kv::InfoTools::instance().getUserInfoWithUid(u.uid)) addNewPlayer(u, *record, _params);
    };
    if (self)
        if (const RoomUser* me = userOf(*self)) tryAdd(*me);
    // Iterates over a copy, because addNewPlayer sends events whose listeners could change _users.
    // Adding oneself may already have seated some of these users; addNewPlayer refuses them the
    // second time.
    const std::vector<RoomUser> users = _users;
    for (const auto& u : users)
        if (!self || u.uid != *self) tryAdd(u);
    onInitComplete();
}

void Players::addPlayer(const kv::pb::slots::User& user) { addPlayer(roomUser(user)); }

// The user list is updated even when no player can be built yet, so that seatWaitingPlayers or
// evtUser can find the entry later. For a uid that already has a player, only the list entry is
// renewed.
void Players::addPlayer(const RoomUser& user) {
    auto it = std::find_if(_users.begin(), _users.end(), [&](const RoomUser& x) { return x.uid == user.uid; });
    if (it != _users.end()) *it = user;
    else _users.push_back(user);
    if (!ownServerSeat()) return;  // seated once one's own record is there
    if (getPlayer(user.uid)) return;
    if (auto record = kv::InfoTools::instance().getUserInfoWithUid(user.uid)) addNewPlayer(user, *record);
}

// Fills the record completely before listing it, and lists it before announcing it, so that a
// listener can look the uid up with getPlayer.
PlayerPtr Players::addNewPlayer(const RoomUser& user, const kv::pb::info::UserInfo& userInfo,
                                const std::optional<std::vector<int64_t>>& params) {
    if (getPlayer(user.uid)) return nullptr;
    auto p = std::make_shared<Player>();
    p->_type = Player::kRoom;
    const auto self = ownUid();
    const bool isSelf = self && user.uid == *self;
    if (!user.params.empty()) {
        const int s = static_cast<int>(user.params[0]);
        if (isSelf) {
            p->setSeatId(s, kSelfSeat);
        } else if (const auto own = ownServerSeat()) {
            // Closes the gap left by one's own seat. With one's own server seat at 3, server seat
            // 2 stays 2 and server seat 5 becomes 4. While one's own seat is unknown, the screen
            // seat remains 0, the mark seatWaitingPlayers looks for.
            p->setSeatId(s, s > *own ? s - 1 : s);
        }
    }
    // The room parameters hold the prize first and the heart maximum second. The maximum has to be
    // in place before addHeartNum below, which refuses to count without it.
    if (params) {
        if (params->size() > 0) p->initPrize((*params)[0]);
        if (params->size() > 1) p->setHeartMaxNum((*params)[1]);
    }
    if (user.params.size() > 1) p->addHeartNum(user.params[1]);
    p->init(userInfo, user.uid);
    _players.push_back(p);
    sendEvent(EVT_PLAYERS_ADD_NEW_PLAYER, int64_t(user.uid));
    requestGetGift(user.uid);
    // Only possible after the push_back above, because ownServerSeat looks oneself up in _players.
    if (isSelf) seatWaitingPlayers();
    return p;
}

void Players::seatWaitingPlayers() {
    const auto own = ownServerSeat();
    // Reseating is collected first and announced after the loop, so that no listener runs while
    // _players is being iterated.
    if (!own) return;
    // Players listed before one's own record: their screen seats follow now.
    std::vector<uint32_t> reseated;
    for (const auto& p : _players) {
        // A screen seat of 0 means not seated yet; players who have a seat are left alone and not
        // announced twice.
        if (p->_type != Player::kRoom || p->_local_seat_id != 0) continue;
        const RoomUser* u = userOf(p->_uid);
        if (!u || u->params.empty()) continue;
        const int s = static_cast<int>(u->params[0]);
        p->setSeatId(s, s > *own ? s - 1 : s);
        reseated.push_back(p->_uid);
    }
    for (uint32_t uid : reseated) sendEvent(EVT_PLAYERS_ADD_NEW_PLAYER, int64_t(uid));
    // Pushed joins that waited for one's own record and whose records are cached already.
    const std::vector<RoomUser> users = _users;
    // Does not recurse: addNewPlayer calls back here only for oneself, who is already listed at
    // this point.
    for (const auto& u : users)
        if (!getPlayer(u.uid))
            if (auto record = kv::InfoTools::cachedUserInfo(u.uid)) addNewPlayer(u, *record, _params);
}

void Players::leave(uint32_t uid) {
    // The user entry goes even if no record was ever built, so a record arriving later cannot
    // bring the player back through evtUser. The leave event is sent only when a player was
    // actually listed.
    _users.erase(std::remove_if(_users.begin(), _users.end(), [uid](const RoomUser& u) { return u.uid == uid; }),
                 _users.end());
    for (auto it = _players.begin(); it != _players.end(); ++it)
        if ((*it)->_uid == uid) {
            _players.erase(it);
            sendEvent(EVT_PLAYERS_PLAYER_LEAVE, int64_t(uid));
            return;
        }
}

void Players::evtUser(const engine::Value& uidValue) {
    const auto uid = uidOf(uidValue);
    if (!uid) return;
    // Acts only on uids that are in the room and still lack a player; other records announced on
    // the event centre are ignored.
    const RoomUser* u = userOf(*uid);
    if (!u || getPlayer(*uid)) return;
    if (auto record = kv::InfoTools::cachedUserInfo(*uid)) {
        // addNewPlayer sends events whose listeners could change _users and leave the pointer
        // dangling, so it works on a copy.
        const RoomUser copy = *u;
        addNewPlayer(copy, *record, _params);
    }
}

// ---- gifts and chips

void Players::setGift(uint32_t receiver, int itemId, std::optional<uint32_t> sender, std::optional<int64_t> num) {
    bool any = false;
    for (auto& p : _players)
        if (p->_uid == receiver) {
            // The times are not known here. Zero keeps update from expiring the gift until the
            // requested details arrive in evtGetGift, which also sends the gift event.
            p->setGift(itemId, sender, 0, 0);
            any = true;
        }
    if (!any) return;
    requestGetGift(receiver, num);
}

void Players::setChips(uint32_t uid, int64_t chips) {
    if (auto p = getPlayer(uid)) p->setChips(chips);
}

// Sends two events: the player's own, through Player::addChips, and one on the list for listeners
// that do not follow single players. setChips sends just the first.
void Players::addChips(uint32_t uid, int64_t amount) {
    auto p = getPlayer(uid);
    if (!p) return;
    p->addChips(amount);
    engine::Value e = engine::Value::map();
    e["uid"] = int64_t(uid);
    e["avatar"] = p->_chips;
    sendEvent(EVT_PLAYERS_UPDATE_CHIPS, e);
}

void Players::evtGetGift(const engine::Value& g) {
    const auto uid = uidOf(g["uid"]);
    if (!uid) return;
    auto p = getPlayer(*uid);
    if (!p) return;
    const int64_t create = g["create_at"].asInt();
    const int64_t expire = g["expire_at"].asInt();
    const auto sender = uidOf(g["sender"]);
    // The total time is the span between both stamps: created at 1000 and expiring at 4600 gives
    // 3600.
    p->setGift(static_cast<int>(g["item_id"].asInt()), sender, expire - create, expire);
    p->isPlayedAnimation = g["isPlayedAnimation"].isNumber() ? std::optional<int64_t>(g["isPlayedAnimation"].asInt())
                                                             : std::nullopt;
    sendEvent(EVT_PLAYERS_UPDATE_PLAYER_GIFT, playerValue(p));
}

void Players::evtPushGift(const engine::Value& v) {
    const auto push = kv::pushMessage<kv::pb::gift::PushGift>(v);
    if (!push) return;
    auto p = getPlayer(push->receiver());
    if (!p) return;
    p->isPlayedAnimation = 0;
    p->receiver = push->receiver();
    // The span needs both stamps, so setGift is used only when the push carries the two of them.
    if (push->has_create_at() && push->has_expire_at()) {
        p->setGift(push->item_id(), push->sender(), push->expire_at() - push->create_at(), push->expire_at());
    } else {
        p->_gift_id = push->item_id();
        p->_gift_sender = push->sender();
    }
    sendEvent(EVT_PLAYERS_GIFT_ANI, playerValue(p));
}

// The record's uid is the receiver. The gift shows in the data at once, while its times follow
// with the reply that setGift requests.
void Players::evtSendGift(const engine::Value& r) {
    const auto uid = uidOf(r["uid"]);
    if (!uid) return;
    setGift(*uid, static_cast<int>(r["item_id"].asInt()), uidOf(r["sender"]), std::nullopt);
}

void Players::update() {
    const int64_t now = ovGetTime();
    // The copy keeps the loop and the records valid if a listener changes _players.
    const std::vector<PlayerPtr> players = _players;
    for (const auto& p : players)
        if (p->_gift_expire_at > 0 && p->_gift_expire_at <= now) {
            p->setGift(0, std::nullopt, 0, 0);
            sendEvent(EVT_PLAYERS_UPDATE_PLAYER_GIFT, playerValue(p));
        }
}

}  // namespace kvm
