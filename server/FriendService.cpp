/*
 * Handles friend requests, friendships and room invitations. A request is stored in the receiver's
 * profile under the asker's uid, and a friendship is stored in both profiles. Both ways to become
 * friends, accepting a request and asking someone who has already asked, go through befriend(),
 * which keeps the two lists in step and clears the requests. Changes are saved before the handler
 * ends, and pushes to the other player wait until the reply is out.
 */
#include "server/FriendService.h"

#include <algorithm>

#include "server/Server.h"
#include "server/World.h"

namespace standin {

namespace fr = kv::pb::friend_;
using kv::pb::main::Response;

namespace {

bool contains(const std::vector<uint32_t>& v, uint32_t u) { return std::find(v.begin(), v.end(), u) != v.end(); }
// Does nothing when the uid is absent, so callers need not check first.
void erase(std::vector<uint32_t>& v, uint32_t u) { v.erase(std::remove(v.begin(), v.end(), u), v.end()); }

class FriendService {
public:
    explicit FriendService(World& w) : _w(w) {}

    void apply(Call& call) {
        const auto& req = call.request<fr::Target>();
        Account& me = *call.account();
        if (req.uid() == me.uid) return call.fail(kErrApplySelf);
        Account* other = _w.account(req.uid());
        if (!other) return call.fail(kErrApplyNone);
        if (contains(me.profile.friends, other->uid)) return call.fail(kErrApplyRepe);
        // Two players who asked each other are friends.
        if (contains(me.profile.requests, other->uid)) {
            if (!befriend(me, *other)) return call.fail(kErrApplyFull);
            _w.save();
            return;
        }
        if (contains(other->profile.requests, me.uid)) return;  // asked already; told once
        // The asker's own full list also refuses the request, as accepting it could not succeed.
        if (other->profile.requests.size() >= kMaxRequests || me.profile.friends.size() >= kMaxFriends)
            return call.fail(kErrApplyFull);
        other->profile.requests.push_back(me.uid);
        _w.save();
        Response push;
        push.mutable_friend_()->mutable_push_apply()->set_uid(me.uid);
        // The message and the uid are captured by value, because the lambda runs after this
        // function's locals are gone.
        call.afterReply([this, push, to = other->uid] { _w.push(to, push); });
    }

    // uid 0 accepts every request there is.
    void accept(Call& call) {
        const auto& req = call.request<fr::Target>();
        Account& me = *call.account();
        // A copy is needed: befriend() and erase() take entries out of the stored list while the
        // loop runs.
        std::vector<uint32_t> which = req.uid() == 0 ? me.profile.requests : std::vector<uint32_t>{req.uid()};
        if (req.uid() != 0 && !contains(me.profile.requests, req.uid())) return call.fail(kErrAcceptNone);
        bool full = false;
        for (uint32_t u : which) {
            Account* other = _w.account(u);
            if (!other) {
                // The account no longer resolves, so the request could never be accepted and is
                // dropped.
                erase(me.profile.requests, u);
                continue;
            }
            // befriend() stands on the left so that it runs for each request. With "full ||"
            // first, one failure would skip all later ones.
            full = !befriend(me, *other) || full;
        }
        _w.save();
        // A partial result stands: with 199 friends and three valid requests, one is accepted and
        // saved, the other two stay waiting, and the reply still reports the full list.
        if (full) call.fail(kErrApplyFull);
    }

    void refuse(Call& call) {
        const auto& req = call.request<fr::Target>();
        Account& me = *call.account();
        if (!contains(me.profile.requests, req.uid())) return call.fail(kErrRefuseNone);
        erase(me.profile.requests, req.uid());
        _w.save();
    }

    void remove(Call& call) {
        const auto& req = call.request<fr::Target>();
        Account& me = *call.account();
        if (!contains(me.profile.friends, req.uid())) return call.fail(kErrDeleteNone);
        erase(me.profile.friends, req.uid());
        // The friendship is removed from both profiles, or the other player would go on listing
        // this one.
        if (Account* other = _w.account(req.uid())) erase(other->profile.friends, me.uid);
        _w.save();
    }

    void listRequests(Call& call) {
        auto& out = call.replyMessage<fr::ListResponse>();
        for (uint32_t u : call.account()->profile.requests) out.add_uids(u);
    }

    void listFriends(Call& call) {
        auto& out = call.replyMessage<fr::ListResponse>();
        for (uint32_t u : call.account()->profile.friends) out.add_uids(u);
    }

    // An invitation to the machine room the inviter sits in.
    void invite(Call& call) {
        const auto& req = call.request<fr::Target>();
        Account& me = *call.account();
        if (!contains(me.profile.friends, req.uid())) return call.fail(kErrInviteNone);
        const Room* r = _w.rooms.find(me.slotsUuid);
        // The room must exist and still seat the player; a remembered room id alone is not enough.
        if (!r || !r->seatOf(me.uid)) return call.fail(kErrInviteNoRoom);
        if (!call.server.isOnline(req.uid())) return call.fail(kErrInviteOffline);
        Response push;
        push.mutable_friend_()->mutable_push_invite()->set_uid(me.uid);
        call.afterReply([this, push, to = req.uid()] { _w.push(to, push); });
    }

private:
    // Makes two players friends and drops their requests to each other; false when either has
    // as many friends as can be.
    bool befriend(Account& a, Account& b) {
        // The limit counts only when the friendship is new to a, and it is checked before either
        // list changes, so a refusal leaves both untouched and the requests in place.
        if (!contains(a.profile.friends, b.uid) &&
            (a.profile.friends.size() >= kMaxFriends || b.profile.friends.size() >= kMaxFriends))
            return false;
        if (!contains(a.profile.friends, b.uid)) a.profile.friends.push_back(b.uid);
        if (!contains(b.profile.friends, a.uid)) b.profile.friends.push_back(a.uid);
        erase(a.profile.requests, b.uid);
        erase(b.profile.requests, a.uid);
        return true;
    }

    World& _w;
};

}  // namespace

// The handlers share one service through the pointer they capture; the world must outlive them.
void registerFriend(Server& server, World& world) {
    auto svc = std::make_shared<FriendService>(world);
    auto bind = [svc](void (FriendService::*fn)(Call&)) { return [svc, fn](Call& c) { ((*svc).*fn)(c); }; };
    server.addHandler("friend.apply", bind(&FriendService::apply));
    server.addHandler("friend.accept", bind(&FriendService::accept));
    server.addHandler("friend.refuse", bind(&FriendService::refuse));
    server.addHandler("friend.delete", bind(&FriendService::remove));
    server.addHandler("friend.list_requests", bind(&FriendService::listRequests));
    server.addHandler("friend.list_friends", bind(&FriendService::listFriends));
    server.addHandler("friend.invite", bind(&FriendService::invite));
}

}  // namespace standin
