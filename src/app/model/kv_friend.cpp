/*
 * Sends the friend requests over the shared socket and turns two server pushes into local effects:
 * an invitation becomes an engine event, a friend request goes into gFriendsRequests. The
 * constructor registers both pushes and destroy() takes them back. The two list methods return
 * nothing; their replies go straight into the global lists.
 */
#include "app/model/kv_friend.h"

#include "app/event_type.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_friends.h"
#include "app/model/kvm_service.h"
#include "main.pb.h"

namespace kvm {

using kv::MessagePtr;
namespace pbf = kv::pb::friend_;

Friend::Friend() {
    auto& s = service::socket();
    _pushInvite = s.registerPush("friend.push_invite", [](const engine::Value& v) {
        // A push whose value yields no PushInvite is dropped without an event.
        if (auto push = kv::pushMessage<pbf::PushInvite>(v))
            service::engineEvent(EventType::EVT_FRIEND_PUSH_INVITE, int64_t(push->uid()));
    });
    _pushApply = s.registerPush("friend.push_apply", [](const engine::Value& v) {
        if (auto push = kv::pushMessage<pbf::Target>(v)) gFriendsRequests().apply(push->uid());
    });
}

Friend::~Friend() { destroy(); }

void Friend::destroy() {
    // find() may give null when the socket object does not exist; there is then nothing to
    // unregister from.
    if (auto* s = kv::SocketUtilGlobal::find()) {
        if (_pushInvite) s->unregisterPush(_pushInvite);
        if (_pushApply) s->unregisterPush(_pushApply);
    }
    // The emptied handles make a second run do nothing, which matters because the destructor calls
    // destroy() again after an explicit call.
    _pushInvite.reset();
    _pushApply.reset();
}

namespace {
// Widened to int64_t so that a large uid keeps its value: 3000000000 would not fit a signed 32-bit
// number.
engine::Value uidField(uint32_t uid) { return service::fields({{"uid", int64_t(uid)}}); }

std::vector<uint32_t> uidsOf(const pbf::ListResponse& r) { return {r.uids().begin(), r.uids().end()}; }
}  // namespace

void Friend::apply(uint32_t uid, kv::ReplyCallback callback) {
    service::socket().send("friend.apply", uidField(uid),
                           [callback = std::move(callback)](const MessagePtr&, const std::string& error) {
                               // The message is null on success too, so the callback must judge by
                               // the error word alone.
                               if (callback) callback(nullptr, error);
                               else if (!error.empty()) logERROR("friend.apply: " + error);
                           });
}

void Friend::accept(uint32_t uid) { service::socket().send("friend.accept", uidField(uid)); }
void Friend::refuse(uint32_t uid) { service::socket().send("friend.refuse", uidField(uid)); }

void Friend::accept(uint32_t uid, std::function<void(const std::string& error)> done) {
    // done is called without a test for empty, so the caller must pass a real function; the same
    // holds for the refuse and delete_ forms.
    service::socket().send("friend.accept", uidField(uid),
                           [done = std::move(done)](const MessagePtr&, const std::string& error) { done(error); });
}

void Friend::refuse(uint32_t uid, std::function<void(const std::string& error)> done) {
    service::socket().send("friend.refuse", uidField(uid),
                           [done = std::move(done)](const MessagePtr&, const std::string& error) { done(error); });
}
void Friend::delete_(uint32_t uid) { service::socket().send("friend.delete", uidField(uid)); }
void Friend::delete_(uint32_t uid, std::function<void(const std::string& error)> done) {
    service::socket().send("friend.delete", uidField(uid),
                           [done = std::move(done)](const MessagePtr&, const std::string& error) { done(error); });
}
void Friend::invite(uint32_t uid) { service::socket().send("friend.invite", uidField(uid)); }

void Friend::getListRequests() {
    service::socket().send("friend.list_requests", engine::Value::nil(), [](const MessagePtr& reply, const std::string& error) {
        // On a failed reply init is not called, so the list keeps what it held; getListFriends
        // works the same way.
        if (const auto* r = service::okReply<pbf::ListResponse>(reply, error)) gFriendsRequests().init(uidsOf(*r));
    });
}

void Friend::getListFriends() {
    service::socket().send("friend.list_friends", engine::Value::nil(), [](const MessagePtr& reply, const std::string& error) {
        if (const auto* r = service::okReply<pbf::ListResponse>(reply, error)) gFriends().init(uidsOf(*r));
    });
}

}  // namespace kvm
