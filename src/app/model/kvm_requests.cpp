/*
 * Fills entries of the session seams with functions that forward to the login, info, sharing and
 * gift objects. The functions capture nothing and find their target at call time, so an object
 * installed or replaced after the binding is reached as well.
 */
#include "app/model/kvm_requests.h"

#include "app/kavoria/kv_login.h"
#include "app/kavoria/kv_session_seams.h"
#include "app/model/kvm_Info.h"
#include "app/model/kvm_gift.h"
#include "app/utils/FacebookTools.h"

namespace kvm {

void bindSessionSeams(kv::SessionSeams& seams) {
    seams.connectionLost = [] { kv::gLogin().logout(false, true); };
    seams.setGuide = [](int kind, int step) { gInfo().setGuide(kind, step); };
    seams.requestLevelup = [] {
        if (auto* info = InfoGlobal::find()) info->requestLevelup();
    };
    seams.getShareInfo = [](int shareType) {
        if (auto* fb = kv::FacebookToolsGlobal::find()) fb->getShareInfo(shareType);
    };
    seams.requestGetGift = [](uint32_t uid, std::optional<int64_t> num) {
        if (auto* gift = GiftGlobal::find()) gift->requestGetGift(uid, num);
    };
}

}  // namespace kvm
