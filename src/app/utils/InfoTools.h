#pragma once
// The user-info cache and the session-wide lists the login screen waits for.
//
// Cache: GlobalVar().g_userInfos maps a uid (decimal text) to {userInfo, updateTime}. userInfo is
// the player's info.UserInfo as an object Value (none while the first fetch is pending or after a
// forced refresh); updateTime is the device time in whole seconds of the last request or reply for
// that uid. A record is fetched again once it is SYNC_TIME_USERINFO seconds old; every arrival
// raises EVT_INFO_USER with the uid on the event centre.
//
// Server time, chip packages and coupons go to GlobalVar (g_time_offset, g_chipInfos,
// g_couponInfos). A time-out sends the request again at once; an error word counts as a failure
// too (its reply holds only defaults) and is retried one second later, so a server that keeps
// answering with an error is not flooded.

#include <cstdint>
#include <functional>
#include <memory>

#include "app/kavoria/kv_global.h"
#include "engine/base/Scheduler.h"

namespace kv::pb::info {
class UserInfo;
}

namespace kv {

class InfoTools {
public:
    static constexpr int64_t SYNC_TIME_USERINFO = 60;
    static constexpr float kErrorRetryDelay = 1.0f;

    using UserInfoPtr = std::shared_ptr<const pb::info::UserInfo>;
    using UserInfoCallback = std::function<void(const UserInfoPtr& info)>;

    explicit InfoTools(engine::Scheduler& scheduler);
    ~InfoTools();
    InfoTools(const InfoTools&) = delete;
    InfoTools& operator=(const InfoTools&) = delete;

    static InfoTools& instance();

    // "info.ntp": g_time_offset = floor(timestamp ms / 1000) - device time.
    void syncTime();
    // "payment.list_items": g_chipInfos = the items, as records; `done` runs once they are in.
    void syncChipInfo();
    void syncChipInfo(std::function<void()> done);
    // "payment.list_coupons": g_couponInfos = the coupons, as records.
    void syncCouponInfo();

    // Stores {info, now} for the uid, raises EVT_INFO_USER (uid), then calls the callback.
    void dealUserInfo(UserInfoPtr info, uint32_t uid, const UserInfoCallback& callback = {});
    // "info.get_by_uid" {uid}; a good reply goes to dealUserInfo. A time-out or an error word:
    // nothing (no event, no callback), the entry keeps what it had.
    void syncUserInfoWithUid(uint32_t uid, UserInfoCallback callback = {});
    // The cached record, or none; starts a fetch when the uid has no entry, when forced (the cached
    // record is dropped first) or when the entry is 60 s old or older (the old record is returned
    // meanwhile).
    UserInfoPtr getUserInfoWithUid(uint32_t uid, bool force = false);
    // The cached record without fetching anything.
    static UserInfoPtr cachedUserInfo(uint32_t uid);
    // Changes the cached record of the uid in place (a copy replaces it; its age and the entry's
    // other fields stay); false, changing nothing, when no record is cached. No event is raised.
    static bool editCachedUserInfo(uint32_t uid, const std::function<void(pb::info::UserInfo&)>& edit);

    // "facebook.get_request_limit" {type}: 1 gifts, 2 invitations; a good reply is only logged.
    void getRequestLimit(int type);

private:
    void retryLater(void (InfoTools::*again)());

    engine::Scheduler& _scheduler;
};

struct InfoToolsTag {
    static constexpr const char name[] = "InfoTools";
};
using InfoToolsGlobal = Global<InfoTools, InfoToolsTag>;
inline InfoTools& InfoTools::instance() { return InfoToolsGlobal::get(); }

}  // namespace kv
