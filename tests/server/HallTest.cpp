// Package "hall" through the in-process server: joins, walks, treasures and their pushes.
#include <gtest/gtest.h>

#include <cmath>

#include "server/Halls.h"
#include "server/support/ServiceFixture.h"

namespace {

namespace pb = kv::pb;
using standin::testing::Player;
using standin::testing::ServiceTest;

// Drives hall joins, walks, leaving and treasure hunting through the server, with one small
// builder per kind of request. Players who share a hall are compared through their pushes: a
// change by one must reach the others, and pushes() empties the queue on each reading, so every
// step has to account for its own messages. Time passes only through advance(), which makes
// treasures appear. A closed connection counts only after io.poll() has let the server handle it.
pb::main::Request joinType(int32_t type) {
    pb::main::Request r;
    r.mutable_hall()->mutable_join_by_type()->set_hall_type(type);
    return r;
}
pb::main::Request joinUuid(const std::string& uuid) {
    pb::main::Request r;
    r.mutable_hall()->mutable_join()->set_uuid(uuid);
    return r;
}
pb::main::Request move(double fx, double fy, std::optional<std::pair<double, double>> dest = std::nullopt) {
    pb::main::Request r;
    auto* m = r.mutable_hall()->mutable_move();
    m->mutable_from()->set_x(fx);
    m->mutable_from()->set_y(fy);
    // Without a destination the field stays unset, which is how a client reports the place where
    // it enters.
    if (dest) {
        m->mutable_dest()->set_x(dest->first);
        m->mutable_dest()->set_y(dest->second);
    }
    return r;
}
// For operations that carry no values, such as leave and list_users: creating the empty message by
// its field name is enough to select it.
pb::main::Request op(const char* name) {
    pb::main::Request r;
    auto* pkg = r.mutable_hall();
    pkg->GetReflection()->MutableMessage(pkg, pkg->GetDescriptor()->FindFieldByName(name));
    return r;
}
pb::main::Request pickup(int32_t pos) {
    pb::main::Request r;
    r.mutable_hall()->mutable_pickup()->set_pos(pos);
    return r;
}

using HallTest = ServiceTest;

TEST_F(HallTest, PlayersJoinAHallAndSeeEachOtherWalk) {
    Player a = signIn(), b = signIn();
    // A hall id is made of type and room number, so the first room of type 2 is h2-r1, and the
    // second player is put into the same one.
    EXPECT_EQ(a.c->call(joinType(2)).hall().join_by_type().hall_id(), "h2-r1");
    EXPECT_EQ(b.c->call(joinType(2)).hall().join_by_type().hall_id(), "h2-r1");
    EXPECT_EQ(acc(a).hallUuid, "h2-r1");

    // The first walk on entering has no end: the others see it end where it starts.
    EXPECT_EQ(b.c->error(move(10, 12)), "");
    auto got = a.c->pushes();
    ASSERT_EQ(got.size(), 1u);
    // This refers into got, which is assigned anew further down, so it must not be used after
    // that.
    const auto& first = got[0].hall().push_move();
    EXPECT_EQ(first.uid(), b.uid);
    EXPECT_DOUBLE_EQ(first.move().from().x(), 10);
    EXPECT_DOUBLE_EQ(first.move().dest().x(), 10);
    EXPECT_DOUBLE_EQ(first.move().dest().y(), 12);
    // The outer braces fill the optional, the inner ones the pair of coordinates.
    EXPECT_EQ(b.c->error(move(10, 12, {{14.5, 3}})), "");
    got = a.c->pushes();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_DOUBLE_EQ(got[0].hall().push_move().move().dest().x(), 14.5);
    // The walker is not told of their own walks.
    EXPECT_TRUE(b.c->pushes().empty());

    // Only players who have stood somewhere are listed.
    const auto users = a.c->call(op("list_users")).hall().list_users();
    // Both are in the hall, but a has not sent a move and is therefore left out, even from their
    // own listing.
    ASSERT_EQ(users.users_size(), 1);
    EXPECT_EQ(users.users(0).uid(), b.uid);
    // The listed point is the end of the last walk, 14.5, not its start at 10.
    EXPECT_DOUBLE_EQ(users.users(0).point().x(), 14.5);

    // NaN compares false with everything, so a plain range check can let it through; it has to be
    // refused in its own right.
    EXPECT_EQ(b.c->error(move(NAN, 1)), "HALL_INVALID_MOVE");
    EXPECT_EQ(b.c->error(move(1, 1, {{1e9, 1}})), "HALL_INVALID_MOVE");
    for (int32_t t : {0, 5, -1}) EXPECT_EQ(a.c->error(joinType(t)), "HALL_INVALID_TYPE") << t;
    // In turn: empty, no room part, room zero, an unknown type, a leading zero, and the id of a
    // machine room instead of a hall.
    for (const char* u : {"", "h2", "h2-r0", "h9-r1", "h02-r1", "m1-g1-r1"})
        EXPECT_EQ(a.c->error(joinUuid(u)), "HALL_INVALID_ROOM") << u;
}

TEST_F(HallTest, LeavingAndClosingTellTheOthers) {
    Player a = signIn(), b = signIn(), c = signIn();
    for (Player* p : {&a, &b, &c}) p->c->call(joinType(1));
    EXPECT_EQ(b.c->error(op("leave")), "");
    auto got = a.c->pushes();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hall().push_leave().uid(), b.uid);
    // Leaving on purpose clears the stored hall, unlike a lost connection, which is tested below.
    EXPECT_EQ(acc(b).hallUuid, "");
    EXPECT_EQ(b.c->error(move(1, 1)), "HALL_NOT_IN_HALL");
    EXPECT_EQ(b.c->error(op("list_users")), "HALL_NOT_IN_HALL");

    // Another hall leaves the first one.
    EXPECT_EQ(c.c->call(joinType(2)).hall().join_by_type().hall_id(), "h2-r1");
    got = a.c->pushes();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hall().push_leave().uid(), c.uid);

    // A closed connection leaves the hall but keeps the channel for the way back.
    c.c->close();
    // The server learns of the close only when its handlers run.
    io.poll();
    EXPECT_EQ(acc(c).hallUuid, "h2-r1");
    // Signing in with the old token returns to the same account, so the player can ask for the
    // hall they were in.
    Player back = signIn(c.token);
    EXPECT_EQ(back.c->call(joinUuid("h2-r1")).hall().join().hall_id(), "h2-r1");
    EXPECT_EQ(back.c->call(joinUuid("h4-r7")).hall().join().hall_id(), "h4-r7") << "a listed hall is made again";
}

TEST_F(HallTest, TreasuresAppearInOccupiedHallsAndGoToWhoeverPicksThemUp) {
    Player a = signIn(), b = signIn();
    a.c->call(joinType(2));
    b.c->call(joinType(2));
    // Treasures come after a minute: nothing may arrive at 59 seconds, and the next second brings
    // the first.
    advance(59);
    EXPECT_TRUE(a.c->pushes().empty());
    advance(1);
    auto got = a.c->pushes();
    ASSERT_EQ(got.size(), 1u);
    const int32_t pos = got[0].hall().push_treasure().pos();
    EXPECT_TRUE(pos >= 0 && pos < standin::Halls::kTreasureSlots);
    // Reading b's queue here also empties it, so that the pickup is the only push counted later.
    ASSERT_EQ(b.c->pushes().size(), 1u);

    // A player who lists the hall later is told of the treasures lying there.
    Player late = signIn();
    // Joining alone gives the other players no push, which is why a and b still see just one
    // message after the pickup.
    late.c->call(joinType(2));
    late.c->call(op("list_users"));
    got = late.c->pushes();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hall().push_treasure().pos(), pos);

    const int64_t before = acc(b).chips;
    EXPECT_EQ(b.c->error(pickup(pos)), "");
    for (Player* p : {&a, &b, &late}) {
        const auto seen = p->c->pushes();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].hall().push_pickup().uid(), b.uid);
        EXPECT_EQ(seen[0].hall().push_pickup().pos(), pos);
        // The announced win has to equal what was really added to the finder's balance.
        EXPECT_EQ(seen[0].hall().push_pickup().win(), acc(b).chips - before);
    }
    EXPECT_GE(acc(b).chips - before, 500);
    EXPECT_LE(acc(b).chips - before, 2000);
    // The first pickup removes the treasure, so a second player finds the place empty.
    EXPECT_EQ(a.c->error(pickup(pos)), "HALL_NO_TREASURE");

    // At most three lie at once; an empty hall gets none.
    for (int i = 0; i < 5; ++i) advance(60);
    EXPECT_EQ(world->halls.find("h2-r1")->treasures.size(), 3u);
    for (Player* p : {&a, &b, &late}) p->c->call(op("leave"));
    // The hall itself is dropped when its last player leaves, so the lookup returns null.
    EXPECT_EQ(world->halls.find("h2-r1"), nullptr);
}

TEST_F(HallTest, TheTreasureCommandDropsOneAtOnce) {
    Player a = signIn();
    a.c->call(joinType(1));
    EXPECT_EQ(world->hooks.command("treasure h1-r1 7"), "ok treasure h1-r1");
    const auto got = a.c->pushes();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hall().push_treasure().pos(), 7);
    // Slot 7 is still taken by the treasure dropped above, and the command does not move to
    // another slot.
    EXPECT_EQ(world->hooks.command("treasure h1-r1 7"), "error no free slot");
    // No one has joined a hall of type 3, and the command does not create one.
    EXPECT_EQ(world->hooks.command("treasure h3-r1"), "error no hall h3-r1");
    EXPECT_EQ(a.c->error(pickup(7)), "");
}

TEST_F(HallTest, AnAvatarChangeIsPushedToTheHall) {
    Player a = signIn(), b = signIn();
    a.c->call(joinType(2));
    b.c->call(joinType(2));
    pb::main::Request r;
    r.mutable_info()->mutable_set_avatar()->set_avatar(2);
    EXPECT_EQ(b.c->error(r), "");
    const auto got = a.c->pushes();
    // Only the avatar change arrives: b's joining the hall has left nothing in a's queue.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].info().push_avatar().uid(), b.uid);
}

}  // namespace
