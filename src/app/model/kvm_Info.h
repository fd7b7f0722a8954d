#pragma once
// The info service: leaderboard places, online state, win history, guide progress and chips, the
// level-up notice, name and picture, and the level-up and avatar pushes. User records themselves
// belong to InfoTools.
//
// A missing reply or an error word is a failure: nothing is handed on (the guide-chips requests
// tell a given callback (0, false)).

#include <cstdint>
#include <functional>
#include <string>

#include "app/kavoria/kv_global.h"
#include "app/utils/SocketUtil.h"

namespace kvm {

class Info {
public:
    using ChipsCallback = std::function<void(int64_t chips, bool ok)>;

    // Registers "info.push_levelup" (centre EVT_INFO_LEVELUP with the PushLevelup) and
    // "info.push_avatar" (centre EVT_INFO_AVATAR with the PushAvatar).
    Info();
    ~Info();
    void destroy();

    // Told after a rank or range request whether a reply came (false: an error word or none).
    using DoneCallback = std::function<void(bool ok)>;
    // "info.get_rank" {type, uid}: initBestRank of gLeaderboard, then engine EVT_INFO_RANK
    // {type, uid, rank = the Rank reply}; then done.
    void getRank(int type, uint32_t uid, DoneCallback done = {});
    // "info.get_range" {type, start, stop}: initBestRange of gLeaderboard, then engine
    // EVT_INFO_RANGE {type, ranks = list of Rank}; then done.
    void getRange(int type, int start, int stop, DoneCallback done = {});
    // "info.online" {uid}: centre EVT_INFO_ONLINE {uid, online = the Online reply}.
    void getFriendOnline(uint32_t uid);
    // "info.list_user_win" {type, uid}: engine EVT_INFO_LIST_WIN {type, uid (the one asked about),
    // data = the Wins reply}.
    void getListUserWin(int type, uint32_t uid);
    // "info.get_guide": init of gGuide with the Guide reply.
    void getGuide();
    // "info.set_guide" {name, step}; no reply awaited.
    void setGuide(int type, int step);
    // "info.get_guide_chips": setChips of gUser, then callback(chips, true); failure: callback(0, false).
    void getGuideChips(ChipsCallback callback = {});
    // "info.get_guide_chips" {readonly = 1}: setGuideChips of gGuide (the callback is not called);
    // failure: callback(0, false).
    void getGuideShowFirstChips(ChipsCallback callback = {});
    // "info.levelup"; no reply awaited.
    void requestLevelup();
    // "info.set_info" {key, val}, key "name" or "icon"; no reply awaited.
    void setInfo(const std::string& key, const std::string& value);

private:
    kv::PushListenerPtr _pushLevelup;
    kv::PushListenerPtr _pushAvatar;
};

struct InfoTag {
    static constexpr const char name[] = "gInfo";
};
using InfoGlobal = kv::Global<Info, InfoTag>;
inline Info& gInfo() { return InfoGlobal::get(); }

}  // namespace kvm
