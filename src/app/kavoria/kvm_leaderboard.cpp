/*
 * Builds two sorts of ranking per type. A friends ranking is made locally from copies of the
 * friends' entries and kept until clear(). A best ranking comes from server replies as uids, ranks
 * and scores; each uid's record is then fetched, evtUser() fills the matching entries, and
 * checkBestComplete() sends one event when the list and the user's own entry are filled.
 * _announced holds back repeats until a new reply resets it.
 */
#include "app/kavoria/kvm_leaderboard.h"

#include <algorithm>

#include "app/event_type.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_service.h"
#include "app/utils/InfoTools.h"
#include "info.pb.h"

namespace kvm {

Leaderboard::Leaderboard() : Model("Leaderboard") {
    kv::EventCenter().addEventListener(EventType::EVT_INFO_USER, &Leaderboard::evtUser, this);
    _listening = true;
}

Leaderboard::~Leaderboard() { destroy(); }

void Leaderboard::destroy() {
    if (!_listening) return;
    if (auto* c = kv::EventCenterGlobal::find()) c->removeEventListener(EventType::EVT_INFO_USER, &Leaderboard::evtUser, this);
    _listening = false;
}

void Leaderboard::clear() {
    _pending.clear();
    _best_user_rank.clear();
    _best_player_rank.clear();
    _friends_rank.clear();
    _announced.clear();
}

namespace {

// Returns the comparison function for a type from 1 to 4, or null for another type, which leaves a
// ranking unsorted.
bool (*testOf(int type))(const FriendInfo&, const FriendInfo&) {
    switch (type) {
        case 1: return &Leaderboard::compareWithChips;
        case 2: return &Leaderboard::compareWithLevel;
        case 3: return &Leaderboard::compareWithLike;
        case 4: return &Leaderboard::compareWithFriends;
    }
    return nullptr;
}

// The user himself as a ranking entry, from the user model's own numbers.
FriendInfoPtr selfEntry(uint32_t uid) {
    auto e = std::make_shared<FriendInfo>();
    e->_uid = uid;
    // Without a user model the entry holds just the uid and default values.
    if (auto* u = UserGlobal::find()) {
        e->_name = u->getName();
        e->_icon = u->getIcon();
        e->_avatar = u->getAvatar();
        e->_chips = u->getChips();
        e->_level = u->getLevel();
        e->_exp = u->getExp();
        e->_exp_min = u->getExpMin();
        e->_exp_max = u->getExpMax();
        e->_like_num = u->getLikeNum();
        e->_friend_num = u->getFriendNum();
    }
    // Counts as complete because no record is awaited for it.
    e->_init_complete = true;
    return e;
}

}  // namespace

void Leaderboard::initFriendsRank(int type) {
    // Built once per type: later changes to the friends do not show until clear(). The check comes
    // before the operator[] below, which creates the slot, so even an empty ranking counts as
    // built.
    if (_friends_rank.count(type)) return;
    auto& ranking = _friends_rank[type];
    const auto self = service::signedInUid();
    if (auto* friends = FriendsGlobal::find())
        for (const auto& f : friends->getFriends()) {
            // Copies, because setRank() below would otherwise write the place into the friends
            // list's own shared entries, and each type needs its own places.
            auto copy = std::make_shared<FriendInfo>();
            copy->initWithFriendInfo(*f);
            ranking.push_back(std::move(copy));
        }
    // Guards against a second row for the user when the friends list already names him.
    const bool selfListed =
        self && std::any_of(ranking.begin(), ranking.end(), [&](const FriendInfoPtr& e) { return e->_uid == *self; });
    if (self && !selfListed) ranking.push_back(selfEntry(*self));
    // The sort is stable, so ties keep the friends' order, with an added own entry after its
    // equals.
    if (auto test = testOf(type))
        std::stable_sort(ranking.begin(), ranking.end(),
                         [test](const FriendInfoPtr& a, const FriendInfoPtr& b) { return test(*a, *b); });
    // Places count from 0 and ties still get different ones: three entries get 0, 1 and 2. The
    // score is set to 0 here.
    for (size_t i = 0; i < ranking.size(); ++i) ranking[i]->setRank(static_cast<int>(i), 0);
}

void Leaderboard::initBestRank(uint32_t uid, int type, const kv::pb::info::Rank& rank) {
    auto e = std::make_shared<FriendInfo>();
    e->setUid(uid);
    e->setRank(rank.rank(), rank.score());
    // Stored before the fetch, so the arriving record finds an entry to fill.
    _best_user_rank[type] = e;
    _announced[type] = false;  // a new own entry is announced again once complete
    kv::InfoTools::instance().getUserInfoWithUid(uid, true);
}

void Leaderboard::initBestRange(int type, const std::vector<kv::pb::info::Rank>& ranks) {
    // A later reply for the kind (a request repeated while one was out) replaces the list.
    auto& list = _best_player_rank[type];
    // The old entries go, and with them whatever records had been filled in.
    list.clear();
    _announced[type] = false;
    for (const auto& r : ranks) {
        auto e = std::make_shared<FriendInfo>();
        e->setUid(r.uid());
        e->setRank(r.rank(), r.score());
        list.push_back(e);
        kv::InfoTools::instance().getUserInfoWithUid(r.uid(), true);
    }
    // An empty reply has no record to wait for, so it can be announced right here; all_of is true
    // for an empty list.
    checkBestComplete();
}

void Leaderboard::checkBestComplete() {
    for (int type = 1; type <= kTypes; ++type) {
        auto top = _best_player_rank.find(type);
        // A type whose list has not arrived is passed over, even when the user's own entry is
        // complete.
        if (top == _best_player_rank.end()) continue;
        const bool listDone = std::all_of(top->second.begin(), top->second.end(),
                                          [](const FriendInfoPtr& e) { return e->hasComplete(); });
        auto own = _best_user_rank.find(type);
        // A missing own entry does not hold the event back. If it comes later, initBestRank()
        // clears the flag and the type is announced a second time once that entry is filled.
        const bool ownDone = own == _best_user_rank.end() || own->second->hasComplete();
        // With three entries, two filled ones send nothing, the third sends the event, and later
        // records stop at the flag.
        if (!listDone || !ownDone || _announced[type]) continue;
        // Set before sending, so a listener that leads back here does not trigger the same event
        // again.
        _announced[type] = true;
        sendEvent(EVT_LEADERBOARD_BEST_COMPLETE, type);
    }
}

void Leaderboard::evtUser(const engine::Value& uid) {
    const int64_t u = uid.asInt(-1);
    if (u < 0 || u > UINT32_MAX) return;
    // The event carries just the uid; the record itself is read from the cache.
    if (auto record = kv::InfoTools::cachedUserInfo(static_cast<uint32_t>(u))) tryBestRankInfo(static_cast<uint32_t>(u), *record);
}

void Leaderboard::tryBestRankInfo(uint32_t uid, const kv::pb::info::UserInfo& userInfo) {
    // Fills the user fields and puts back the rank and score that came with the server's reply.
    auto fill = [&userInfo](FriendInfo& e) {
        const auto rank = e._rank;
        const auto score = e._score;
        e.init(userInfo);
        e.setRank(rank, score);
    };
    for (int type = 1; type <= kTypes; ++type) {
        auto own = _best_user_rank.find(type);
        // The own entry and the user's row in the top list are separate objects, so one record may
        // have to fill both. Complete entries are skipped, which keeps a ranking as it was first
        // filled.
        if (own != _best_user_rank.end() && own->second->_uid == uid && !own->second->hasComplete()) fill(*own->second);
    }
    bool any = false;
    for (int type = 1; type <= kTypes; ++type) {
        auto top = _best_player_rank.find(type);
        if (top == _best_player_rank.end()) continue;
        any = true;
        for (auto& e : top->second)
            if (e->_uid == uid && !e->hasComplete()) {
                fill(*e);
                // One record fills at most one entry per list.
                break;
            }
    }
    // Without a top list no type can be complete, so the check is skipped.
    if (any) checkBestComplete();
}

FriendInfoPtr Leaderboard::getBestUserRank(int type) const {
    auto it = _best_user_rank.find(type);
    return it == _best_user_rank.end() ? nullptr : it->second;
}

// Null means no reply for the type yet, unlike an empty list. The pointer leads into the model and
// is valid until clear(); a later reply changes the list behind it.
const std::vector<FriendInfoPtr>* Leaderboard::getBestPlayerRank(int type) const {
    auto it = _best_player_rank.find(type);
    return it == _best_player_rank.end() ? nullptr : &it->second;
}

const std::vector<FriendInfoPtr>* Leaderboard::getFriendsRank(int type) const {
    auto it = _friends_rank.find(type);
    return it == _friends_rank.end() ? nullptr : &it->second;
}

// Null both when the type's ranking has not been built and when the uid is not in it; this does
// not build one.
FriendInfoPtr Leaderboard::getFriendsUserRank(int type, uint32_t uid) const {
    auto it = _friends_rank.find(type);
    if (it == _friends_rank.end()) return nullptr;
    for (const auto& e : it->second)
        if (e->_uid == uid) return e;
    return nullptr;
}

}  // namespace kvm
