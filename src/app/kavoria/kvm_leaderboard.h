#pragma once
// Rankings of the leaderboard screen in four kinds (1 chips, 2 level, 3 likes, 4 friends): per kind
// the server's top list, the user's own server place, and a ranking among the user's friends and
// himself built on the device. Server entries arrive as bare uids; the model fetches each record
// and announces a kind once (EVT_LEADERBOARD_BEST_COMPLETE with the kind) when its top list and
// its own place are complete.
//
// The friends ranking ranks copies: the friends' entries and one made from the user model for the
// user himself. The friends model is left alone (the user is never added to his own friends).

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/kavoria/kv_global.h"
#include "app/kavoria/kvm_friends.h"
#include "app/kavoria/kvm_model.h"

namespace kv::pb::info {
class Rank;
class UserInfo;
}

namespace kvm {

class Leaderboard : public Model {
public:
    static constexpr const char EVT_LEADERBOARD_BEST_COMPLETE[] = "EVT_LEADERBOARD_BEST_COMPLETE";
    static constexpr int kTypes = 4;

    Leaderboard();
    ~Leaderboard() override;
    void destroy();

    void clear();
    void initFriendsRank(int type);
    // The reply of "info.get_rank" {type, uid}: the kind's own entry (replacing an earlier one);
    // its record is fetched (forced).
    void initBestRank(uint32_t uid, int type, const kv::pb::info::Rank& rank);
    // The ranks of an "info.get_range" reply, which replace the kind's top list; each record is
    // fetched (forced). Then checkBestComplete.
    void initBestRange(int type, const std::vector<kv::pb::info::Rank>& ranks);
    void checkBestComplete();
    void evtUser(const engine::Value& uid);
    void tryBestRankInfo(uint32_t uid, const kv::pb::info::UserInfo& userInfo);

    static bool compareWithChips(const FriendInfo& a, const FriendInfo& b) { return a._chips > b._chips; }
    static bool compareWithLevel(const FriendInfo& a, const FriendInfo& b) { return a._level > b._level; }
    static bool compareWithLike(const FriendInfo& a, const FriendInfo& b) { return a._like_num > b._like_num; }
    static bool compareWithFriends(const FriendInfo& a, const FriendInfo& b) { return a._friend_num > b._friend_num; }

    // Requests under way, so that a screen asks once per kind: "rank" or "range" of a kind. A clear
    // forgets them (replies still under way then land in the cleared model).
    bool isPending(const char* what, int type) const { return _pending.count({what, type}) > 0; }
    void setPending(const char* what, int type, bool pending) {
        if (pending) _pending.insert({what, type});
        else _pending.erase({what, type});
    }

    FriendInfoPtr getBestUserRank(int type) const;
    const std::vector<FriendInfoPtr>* getBestPlayerRank(int type) const;
    const std::vector<FriendInfoPtr>* getFriendsRank(int type) const;
    FriendInfoPtr getFriendsUserRank(int type, uint32_t uid) const;

private:
    std::map<int, FriendInfoPtr> _best_user_rank;
    std::map<int, std::vector<FriendInfoPtr>> _best_player_rank;
    std::map<int, std::vector<FriendInfoPtr>> _friends_rank;
    std::map<int, bool> _announced;
    std::set<std::pair<std::string, int>> _pending;  // per kind, until a clear or a new own entry
    bool _listening = false;
};

struct LeaderboardTag {
    static constexpr const char name[] = "gLeaderboard";
};
using LeaderboardGlobal = kv::Global<Leaderboard, LeaderboardTag>;
inline Leaderboard& gLeaderboard() { return LeaderboardGlobal::get(); }

}  // namespace kvm
