/*
 * Runs the player's Facebook actions through the native wrapper FbHelper and the game server, and
 * remembers whom he may gift or invite again. A good login starts three fetches that fill the
 * gift, invitable-friend and friend lists held in this object, and the getters pick from those
 * lists without asking Facebook again. Sending gifts or invitations goes native request first,
 * then a confirm to the server per recipient, then a cool-down record saved for the user. The
 * getters read that same record to leave out friends who are still waiting.
 */
#include "app/utils/FacebookTools.h"

#include "app/AppMacro.h"
#include "app/GameState.h"
#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_shareInfo.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_service.h"
#include "main.pb.h"

namespace kv {

namespace {

// A cool-down map entry that has not passed yet: now must be strictly later than the entry.
bool coolingDown(const engine::Value& map, const std::string& key, int64_t now) {
    // An entry that is not a number counts as no cool-down. With an entry of 1060, a friend is
    // still held back at 1060 and free at 1061.
    const engine::Value& until = map[key];
    return until.isNumber() && now <= until.asInt();
}

}  // namespace

// The three fetches are only started here, so the callback can run while the lists are still empty
// or old. The saved login flag is written after the callback, which therefore still sees the
// flag's former value.
void FacebookTools::login(LoginCallback callback) {
    FbHelper::getInstance().fbLogin([this, callback = std::move(callback)](bool ok, const std::string& uid,
                                                                          const std::string& name,
                                                                          const std::string& token) {
        if (ok) {
            updateGifts();
            prepareInviteFriends();
            prepareAllFriends();
            if (callback) callback(true, uid, name, token);
            ovSetValue(kFacebookLoginKey, true);
        } else {
            if (callback) callback(false, {}, {}, {});
            ovSetValue(kFacebookLoginKey, false);
        }
    });
}

void FacebookTools::updateGifts() {
    FbHelper::getInstance().getFbReceiveGifts([this](bool ok, const std::vector<FacebookGiftEntry>& gifts) {
        // A failed fetch leaves the former list in place. The event goes out only after the new
        // list is stored, so that a listener calling getGifts sees the new gifts.
        if (!ok) return;
        _gifts = gifts;
        kvm::service::centreEvent(EventType::EVT_SHOW_FRIENDUI_GIFT_NUMBER, true);
    });
}

// Fills the list that getInviteFriends picks from; on failure the former list stays.
void FacebookTools::prepareInviteFriends() {
    FbHelper::getInstance().getFbInviteFriends([this](bool ok, const std::vector<FacebookFriendEntry>& friends) {
        if (ok) _inviteFriends = friends;
    });
}

void FacebookTools::prepareAllFriends() {
    FbHelper::getInstance().getAllFriends([this](bool ok, const std::vector<FacebookFriendEntry>& friends) {
        if (ok) _allFriends = friends;
    });
}

std::vector<FacebookFriendEntry> FacebookTools::getGiftFriends() const {
    const engine::Value record = ovGetValueWithUser(kSendGiftRecord);
    const int64_t now = ovGetTime();
    std::vector<FacebookFriendEntry> out;
    for (const auto& f : _allFriends) {
        // The limit counts friends already accepted, not friends looked at, so those cooling down
        // use up no place. With 60 friends of whom the first 20 are waiting, the other 40 are
        // returned.
        if (out.size() >= kGiftFriendsMax) break;
        if (!coolingDown(record, f.uid, now)) out.push_back(f);
    }
    return out;
}

// The server decides the bonus; it is added only on a good reply and only if a user object exists
// by then. Nothing is sent again after a failure.
void FacebookTools::confirm(const std::string& requestId) {
    kvm::service::socket().send("facebook.confirm", kvm::service::fields({{"request_id", requestId}}),
                                [](const MessagePtr& reply, const std::string& error) {
                                    const auto* r = kvm::service::okReply<pb::facebook::ConfirmResponse>(reply, error);
                                    if (!r) return;
                                    if (auto* user = kvm::UserGlobal::find()) user->addChips(r->bonus());
                                });
}

// The work happens in the answer of the native request, which uses this object, so the object must
// still exist when the answer comes.
void FacebookTools::sendGifts(const std::vector<std::string>& fbUids, std::function<void()> callback) {
    FbHelper::getInstance().fbGiftFriends(
        fbUids, kGiftMessage, kGiftData,
        [this, fbUids, callback = std::move(callback)](bool ok, const std::string& requestId,
                                                       const std::vector<std::string>&) {
            if (!ok) return;
            engine::Value record = ovGetValueWithUser(kSendGiftRecord);
            // A user without a saved record yet starts with an empty map; an existing one is
            // extended, so cool-downs of other friends survive.
            if (!record.isMap()) record = engine::Value::map();
            // One end time serves the whole batch: gifts sent at 1000 give every uid 1060. It is
            // set whatever the confirm replies say later.
            const int64_t until = ovGetTime() + CD_OF_SENDGIFT;
            for (const auto& uid : fbUids) {
                record[uid] = until;
                // Request id "77" and uid "42" are confirmed as "77_42".
                confirm(requestId + "_" + uid);
            }
            ovSetValueWithUser(kSendGiftRecord, record);
            if (callback) callback();
        });
}

// Drops the lists of the account that was signed in. The cool-down records are saved values and
// are not touched.
void FacebookTools::logout() {
    FbHelper::getInstance().fbLogout();
    _gifts.clear();
    _inviteFriends.clear();
    _allFriends.clear();
}

void FacebookTools::requestSyncFriend() {
    kvm::service::socket().send("facebook.sync_friend", engine::Value::nil(), [](const MessagePtr&, const std::string&) {});
}

void FacebookTools::requestSyncInfo() { kvm::service::socket().send("facebook.sync_info"); }

void FacebookTools::getShareInfo(int shareType) {
    kvm::service::socket().send("facebook.share", kvm::service::fields({{"type", shareType}}),
                                [shareType](const MessagePtr& reply, const std::string& error) {
                                    // An error reply holds empty texts; sharing them would post nothing useful.
                                    if (!kvm::service::okReply<pb::facebook::ShareInfo>(reply, error)) return;
                                    // The share store may not exist when the reply arrives; the
                                    // texts are then dropped. The cast keeps shared ownership of
                                    // the reply, so the stored texts outlive this callback.
                                    if (auto* share = kvm::ShareInfoGlobal::find())
                                        share->setShareInfo(shareType,
                                                            std::dynamic_pointer_cast<const pb::facebook::ShareInfo>(reply));
                                });
}

// Works like getGiftFriends but looks entries up by name, because inviteFriends saves them by
// name. With 5 invitable friends and the first one waiting, it returns the second and third
// together with 5.
std::pair<std::vector<FacebookFriendEntry>, size_t> FacebookTools::getInviteFriends() const {
    const engine::Value record = ovGetValueWithUser(kInviteRecord);
    const int64_t now = ovGetTime();
    std::vector<FacebookFriendEntry> out;
    for (const auto& f : _inviteFriends) {
        if (out.size() >= kInviteFriendsMax) break;
        if (!coolingDown(record, f.name, now)) out.push_back(f);
    }
    return {out, _inviteFriends.size()};
}

void FacebookTools::inviteFriends(const std::vector<std::string>& fbUids, const std::vector<std::string>& fbNames) {
    FbHelper::getInstance().fbInviteFriends(
        fbUids, "msg", "data",
        [this, fbNames](bool ok, const std::string& requestId, const std::vector<std::string>& uids) {
            if (!ok) return;
            // Confirms follow the uids that Facebook reports back, while the cool-downs below
            // follow the names the caller passed. Those names must be the name texts of the
            // invitable entries, or getInviteFriends will not find them.
            for (const auto& uid : uids) confirm(requestId + "_" + uid);
            engine::Value record = ovGetValueWithUser(kInviteRecord);
            if (!record.isMap()) record = engine::Value::map();
            const int64_t until = ovGetTime() + CD_OF_INVITE;
            for (const auto& name : fbNames) record[name] = until;
            ovSetValueWithUser(kInviteRecord, record);
        });
}

void FacebookTools::requestBind(const std::string& accessToken) {
    kvm::service::socket().send("facebook.bind", kvm::service::fields({{"access_token", accessToken}}));
}

}  // namespace kv
