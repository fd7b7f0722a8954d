// Package "payment" through the in-process server: packages, coupons, sandbox receipts booked
// once, the buy-again wheel and the free package.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "server/PaymentService.h"
#include "server/support/ServiceFixture.h"

namespace {

namespace pb = kv::pb;
namespace payment = kv::pb::payment;
using standin::testing::Player;
using standin::testing::ServiceTest;

// Buys chip packages with sandbox receipts and checks what is booked, how often and under which
// conditions. purchase() builds a request for one of two store paths, optionally with a coupon or
// as a turn of the wheel; the other helpers list packages and coupons or claim the free package. A
// receipt belongs to the account and path that first booked it, so tests use a fresh one for each
// new purchase and repeat one only to test that rule. Balances and package progress are read
// directly from the account.
pb::main::Request purchase(const std::string& receipt, int64_t coupon = 0, bool wheel = false, bool google = false) {
    pb::main::Request r;
    auto* p = google ? r.mutable_payment()->mutable_google() : r.mutable_payment()->mutable_apple();
    p->set_receipt(receipt);
    if (coupon) p->set_coupon_id(coupon);
    if (wheel) p->set_wheel(1);
    return r;
}
pb::main::Request listItems() {
    pb::main::Request r;
    r.mutable_payment()->mutable_list_items();
    return r;
}
pb::main::Request listCoupons() {
    pb::main::Request r;
    r.mutable_payment()->mutable_list_coupons();
    return r;
}
pb::main::Request freeBonus(const std::string& item) {
    pb::main::Request r;
    r.mutable_payment()->mutable_bonus()->set_item_id(item);
    return r;
}

using PaymentTest = ServiceTest;

TEST_F(PaymentTest, PackagesCarryTheirProgressAndCouponsAreGrantedOnce) {
    Player p = signIn();
    const auto items = p.c->call(listItems()).payment().list_items();
    ASSERT_EQ(items.items_size(), 6);
    EXPECT_EQ(items.items(0).item_id(), "kavoria.chips.pack1");
    EXPECT_EQ(items.items(0).new_chips(), 20000);
    EXPECT_EQ(items.items(0).usd(), 199);
    // Cuts off the first four characters, as the client does, and compares only what is left.
    EXPECT_EQ(items.items(0).discount().substr(4), "25%") << "the store shows it from its fifth character";
    EXPECT_EQ(items.items(0).progress(), 0);

    const auto coupons = p.c->call(listCoupons()).payment().list_coupons();
    ASSERT_EQ(coupons.coupons_size(), 3);
    EXPECT_EQ(coupons.coupons(1).discount(), "20%");
    EXPECT_EQ(coupons.coupons(0).expire_at(), kStartMs / 1000 + 86400);
    EXPECT_EQ(p.c->call(listCoupons()).payment().list_coupons().coupons_size(), 3) << "no second grant";
    // After exactly one day the first coupon, which ends at that second, is no longer listed; the
    // other two remain.
    advance(86400);
    EXPECT_EQ(p.c->call(listCoupons()).payment().list_coupons().coupons_size(), 2) << "the one-day coupon ran out";
}

TEST_F(PaymentTest, StorePurchasesBookTheFirstPurchaseExtraCouponsAndProgress) {
    Player p = signIn();
    const int64_t start = acc(p).chips;
    auto first = p.c->call(purchase("sandbox:pack2:0000000000000001"));
    ASSERT_EQ(first.system().error(), "");
    EXPECT_EQ(first.payment().apple().factor(), 1);
    ASSERT_EQ(first.payment().apple().orders_size(), 1);
    // The first purchase gives the package twice: 2 times 60000 makes 120000.
    EXPECT_EQ(first.payment().apple().orders(0).chips(), 2 * 60000);
    EXPECT_EQ(acc(p).chips, start + 120000);
    // The first purchase counts as two steps of progress, and the next one adds a single step,
    // giving 3.
    EXPECT_EQ(p.c->call(listItems()).payment().list_items().items(1).progress(), 2);

    const int64_t coupon = p.c->call(listCoupons()).payment().list_coupons().coupons(1).coupon_id();
    const auto second = p.c->call(purchase("sandbox:pack2:0000000000000002", coupon, false, true));
    ASSERT_EQ(second.system().error(), "");
    // No doubling this time; the 20% coupon adds 12000 to the 60000 of the package.
    EXPECT_EQ(second.payment().google().orders(0).chips(), 60000 + 12000);
    EXPECT_EQ(second.payment().google().orders(0).discount(), "20%");
    EXPECT_EQ(acc(p).chips, start + 120000 + 72000);
    EXPECT_EQ(p.c->call(listItems()).payment().list_items().items(1).progress(), 3);
    EXPECT_EQ(p.c->call(listCoupons()).payment().list_coupons().coupons_size(), 2) << "a used coupon is gone";

    // A refused coupon does not use the receipt up.
    EXPECT_EQ(p.c->error(purchase("sandbox:pack1:0000000000000003", coupon)), "PAYMENT_COUPON_INVALID");
    EXPECT_EQ(p.c->error(purchase("sandbox:pack1:0000000000000003", 4242)), "PAYMENT_COUPON_INVALID");
    // The same receipt as in the two refusals above now goes through without a coupon, so a
    // refusal has not marked it as used.
    EXPECT_EQ(p.c->error(purchase("sandbox:pack1:0000000000000003")), "");
}

TEST_F(PaymentTest, ReceiptsAreCheckedAndBookedOnce) {
    Player p = signIn();
    Player other = signIn();
    // In turn: empty, too few digits, no package name, capital hex digits, another prefix, a space
    // in the name, and an extra part at the end. A valid receipt has the form sandbox:name:nonce
    // with 16 lowercase hex digits.
    const char* malformed[] = {"", "sandbox:pack1:123", "sandbox::0123456789abcdef", "sandbox:pack1:0123456789ABCDEF",
                               "store:pack1:0123456789abcdef", "sandbox:pa ck:0123456789abcdef",
                               "sandbox:pack1:0123456789abcdef:x"};
    for (const char* r : malformed) EXPECT_EQ(p.c->error(purchase(r)), "PAYMENT_RECEIPT_INVALID") << r;
    // The form is right but the package does not exist, which gives an error of its own.
    EXPECT_EQ(p.c->error(purchase("sandbox:gems:0123456789abcdef")), "PAYMENT_PRODUCT_UNKNOWN");

    const std::string receipt = "sandbox:pack1:00000000000000aa";
    const auto booked = p.c->call(purchase(receipt));
    ASSERT_EQ(booked.system().error(), "");
    const int64_t after = acc(p).chips;
    // The same client asking again (its reply was lost) gets the same answer, booked once.
    const auto again = p.c->call(purchase(receipt));
    EXPECT_EQ(again.system().error(), "");
    // Comparing the serialized replies covers every field at once, including the orders.
    EXPECT_EQ(again.payment().apple().SerializeAsString(), booked.payment().apple().SerializeAsString());
    EXPECT_EQ(acc(p).chips, after);
    EXPECT_EQ(other.c->error(purchase(receipt)), "PAYMENT_RECEIPT_USED");
    // The buyer is the same, but the receipt was booked through the other store path.
    EXPECT_EQ(p.c->error(purchase(receipt, 0, false, true)), "PAYMENT_RECEIPT_USED") << "another path";
    EXPECT_EQ(acc(other).chips, 50000);
}

TEST_F(PaymentTest, TheBuyAgainWheelBooksThePackageTimesItsFactorInAll) {
    Player p = signIn();
    const std::set<int32_t> factors = {2, 3, 4, 5, 6, 8, 10};
    std::set<int32_t> seen;
    for (int i = 0; i < 40; ++i) {
        const int64_t before = acc(p).chips;
        char nonce[17];
        // Pads the number to 16 lowercase hex digits, which with the closing zero fill the 17
        // bytes; the first is 0000000000000100. Each turn needs its own, or the server would
        // repeat an earlier answer.
        std::snprintf(nonce, sizeof nonce, "%016x", 0x100 + i);
        const auto r = p.c->call(purchase(std::string("sandbox:pack1:") + nonce, 0, true));
        ASSERT_EQ(r.system().error(), "");
        const int32_t f = r.payment().apple().factor();
        EXPECT_TRUE(factors.count(f)) << f;
        seen.insert(f);
        // The wheel adds the package one time less than its factor: 2 adds 20000 and 10 adds
        // 180000.
        EXPECT_EQ(acc(p).chips, before + 20000 * (f - 1));
    }
    // Forty turns have to show at least four different factors, so a wheel stuck on one value
    // would fail.
    EXPECT_GE(seen.size(), 4u);
    EXPECT_EQ(acc(p).profile.packProgress["kavoria.chips.pack1"], 0) << "the wheel is no store purchase";
}

TEST_F(PaymentTest, TheFreePackageComesAfterEightPurchases) {
    Player p = signIn();
    // The digit completes the 16 of the nonce, which keeps the seven receipts distinct.
    for (int i = 0; i < 7; ++i) p.c->call(purchase("sandbox:pack3:000000000000000" + std::to_string(i)));
    // Seven purchases make 8 steps, because the first counts double: 2 plus 6.
    EXPECT_EQ(acc(p).profile.packProgress["kavoria.chips.pack3"], 8);
    // At 8 steps the free package is not due yet; the eighth purchase brings the ninth step and
    // makes it due.
    EXPECT_EQ(p.c->error(freeBonus("kavoria.chips.pack3")), "PAYMENT_BONUS_NOT_DUE");
    p.c->call(purchase("sandbox:pack3:0000000000000007"));
    const int64_t before = acc(p).chips;
    const auto r = p.c->call(freeBonus("kavoria.chips.pack3"));
    ASSERT_EQ(r.system().error(), "");
    EXPECT_EQ(r.payment().bonus().chips(), 150000);
    EXPECT_EQ(acc(p).chips, before + 150000);
    // Claiming sets the progress back to 1, not to 0, so the next claim is refused until enough
    // purchases follow.
    EXPECT_EQ(acc(p).profile.packProgress["kavoria.chips.pack3"], 1);
    EXPECT_EQ(p.c->error(freeBonus("kavoria.chips.pack3")), "PAYMENT_BONUS_NOT_DUE");
    EXPECT_EQ(p.c->error(freeBonus("kavoria.chips.nothing")), "PAYMENT_PRODUCT_UNKNOWN");
}

TEST_F(PaymentTest, TheReceiptBookOutlivesARestart) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("kv-pay-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // Removes anything left by an earlier run, so that the server starts without old state.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "state.json").string();
    // Replaces the server that is already running with one that keeps its state in the file.
    stop();
    start(file);
    Player p = signIn();
    const auto booked = p.c->call(purchase("sandbox:pack4:00000000000000bb"));
    const int64_t chips = acc(p).chips;
    // Copied before the client is closed, as it is the only way back into the same account after
    // the restart.
    const std::string token = p.token;
    // The client has to go before the server it is connected to is stopped.
    p.c.reset();
    stop();
    start(file);
    Player back = signIn(token);
    Player other = signIn();
    const auto again = back.c->call(purchase("sandbox:pack4:00000000000000bb"));
    // The whole first reply has to survive the restart, not merely the fact that the receipt was
    // used.
    EXPECT_EQ(again.payment().apple().SerializeAsString(), booked.payment().apple().SerializeAsString());
    EXPECT_EQ(acc(back).chips, chips);
    // The book also remembers whose receipt it is, so another account is still refused.
    EXPECT_EQ(other.c->error(purchase("sandbox:pack4:00000000000000bb")), "PAYMENT_RECEIPT_USED");
    // Clients first, then the server, and only then the directory that holds its state file.
    back.c.reset();
    other.c.reset();
    stop();
    std::filesystem::remove_all(dir);
}

}  // namespace
