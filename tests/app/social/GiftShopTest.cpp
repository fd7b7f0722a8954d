// The gift shop over the real bootstrap: its two lists as the catalogue replies fill them, the
// tabs and the selection, and what Buy One and Buy Round send, deduct and show as the server
// accepts or refuses each gift.
#include <gtest/gtest.h>

#include "SocialRig.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/model/kvm_gift.h"
#include "app/ui/dialogs/FriendsUI.h"
#include "app/ui/dialogs/GiftShop.h"
#include "app/ui/dialogs/MessageUI.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/ListView.h"
#include "gift.pb.h"
#include "update/LoginLayout.h"

namespace {

using namespace socialtest;

struct GiftShopTest : SocialRig {
    int fatherEvents = 0;
    kv::ListenerKey fatherKey;

    void SetUp() override {
        SocialRig::SetUp();
        connect();
        fatherKey = kv::EventCenter().addEventListener(EventType::EVT_GIFT_SEND_FATHER, [this](const Value&) { ++fatherEvents; }, this);
    }
    void TearDown() override {
        if (auto* c = kv::EventCenterGlobal::find()) c->removeEventListener(EventType::EVT_GIFT_SEND_FATHER, fatherKey, this);
        SocialRig::TearDown();
    }

    // The catalogue replies of the listed items, answered in the given order: {id, price, seconds}.
    struct Item {
        int id;
        int64_t price;
        int64_t seconds;
    };
    void fill(const std::vector<Item>& items) {
        kvm::gGift().initGetItem();
        for (const auto& i : items) kvm::gGift().getItem(i.id);
        auto asked = requests("gift.get_item");
        ASSERT_EQ(asked.size(), items.size());
        for (size_t k = 0; k < items.size(); ++k) {
            pb::main::Response r;
            r.mutable_gift()->mutable_get_item()->set_price(items[k].price);
            r.mutable_gift()->mutable_get_item()->set_duration(items[k].seconds);
            server->answer(asked[k], r);
        }
        rig.advance(1);
    }
    engine::RefPtr<kv::GiftShop> open(uint32_t uid, std::optional<std::vector<uint32_t>> round = std::nullopt) {
        auto shop = kv::GiftShop::create(uid, std::move(round));
        ovPushLayer(shop);
        rig.advance(10);
        return shop;
    }
    // The gift.send requests as (target, item) pairs.
    std::vector<std::pair<uint32_t, int>> sends(std::vector<linktest::Request>* out = nullptr) {
        std::vector<std::pair<uint32_t, int>> got;
        auto rs = requests("gift.send");
        for (const auto& r : rs) got.emplace_back(r.envelope.gift().send().target(), r.envelope.gift().send().item_id());
        if (out) *out = rs;
        return got;
    }
    pb::main::Response giftOk() {
        pb::main::Response r;
        r.mutable_gift();
        return r;
    }
    static std::string frameName(engine::Sprite* s) { return s->getSpriteFrame() ? s->getSpriteFrame()->getName() : ""; }
    kv::MessageUI* topBox() { return dynamic_cast<kv::MessageUI*>(stack().top()); }
    std::string boxText() { return topBox() ? kv::layoutText(topBox()->node("Text_message")) : ""; }
    void pressOk() {
        ASSERT_TRUE(topBox());
        topBox()->press(topBox()->node("Panel_one_buttons/Button_ok"));
        rig.advance(10);
    }
    engine::Node* box(engine::ListView* l, size_t i) { return l->getItem(static_cast<ssize_t>(i)); }
};

TEST_F(GiftShopTest, ListsFollowTheRepliesWithTheirTextsIconsAndTabs) {
    // Replies arrive out of catalogue order: the lists keep the order of arrival.
    fill({{3, 1000000, 3600}, {12, 5000, 90}, {1, 500, 7200}, {17, 100, 60}});
    auto shop = open(200);
    ASSERT_EQ(shop->giftList()->getItemCount(), 2u);
    ASSERT_EQ(shop->stuffList()->getItemCount(), 2u);
    engine::Node* fries = box(shop->giftList(), 0);
    EXPECT_EQ(kv::layoutText(fries->getChildByName("Text_ItemName")), "Fries");
    EXPECT_EQ(kv::layoutText(fries->getChildByName("Text_Item_Description")), "These fries will have you licking your fingers!");
    EXPECT_EQ(kv::layoutText(fries->getChildByName("Text_Chips")), "1,000,000");
    EXPECT_EQ(kv::layoutText(fries->getChildByName("Text_Time")), "60 min");
    EXPECT_EQ(kv::layoutText(box(shop->stuffList(), 0)->getChildByName("Text_Time")), "1.5 min");
    EXPECT_EQ(kv::layoutText(box(shop->giftList(), 1)->getChildByName("Text_ItemName")), "Wine");
    EXPECT_FALSE(shop->node("Button_BuyRound")->isVisible());  // opened without a round list

    // Icons: a still frame for one-frame items, the six fireworks frames looping at 0.2 s.
    auto* still = dynamic_cast<engine::Sprite*>(fries->getChildByName("Sprite_Item_Icon"));
    auto* fireworks = dynamic_cast<engine::Sprite*>(box(shop->stuffList(), 0)->getChildByName("Sprite_Item_Icon"));
    ASSERT_TRUE(still && fireworks);
    EXPECT_FALSE(fries->getChildByName("Image_Item_Icon")->isVisible());
    EXPECT_EQ(frameName(still), "gift_no_3_1.png");
    EXPECT_EQ(still->getNumberOfRunningActions(), 0u);
    std::vector<std::string> seen;
    for (int f = 0; f < 90; ++f) {
        const std::string name = frameName(fireworks);
        if (seen.empty() || seen.back() != name) seen.push_back(name);
        rig.advance(1);
    }
    ASSERT_GE(seen.size(), 7u);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(seen[static_cast<size_t>(k)], "stuff_no_12_" + std::to_string(k + 1) + ".png");
    EXPECT_EQ(seen[6], "stuff_no_12_1.png");  // round again

    // Gift 2 chosen, then the stuff tab and back: the first gift is chosen again, alone lit.
    auto lit = [&](engine::ListView* l, size_t i) { return box(l, i)->getChildByName("Image_Select")->isVisible(); };
    tap(box(shop->giftList(), 1)->getChildByName("Button_Item_Bar"));
    EXPECT_EQ(shop->selection(), 2);
    EXPECT_EQ(shop->selectedRecord()->item_id, 1);
    EXPECT_FALSE(lit(shop->giftList(), 0));
    EXPECT_TRUE(lit(shop->giftList(), 1));
    shop->press("Button_Stuff");
    EXPECT_EQ(shop->selection(), 10001);
    EXPECT_TRUE(shop->node("Panel_Stuff")->isVisible());
    EXPECT_FALSE(shop->node("Panel_Gifts")->isVisible());
    EXPECT_EQ(shop->selectedRecord()->item_id, 12);
    shop->press("Button_Gifts");
    EXPECT_EQ(shop->selection(), 1);
    EXPECT_TRUE(lit(shop->giftList(), 0));
    EXPECT_FALSE(lit(shop->giftList(), 1));
    EXPECT_FALSE(lit(shop->stuffList(), 0));
}

TEST_F(GiftShopTest, AnEmptyTabOffersNothingToBuy) {
    fill({{2, 200, 3600}});  // no stuff has arrived
    auto shop = open(200, std::vector<uint32_t>{200, 100});
    auto enabled = [&](const char* name) { return dynamic_cast<engine::Widget*>(shop->node(name))->isEnabled(); };
    EXPECT_TRUE(enabled("Button_BuyOne"));
    EXPECT_TRUE(enabled("Button_BuyRound"));
    shop->press("Button_Stuff");
    EXPECT_EQ(shop->selectedRecord(), nullptr);
    EXPECT_FALSE(enabled("Button_BuyOne"));
    EXPECT_FALSE(enabled("Button_BuyRound"));
    kvm::gUser().setChips(10000);
    shop->sendGift(200);
    shop->sendGiftToRound();
    EXPECT_TRUE(sends().empty());
    shop->press("Button_Gifts");
    EXPECT_TRUE(enabled("Button_BuyOne"));
}

TEST_F(GiftShopTest, BuyOneDeductsOnlyWhatTheServerTookAndTheBoxClosesTheShop) {
    fill({{5, 100, 1800}});
    auto shop = open(200);
    // Chips equal to the price are not enough: the store opener runs and nothing is sent.
    kvm::gUser().setChips(100);
    tap(shop->node("Button_BuyOne"));
    EXPECT_TRUE(sends().empty());
    EXPECT_EQ(boxText(), kv::BaseUI::kShopListsMissing);  // the store's packages are not loaded yet
    pressOk();
    ASSERT_EQ(stack().top(), shop.get());

    kvm::gUser().setChips(1000);
    std::vector<linktest::Request> rs;
    tap(shop->node("Button_BuyOne"));
    EXPECT_EQ(sends(&rs), (std::vector<std::pair<uint32_t, int>>{{200, 5}}));
    EXPECT_EQ(kvm::gUser().getChips(), 1000);  // nothing leaves before the answer
    server->answer(rs[0], errorReply("GIFT_CHIPS"));
    rig.advance(1);
    EXPECT_EQ(kvm::gUser().getChips(), 1000);
    EXPECT_EQ(stack().top(), shop.get());
    EXPECT_EQ(shop->reserved(), 0);

    tap(shop->node("Button_BuyOne"));
    sends(&rs);
    ASSERT_EQ(rs.size(), 1u);
    server->answer(rs[0], giftOk());
    rig.advance(1);
    EXPECT_EQ(kvm::gUser().getChips(), 900);
    EXPECT_EQ(boxText(), "Item purchased successfully. ");
    EXPECT_FALSE(shop->isVisible());
    EXPECT_EQ(fatherEvents, 0);
    pressOk();
    EXPECT_FALSE(stack().contains(shop.get()));
    EXPECT_EQ(stack().size(), 0u);
    EXPECT_EQ(kvm::gUser().getChips(), 900);
    EXPECT_EQ(fatherEvents, 1);
}

TEST_F(GiftShopTest, EverySuccessIsPaidAndShownAndALateOneClosesNoOtherDialog) {
    fill({{5, 100, 1800}});
    auto below = kv::FriendsUI::create();  // the dialog the shop was opened from
    ovPushLayer(below);
    auto shop = open(200);
    kvm::gUser().setChips(250);
    // Three taps before any answer: the third would spend more than the player has.
    shop->press("Button_BuyOne");
    shop->press("Button_BuyOne");
    EXPECT_EQ(shop->reserved(), 200);
    shop->press("Button_BuyOne");
    std::vector<linktest::Request> rs;
    EXPECT_EQ(sends(&rs).size(), 2u);
    EXPECT_EQ(boxText(), kv::BaseUI::kShopListsMissing);
    pressOk();
    server->answer(rs[0], giftOk());
    server->answer(rs[1], giftOk());
    rig.advance(1);
    EXPECT_EQ(kvm::gUser().getChips(), 50);
    // One box at a time: the second success waits for the first OK.
    EXPECT_EQ(boxText(), "Item purchased successfully. ");
    pressOk();
    EXPECT_FALSE(stack().contains(shop.get()));
    EXPECT_EQ(boxText(), "Item purchased successfully. ");
    pressOk();
    // The dialog that was under the shop is still there.
    EXPECT_EQ(stack().top(), below.get());
    EXPECT_EQ(fatherEvents, 1);

    // A success after the shop was closed: paid and shown; its OK closes nothing else.
    auto shop2 = open(200);
    kvm::gUser().setChips(1000);
    shop2->press("Button_BuyOne");
    sends(&rs);
    shop2->press("Button_Close");
    rig.advance(10);
    EXPECT_FALSE(stack().contains(shop2.get()));
    EXPECT_EQ(fatherEvents, 2);
    server->answer(rs[0], giftOk());
    rig.advance(1);
    EXPECT_EQ(kvm::gUser().getChips(), 900);
    EXPECT_EQ(boxText(), "Item purchased successfully. ");
    pressOk();
    EXPECT_EQ(stack().top(), below.get());
    EXPECT_EQ(stack().size(), 1u);
    EXPECT_EQ(fatherEvents, 2);
}

TEST_F(GiftShopTest, BuyRoundPaysPerAcceptedGiftAndShowsOneBoxForAWholeRound) {
    fill({{14, 3000, 21600}});
    auto shop = open(201, std::vector<uint32_t>{201, 202, 100});
    shop->press("Button_Stuff");
    // Chips for two of three: two go out, the store opens, no success box follows.
    kvm::gUser().setChips(6500);
    std::vector<linktest::Request> rs;
    tap(shop->node("Button_BuyRound"));
    EXPECT_EQ(sends(&rs), (std::vector<std::pair<uint32_t, int>>{{201, 14}, {202, 14}}));
    EXPECT_EQ(boxText(), kv::BaseUI::kShopListsMissing);
    pressOk();
    server->answer(rs[0], giftOk());
    server->answer(rs[1], giftOk());
    rig.advance(1);
    EXPECT_EQ(kvm::gUser().getChips(), 500);
    EXPECT_EQ(stack().top(), shop.get());

    // Enough for everyone; one receiver is refused by the server: two are paid, one box.
    kvm::gUser().setChips(10000);
    shop->press("Button_BuyRound");
    EXPECT_EQ(sends(&rs).size(), 3u);
    server->answer(rs[0], giftOk());
    server->answer(rs[1], errorReply("GIFT_TARGET_NONE"));
    rig.advance(1);
    EXPECT_EQ(topBox(), nullptr);  // the round is not over yet
    server->answer(rs[2], giftOk());
    rig.advance(1);
    EXPECT_EQ(kvm::gUser().getChips(), 4000);
    EXPECT_EQ(boxText(), "Item purchased successfully. ");
    pressOk();
    EXPECT_EQ(stack().size(), 0u);
    EXPECT_EQ(fatherEvents, 1);
}

TEST_F(GiftShopTest, ARoundAloneGoesToTheBuyer) {
    fill({{5, 100, 1800}});
    auto shop = open(100, std::vector<uint32_t>{100});
    kvm::gUser().setChips(1000);
    shop->press("Button_BuyRound");
    std::vector<linktest::Request> rs;
    EXPECT_EQ(sends(&rs), (std::vector<std::pair<uint32_t, int>>{{100, 5}}));
    server->answer(rs[0], giftOk());
    rig.advance(1);
    EXPECT_EQ(kvm::gUser().getChips(), 900);
    EXPECT_EQ(boxText(), "Item purchased successfully. ");
}

TEST(GiftShopText, MinutesPrintAsPlainNumbers) {
    EXPECT_EQ(kv::GiftShop::minutesText(60), "60");
    EXPECT_EQ(kv::GiftShop::minutesText(1.5), "1.5");
    EXPECT_EQ(kv::GiftShop::minutesText(0.5), "0.5");
    EXPECT_EQ(kv::GiftShop::minutesText(100.0 / 60), "1.6666666666667");
    EXPECT_EQ(kv::GiftShop::minutesText(0), "0");
}

}  // namespace
