// Package "bonus" through the in-process server: the special bonus's count-down and big wheel,
// the daily calendar and its box-day sale.
#include <gtest/gtest.h>

#include "server/BonusService.h"
#include "server/support/ServiceFixture.h"

namespace {

namespace pb = kv::pb;
using standin::testing::Player;
using standin::testing::ServiceTest;

// Builds a request for an operation that needs no arguments. MutableMessage is called for its side
// effect: it creates the empty submessage and so marks the field as set. The name must match the
// schema's field name exactly, because an unknown one yields a null descriptor.
pb::main::Request op(const char* name) {
    pb::main::Request r;
    auto* pkg = r.mutable_bonus();
    pkg->GetReflection()->MutableMessage(pkg, pkg->GetDescriptor()->FindFieldByName(name));
    return r;
}
// The receipts used here read "sandbox:", the product, then a number; the tests vary the last two
// parts to provoke the different refusals.
pb::main::Request boxPurchase(const std::string& receipt) {
    pb::main::Request r;
    r.mutable_bonus()->mutable_apple()->set_receipt(receipt);
    return r;
}

using BonusTest = ServiceTest;

// Time moves only through advance(), so each countdown is stepped over exactly. Four collections
// raise the progress to 4; after that the ordinary bonus is refused until the wheel has been
// played, which sets the progress back to 0.
TEST_F(BonusTest, TheSpecialBonusCountsDownFourTimesThenTheBigWheelComes) {
    Player p = signIn();
    // The fixture's start is in milliseconds, the replies are in seconds.
    const int64_t now = kStartMs / 1000;
    const auto first = p.c->call(op("get_spec_bonus")).bonus().get_spec_bonus();
    EXPECT_EQ(first.create_at(), now);
    EXPECT_EQ(first.expire_at(), now + standin::kSpecBonusSeconds);
    EXPECT_EQ(first.progress(), 0);
    EXPECT_EQ(p.c->error(op("play_spec_bonus")), "BONUS_NOT_READY");
    EXPECT_EQ(p.c->error(op("play_big_bonus")), "BONUS_BIG_NOT_DUE");

    int64_t chips = acc(p).chips;
    for (int i = 1; i <= 4; ++i) {
        advance(standin::kSpecBonusSeconds);
        const auto r = p.c->call(op("play_spec_bonus"));
        ASSERT_EQ(r.system().error(), "") << i;
        EXPECT_EQ(r.bonus().play_spec_bonus().num(), 1100);  // 1,000 + 100 a level
        EXPECT_EQ(r.bonus().play_spec_bonus().info().progress(), i);
        // The next countdown starts from the moment of collecting.
        EXPECT_EQ(r.bonus().play_spec_bonus().info().expire_at(), world->clock.now() + standin::kSpecBonusSeconds);
        chips += 1100;
        EXPECT_EQ(acc(p).chips, chips);
    }
    // The fifth countdown has run out as well, so the refusal is about the wheel being due and not
    // about waiting.
    advance(standin::kSpecBonusSeconds);
    EXPECT_EQ(p.c->error(op("play_spec_bonus")), "BONUS_BIG_DUE");

    // Level and friends are written straight into the server's account, so the next reply must be
    // worked out from the current values. Level 7 adds 7 * 100 = 700, and integer division makes
    // the friend factor 1 + 2 = 3.
    acc(p).level = 7;
    acc(p).profile.friends = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};  // 11 friends: factor 1 + 11 / 5
    const auto big = p.c->call(op("play_big_bonus"));
    ASSERT_EQ(big.system().error(), "");
    const auto& w = big.bonus().play_big_bonus();
    ASSERT_EQ(w.sectors_size(), 16) << "one amount per sector of the wheel";
    // The test does not assume which sector comes up: it only requires the result to be on the
    // wheel and derives the payout from it. A spin of 1,000 would pay (1,000 + 700) * 3 = 5,100.
    EXPECT_NE(std::find(w.sectors().begin(), w.sectors().end(), w.spin_bonus()), w.sectors().end());
    EXPECT_EQ(w.level(), 7);
    EXPECT_EQ(w.level_factor(), 100);
    EXPECT_EQ(w.friend_num(), 11);
    EXPECT_EQ(w.friend_factor(), 3);
    EXPECT_EQ(w.num(), (w.spin_bonus() + 700) * 3);
    EXPECT_EQ(acc(p).chips, chips + w.num());
    EXPECT_EQ(w.info().progress(), 0);
    EXPECT_EQ(p.c->error(op("play_big_bonus")), "BONUS_BIG_NOT_DUE");
}

// Follows one player over three days: each day pays once, the third is a box day, and its sale
// accepts a single purchase. The variable chips carries the expected balance through the whole
// test.
TEST_F(BonusTest, TheDailyCalendarPaysOneDayAtATimeAndBoxDaysOpenASale) {
    Player p = signIn();
    const int64_t now = kStartMs / 1000;
    const auto cal = p.c->call(op("get_daily_bonus")).bonus().get_daily_bonus();
    ASSERT_EQ(cal.items_size(), 28);
    EXPECT_GT(cal.cooldown(), 0) << "the first day is due: a cooldown of 0 reads as nothing to collect";
    EXPECT_LE(cal.cooldown(), now);
    EXPECT_EQ(cal.items(0).chips(), 1000);
    EXPECT_EQ(cal.items(2).type(), 1);
    ASSERT_EQ(cal.items(2).params_size(), 4);
    EXPECT_EQ(cal.items(2).params(0), standin::kBoxDayProduct);
    EXPECT_EQ(cal.items(0).type(), 0);
    EXPECT_EQ(cal.progress(), 0);
    // Integer division rounds down to the day's midnight in UTC before the 28 days are added. With
    // now = 100,000 this gives 86,400 + 2,419,200 = 2,505,600.
    EXPECT_EQ(cal.season_expire(), now / 86400 * 86400 + 28 * 86400);
    // The indices count from 0, so these are days 3, 7, 14, 21 and 28.
    for (int d : {2, 6, 13, 20, 27}) EXPECT_EQ(cal.items(d).type(), 1) << d;

    int64_t chips = acc(p).chips;
    const auto day1 = p.c->call(op("play_daily_bonus"));
    ASSERT_EQ(day1.system().error(), "");
    EXPECT_EQ(day1.bonus().play_daily_bonus().progress(), 1);
    EXPECT_EQ(day1.bonus().play_daily_bonus().cooldown(), (now / 86400 + 1) * 86400) << "the next midnight";
    EXPECT_EQ(day1.bonus().play_daily_bonus().bonus_expire(), 0);
    // The expected total is raised inside the check; the macro evaluates its arguments once, so
    // the amount is added once.
    EXPECT_EQ(acc(p).chips, chips += 1000);
    EXPECT_EQ(p.c->error(op("play_daily_bonus")), "BONUS_DAILY_NOT_READY");

    // Day 1 is no box day, so even a well-formed receipt finds no sale.
    EXPECT_EQ(p.c->error(boxPurchase("sandbox:boxday:0000000000000001")), "BONUS_SALE_NONE");
    advance(86400);
    p.c->call(op("play_daily_bonus"));
    advance(86400);
    const auto day3 = p.c->call(op("play_daily_bonus")).bonus().play_daily_bonus();
    EXPECT_EQ(day3.progress(), 3);
    // The sale stays open for 24 hours from the moment of collecting, not until midnight.
    EXPECT_EQ(day3.bonus_expire(), world->clock.now() + 86400);
    // Days 2 and 3 are checked together: 2,000 for the second and 3,000 for the third.
    chips += 2000 + 3000;
    EXPECT_EQ(acc(p).chips, chips);

    // These two refusals must not use up the sale, because the valid receipt after them still
    // succeeds.
    EXPECT_EQ(p.c->error(boxPurchase("sandbox:pack1:0000000000000001")), "PAYMENT_PRODUCT_UNKNOWN");
    EXPECT_EQ(p.c->error(boxPurchase("sandbox:boxday:xyz")), "PAYMENT_RECEIPT_INVALID");
    EXPECT_EQ(p.c->error(boxPurchase("sandbox:boxday:0000000000000001")), "");
    EXPECT_EQ(acc(p).chips, chips += standin::kBoxDayChips);
    // A repeated receipt counts as success and leaves the balance alone, so a client that lost the
    // answer can ask again. A different receipt is a new purchase and finds the sale spent.
    EXPECT_EQ(p.c->error(boxPurchase("sandbox:boxday:0000000000000001")), "") << "a retry is answered again";
    EXPECT_EQ(acc(p).chips, chips) << "and booked once";
    EXPECT_EQ(p.c->error(boxPurchase("sandbox:boxday:0000000000000002")), "BONUS_SALE_NONE") << "one purchase a sale";
    // Zero means that no sale is open, here because the purchase closed it.
    EXPECT_EQ(p.c->call(op("get_daily_bonus")).bonus().get_daily_bonus().bonus_expire(), 0);
}

// The first half collects on every day of a season and then expects an empty calendar. The second
// half uses a fresh player to pin the moment at which the next day opens.
TEST_F(BonusTest, ASeasonEndsAfterItsDaysAndANewOneStarts) {
    Player p = signIn();
    // The last pass also advances the clock, so the loop ends on the day after the season.
    for (int d = 0; d < standin::kSeasonDays; ++d) {
        EXPECT_EQ(p.c->error(op("play_daily_bonus")), "") << d;
        advance(86400);
    }
    // A season after the first day's midnight it is over: a new one, nothing collected.
    const auto cal = p.c->call(op("get_daily_bonus")).bonus().get_daily_bonus();
    EXPECT_EQ(cal.progress(), 0);
    EXPECT_EQ(p.c->error(op("play_daily_bonus")), "");

    // The next day comes at midnight, not 24 hours later.
    Player q = signIn();
    q.c->call(op("play_daily_bonus"));
    // Rounds down to today's midnight and adds a day. The clock is then moved to one second before
    // it, where collecting is refused, and on to the exact second, where it works.
    const int64_t midnight = (world->clock.now() / 86400 + 1) * 86400;
    advance(midnight - world->clock.now() - 1);
    EXPECT_EQ(q.c->error(op("play_daily_bonus")), "BONUS_DAILY_NOT_READY");
    advance(1);
    EXPECT_EQ(q.c->error(op("play_daily_bonus")), "");
    EXPECT_EQ(q.c->call(op("get_daily_bonus")).bonus().get_daily_bonus().progress(), 2);
}

}  // namespace
