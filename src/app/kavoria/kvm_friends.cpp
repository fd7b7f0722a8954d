/*
 * Maintains two uid-keyed lists of shared entries, friends and pending requests, and announces
 * changes as model events. A list reply rebuilds a list and asks InfoTools for the records; each
 * record's arrival raises EVT_INFO_USER, whose handler fills the entry if the uid is listed.
 * Entries must therefore be in the list before their record is awaited. Friends fetches records it
 * lacks and announces each fill, while FriendsRequests fills silently and lists a new uid only
 * from a cached record.
 */
#include "app/kavoria/kvm_friends.h"

#include <unordered_set>

#include "app/event_type.h"
#include "app/utils/InfoTools.h"
#include "info.pb.h"

namespace kvm {

namespace {

// Linear search by uid; null when the uid is not listed.
FriendInfoPtr findIn(const std::vector<FriendInfoPtr>& list, uint32_t uid) {
    for (const auto& f : list)
        if (f->_uid == uid) return f;
    return nullptr;
}

FriendInfoPtr newEntry(uint32_t uid) {
    auto f = std::make_shared<FriendInfo>();
    f->setUid(uid);
    return f;
}

// The reply's uids in order, each once, as entries: the listed entry of a uid when there is one.
std::vector<FriendInfoPtr> replaced(const std::vector<FriendInfoPtr>& list, const std::vector<uint32_t>& uids) {
    // With entries for 5 and 7 and the reply 7, 9, 7, the result is the existing entry of 7 and
    // then an empty one for 9. Reusing the shared entry keeps its data, and holders of the pointer
    // go on seeing updates.
    std::vector<FriendInfoPtr> next;
    std::unordered_set<uint32_t> seen;
    for (uint32_t uid : uids) {
        if (!seen.insert(uid).second) continue;
        auto f = findIn(list, uid);
        next.push_back(f ? f : newEntry(uid));
    }
    return next;
}

// Keeps the first occurrence of each uid, so a repeated uid causes one lookup and one update event
// instead of several.
std::vector<uint32_t> distinct(const std::vector<uint32_t>& uids) {
    std::vector<uint32_t> out;
    std::unordered_set<uint32_t> seen;
    for (uint32_t u : uids)
        if (seen.insert(u).second) out.push_back(u);
    return out;
}

}  // namespace

engine::Value uidList(const std::vector<uint32_t>& uids) {
    engine::Value l = engine::Value::list();
    // Widened to 64 bits so that uids above the signed 32-bit range stay positive.
    for (uint32_t u : uids) l.push(static_cast<int64_t>(u));
    return l;
}

// ---- FriendInfo ------------------------------------------------------------------------------

void FriendInfo::init(const kv::pb::info::UserInfo& r) {
    // Rank and score keep their values, since they are not user fields.
    assignUserInfo(r);
    _online = false;
    _uuid.reset();
    _init_complete = true;
}

void FriendInfo::initWithFriendInfo(const FriendInfo& o) {
    *this = o;
    // Set after the copy, which may have brought over false from an entry whose record had not
    // arrived.
    _init_complete = true;
}

// ---- Friends ---------------------------------------------------------------------------------

Friends::Friends() : Model("Friends") {
    kv::EventCenter().addEventListener(EventType::EVT_INFO_USER, &Friends::evtUser, this);
    kv::EventCenter().addEventListener(EventType::MSG_REFRESH_INFO, &Friends::evtUpdateAllFriends, this);
    _listening = true;
}

Friends::~Friends() { destroy(); }

void Friends::destroy() {
    if (!_listening) return;
    // find() may return null when the centre is already gone; then there is nothing to unregister
    // from.
    if (auto* c = kv::EventCenterGlobal::find()) {
        c->removeEventListener(EventType::EVT_INFO_USER, &Friends::evtUser, this);
        c->removeEventListener(EventType::MSG_REFRESH_INFO, &Friends::evtUpdateAllFriends, this);
    }
    _listening = false;
}

void Friends::init(const std::vector<uint32_t>& uids) {
    // The list is replaced before any record is requested, so evtUser() finds the entry when the
    // answer comes.
    _friends = replaced(_friends, uids);
    for (uint32_t uid : distinct(uids)) {
        auto record = kv::InfoTools::instance().getUserInfoWithUid(uid);
        if (!record) continue;  // filled when it arrives
        if (auto f = checkFriendInfo(uid)) setFriendInfo(*f, *record);
    }
    onInitComplete();
}

void Friends::evtUpdateAllFriends() {
    // The uids are copied first so that the loop does not walk _friends while calling out to code
    // that could lead to changes in it.
    std::vector<uint32_t> uids;
    for (const auto& f : _friends) uids.push_back(f->_uid);
    for (uint32_t uid : uids) kv::InfoTools::instance().getUserInfoWithUid(uid, true);
}

void Friends::evtUser(const engine::Value& uid) {
    // A value that is not a number falls back to -1 and is rejected. The upper bound matters as
    // well: 4294967296 would be cut to uid 0 by the cast.
    const int64_t u = uid.asInt(-1);
    if (u < 0 || u > UINT32_MAX) return;
    // Records of all kinds of users arrive here. Without this check updateFriendInfo() would add a
    // stranger to the friends.
    if (checkFriendInfo(static_cast<uint32_t>(u))) updateFriendInfo(static_cast<uint32_t>(u));
}

FriendInfoPtr Friends::checkFriendInfo(uint32_t uid) const { return findIn(_friends, uid); }

// Appends without looking for an existing entry, so callers check first to keep one entry per uid.
void Friends::addNewFriend(uint32_t uid, const kv::pb::info::UserInfo* userInfo) {
    auto f = newEntry(uid);
    // Listed before it is filled, so a listener of EVT_FRIENDS_UPDATE can already look the uid up.
    _friends.push_back(f);
    if (userInfo) setFriendInfo(*f, *userInfo);
}

void Friends::setFriendInfo(FriendInfo& entry, const kv::pb::info::UserInfo& userInfo) {
    entry.init(userInfo);
    sendEvent(EVT_FRIENDS_UPDATE, static_cast<int64_t>(entry._uid));
}

void Friends::updateFriendInfo(uint32_t uid) {
    // A cached record is used at once, either to refill the listed entry or to append a filled
    // one.
    if (auto record = kv::InfoTools::cachedUserInfo(uid)) {
        if (auto f = checkFriendInfo(uid)) setFriendInfo(*f, *record);
        else addNewFriend(uid, record.get());
        return;
    }
    kv::InfoTools::instance().getUserInfoWithUid(uid);
    // The empty entry marks the uid as a friend until its record arrives; evtUser() ignores uids
    // that are not listed.
    if (!checkFriendInfo(uid)) addNewFriend(uid, nullptr);
}

void Friends::accept(uint32_t uid) {
    updateFriendInfo(uid);
    sendEvent(EVT_FRIENDS_ACCEPT, uidList({uid}));
}

void Friends::acceptAll(const std::vector<uint32_t>& uids) {
    // The update events of cached records go out before the single accept event, so its listeners
    // find every uid listed.
    for (uint32_t uid : uids) updateFriendInfo(uid);
    sendEvent(EVT_FRIENDS_ACCEPT, uidList(uids));
}

void Friends::delete_(uint32_t uid) {
    for (auto it = _friends.begin(); it != _friends.end(); ++it)
        if ((*it)->_uid == uid) {
            _friends.erase(it);
            // The erase invalidates the iterator, and a uid has at most one entry, so the search
            // ends here.
            break;
        }
    // Sent even when the uid was not listed.
    sendEvent(EVT_FRIENDS_DELETE, static_cast<int64_t>(uid));
}

// ---- FriendsRequests -------------------------------------------------------------------------

FriendsRequests::FriendsRequests() : Model("FriendsRequests") {
    kv::EventCenter().addEventListener(EventType::EVT_INFO_USER, &FriendsRequests::evtUser, this);
    _listening = true;
}

FriendsRequests::~FriendsRequests() { destroy(); }

void FriendsRequests::destroy() {
    if (!_listening) return;
    if (auto* c = kv::EventCenterGlobal::find())
        c->removeEventListener(EventType::EVT_INFO_USER, &FriendsRequests::evtUser, this);
    _listening = false;
}

void FriendsRequests::init(const std::vector<uint32_t>& uids) {
    _requests = replaced(_requests, uids);
    // Forced, unlike the friends' lookup: a cached record does not fill the entry here, which
    // waits for EVT_INFO_USER.
    for (uint32_t uid : distinct(uids)) kv::InfoTools::instance().getUserInfoWithUid(uid, true);
    onInitComplete();
}

void FriendsRequests::evtUser(const engine::Value& uid) {
    const int64_t u = uid.asInt(-1);
    if (u < 0 || u > UINT32_MAX) return;
    // An answered request is no longer listed, so a record arriving late does not bring it back.
    if (checkFriendInfo(static_cast<uint32_t>(u))) updateFriendInfo(static_cast<uint32_t>(u));
}

FriendInfoPtr FriendsRequests::checkFriendInfo(uint32_t uid) const { return findIn(_requests, uid); }

void FriendsRequests::addNewFriend(uint32_t uid, const kv::pb::info::UserInfo* userInfo) {
    auto f = newEntry(uid);
    // Filled before it is appended and without an event; apply() sends its own.
    if (userInfo) f->init(*userInfo);
    _requests.push_back(f);
}

void FriendsRequests::updateFriendInfo(uint32_t uid) {
    auto record = kv::InfoTools::cachedUserInfo(uid);
    // Nothing is fetched in this case, so an uncached uid stays off the list.
    if (!record) return;
    if (auto f = checkFriendInfo(uid)) setFriendInfo(*f, *record);
    else addNewFriend(uid, record.get());
}

// Tells whether an entry was removed; the callers here ignore it and send their event either way.
bool FriendsRequests::removeFirst(uint32_t uid) {
    for (auto it = _requests.begin(); it != _requests.end(); ++it)
        if ((*it)->_uid == uid) {
            _requests.erase(it);
            return true;
        }
    return false;
}

void FriendsRequests::accept(uint32_t uid) {
    // Takes the request off this list only; the friends list is changed by Friends::accept().
    removeFirst(uid);
    sendEvent(EVT_FRIENDS_REQUESTS_ACCEPT, static_cast<int64_t>(uid));
}

void FriendsRequests::acceptAll(const std::vector<uint32_t>& uids) {
    // Uids that are not listed are skipped here but still appear in the event's list.
    for (uint32_t uid : uids) removeFirst(uid);
    sendEvent(EVT_FRIENDS_REQUESTS_ACCEPT, uidList(uids));
}

void FriendsRequests::refuse(uint32_t uid) {
    removeFirst(uid);
    sendEvent(EVT_FRIENDS_REQUESTS_REFUSE, static_cast<int64_t>(uid));
}

void FriendsRequests::apply(uint32_t uid) {
    updateFriendInfo(uid);
    sendEvent(EVT_FRIENDS_REQUESTS_APPLY, static_cast<int64_t>(uid));
}

}  // namespace kvm
