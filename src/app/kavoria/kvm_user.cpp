/*
 * Keeps the signed-in user's figures in step with the server and tells screens about changes.
 * Records from the info cache replace the figures as a whole, while chips and experience can also
 * be changed locally in between. Experience beyond the current maximum does not raise the level
 * here: it leads to one request to the server, and the level changes when a level-up push or a
 * fresh record arrives.
 */
#include "app/kavoria/kvm_user.h"

#include "app/event_type.h"
#include "app/kavoria/kv_session_seams.h"
#include "app/utils/SocketUtil.h"
#include "app/utils/InfoTools.h"
#include "info.pb.h"

namespace kvm {

User::User() : Model("User") {
    clear();
    kv::EventCenter().addEventListener(EventType::EVT_INFO_USER, &User::evtUser, this);
    kv::EventCenter().addEventListener(EventType::EVT_INFO_LEVELUP, &User::evtLevelup, this);
    _listening = true;
}

User::~User() { destroy(); }

void User::destroy() {
    if (!_listening) return;
    if (auto* c = kv::EventCenterGlobal::find()) {
        c->removeEventListener(EventType::EVT_INFO_USER, &User::evtUser, this);
        c->removeEventListener(EventType::EVT_INFO_LEVELUP, &User::evtLevelup, this);
    }
    _listening = false;
}

// Leaves _uid alone. Resetting _filled matters because the maximum is now 0, and checkExp would
// otherwise take any gained experience for a level-up.
void User::clear() {
    _name.reset();
    _icon.reset();
    _avatar = 1;
    _chips = 0;
    _level = 0;
    _exp = 0;
    _exp_min = 0;
    _exp_max = 0;
    _like_num = 0;
    _friend_num = 0;
    _exp_percent = 0;
    _levelupAskedAt.reset();
    _filled = false;
}

// Position within the current level: 150 between 100 and 300 gives 25. An empty or reversed span
// gives 0 instead of a division by zero.
double User::percentOf(int64_t exp, int64_t expMin, int64_t expMax) {
    if (expMax <= expMin) return 0;
    return static_cast<double>(exp - expMin) / static_cast<double>(expMax - expMin) * 100.0;
}

void User::evtUser(const engine::Value& uid) {
    // Uid 0 means no user is set; the default of -1 can never equal a uid.
    if (_uid == 0 || uid.asInt(-1) != static_cast<int64_t>(_uid)) return;
    if (auto record = kv::InfoTools::cachedUserInfo(_uid)) init(*record);
}

void User::init(const kv::pb::info::UserInfo& r) {
    assignUserInfo(r);
    recomputePercent();
    // Fresh numbers from the server: a level-up it has not made yet may be asked for again.
    _levelupAskedAt.reset();
    _filled = true;
    onInitComplete();
}

void User::setAvatar(int avatar) {
    _avatar = avatar;
    engine::Value p = engine::Value::map();
    p["uid"] = static_cast<int64_t>(_uid);
    p["avatar"] = avatar;
    sendEvent(EVT_USER_UPDATE_AVATAR, p);
}

void User::setChips(int64_t chips) {
    _chips = chips;
    sendEvent(EVT_USER_UPDATE_CHIPS, _chips);
}

// A missing amount counts as 0, but the event is still sent.
void User::addChips(std::optional<int64_t> amount) {
    _chips += amount.value_or(0);
    sendEvent(EVT_USER_UPDATE_CHIPS, _chips);
}

bool User::addExp(int64_t amount) {
    _exp += amount;
    return checkExp();
}

engine::Value User::expRecord() const {
    engine::Value p = engine::Value::map();
    p["uid"] = static_cast<int64_t>(_uid);
    p["exp"] = _exp;
    p["exp_min"] = _exp_min;
    p["exp_max"] = _exp_max;
    p["percent"] = _exp_percent;
    return p;
}

void User::levelUpFound() {
    if (_levelupAskedAt && *_levelupAskedAt == _exp_max) return;  // asked for this level already
    // Remembered before the event goes out, so a listener that adds experience again does not
    // cause a second request. The maximum identifies the level, and init forgets it.
    _levelupAskedAt = _exp_max;
    sendEvent(EVT_USER_LEVEL_UP);
    if (auto* seams = kv::SessionSeamsGlobal::find()) {
        if (seams->requestLevelup) seams->requestLevelup();
        if (seams->getShareInfo) seams->getShareInfo(kShareLevelUp);
    }
}

// Returns false when a level-up is due; percentage and experience event are then skipped. Reaching
// the maximum exactly is not enough: 300 of 300 shows 100 percent, 301 asks. A push passes true
// because evtLevelup sends its own event.
bool User::checkExp(bool levelupPush) {
    if (_filled && _exp > _exp_max) {
        levelUpFound();
        return false;
    }
    if (!levelupPush) {
        recomputePercent();
        sendEvent(EVT_USER_UPDATE_EXP, expRecord());
    }
    return true;
}

void User::evtLevelup(const engine::Value& pushValue) {
    const auto push = kv::pushMessage<kv::pb::info::PushLevelup>(pushValue);
    if (!push || _uid == 0 || push->uid() != _uid) return;
    _exp = push->exp();
    _exp_min = push->exp_min();
    _exp_max = push->exp_max();
    _filled = true;
    if (!checkExp(true)) return;
    if (push->level() > _level) {
        _level = push->level();
        recomputePercent();
        engine::Value p = expRecord();
        p["level"] = _level;
        // The chips are only handed on to listeners, empty if the push has none; _chips is not
        // changed here.
        p["chips"] = push->has_chips() ? engine::Value(push->chips()) : engine::Value();
        sendEvent(EVT_USER_UPDATE_LEVEL, p);
    }
}

}  // namespace kvm
