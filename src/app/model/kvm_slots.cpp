/*
 * Runs the client side of a slot machine room: requests go out over the shared socket, and replies
 * and pushes update local records before events announce them. A join stores the bet information,
 * then lists the users; each listed user becomes a record once the user info is at hand, and one's
 * own seated record triggers the join event. A generation counter ties these late lookups to the
 * list that started them. Spins sent without a callback leave their result in the object for
 * listeners to read. Push registrations and delayed events last until teardown.
 */
#include "app/model/kvm_slots.h"

#include <algorithm>
#include <limits>

#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_players.h"
#include "app/model/kvm_gift.h"
#include "app/model/kvm_service.h"
#include "app/utils/InfoTools.h"
#include "main.pb.h"

namespace kvm {

using kv::MessagePtr;
namespace pbs = kv::pb::slots;

// ---- spin records ----------------------------------------------------------------------------

size_t SpinStop::rows() const {
    size_t n = 0;
    for (const auto& r : reels) n = std::max(n, r.size());
    return n;
}

// Columns may differ in height, so the row is checked against its own column: with heights 3, 4
// and 3 rows() is 4, yet symbol(0, 3) gives none.
std::optional<int> SpinStop::symbol(size_t column, size_t row) const {
    if (column >= reels.size() || row >= reels[column].size()) return std::nullopt;
    return reels[column][row];
}

int64_t SpinStop::winChips() const {
    int64_t sum = 0;
    for (const auto& b : bonuses) {
        // The limit is tested by subtraction before adding, because signed overflow is undefined.
        // With sum at max - 5 and 10 chips to add, max - 10 is below sum, so the result is clamped
        // to max at once and later bonuses are not looked at.
        if (b.chips > 0 && sum > std::numeric_limits<int64_t>::max() - b.chips) return std::numeric_limits<int64_t>::max();
        if (b.chips < 0 && sum < std::numeric_limits<int64_t>::min() - b.chips) return std::numeric_limits<int64_t>::min();
        sum += b.chips;
    }
    return sum;
}

SpinRecord SpinRecord::read(const pbs::SpinResponse& reply) {
    SpinRecord rec;
    rec.exp = reply.exp();
    rec.results.reserve(static_cast<size_t>(reply.results_size()));
    for (const auto& res : reply.results()) {
        SpinStop stop;
        for (const auto& reel : res.reels()) stop.reels.emplace_back(reel.symbols().begin(), reel.symbols().end());
        for (const auto& b : res.bonuses()) {
            SpinBonus sb;
            // Copied only when present, so a missing type stays distinct from the protobuf
            // default.
            if (b.has_type()) sb.type = b.type();
            sb.params.assign(b.params().begin(), b.params().end());
            sb.chips = b.chips();
            stop.bonuses.push_back(std::move(sb));
        }
        rec.results.push_back(std::move(stop));
    }
    return rec;
}

// ---- service ---------------------------------------------------------------------------------

Slots::Slots(engine::Scheduler& scheduler) : _scheduler(scheduler) {
    // Each registration handle is kept in _pushes, since destroy needs it to unregister the
    // listener.
    auto& s = service::socket();
    _pushes.push_back(s.registerPush("slots.push_leave", [](const engine::Value& v) {
        if (auto p = kv::pushMessage<pbs::PushLeave>(v))
            if (auto* players = MachinePlayersGlobal::find()) players->leave(p->uid());
    }));
    _pushes.push_back(s.registerPush("slots.push_join", [](const engine::Value& v) {
        if (auto p = kv::pushMessage<pbs::User>(v))
            if (auto* players = MachinePlayersGlobal::find()) players->addPlayer(*p);
    }));
    _pushes.push_back(s.registerPush("slots.push_bet_bonus", [](const engine::Value& v) {
        service::engineEvent(EventType::EVT_SLOTS_BET_BONUS_PUSH, v);
    }));
    _pushes.push_back(s.registerPush("slots.push_bet_detail", [](const engine::Value& v) {
        auto p = kv::pushMessage<pbs::PushBetDetail>(v);
        if (!p) return;
        // The signed-in user's own bet details are filtered out; while no uid is known, details of
        // all users pass.
        if (const auto self = service::signedInUid(); self && p->uid() == *self) return;
        service::engineEvent(EventType::EVT_SLOTS_BET_DETAIL_PUSH, v);
    }));
    _pushes.push_back(s.registerPush("slots.push_chat", [](const engine::Value& v) {
        auto p = kv::pushMessage<pbs::PushChat>(v);
        if (!p) return;
        // The content stays text: its readers parse it as a chat record, never run it.
        engine::Value line = engine::Value::map();
        line["uid"] = int64_t(p->from());
        line["msg"] = p->content();
        // Added to the chat history before the event, so a listener that reads the history finds
        // this line in it.
        GlobalVar().gChatRecord.push_back(line);
        service::engineEvent(EventType::EVT_SLOTS_CHAT_PUSH, line);
    }));
}

Slots::~Slots() {
    destroy();
    // Drops the delayed user events still waiting, which were scheduled with this object as their
    // owner.
    _scheduler.unscheduleAllForTarget(this);
}

void Slots::destroy() {
    // Looked up with find so that teardown also works when the socket object is already gone. The
    // list is cleared afterwards, which leaves a second call, such as the destructor's after an
    // explicit destroy, nothing to do.
    if (auto* s = kv::SocketUtilGlobal::find())
        for (const auto& p : _pushes) s->unregisterPush(p);
    _pushes.clear();
}

void Slots::requestListGrade(int machineId) {
    service::socket().send("slots.list_grades", service::fields({{"machine_id", machineId}}),
                           [this](const MessagePtr& reply, const std::string& error) {
                               const auto* r = service::okReply<pbs::ListGradesResponse>(reply, error);
                               if (!r) return;  // the grades of the last good reply stay
                               _gardes.clear();
                               for (const auto& g : r->grades())
                                   _gardes.push_back({g.grade_id(), g.min_bet(), g.max_bet(), g.line_num(), g.power_num()});
                               service::centreEvent(EventType::EVT_SLOTS_LIST_GRADE);
                           });
}

void Slots::getGrade(int machineId, int gradeId, kv::ReplyCallback callback) {
    if (!callback)
        callback = [](const MessagePtr& reply, const std::string& error) {
            const bool ok = service::okReply<pbs::Grade>(reply, error) != nullptr;
            service::centreEvent(EventType::EVT_SLOTS_GET_GRADE, ok ? service::messageValue(reply) : engine::Value());
        };
    service::socket().send("slots.get_grade", service::fields({{"machine_id", machineId}, {"grade_id", gradeId}}),
                           std::move(callback));
}

void Slots::getInfo(const std::string& uuid, kv::ReplyCallback callback) {
    service::socket().send("slots.get_info", service::fields({{"uuid", uuid}}), std::move(callback));
}

void Slots::requestGetJackpot(int machineId, int gradeId, kv::ReplyCallback callback) {
    if (!callback)
        callback = [](const MessagePtr& reply, const std::string& error) {
            if (const auto* j = service::okReply<pbs::Jackpot>(reply, error))
                service::centreEvent(EventType::EVT_SLOTS_GET_JACKPOT, j->jackpot());
        };
    service::socket().send("slots.get_jackpot", service::fields({{"machine_id", machineId}, {"grade_id", gradeId}}),
                           std::move(callback));
}

void Slots::joinByType(int machineId, int gradeId) {
    service::socket().send("slots.join_by_type", service::fields({{"machine_id", machineId}, {"grade_id", gradeId}}),
                           [this](const MessagePtr& reply, const std::string& error) { onJoin(reply, error); });
}

void Slots::join(const std::string& uuid) {
    service::socket().send("slots.join", service::fields({{"uuid", uuid}}),
                           [this](const MessagePtr& reply, const std::string& error) { onJoin(reply, error); });
}

engine::Value Slots::betRecord(const pbs::ChannelInfo& info) {
    engine::Value bets = engine::Value::list();
    for (int64_t b : info.bets()) bets.push(b);
    engine::Value rec = engine::Value::map();
    rec["grade_id"] = info.grade_id();
    rec["machine_id"] = info.machine_id();
    rec["bets"] = bets;
    rec["gotye"] = info.gotye();
    return rec;
}

void Slots::onJoin(const MessagePtr& reply, const std::string& error) {
    const auto* info = kv::replyAs<pbs::ChannelInfo>(reply);
    // okReply is not used here because the error word itself is passed on. An empty word at this
    // point means no reply of the expected type came, which is reported as a time-out.
    if (!info || !error.empty()) {
        service::centreEvent(EventType::EVT_SLOTS_JOIN_ERROR, error.empty() ? std::string(kv::SocketUtil::kTimeOut) : error);
        return;
    }
    // Stored before the ids are checked and before the users are requested, so the bet information
    // is in place by the time EVT_SLOTS_JOIN is sent from buildRecord.
    GlobalVar().g_betInfos = betRecord(*info);
    if (info->grade_id() <= 0 || info->machine_id() <= 0) {
        service::centreEvent(EventType::EVT_SLOTS_JOIN_ERROR);
        return;
    }
    requestListUser();
    if (auto* gift = GiftGlobal::find()) gift->fillShop();
}

void Slots::requestListUser() {
    service::socket().send("slots.list_users", engine::Value::nil(),
                           [this](const MessagePtr& reply, const std::string& error) { onListUsers(reply, error); });
}

void Slots::onListUsers(const MessagePtr& reply, const std::string& error) {
    // An error reply holds an empty list; taking it would empty the room on the screens.
    auto list = std::dynamic_pointer_cast<const pbs::ListUsersResponse>(reply);
    if (!list || !error.empty()) return;
    if (auto* players = MachinePlayersGlobal::find()) players->init(*list);
    _gameListUser.clear();
    // Raising the counter makes lookups still pending for the previous list fail the test in
    // buildRecord, so they cannot add users to the list just cleared.
    const uint64_t generation = ++_listGeneration;

    // One's own server seat is found before any record is built, because the local seats of the
    // others are derived from it.
    const auto self = service::signedInUid();
    std::optional<int> ownSeat;
    for (const auto& u : list->users())
        if (self && u.uid() == *self) {
            if (u.params_size() > 0) ownSeat = static_cast<int>(u.params(0));
            break;
        }
    for (int i = 0; i < list->users_size(); ++i) {
        const uint32_t uid = list->users(i).uid();
        // Cached users get their record at once and the others when their info arrives, so the
        // order of _gameListUser can differ from that of the reply.
        if (auto info = kv::InfoTools::cachedUserInfo(uid)) {
            buildRecord(generation, list, i, ownSeat, *info);
            continue;
        }
        // The lambda holds a shared pointer to the reply, which keeps the list and index i valid
        // until the info comes. A null info leaves that user without a record.
        kv::InfoTools::instance().syncUserInfoWithUid(
            uid, [this, generation, list, i, ownSeat](const kv::InfoTools::UserInfoPtr& info) {
                if (info) buildRecord(generation, list, i, ownSeat, *info);
            });
    }
}

void Slots::buildRecord(uint64_t generation, const std::shared_ptr<const pbs::ListUsersResponse>& list, int index,
                        std::optional<int> ownSeat, const kv::pb::info::UserInfo& info) {
    if (generation != _listGeneration) return;  // a newer list replaced this one
    const pbs::User& u = list->users(index);
    auto rec = std::make_shared<RoomUserRecord>();
    rec->uid = u.uid();
    rec->name = info.name();
    rec->icon = info.icon();
    rec->avatar = info.avatar();
    rec->chips = info.chips();
    rec->level = info.level();
    rec->exp = info.exp();
    rec->exp_min = info.exp_min();
    rec->exp_max = info.exp_max();
    rec->like_num = info.like_num();
    rec->friend_num = info.friend_num();
    // The accessors count from 0, so params(0) is what the header calls params[1]. A value the
    // reply left out stays unset.
    if (list->params_size() > 0) rec->total_chips = list->params(0);
    if (list->params_size() > 1) rec->heart_max_num = list->params(1);
    rec->heart_num = u.params_size() > 1 ? u.params(1) : 0;
    if (u.params_size() > 0) rec->seat_seq = static_cast<int>(u.params(0));

    const auto self = service::signedInUid();
    const bool isSelf = self && u.uid() == *self;
    // Others seated above oneself move down by one to close the gap. With own server seat 3, seats
    // 1 and 2 stay, 3 becomes kSelfSeat, and 4 to 7 become 3 to 6. If the own seat is unknown, the
    // others keep their server seats.
    if (!rec->seat_seq) rec->local_seat_seq = 0;
    else if (isSelf) rec->local_seat_seq = Players::kSelfSeat;
    else if (ownSeat && *rec->seat_seq > *ownSeat) rec->local_seat_seq = *rec->seat_seq - 1;
    else rec->local_seat_seq = *rec->seat_seq;

    if (isSelf && rec->seat_seq) GlobalVar().g_seat_seq = *rec->seat_seq;
    _gameListUser.push_back(rec);
    // Sent after the seat is in GlobalVar and the record is in the list, so listeners can use
    // both. It follows any list reply that yields an own seated record, including one from a
    // direct requestListUser.
    if (isSelf && rec->seat_seq) service::centreEvent(EventType::EVT_SLOTS_JOIN);
    // One event per user, carrying the record itself, so it can be delivered even if the user has
    // been removed from the list meanwhile.
    service::engineEventLater(_scheduler, this, EventType::EVT_SLOTS_LIST_USER,
                              engine::Value::object(RoomUserRecordPtr(rec)));
}

bool Slots::mockAllowed() {
    auto* gv = GlobalVarGlobal::find();
    // Without installed globals the answer is no.
    return gv && gv->g_debugModel.on(&DebugModel::debug_testspin);
}

void Slots::spin(int64_t bet, int64_t power, std::optional<int64_t> mock, kv::ReplyCallback callback) {
    engine::Value f = service::fields({{"bet", bet}, {"power", power}});
    // When test spins are not allowed the forced outcome is left out silently and the request goes
    // out as an ordinary spin.
    if (mock && mockAllowed()) f["mock"] = *mock;
    // A caller's own callback replaces onSpin, so such a spin leaves lastSpin untouched and sends
    // no EVT_SLOTS_SPIN from here.
    if (!callback) callback = [this](const MessagePtr& reply, const std::string& error) { onSpin(reply, error); };
    service::socket().send("slots.spin", f, std::move(callback));
}

void Slots::onSpin(const MessagePtr& reply, const std::string& error) {
    const auto* r = service::okReply<pbs::SpinResponse>(reply, error);
    // After a failure the previous spin stays in lastSpin and no event is sent.
    if (!r) return;
    // Stored first, because the event has no payload and its listeners have to fetch the result
    // through lastSpin.
    _spin = SpinRecord::read(*r);
    service::engineEvent(EventType::EVT_SLOTS_SPIN);
}

void Slots::leave() { service::socket().send("slots.leave"); }

void Slots::playBonus(int box) { service::socket().send("slots.play_bonus", service::fields({{"params", box}})); }

void Slots::sendChat(const std::string& content) {
    service::socket().send("slots.chat", service::fields({{"content", content}}));
}

// The shared pointer keeps the record alive for the caller even after a new list reply or
// removeListUser drops it from the list.
RoomUserRecordPtr Slots::getListUser(uint32_t uid) const {
    for (const auto& r : _gameListUser)
        if (r->uid == uid) return r;
    return nullptr;
}

// An unknown uid changes nothing. Only this list is touched; the player object filled by
// onListUsers is not.
void Slots::removeListUser(uint32_t uid) {
    auto it = std::find_if(_gameListUser.begin(), _gameListUser.end(), [uid](const RoomUserRecordPtr& r) { return r->uid == uid; });
    if (it != _gameListUser.end()) _gameListUser.erase(it);
}

}  // namespace kvm
