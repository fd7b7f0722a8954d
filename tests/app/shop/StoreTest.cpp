// The chip store and the buy-again wheel on the real bootstrap over the native doubles: packages,
// marks and coupons as the lists hold them, a purchase from the tap to the wheel's credit, the
// failure prompt keeping the receipt, and the wheel's result with and without a spin.
#include <gtest/gtest.h>

#include "app/ReceiptBook.h"
#include "app/room/RoomRig.h"
#include "app/shop/ChipPackage.h"
#include "app/ui/dialogs/SuperSale.h"
#include "app/ui/dialogs/SuperSaleWheel.h"
#include "engine/ui/Button.h"
#include "engine/ui/ListView.h"
#include "native/PurchaseHelperDouble.h"
#include "support/NodeBoxes.h"

namespace {

using engine::Value;
using kv::SuperSale;
using kv::SuperSaleWheel;
namespace pb = kv::pb;

using shoptest::package;

Value coupon(int64_t id, const std::string& discount, int64_t expireAt) {
    Value v = Value::map();
    v["coupon_id"] = id;
    v["discount"] = discount;
    v["expire_at"] = expireAt;
    return v;
}

struct Store : roomtest::RoomRig {
    native::PurchaseHelperDouble& store() { return *shell.doubles.purchase; }
    SuperSale* sale = nullptr;

    void open(Value packages, Value coupons = Value()) {
        GlobalVar().g_chipInfos = std::move(packages);
        GlobalVar().g_couponInfos = std::move(coupons);
        auto s = SuperSale::create();
        sale = s.get();
        ovPushLayer(s);
        shell.advance(30);
    }
    int64_t chips() { return kvm::gUser().getChips(); }
    engine::Node* panel() { return sale->root()->getChildByName("Panel_super_public"); }
    SuperSaleWheel* wheel() { return dynamic_cast<SuperSaleWheel*>(running()->getChildByTag(999)); }
    static pb::main::Response booked(int64_t chips, int factor = 1) {
        pb::main::Response r;
        auto* p = r.mutable_payment()->mutable_apple();
        auto* o = p->add_orders();
        o->set_item_id("kavoria.chips.pack1");
        o->set_chips(chips);
        p->set_factor(factor);
        return r;
    }
    // A tap on the package, then the store's receipt for it.
    std::string buy(engine::Node* button) {
        tap(button);
        const std::string serial = std::to_string(++receipts);
        const std::string receipt = "sandbox:pack1:" + std::string(16 - serial.size(), '0') + serial;
        store().fireReceipt(receipt);
        shell.frame();
        return receipt;
    }
    int receipts = 0;
    // A player without chips buys the first package at its buy-again step; the booked reply
    // opens the buy-again wheel, returned (null when it did not open).
    SuperSaleWheel* buyAgainWheel() {
        signIn();
        kvm::gUser().setChips(0);
        open(Value::list({package("kavoria.chips.pack1", 20000, 499, 2)}));
        buy(sale->packageButton(1));
        server->answer(request("payment.apple"), booked(20000));
        pass(2);
        return wheel();
    }
};

// The buy-again wheel as drawn: its eighteen multipliers stand apart around the disc (no
// "x2x10x4": a few points between any two), and the wheel with its title and stand light, and the side board, lie on the screen.
TEST_F(Store, TheBuyAgainWheelsMultipliersStandApartAndTheWheelStaysOnTheScreen) {
    SuperSaleWheel* w = buyAgainWheel();
    ASSERT_NE(w, nullptr);
    pass(3);  // the wheel's entrance
    for (int i = 1; i <= 18; ++i) {
        engine::Node* a = w->node("Image_bg_wheel/Image_bg_color/BitmapFontLabel_x" + std::to_string(i));
        engine::Node* b = w->node("Image_bg_wheel/Image_bg_color/BitmapFontLabel_x" + std::to_string(i % 18 + 1));
        ASSERT_TRUE(a && b) << i;
        ASSERT_GT(a->getContentSize().width, 0);
        EXPECT_FALSE(boxtest::quadsOverlap(boxtest::grown(boxtest::worldQuad(a), 2), boxtest::grown(boxtest::worldQuad(b), 2)))
            << kv::layoutText(a) << " (label " << i << ") runs into " << kv::layoutText(b);
    }
    const engine::Rect screen{ovGetVisiablePosition(0, 0), ovGetVisiableSize()};
    for (const char* part : {"Image_bg_wheel", "Image_bg_wheel/Sprite_title_zi_ani", "Image_bg_wheel/Sprite_bottom_light",
                             "Image_bg_right"}) {
        const engine::Rect box = boxtest::drawnBox(w->node(part));
        EXPECT_TRUE(boxtest::within(box, screen)) << part << " runs off the screen: " << box.minX() << ", " << box.minY()
                                                  << " to " << box.maxX() << ", " << box.maxY();
    }
}

TEST_F(Store, PackagesMarksAndCouponSlotsFollowTheLists) {
    const int64_t now = ovGetTime();
    open(Value::list({package("a.b.pack1", 5000, 499, 0), package("pack2", 20000, 990, 1), package("pack3", 1, 1000, 2),
                      package("pack4", 1, 1999, 3)}),
         Value::list({coupon(11, "10%", now + 86400 + 3600 + 61), coupon(12, "20%", now + 100)}));
    EXPECT_FALSE(sale->packageButton(5)->isVisible());
    EXPECT_FALSE(sale->packageButton(6)->isEnabled());
    auto label = [&](int i, const char* name) { return kv::layoutText(sale->packageButton(i)->getChildByName(name)); };
    EXPECT_EQ(label(1, "BitmapFontLabel_firstbuy"), "1st purchase + 5,000");
    EXPECT_TRUE(sale->packageButton(1)->getChildByName("Image_belt")->isVisible());
    EXPECT_EQ(label(1, "BitmapFontLabel_price"), "$4.99");
    EXPECT_EQ(label(2, "BitmapFontLabel_price"), "$9.9");
    EXPECT_EQ(label(1, "BitmapFontLabel_beishu"), "20%");
    // Progress 1: no mark and no belt; 2: the template alone; 3: two copies beside it.
    EXPECT_FALSE(sale->packageButton(2)->getChildByName("Image_belt")->isVisible());
    EXPECT_FALSE(sale->packageButton(2)->getChildByName("Image_hasbought")->isVisible());
    EXPECT_TRUE(sale->packageButton(3)->getChildByName("Image_hasbought")->isVisible());
    engine::Node* mark = sale->packageButton(4)->getChildByName("Image_hasbought");
    ASSERT_NE(sale->packageButton(4)->getChildByTag(101), nullptr);
    ASSERT_NE(sale->packageButton(4)->getChildByTag(102), nullptr);
    EXPECT_EQ(sale->packageButton(4)->getChildByTag(103), nullptr);
    EXPECT_FLOAT_EQ(sale->packageButton(4)->getChildByTag(101)->getPositionX(), mark->getPositionX() + 3);
    EXPECT_FLOAT_EQ(sale->packageButton(4)->getChildByTag(102)->getPositionX(),
                    mark->getPositionX() + mark->getContentSize().width + 3);
    // Two coupons fill slots 4 and 3 from the end; 1 and 2 stay off on both boards.
    for (bool board : {false, true}) {
        EXPECT_FALSE(sale->couponSlot(1, board)->isEnabled());
        EXPECT_FALSE(sale->couponSlot(2, board)->isEnabled());
        EXPECT_EQ(kv::layoutText(sale->couponSlot(4, board)->getChildByName("BitmapFontLabel_beishu")), "20");
        EXPECT_EQ(kv::layoutText(sale->couponSlot(3, board)->getChildByName("BitmapFontLabel_expores_days")),
                  "EXPIRES IN 1 DAYS 1 H 1 MIN 1 S");
        // The count-down stays on its card.
        engine::Node* card = sale->couponSlot(3, board);
        engine::Node* expiry = card->getChildByName("BitmapFontLabel_expores_days");
        EXPECT_LE(expiry->getContentSize().width * expiry->getScaleX(), card->getContentSize().width) << board;
    }
    // A coupon that runs out while shown goes off on the next frame.
    shell.advanceSeconds(101);
    EXPECT_FALSE(sale->couponSlot(4, false)->isEnabled());
}

// The first-purchase line names the package's own amount; however long it gets, it stays on its
// belt instead of running past the belt's ends.
// The free ninth package: a package at progress 9 shows its reward and a tap claims it instead of
// buying. Granted: the chips at once, eight purchases off its count, the store busy for 3 s and
// then the box. Refused: "Connect error!" and nothing changes. No answer: "Connect error!", and
// the server's packages and balance are read back, since the claim may have been booked.
TEST_F(Store, TheFreeNinthPackageIsClaimedAndItsAnswerGrantedRefusedOrLostKeepsTheServersBalance) {
    enum class Answer { Granted, Refused, Lost };
    for (Answer a : {Answer::Granted, Answer::Refused, Answer::Lost}) {
        SCOPED_TRACE(static_cast<int>(a));
        signIn();
        kvm::gUser().setChips(1000);
        open(Value::list({package("kavoria.chips.pack1", 20000, 499, 9)}));
        engine::Button* pack = sale->packageButton(1);
        EXPECT_TRUE(pack->getChildByName("BitmapFontLabel_reward")->isVisible());
        EXPECT_FALSE(pack->getChildByName("BitmapFontLabel_price")->isVisible());
        tap(pack);
        EXPECT_TRUE(store().log().calls().empty()) << "claimed, not bought";
        auto claim = request("payment.bonus");
        EXPECT_EQ(claim.envelope.payment().bonus().item_id(), "kavoria.chips.pack1");
        if (a == Answer::Granted) {
            pb::main::Response r;
            r.mutable_payment()->mutable_bonus()->set_chips(20000);
            server->answer(claim, r);
            shell.frame();
            EXPECT_EQ(chips(), 21000);
            EXPECT_EQ(GlobalVar().g_chipInfos.at(0)["progress"].asInt(), 1);
            EXPECT_TRUE(pack->getChildByName("BitmapFontLabel_price")->isVisible());
            EXPECT_TRUE(sale->busy());
            pass(2.9);
            EXPECT_EQ(topBox(), nullptr);
            pass(0.2);
            EXPECT_FALSE(sale->busy());
            EXPECT_EQ(boxText(topBox()), "You just made your 8th purchase. Here's a bonus 20000  chips! ");
        } else if (a == Answer::Refused) {
            pb::main::Response r;
            r.mutable_payment()->mutable_bonus();
            r.mutable_system()->set_error("PAYMENT_BONUS_NOT_DUE");
            server->answer(claim, r);
            shell.frame();
            EXPECT_EQ(boxText(topBox()), SuperSale::kConnectError);
            EXPECT_EQ(chips(), 1000);
            EXPECT_EQ(GlobalVar().g_chipInfos.at(0)["progress"].asInt(), 9);
        } else {
            // The codec gives up on it at its next sweep; the frames keep what is sent meanwhile.
            std::vector<linktest::Request> sent;
            for (int f = 0; f < 25 * 60; ++f) {
                shell.frame();
                for (auto& r : server->take()) sent.push_back(std::move(r));
                answerHeartbeats();
            }
            EXPECT_EQ(boxText(topBox()), SuperSale::kConnectError);
            EXPECT_EQ(chips(), 1000) << "nothing credited without an answer";
            // The server had booked it: its packages and balance come back.
            pb::main::Response items;
            auto* item = items.mutable_payment()->mutable_list_items()->add_items();
            item->set_item_id("kavoria.chips.pack1");
            item->set_new_chips(20000);
            item->set_usd(499);
            item->set_progress(1);
            for (const auto& r : sent) {
                if (r.path == "payment.list_items") server->answer(r, items);
                if (r.path == "info.get_by_uid") server->answer(r, roomtest::userInfoReply(kUid, 21000));
            }
            ASSERT_EQ(std::count_if(sent.begin(), sent.end(), [](const auto& r) { return r.path == "payment.list_items"; }), 1);
            shell.frame();
            EXPECT_EQ(chips(), 21000) << "the server's balance";
            EXPECT_EQ(GlobalVar().g_chipInfos.at(0)["progress"].asInt(), 1);
            EXPECT_TRUE(pack->getChildByName("BitmapFontLabel_price")->isVisible()) << "the store shows it";
        }
        ovPopLayer();  // the box
        ovPopLayer();  // the store
        pass(1);
        store().log().clear();
    }
}

// The coupon shortcut board: a touch outside it goes back to the packages page and the next click
// on Close, the coupons tab or a package is swallowed once.
TEST_F(Store, ATouchOutsideTheShortcutBoardClosesItAndSwallowsTheNextClickOnce) {
    signIn();
    open(Value::list({package("kavoria.chips.pack1", 20000, 499, 3)}));
    using S = kv::Super_Scale_Status;
    tap(sale->node("Button_coupons_quick"));
    ASSERT_EQ(sale->page(), S::Super_Scale_Status_Quick);
    // A touch on no button, outside the board.
    const engine::Vec2 outside{3, 3};
    ASSERT_FALSE(boxtest::worldBox(sale->node("Image_blue_board")).containsPoint(outside));
    shell.director().getEventDispatcher().touchBegan(0, outside);
    shell.director().getEventDispatcher().touchEnded(0, outside);
    pass(0.3);
    EXPECT_EQ(sale->page(), S::Super_Scale_Status_Chips);
    EXPECT_EQ(sale->rememberedPage(), S::Super_Scale_Status_Quick);
    tap(sale->packageButton(1));
    pass(0.3);
    EXPECT_TRUE(store().log().calls().empty()) << "the package's click is swallowed";
    EXPECT_EQ(sale->rememberedPage(), S::Super_Scale_Status_Chips);
    tap(sale->packageButton(1));
    pass(0.3);
    EXPECT_EQ(store().log().calls().size(), 1u) << "the next one buys";
    store().fireFailed();
    pass(0.3);
    // The same with Close: the first stays, the second closes.
    tap(sale->node("Button_coupons_quick"));
    shell.director().getEventDispatcher().touchBegan(0, outside);
    shell.director().getEventDispatcher().touchEnded(0, outside);
    pass(0.3);
    const size_t dialogs = kv::DialogStackGlobal::get().size();
    tap(sale->node("Button_close"));
    pass(0.5);
    EXPECT_EQ(kv::DialogStackGlobal::get().size(), dialogs) << "swallowed";
    tap(sale->node("Button_close"));
    pass(0.5);
    EXPECT_EQ(kv::DialogStackGlobal::get().size(), dialogs - 1);
}

// The two hints swap places every 7 s; a selected coupon on the packages page replaces them by
// its line and stops the rotation.
TEST_F(Store, TheMessagesRotateEverySevenSecondsUntilACouponIsChosen) {
    const int64_t now = ovGetTime();
    open(Value::list({package("pack1", 5000, 499, 3)}), Value::list({coupon(31, "15%", now + 86400)}));
    auto order = [this] {
        std::vector<std::string> texts;
        for (auto& item : sale->messageList()->getItems())
            texts.push_back(kv::layoutText(item->getChildByName("BitmapFontLabel_talk_message")));
        return texts;
    };
    const std::vector<std::string> first{SuperSale::kMessage1, SuperSale::kMessage2};
    const std::vector<std::string> swapped{SuperSale::kMessage2, SuperSale::kMessage1};
    EXPECT_EQ(order(), first);
    pass(7.1);
    EXPECT_EQ(order(), first) << "the first rebuild keeps the order";
    pass(7);
    EXPECT_EQ(order(), swapped);
    pass(7);
    EXPECT_EQ(order(), first);
    tap(sale->node("Button_mark_blue"));
    tap(sale->couponSlot(4, false));
    tap(sale->node("Button_mark_yellow"));
    EXPECT_FALSE(sale->messageList()->isVisible());
    EXPECT_EQ(kv::layoutText(sale->node("BitmapFontLabel_talk_message")), "Use 15% more coupon");
    pass(14.1);
    EXPECT_EQ(order(), first) << "stopped";
}

TEST_F(Store, TheFirstPurchaseLineStaysOnItsBeltWhateverTheAmount) {
    open(Value::list({package("pack1", 5000, 199, 0), package("pack2", 2500000, 9999, 0),
                      package("pack3", 1000000000, 19999, 0)}));
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        engine::Node* line = sale->packageButton(i)->getChildByName("BitmapFontLabel_firstbuy");
        engine::Node* belt = sale->packageButton(i)->getChildByName("Image_belt");
        ASSERT_TRUE(line && belt && line->isVisible());
        EXPECT_GT(line->getContentSize().width, 0);
        EXPECT_TRUE(boxtest::within(boxtest::worldBox(line), boxtest::worldBox(belt)))
            << kv::layoutText(line) << " runs out of its belt";
    }
}

TEST_F(Store, APurchaseWithACouponCreditsTheFirstPurchaseOpensTheWheelAndItsResultCreditsOnce) {
    signIn();
    kvm::gUser().setChips(1000);
    const int64_t now = ovGetTime();
    open(Value::list({package("kavoria.chips.pack1", 20000, 499, 0)}), Value::list({coupon(31, "15%", now + 3600)}));
    // The coupon page: pick the coupon, back to the packages, buy.
    tap(sale->node("Button_mark_blue"));
    tap(sale->couponSlot(4, false));  // one coupon: the last slot holds it
    EXPECT_EQ(sale->selectedCouponSlot(), "Button_coupons_4");
    tap(sale->node("Button_mark_yellow"));
    EXPECT_EQ(kv::layoutText(sale->node("BitmapFontLabel_talk_message")), "Use 15% more coupon");
    const std::string receipt = buy(sale->packageButton(1));
    ASSERT_EQ(store().log().calls().size(), 1u);
    EXPECT_EQ(store().log().calls()[0].args, (Value::List{"pack1"}));
    auto r = request("payment.apple");
    EXPECT_EQ(r.envelope.payment().apple().receipt(), receipt);
    EXPECT_EQ(r.envelope.payment().apple().coupon_id(), 31);
    server->answer(r, booked(23000));
    shell.frame();
    EXPECT_EQ(chips(), 1000 + 20000) << "the first purchase's extra at once";
    EXPECT_TRUE(kv::ReceiptBook::kept().empty());
    EXPECT_EQ(GlobalVar().g_chipInfos.at(0)["progress"].asInt(), 2);
    EXPECT_EQ(GlobalVar().g_couponInfos.at(0)["expire_at"].asInt(), 0);
    ASSERT_NE(wheel(), nullptr);
    EXPECT_FALSE(panel()->isVisible()) << "the store panel waits under the wheel";
    // Leaving without a spin: the purchase once plus the coupon extra, in whole chips.
    shell.advanceSeconds(2);
    EXPECT_FLOAT_EQ(shell.audio->musicVolume(), 0.4f) << "the hostess speaks over the music";
    tap(wheel()->button("Button_close"));
    shell.advanceSeconds(2);
    EXPECT_TRUE(wheel()->credited());
    EXPECT_EQ(chips(), 1000 + 20000 + 20000 + 3000);
    EXPECT_EQ(kv::layoutText(wheel()->node("Image_bg_result/BitmapFontLabel_coupon")), "3,000");
    tap(wheel()->button("Image_bg_result/Button_ok"));
    shell.advanceSeconds(2);
    EXPECT_EQ(wheel(), nullptr) << "factor 1 leaves at once";
    EXPECT_FLOAT_EQ(shell.audio->musicVolume(), 1.0f) << "the music comes back without a spin too";
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(chips(), 1000 + 20000 + 20000 + 3000) << "credited once";
}

TEST_F(Store, ALostConfirmationAsksAgainAndKeepsTheReceiptWhateverTheAnswer) {
    signIn();
    open(Value::list({package("kavoria.chips.pack1", 20000, 499, 3)}));
    const std::string receipt = buy(sale->packageButton(1));
    request("payment.apple");
    shell.advanceSeconds(25);
    auto* box = topBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(boxText(box), SuperSale::kOutOfTime);
    box->press(box->node("Panel_two_buttons/Button_cancel"));
    shell.advance(30);
    ASSERT_EQ(kv::ReceiptBook::kept().size(), 1u) << "no paid receipt is dropped";
    EXPECT_EQ(kv::ReceiptBook::kept()[0].receipt, receipt);
    EXPECT_EQ(wheel(), nullptr);
    // The next sign-in confirms it.
    kv::EventCenter().sendEvent(EventType::EVT_LOGIN_SUCCESS, 1);
    shell.frame();  // once the login screen has taken over the player
    auto again = request("payment.apple");
    EXPECT_EQ(again.envelope.payment().apple().receipt(), receipt);
    server->answer(again, booked(20000));
    EXPECT_TRUE(kv::ReceiptBook::kept().empty());
}

TEST_F(Store, TheBuyAgainSpinCountsTheMultiplierUpAndCreditsItOnce) {
    SuperSaleWheel* w = buyAgainWheel();
    ASSERT_NE(w, nullptr);
    tap(w->button("Image_bg_right/Panel_spin/Button_spin"));
    EXPECT_TRUE(w->awaitingReceipt());
    EXPECT_FALSE(w->button("Button_close")->isEnabled()) << "Close waits for the receipt";
    store().fireReceipt("sandbox:pack1:00000000000000ff");
    shell.frame();
    auto spin = request("payment.apple");
    EXPECT_EQ(spin.envelope.payment().apple().wheel(), 1);
    server->answer(spin, booked(140000, 8));
    EXPECT_EQ(w->factor(), 8);
    EXPECT_EQ(w->aniState(), kv::Iap_wheel_AniKavoria_Status::AniKavoriaWheel);
    pass(9.1);
    EXPECT_EQ(w->aniState(), kv::Iap_wheel_AniKavoria_Status::AniKavoriaCollect);
    EXPECT_EQ(w->countStep(), 1818);
    EXPECT_EQ(w->countEnd(), 160000);
    EXPECT_TRUE(w->stopAngle() == 110 || w->stopAngle() == 290) << w->stopAngle();
    // The fountain's end brings the big multiplier; Collect and Close come back after it.
    pass(2);
    shell.director().getEventDispatcher().dispatchCustomEvent(EventType::EVT_CHIPS_ANIMATION_OVER);
    EXPECT_TRUE(w->node("Image_big_number")->isVisible());
    pass(2.5);
    EXPECT_FALSE(w->node("Image_big_number")->isVisible());
    EXPECT_TRUE(w->button("Button_close")->isEnabled());
    tap(w->button("Image_bg_right/Panel_collect/Button_collect"));
    pass(2);
    EXPECT_EQ(kv::layoutText(w->node("Image_bg_result/BitmapFontLabel_doublechips")), "20,000 X 8");
    EXPECT_EQ(chips(), 160000);
    tap(w->button("Image_bg_result/Button_ok"));
    pass(4);
    EXPECT_EQ(wheel(), nullptr);
    EXPECT_EQ(chips(), 160000);
}

// A buy-again receipt that comes after the wheel has gone (the store reported a failure, the
// player left, then the receipt came after all) is confirmed as a buy-again purchase from the
// kept receipts, and the booked chips are read back from the server.
TEST_F(Store, ABuyAgainReceiptAfterTheWheelHasGoneIsConfirmedFromTheKeptReceipts) {
    engine::RefPtr<SuperSaleWheel> w = buyAgainWheel();
    ASSERT_NE(w.get(), nullptr);
    tap(w->button("Image_bg_right/Panel_spin/Button_spin"));
    EXPECT_FALSE(w->button("Button_close")->isEnabled());
    store().fireFailed();
    shell.frame();
    EXPECT_TRUE(w->button("Button_close")->isEnabled()) << "a failed store purchase gives Close back";
    tap(w->button("Button_close"));
    pass(2);
    tap(w->button("Image_bg_result/Button_ok"));
    pass(2);
    EXPECT_EQ(wheel(), nullptr);
    EXPECT_EQ(chips(), 20000) << "the store purchase with factor 1";
    paths();
    store().fireReceipt("sandbox:pack1:00000000000000ee");
    shell.frame();
    auto late = request("payment.apple");
    EXPECT_EQ(late.envelope.payment().apple().receipt(), "sandbox:pack1:00000000000000ee");
    EXPECT_EQ(late.envelope.payment().apple().wheel(), 1);
    server->answer(late, booked(60000, 4));
    EXPECT_TRUE(kv::ReceiptBook::kept().empty());
    EXPECT_EQ(request("info.get_by_uid").envelope.info().get_by_uid().uid(), kUid);
    EXPECT_EQ(chips(), 20000) << "nothing added locally";
}

}  // namespace
