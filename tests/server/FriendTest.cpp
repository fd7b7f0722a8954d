// Package "friend" through the in-process server: requests, accepting, refusing, deleting and
// invitations with their pushes.
#include <gtest/gtest.h>

#include "server/support/ServiceFixture.h"

namespace {

namespace pb = kv::pb;
using standin::testing::Player;
using standin::testing::ServiceTest;
using standin::testing::TestClient;

// Builds friend requests and plays them against the in-process server as several signed-in
// players. target() names an operation and a uid, list() picks friends or pending requests, and
// uids() sends such a list request and copies out the uids. The tests carry a relation through its
// states: asked, accepted or refused, deleted. After a step they read both sides, because one
// player's call changes what the other sees. Pushes are taken with pushes(), which empties the
// queue, so earlier ones must be drained before a later count.
pb::main::Request target(const char* op, uint32_t uid) {
    pb::main::Request r;
    auto* pkg = r.mutable_friend_();
    // The operation is looked up by field name, so op must match a field of the package exactly;
    // an unknown name yields a null descriptor.
    auto* m = pkg->GetReflection()->MutableMessage(pkg, pkg->GetDescriptor()->FindFieldByName(op));
    // The cast is unchecked: it holds only for operations whose message type is Target.
    static_cast<kv::pb::friend_::Target*>(m)->set_uid(uid);
    return r;
}
pb::main::Request list(bool friends) {
    pb::main::Request r;
    if (friends) r.mutable_friend_()->mutable_list_friends();
    else r.mutable_friend_()->mutable_list_requests();
    return r;
}
std::vector<uint32_t> uids(TestClient& c, bool friends) {
    const auto r = c.call(list(friends));
    // Both lists have the same message type, so one reference serves either; it points into r,
    // hence the copy on return.
    const auto& l = friends ? r.friend_().list_friends() : r.friend_().list_requests();
    return {l.uids().begin(), l.uids().end()};
}

using FriendTest = ServiceTest;

TEST_F(FriendTest, ARequestIsPushedListedAndAcceptedIntoBothLists) {
    Player a = signIn(), b = signIn();
    EXPECT_EQ(a.c->error(target("apply", a.uid)), "FRIEND_APPLY_SELF");
    EXPECT_EQ(a.c->error(target("apply", 4242)), "FRIEND_APPLY_NONE");
    EXPECT_EQ(a.c->error(target("apply", b.uid)), "");
    auto got = b.c->pushes();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].friend_().push_apply().uid(), a.uid);
    EXPECT_EQ(a.c->error(target("apply", b.uid)), "") << "asking again is no error";
    EXPECT_TRUE(b.c->pushes().empty()) << "but is told once";
    EXPECT_EQ(uids(*b.c, false), std::vector<uint32_t>{a.uid});
    EXPECT_TRUE(uids(*a.c, false).empty());

    // A pending request has a direction: only b, who was asked, has something to accept.
    EXPECT_EQ(a.c->error(target("accept", b.uid)), "FRIEND_ACCEPT_NONE") << "the asker cannot accept";
    EXPECT_EQ(b.c->error(target("accept", a.uid)), "");
    EXPECT_EQ(uids(*a.c, true), std::vector<uint32_t>{b.uid});
    EXPECT_EQ(uids(*b.c, true), std::vector<uint32_t>{a.uid});
    EXPECT_TRUE(uids(*b.c, false).empty());
    // Repeating a pending request gives no error, but asking someone who is already a friend does.
    EXPECT_EQ(a.c->error(target("apply", b.uid)), "FRIEND_APPLY_REPE");
    pb::main::Request info;
    info.mutable_info()->mutable_get_by_uid()->set_uid(a.uid);
    EXPECT_EQ(b.c->call(info).info().get_by_uid().friend_num(), 1);

    // Either side can end the friendship, and it disappears from both lists.
    EXPECT_EQ(b.c->error(target("delete", a.uid)), "");
    EXPECT_TRUE(uids(*a.c, true).empty());
    EXPECT_TRUE(uids(*b.c, true).empty());
    EXPECT_EQ(b.c->error(target("delete", a.uid)), "FRIEND_DELETE_NONE");
}

TEST_F(FriendTest, RefusingAcceptingAllAndAskingEachOther) {
    Player me = signIn();
    std::vector<Player> askers;
    for (int i = 0; i < 3; ++i) {
        askers.push_back(signIn());
        askers.back().c->call(target("apply", me.uid));
    }
    EXPECT_EQ(me.c->pushes().size(), 3u);
    EXPECT_EQ(me.c->error(target("refuse", askers[0].uid)), "");
    EXPECT_EQ(me.c->error(target("refuse", askers[0].uid)), "FRIEND_REFUSE_NONE");
    EXPECT_EQ(me.c->error(target("accept", 0)), "") << "uid 0 accepts all";
    // The comparison is ordered: the two remaining askers must appear in the order they asked.
    EXPECT_EQ(uids(*me.c, true), (std::vector<uint32_t>{askers[1].uid, askers[2].uid}));
    EXPECT_TRUE(uids(*me.c, false).empty());
    EXPECT_TRUE(uids(*askers[0].c, true).empty());

    // Two players who ask each other become friends at the second request.
    Player x = signIn(), y = signIn();
    x.c->call(target("apply", y.uid));
    // Here y never sends accept; x's waiting request is what turns y's own into a friendship.
    EXPECT_EQ(y.c->error(target("apply", x.uid)), "");
    EXPECT_EQ(uids(*x.c, true), std::vector<uint32_t>{y.uid});
    EXPECT_TRUE(uids(*y.c, false).empty());
}

TEST_F(FriendTest, InvitationsGoToOnlineFriendsFromAMachineRoom) {
    Player a = signIn(), b = signIn(), stranger = signIn();
    a.c->call(target("apply", b.uid));
    b.c->call(target("accept", a.uid));
    // Drops the push of a's request, so that the count below sees the invitation alone.
    b.c->pushes();
    // At this point a is in no room either, so this error shows that friendship is checked before
    // the room.
    EXPECT_EQ(a.c->error(target("invite", stranger.uid)), "FRIEND_INVITE_NONE");
    EXPECT_EQ(a.c->error(target("invite", b.uid)), "FRIEND_INVITE_NO_ROOM");
    pb::main::Request join;
    join.mutable_slots()->mutable_join_by_type()->set_machine_id(1);
    join.mutable_slots()->mutable_join_by_type()->set_grade_id(2);
    a.c->call(join);
    EXPECT_EQ(a.c->error(target("invite", b.uid)), "");
    const auto got = b.c->pushes();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].friend_().push_invite().uid(), a.uid);
    EXPECT_TRUE(stranger.c->pushes().empty());
    b.c->close();
    // Runs the pending handlers so that the server notices the closed connection before the next
    // invitation.
    io.poll();
    EXPECT_EQ(a.c->error(target("invite", b.uid)), "FRIEND_INVITE_OFFLINE");
}

}  // namespace
