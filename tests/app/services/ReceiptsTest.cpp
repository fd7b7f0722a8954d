// Paid receipts are never lost: every receipt the store hands over is kept in the player's saved
// state until the server books or refuses it, whatever screen waits for it, and kept ones are
// confirmed again at the next sign-in.
#include <gtest/gtest.h>

#include "ServiceKit.h"
#include "app/ReceiptBook.h"
#include "app/model/ReceiptConfirmer.h"
#include "cpphelper/PurchaseHelperWrapper.h"
#include "native/PurchaseHelperDouble.h"

namespace {

using kv::ReceiptBook;
using kvm::ReceiptConfirmer;
using svctest::Request;
using Outcome = ReceiptConfirmer::Outcome;
namespace pb = kv::pb;

// Two different receipts. The book finds and forgets its entries by this text, so tests that hold
// two purchases need two distinct ones.
constexpr const char kReceiptA[] = "sandbox:pack1:00112233aabbccdd";
constexpr const char kReceiptB[] = "sandbox:pack2:0011223344556677";

struct Receipts : ::testing::Test {
    svctest::ServiceKit kit;
    ReceiptConfirmer confirmer;
    // Makes the fixture's confirmer the one used globally. It is declared after the confirmer, so
    // it is destroyed first and never refers to an object that is already gone.
    kvm::ReceiptConfirmerGlobal::Install install{confirmer};
    // The cast is unchecked and holds only as long as the kit supplies the double as its purchase
    // part.
    native::PurchaseHelperDouble& store = static_cast<native::PurchaseHelperDouble&>(*kit.parts.purchase);
    std::vector<Outcome> outcomes;

    Receipts() {
        // Receipts are kept in the player's saved state, so a player is signed in before any test
        // touches the book. The same uid appears in the balance requests below.
        kit.signIn(7001);
        // Events raised by the purchase helper go into the same list as those of the services,
        // with an empty value because they carry only a name.
        kit.wrappers.seams().engineEvent = [this](std::string_view n) { kit.engineEvents.emplace_back(n, engine::Value()); };
        // The entry passed in can be ignored: it is already in the book by then, and confirmKept
        // works from the book.
        PurchaseHelper::getInstance().setUnclaimedReceiptHandler([this](const ReceiptBook::Entry&) { confirmer.confirmKept(); });
    }
    // The helper is a singleton that outlives the fixture, and the handler holds this. Left in
    // place, a later receipt would call into a destroyed confirmer.
    ~Receipts() override { PurchaseHelper::getInstance().setUnclaimedReceiptHandler(nullptr); }

    // A good reply of the payment package for the Apple store, with one booked order. Tests that
    // expect a booking answer with it.
    static pb::main::Response booked(int64_t chips) {
        pb::main::Response r;
        auto* o = r.mutable_payment()->mutable_apple()->add_orders();
        o->set_item_id("kavoria.chips.pack1");
        o->set_chips(chips);
        r.mutable_payment()->mutable_apple()->set_factor(1);
        return r;
    }
    static pb::main::Response error(const std::string& word) {
        pb::main::Response r;
        r.mutable_system()->set_error(word);
        return r;
    }
    // The receipts still in the book, in the order they were kept. Tests compare the whole list,
    // so order counts too.
    std::vector<std::string> keptReceipts() {
        std::vector<std::string> out;
        for (const auto& e : ReceiptBook::kept()) out.push_back(e.receipt);
        return out;
    }
    // Returns a callback that notes only the outcome. A test can then check both what was reported
    // and how often.
    ReceiptConfirmer::Done record() {
        return [this](Outcome o, const kv::MessagePtr&, const std::string&) { outcomes.push_back(o); };
    }
};

TEST(ReceiptPaths, ByKindAndPlatform) {
    using K = ReceiptBook::Kind;
    struct Case {
        K kind;
        const char* platform;
        const char* path;
    } cases[] = {{K::Store, "ios", "payment.apple"},     {K::Store, "android", "payment.google"},
                 {K::Store, "linux", "payment.apple"},   {K::Wheel, "", "payment.apple"},
                 {K::Wheel, "android", "payment.google"}, {K::BoxDay, "ios", "bonus.apple"},
                 {K::BoxDay, "android", "bonus.google"}, {K::BoxDay, "windows", "bonus.apple"}};
    // Only android leads to the google path. Every other platform here, the empty one included,
    // falls back to apple. The kind chooses the package: bonus for a box day, payment for the
    // store and the wheel.
    for (const auto& c : cases) EXPECT_EQ(ReceiptConfirmer::pathFor(c.kind, c.platform), c.path) << c.platform;
    EXPECT_EQ(ReceiptConfirmer::classify(""), Outcome::Confirmed);
    for (const char* refused : {"PAYMENT_RECEIPT_INVALID", "PAYMENT_RECEIPT_USED", "PAYMENT_PRODUCT_UNKNOWN", "BONUS_SALE_NONE"})
        EXPECT_EQ(ReceiptConfirmer::classify(refused), Outcome::Refused) << refused;
    // Words that do not refuse the receipt itself count as passing faults, even one the confirmer
    // has never heard of. That is the careful choice, since a paid receipt is dropped on a refusal
    // but kept on a failure.
    for (const char* passing : {"TIME OUT", "SYSTEM_STORAGE_FAILED", "SYSTEM_UNKNOWN_REQUEST", "AUTH_NOT_LOGGED_IN", "SOME_NEW_WORD"})
        EXPECT_EQ(ReceiptConfirmer::classify(passing), Outcome::Failed) << passing;
}

TEST_F(Receipts, EveryReceiptIsKeptBeforeItsScreenSeesItAndTwoPurchasesKeepTheirOwnCallbacks) {
    std::vector<std::string> got;
    auto& helper = PurchaseHelper::getInstance();
    helper.purchase("kavoria.chips.pack1", [&](const std::string& r) {
        got.push_back("store:" + r);
        // Checked inside the callback because the order matters: if the screen ran first and the
        // game stopped there, a paid receipt would be lost.
        EXPECT_TRUE(ReceiptBook::find(r)) << "kept before the screen is called";
    });
    helper.purchase("kavoria.chips.pack2", [&](const std::string& r) { got.push_back("wheel:" + r); },
                    ReceiptBook::Kind::Wheel);
    store.fireReceipt(kReceiptA);
    store.fireReceipt(kReceiptB);
    EXPECT_EQ(got, (std::vector<std::string>{std::string("store:") + kReceiptA, std::string("wheel:") + kReceiptB}));
    const auto kept = ReceiptBook::kept();
    ASSERT_EQ(kept.size(), 2u);
    // The first purchase named no kind and is kept as Store, the default. The kind is saved with
    // the receipt because a later confirmation has no screen left to ask.
    EXPECT_EQ(kept[0], (ReceiptBook::Entry{"kavoria.chips.pack1", kReceiptA, ReceiptBook::Kind::Store}));
    EXPECT_EQ(kept[1], (ReceiptBook::Entry{"kavoria.chips.pack2", kReceiptB, ReceiptBook::Kind::Wheel}));
    // Both receipts found a waiting purchase, so the event that frees the screens' buttons is not
    // raised.
    EXPECT_TRUE(kit.engineEventsNamed(EventType::EVT_PURCHASE_FAILED).empty());
    EXPECT_TRUE(kit.server.take().empty()) << "the screens confirm their own receipts";
}

TEST_F(Receipts, AReceiptNoScreenWaitsForIsConfirmedAtOnceAndTheBalanceReadBack) {
    // The store screen was closed: a receipt comes with no purchase pending.
    store.fireReceipt(kReceiptA);
    EXPECT_EQ(kit.engineEventsNamed(EventType::EVT_PURCHASE_FAILED).size(), 1u) << "screens make their buttons usable";
    // The receipt stays in the book while its confirmation is under way. It leaves only once the
    // server has answered.
    EXPECT_EQ(keptReceipts(), std::vector<std::string>{kReceiptA});
    Request r = kit.server.one("payment.apple");
    EXPECT_EQ(r.envelope.payment().apple().receipt(), kReceiptA);
    EXPECT_FALSE(r.envelope.payment().apple().has_coupon_id());
    EXPECT_FALSE(r.envelope.payment().apple().has_wheel());
    kit.server.answer(r, booked(20000));
    EXPECT_TRUE(keptReceipts().empty());
    // The booked chips come from the server's balance, never added on top locally.
    EXPECT_EQ(kit.server.one("info.get_by_uid").envelope.info().get_by_uid().uid(), 7001u);
}

TEST_F(Receipts, ATimeOutKeepsTheReceiptForTheNextSignInWhichBooksItOnce) {
    // Nothing was kept before this call, yet the receipt is in the book after the time-out:
    // confirm itself keeps it before sending.
    confirmer.confirm({"kavoria.chips.pack1", kReceiptA, ReceiptBook::Kind::Store}, 101, record());
    Request first = kit.server.one("payment.apple");
    EXPECT_EQ(first.envelope.payment().apple().coupon_id(), 101);
    kit.passTimeOut();
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::Failed});
    EXPECT_EQ(keptReceipts(), std::vector<std::string>{kReceiptA});

    // The game is started again: a new confirmer over the same saved state; the sign-in confirms
    // what is kept, and the server answers the repeat with the reply it gave the first time.
    kvm::ReceiptConfirmer next;
    // Nothing is handed over from the first confirmer. The new one finds the receipt through the
    // book alone.
    next.confirmKept();
    Request again = kit.server.one("payment.apple");
    EXPECT_EQ(again.envelope.payment().apple().receipt(), kReceiptA);
    kit.server.answer(again, booked(22000));
    EXPECT_TRUE(keptReceipts().empty());
    next.confirmKept();
    // The second confirmKept finds an empty book and sends nothing, so the only request left is
    // the single balance read that followed the booking.
    EXPECT_EQ(kit.server.takePaths(), std::vector<std::string>{"info.get_by_uid"}) << "nothing sent twice";
}

TEST_F(Receipts, ARefusalIsFinalAPassingFaultIsNotAndARefusedCouponIsDropped) {
    struct Case {
        const char* error;
        Outcome outcome;
        bool kept;
    } cases[] = {{"PAYMENT_RECEIPT_USED", Outcome::Refused, false},
                 {"PAYMENT_RECEIPT_INVALID", Outcome::Refused, false},
                 {"SYSTEM_STORAGE_FAILED", Outcome::Failed, true},
                 {"", Outcome::Confirmed, false}};
    for (const auto& c : cases) {
        outcomes.clear();
        // The row with the passing fault leaves its receipt in the book, so each row starts by
        // removing it. Otherwise the kept check could see an entry from the row before.
        ReceiptBook::forget(kReceiptB);
        confirmer.confirm({"kavoria.chips.pack2", kReceiptB, ReceiptBook::Kind::Wheel}, std::nullopt, record());
        Request r = kit.server.one("payment.apple");
        // A receipt of the wheel kind tells the server so with wheel set to 1; store receipts
        // leave the field out.
        EXPECT_EQ(r.envelope.payment().apple().wheel(), 1) << c.error;
        // Looks at the first character of the word: a row without an error word is answered with a
        // booking.
        kit.server.answer(r, *c.error ? error(c.error) : booked(1));
        EXPECT_EQ(outcomes, std::vector<Outcome>{c.outcome}) << c.error;
        EXPECT_EQ(ReceiptBook::find(kReceiptB).has_value(), c.kept) << c.error;
    }

    outcomes.clear();
    confirmer.confirm({"kavoria.chips.pack1", kReceiptA, ReceiptBook::Kind::Store}, 55, record());
    kit.server.answer(kit.server.one("payment.apple"), error("PAYMENT_COUPON_INVALID"));
    // A refused coupon is not an outcome. The caller hears nothing yet, because the receipt itself
    // has not been judged.
    EXPECT_TRUE(outcomes.empty());
    Request plain = kit.server.one("payment.apple");
    EXPECT_FALSE(plain.envelope.payment().apple().has_coupon_id()) << "the paid receipt is sent again without the coupon";
    kit.server.answer(plain, booked(20000));
    // Two requests were sent but one outcome is reported, that of the second. The caller never
    // needs to know that the coupon was dropped.
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::Confirmed});
}

TEST_F(Receipts, BoxDayReceiptsGoToTheBonusPackageAndKeptOnesAreConfirmedOneAtATime) {
    ReceiptBook::keep({"kavoria.boxday", kReceiptA, ReceiptBook::Kind::BoxDay});
    ReceiptBook::keep({"kavoria.chips.pack2", kReceiptB, ReceiptBook::Kind::Store});
    ReceiptBook::keep({"kavoria.chips.pack2", kReceiptB, ReceiptBook::Kind::Store});  // once
    EXPECT_EQ(ReceiptBook::kept().size(), 2u);
    confirmer.confirmKept();
    confirmer.confirmKept();  // a second sign-in meanwhile queues nothing twice
    Request box = kit.server.one("bonus.apple");
    // The box-day receipt was kept first and is confirmed first, and its kind sends it to the
    // bonus package instead of payment.
    EXPECT_EQ(box.envelope.bonus().apple().receipt(), kReceiptA);
    pb::main::Response ok;
    // Makes an empty bonus body present in the reply. No error word is set, and that is enough for
    // the receipt to count as confirmed.
    ok.mutable_bonus();
    kit.server.answer(box, ok);
    // The second receipt goes out once the first is answered. One at a time, each answer clearly
    // belongs to one receipt.
    Request pack = kit.server.one("payment.apple");
    kit.server.answer(pack, booked(5000));
    EXPECT_TRUE(ReceiptBook::kept().empty());
    // Two receipts were settled, but the balance is read back only once.
    EXPECT_EQ(kit.server.takePaths(), std::vector<std::string>{"info.get_by_uid"});
}

// At a sign-in every kept receipt gets its answer: a box-day receipt whose sale is over is refused
// for good and dropped (it would be refused at every sign-in), a passing fault keeps its receipt
// without holding up the next one, and only a lost answer leaves the rest for the next sign-in.
TEST_F(Receipts, ASignInSettlesEveryKeptReceiptAndOnlyALostAnswerStopsIt) {
    constexpr const char kReceiptC[] = "sandbox:pack3:8899aabbccddeeff";
    constexpr const char kReceiptD[] = "sandbox:pack4:0123456789abcdef";
    ReceiptBook::keep({"kavoria.chips.boxday", kReceiptA, ReceiptBook::Kind::BoxDay});
    ReceiptBook::keep({"kavoria.chips.pack2", kReceiptB, ReceiptBook::Kind::Store});
    ReceiptBook::keep({"kavoria.chips.pack3", kReceiptC, ReceiptBook::Kind::Store});
    confirmer.confirmKept();
    // A refusal drops the receipt and moves on: the next request is already there for the
    // following line to answer.
    kit.server.answer(kit.server.one("bonus.apple"), error("BONUS_SALE_NONE"));
    kit.server.answer(kit.server.one("payment.apple"), error("SYSTEM_STORAGE_FAILED"));
    Request third = kit.server.one("payment.apple");
    EXPECT_EQ(third.envelope.payment().apple().receipt(), kReceiptC);
    kit.server.answer(third, booked(150000));
    EXPECT_EQ(keptReceipts(), std::vector<std::string>{kReceiptB}) << "refused and booked dropped, the passing fault kept";
    EXPECT_EQ(kit.server.takePaths(), std::vector<std::string>{"info.get_by_uid"}) << "the booked chips read back";

    // The next sign-in: the kept one times out, and what is behind it waits.
    ReceiptBook::keep({"kavoria.chips.pack4", kReceiptD, ReceiptBook::Kind::Store});
    confirmer.confirmKept();
    EXPECT_EQ(kit.server.one("payment.apple").envelope.payment().apple().receipt(), kReceiptB);
    kit.passTimeOut();
    // Other requests may be waiting after the time-out, so only the payment path is ruled out. A
    // second one here would mean that the run went on without an answer.
    for (const auto& path : kit.server.takePaths()) EXPECT_NE(path, "payment.apple") << "no answer: the rest waits";
    EXPECT_EQ(keptReceipts(), (std::vector<std::string>{kReceiptB, kReceiptD}));
    // The lost answer ended that run, so a new call starts again from the oldest kept receipt. A
    // confirmer left thinking it was still busy would send nothing here.
    confirmer.confirmKept();
    kit.server.answer(kit.server.one("payment.apple"), booked(60000));
    // The request for the last receipt exists only because the one before it has just been
    // answered.
    kit.server.answer(kit.server.one("payment.apple"), booked(350000));
    EXPECT_TRUE(keptReceipts().empty());
}

}  // namespace

namespace {

TEST_F(Receipts, TheDevicesPlatformPicksTheStore) {
    kvm::ReceiptConfirmer android("android");
    // The empty callback is allowed: a confirmation need not have anyone waiting for its outcome.
    android.confirm({"kavoria.chips.pack1", kReceiptA, ReceiptBook::Kind::Store}, std::nullopt, {});
    // The platform given to the constructor decides path and message alike: the receipt sits in
    // the google part of the payment package, while the fixture's own confirmer uses the apple
    // part.
    EXPECT_EQ(kit.server.one("payment.google").envelope.payment().google().receipt(), kReceiptA);
}

}  // namespace
