// Package "gift" through the in-process server: prices, the gift a player shows and sending.
#include <gtest/gtest.h>

#include "server/GiftService.h"
#include "server/support/ServiceFixture.h"

namespace {

namespace pb = kv::pb;
using standin::testing::Player;
using standin::testing::ServiceTest;

// Checks the gift catalogue, the gift shown on a player and the sending of gifts, using three
// small request builders. A sent gift is followed along its whole path: the sender's chips go
// down, the people concerned get a push, anyone can look the gift up, and it vanishes when its
// time is over. The tests set chips directly on the account and move the server's clock with
// advance(), so amounts and times can be compared exactly.
pb::main::Request getItem(int32_t id) {
    pb::main::Request r;
    r.mutable_gift()->mutable_get_item()->set_id(id);
    return r;
}
pb::main::Request getGift(uint32_t uid) {
    pb::main::Request r;
    r.mutable_gift()->mutable_get_gift()->set_uid(uid);
    return r;
}
pb::main::Request send(uint32_t to, int32_t item) {
    pb::main::Request r;
    r.mutable_gift()->mutable_send()->set_target(to);
    r.mutable_gift()->mutable_send()->set_item_id(item);
    return r;
}

using GiftTest = ServiceTest;

TEST_F(GiftTest, EveryCatalogueItemHasAPriceAndADuration) {
    Player p = signIn();
    // The valid ids run from 1 to 21 without a gap; 0 and 22 below are the nearest ids on either
    // side.
    for (int32_t id = 1; id <= 21; ++id) {
        const auto r = p.c->call(getItem(id));
        ASSERT_EQ(r.system().error(), "") << id;
        EXPECT_GT(r.gift().get_item().price(), 0) << id;
        EXPECT_GE(r.gift().get_item().duration(), 1800) << id;
    }
    EXPECT_EQ(p.c->call(getItem(12)).gift().get_item().duration(), 6 * 3600);
    for (int32_t bad : {0, 22, -3}) EXPECT_EQ(p.c->error(getItem(bad)), "GIFT_ITEM_NONE") << bad;
}

TEST_F(GiftTest, ASentGiftIsPaidShownUntilItRunsOutAndPushedAround) {
    Player a = signIn(), b = signIn(), roommate = signIn(), elsewhere = signIn();
    // Only the receiver and the roommate join, on the same machine and grade; the sender and the
    // fourth player stay outside the room.
    for (Player* p : {&b, &roommate}) {
        pb::main::Request j;
        j.mutable_slots()->mutable_join_by_type()->set_machine_id(1);
        j.mutable_slots()->mutable_join_by_type()->set_grade_id(1);
        p->c->call(j);
    }
    // Clears whatever joining pushed, since exactly one push per player is expected after the
    // gift.
    b.c->pushes();
    roommate.c->pushes();
    // Item id 0 in the reply stands for no gift being shown.
    EXPECT_EQ(a.c->call(getGift(b.uid)).gift().get_gift().item_id(), 0);

    // The fixture's clock counts milliseconds while gift times are in seconds; nothing has
    // advanced it yet, so the gift is created at the start time.
    const int64_t now = kStartMs / 1000;
    EXPECT_EQ(a.c->error(send(b.uid, 14)), "");
    EXPECT_EQ(acc(a).chips, 50000 - standin::findGiftItem(14)->price);
    // The sender gets the push as well, although not in the receiver's room.
    for (Player* p : {&a, &b, &roommate}) {
        const auto got = p->c->pushes();
        ASSERT_EQ(got.size(), 1u);
        const auto& g = got[0].gift().push_gift();
        EXPECT_EQ(g.sender(), a.uid);
        EXPECT_EQ(g.receiver(), b.uid);
        EXPECT_EQ(g.item_id(), 14);
        EXPECT_EQ(g.create_at(), now);
        EXPECT_EQ(g.expire_at(), now + 6 * 3600);
    }
    EXPECT_TRUE(elsewhere.c->pushes().empty());
    const auto shown = elsewhere.c->call(getGift(b.uid)).gift().get_gift();
    EXPECT_EQ(shown.item_id(), 14);
    EXPECT_EQ(shown.sender(), a.uid);
    // This lands exactly on expire_at, 21600 seconds after sending, and the gift is already gone:
    // the end time itself is excluded.
    advance(6 * 3600);
    EXPECT_EQ(elsewhere.c->call(getGift(b.uid)).gift().get_gift().item_id(), 0);

    // A gift to oneself is allowed (the shop's round of gifts includes the buyer).
    EXPECT_EQ(a.c->error(send(a.uid, 3)), "");
    EXPECT_EQ(a.c->call(getGift(a.uid)).gift().get_gift().item_id(), 3);
}

TEST_F(GiftTest, RefusedGiftsCostNothing) {
    Player a = signIn(), b = signIn();
    // One chip less than item 21 costs, as the successful purchase at 15000 further down shows.
    acc(a).chips = 14999;
    EXPECT_EQ(a.c->error(send(b.uid, 21)), "GIFT_NOT_ENOUGH_CHIPS");
    EXPECT_EQ(a.c->error(send(4242, 1)), "GIFT_TARGET_NONE");
    EXPECT_EQ(a.c->error(send(b.uid, 22)), "GIFT_ITEM_NONE");
    EXPECT_EQ(a.c->error(getGift(4242)), "GIFT_TARGET_NONE");
    // The balance is compared after all the refusals together, so a charge by any of them would
    // show here.
    EXPECT_EQ(acc(a).chips, 14999);
    EXPECT_TRUE(b.c->pushes().empty());
    // Having exactly the price is enough, and the balance may fall to zero.
    acc(a).chips = 15000;
    EXPECT_EQ(a.c->error(send(b.uid, 21)), "");
    EXPECT_EQ(acc(a).chips, 0);
}

}  // namespace
