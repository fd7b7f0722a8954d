/*
 * Fetches server time, shop lists and player records over the socket and keeps the results in
 * GlobalVar, where the rest of the game reads them. The time, chip and coupon requests repeat
 * themselves until a good reply arrives, at once after a time-out and through a scheduler timer
 * after other failures. Player records follow another path: getUserInfoWithUid answers from the
 * cache and starts a fetch when needed, and the reply passes through dealUserInfo, which stores it
 * and tells listeners. A failed player fetch is not repeated by itself; a later call has to ask
 * again.
 */
#include "app/utils/InfoTools.h"

#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/kavoria/kv_log.h"
#include "app/model/kvm_service.h"
#include "engine/base/Clock.h"
#include "main.pb.h"

namespace kv {

namespace {

std::string key(uint32_t uid) { return std::to_string(uid); }

// Division that rounds down, where C++ rounds toward zero. For -1500 and 1000, C++ gives -1 with
// remainder -500; the signs differ, so the result is lowered to -2. An exact division is left as
// it is.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

// The scheduler is kept by reference and used again in the destructor, so it must outlive this
// object.
InfoTools::InfoTools(engine::Scheduler& scheduler) : _scheduler(scheduler) {}

// Waiting retry timers hold a bare pointer to this object. They are all registered under it as
// target, so this one call stops them from firing after it is gone.
InfoTools::~InfoTools() { _scheduler.unscheduleAllForTarget(this); }

// Takes only methods without parameters; syncChipInfo has a callback to carry along and therefore
// sets its own timer.
void InfoTools::retryLater(void (InfoTools::*again)()) {
    _scheduler.scheduleOnce([this, again](float) { (this->*again)(); }, engine::TimerTarget(this), kErrorRetryDelay);
}

void InfoTools::syncTime() {
    kvm::service::socket().send("info.ntp", engine::Value::nil(), [this](const MessagePtr& reply, const std::string& error) {
        // Tested before the general failure check, so that a time-out is sent again at once and
        // skips the log line and the delay.
        if (error == SocketUtil::kTimeOut) return syncTime();
        const auto* ntp = kvm::service::okReply<pb::info::Ntp>(reply, error);
        if (!ntp) {
            logWARNING("info.ntp failed: " + error);
            return retryLater(&InfoTools::syncTime);
        }
        // Both sides are whole seconds. A server time of 5999 ms gives 5, and with a device time
        // of 3 the offset is 2, to be added to device time.
        GlobalVar().g_time_offset = floorDiv(ntp->timestamp(), 1000) - engine::deviceTime();
    });
}

void InfoTools::syncChipInfo() { syncChipInfo({}); }

// Each attempt hands a copy of done to the next one, so it survives any number of retries and runs
// once, after the list is stored. It may be empty.
void InfoTools::syncChipInfo(std::function<void()> done) {
    kvm::service::socket().send("payment.list_items", engine::Value::nil(),
                                [this, done](const MessagePtr& reply, const std::string& error) {
                                    if (error == SocketUtil::kTimeOut) return syncChipInfo(done);
                                    const auto* r = kvm::service::okReply<pb::payment::ListItemsResponse>(reply, error);
                                    if (!r) {
                                        logWARNING("payment.list_items failed: " + error);
                                        _scheduler.scheduleOnce([this, done](float) { syncChipInfo(done); },
                                                                engine::TimerTarget(this), kErrorRetryDelay);
                                        return;
                                    }
                                    // Built apart and moved in whole, so the former list stays
                                    // readable until the new one is complete. An empty reply
                                    // stores an empty list.
                                    engine::Value items = engine::Value::list();
                                    for (const auto& it : r->items()) items.push(kvm::service::messageRecord(it));
                                    GlobalVar().g_chipInfos = std::move(items);
                                    if (done) done();
                                });
}

void InfoTools::syncCouponInfo() {
    kvm::service::socket().send("payment.list_coupons", engine::Value::nil(),
                                [this](const MessagePtr& reply, const std::string& error) {
                                    if (error == SocketUtil::kTimeOut) return syncCouponInfo();
                                    const auto* r = kvm::service::okReply<pb::payment::ListCouponsResponse>(reply, error);
                                    if (!r) {
                                        logWARNING("payment.list_coupons failed: " + error);
                                        return retryLater(&InfoTools::syncCouponInfo);
                                    }
                                    engine::Value coupons = engine::Value::list();
                                    for (const auto& c : r->coupons()) coupons.push(kvm::service::messageRecord(c));
                                    GlobalVar().g_couponInfos = std::move(coupons);
                                });
}

// The order matters: the entry is stored first, so listeners and the callback already find the new
// record in the cache. The whole entry is replaced and its age starts again from now. A null info
// is stored as an empty value.
void InfoTools::dealUserInfo(UserInfoPtr info, uint32_t uid, const UserInfoCallback& callback) {
    engine::Value entry = engine::Value::map();
    entry["userInfo"] = info ? engine::Value::object(std::shared_ptr<const google::protobuf::Message>(info))
                             : engine::Value();
    entry["updateTime"] = engine::deviceTime();
    GlobalVar().g_userInfos[key(uid)] = std::move(entry);
    EventCenter().sendEvent(EventType::EVT_INFO_USER, static_cast<int64_t>(uid));
    if (callback) callback(info);
}

void InfoTools::syncUserInfoWithUid(uint32_t uid, UserInfoCallback callback) {
    kvm::service::socket().send(
        "info.get_by_uid", kvm::service::fields({{"uid", static_cast<int64_t>(uid)}}),
        [this, uid, callback = std::move(callback)](const MessagePtr& reply, const std::string& error) {
            // The entry is left alone on failure, including the request time that
            // getUserInfoWithUid stamped on it. That stamp holds back the next unforced attempt
            // until it is 60 seconds old.
            if (!kvm::service::okReply<pb::info::UserInfo>(reply, error)) {
                if (error != SocketUtil::kTimeOut) logWARNING("info.get_by_uid " + key(uid) + " failed: " + error);
                return;
            }
            dealUserInfo(std::dynamic_pointer_cast<const pb::info::UserInfo>(reply), uid, callback);
        });
}

InfoTools::UserInfoPtr InfoTools::cachedUserInfo(uint32_t uid) {
    // Looks for the table without creating it, so this can be asked before any game state exists.
    const GlobalVarTable* g = GlobalVarGlobal::find();
    if (!g) return nullptr;
    return pushMessage<pb::info::UserInfo>(g->g_userInfos[key(uid)]["userInfo"]);
}

bool InfoTools::editCachedUserInfo(uint32_t uid, const std::function<void(pb::info::UserInfo&)>& edit) {
    auto old = cachedUserInfo(uid);
    if (!old) return false;
    // Records are shared as const, so the edit is made on a copy. Whoever already holds the old
    // pointer keeps seeing the old values and must ask the cache again to see the change.
    auto copy = std::make_shared<pb::info::UserInfo>(*old);
    edit(*copy);
    GlobalVar().g_userInfos[key(uid)]["userInfo"] =
        engine::Value::object(std::shared_ptr<const google::protobuf::Message>(std::move(copy)));
    return true;
}

InfoTools::UserInfoPtr InfoTools::getUserInfoWithUid(uint32_t uid, bool force) {
    engine::Value& cache = GlobalVar().g_userInfos;
    const std::string k = key(uid);
    const int64_t now = engine::deviceTime();
    // A uid without an entry and a forced refresh are treated alike: an empty entry is put in
    // place, a fetch starts and null is returned. The caller gets the record later through
    // EVT_INFO_USER.
    if (!cache.has(k) || force) {
        engine::Value entry = engine::Value::map();
        entry["userInfo"] = engine::Value();
        entry["updateTime"] = 0;
        cache[k] = std::move(entry);
        syncUserInfoWithUid(uid);
        // Stamping the request time keeps repeated calls, such as one per redraw, from sending a
        // request each. After a request at 100, calls up to 159 send nothing and a call at 160
        // fetches again, unless a reply has renewed the time.
        cache[k]["updateTime"] = now;
        return nullptr;
    }
    if (now - cache[k]["updateTime"].asInt() >= SYNC_TIME_USERINFO) {
        syncUserInfoWithUid(uid);
        // Stamped here too, so only the first call after expiry sends a request; the old record is
        // still returned below.
        cache[k]["updateTime"] = now;
    }
    return cachedUserInfo(uid);
}

void InfoTools::getRequestLimit(int type) {
    kvm::service::socket().send("facebook.get_request_limit", kvm::service::fields({{"type", type}}),
                                [](const MessagePtr& reply, const std::string& error) {
                                    if (const auto* r =
                                            kvm::service::okReply<pb::facebook::GetRequestLimitResponse>(reply, error))
                                        logINFO("request limit " + std::to_string(r->num()));
                                });
}

}  // namespace kv
