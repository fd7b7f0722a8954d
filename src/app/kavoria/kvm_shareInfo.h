#pragma once
// The server's texts for a Facebook share, per share type (2 big win, 3 mega win, 4 jackpot,
// 5 five of a kind, 6 level-up, 7 new character, 8 double hourly bonus, 9 special bonus,
// 10 e-mail invitation). Filled by "facebook.share" replies through FacebookTools; the award
// layers read a record when the user shares and reset it afterwards, so each share uses fresh
// texts. No events.

#include <map>
#include <memory>

#include "app/kavoria/kv_global.h"
#include "app/kavoria/kvm_model.h"

namespace kv::pb::facebook {
class ShareInfo;
}

namespace kvm {

class ShareInfo : public Model {
public:
    using Record = std::shared_ptr<const kv::pb::facebook::ShareInfo>;

    ShareInfo() : Model("ShareInfo") {}

    // Stores the record under the type, replacing an earlier one; no record changes nothing.
    void setShareInfo(int type, Record record) {
        if (record) _share_info[type] = std::move(record);
    }
    Record getShareInfo(int type) const {
        auto it = _share_info.find(type);
        return it == _share_info.end() ? nullptr : it->second;
    }
    void reset(int type) { _share_info.erase(type); }

private:
    std::map<int, Record> _share_info;
};

struct ShareInfoTag {
    static constexpr const char name[] = "gShareInfo";
};
using ShareInfoGlobal = kv::Global<ShareInfo, ShareInfoTag>;
inline ShareInfo& gShareInfo() { return ShareInfoGlobal::get(); }

}  // namespace kvm
