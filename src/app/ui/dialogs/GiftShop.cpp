/*
 * Builds the shop's two item lists from the gift service's records and turns taps into gift
 * requests. A tap goes through onClickCallback to selectBar or press; the tag kept in _selection
 * then picks the record that sendGift or sendGiftToRound buys. Requests share a Purchases object
 * held by shared_ptr, so a reply can settle its price and queue a success box even after the
 * dialog has gone. A price must be reserved before its request is sent, because settle takes it
 * back at the reply.
 */
#include "app/ui/dialogs/GiftShop.h"

#include <cmath>
#include <cstdio>

#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kvm_user.h"
#include "app/game/GameTools.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/dialogs/SocialAtlas.h"
#include "engine/actions/Action.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/ListView.h"
#include "update/LoginLayout.h"

namespace kv {

// What outlives the shop: the prices of requests under way and the success boxes still to show.
struct GiftShop::Purchases : std::enable_shared_from_this<Purchases> {
    GiftShop* shop = nullptr;  // cleared when the shop leaves the scene
    // Sum of the prices of requests still waiting for a reply; affordable adds it to the next
    // price.
    int64_t reserved = 0;
    int queuedBoxes = 0;
    bool boxUp = false;

    // Runs once per reply. The reservation is dropped whatever the outcome, and the chips are
    // deducted only on success, so a refused gift of 200 just lowers reserved by 200.
    void settle(int64_t price, bool ok) {
        reserved -= price;
        if (ok) kvm::gUser().addChips(-price);
    }
    void success() {
        ++queuedBoxes;
        showNext();
    }
    // Shows at most one box at a time. The box's callback holds self, which keeps this state alive
    // after the shop is destroyed.
    void showNext() {
        if (boxUp || queuedBoxes == 0) return;
        auto self = shared_from_this();
        auto box = MessageUI::create(1, GiftShop::kSuccess, [self](const engine::Value&) {
            self->boxUp = false;
            // boxUp is cleared first, otherwise showNext would return at once and the remaining
            // boxes would stay queued. The shop is closed before the next box is pushed.
            self->closeShop();
            self->showNext();
        });
        ovPushLayer(box);
        auto* stack = DialogStackGlobal::find();
        if (!stack || !stack->contains(box.get())) return;  // refused: stays queued for the next OK or success
        boxUp = true;
        --queuedBoxes;
    }
    void closeShop() {
        // The pointer is null once destroy has run, so a late OK closes nothing.
        if (!shop) return;
        if (auto* stack = DialogStackGlobal::find()) stack->close(shop);
    }
};

namespace {

void setBright(engine::Node* n, bool on) {
    auto* w = dynamic_cast<engine::Widget*>(n);
    if (!w) return;
    w->setEnabled(on);
    w->setBright(on);
}

}  // namespace

std::string GiftShop::minutesText(double minutes) {
    // Whole values print without a decimal point, 60.0 as "60". The 1e15 bound keeps the cast
    // inside the range of int64_t; larger values, infinities and NaN fall through to the general
    // format.
    if (minutes == std::floor(minutes) && std::fabs(minutes) < 1e15) return std::to_string(static_cast<int64_t>(minutes));
    char buf[32];
    // %g drops trailing zeros, so 1.5 gives "1.5" and not a padded number.
    std::snprintf(buf, sizeof buf, "%.14g", minutes);
    return buf;
}

GiftShop::GiftShop(uint32_t uid, std::optional<std::vector<uint32_t>> list_user)
    : _uid(uid), _listUser(std::move(list_user)), _purchases(std::make_shared<Purchases>()) {
    _NAME = kName;
    _purchases->shop = this;
    // The icon frames have to be loaded before initGiftsList creates sprites from them by name.
    engine::Director::getInstance().getMedia().frames().addSpriteFramesWithFile("gift_shop_item.plist", "gift_shop_item.png");
    loadSocialAtlas();
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    setRoot(layout);
    if (engine::Node* round = node("Button_BuyRound")) round->setVisible(_listUser.has_value());
    for (engine::ListView* l : {giftList(), stuffList()}) {
        if (!l) continue;
        if (auto* tmpl = dynamic_cast<engine::Widget*>(l->getChildByName("Panel_Template"))) {
            tmpl->setTouchEnabled(true);
            // The template is a child of the list, so it is made the item model before
            // removeAllItems empties the list. Without a model initGiftsList adds no rows.
            l->setItemModel(tmpl);
        }
        l->removeAllItems();
    }
    const auto* gifts = kvm::GiftGlobal::find();
    if (gifts) {
        // The records are copied into the shop. selectedRecord hands out pointers into these
        // vectors, which are filled only here.
        _gifts = gifts->getGiftItems();
        _stuff = gifts->getStuffItems();
    }
    initGiftsList(giftList(), _gifts, 0);
    initGiftsList(stuffList(), _stuff, _stuffBaseTag);
    // Selects the first gift and sets the state of the buy buttons, so it comes after both lists
    // are filled.
    showTab(false);
    for (const char* name : {"Button_Close", "Panel_Gifts/Button_Stuff", "Panel_Stuff/Button_Gifts", "Button_BuyOne",
                             "Button_BuyRound"})
        if (auto* b = dynamic_cast<engine::Widget*>(node(name)))
            b->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onClickCallback(s, t); });
}

GiftShop::~GiftShop() { destroy(); }

void GiftShop::onExit() {
    destroy();
    BaseUI::onExit();
}

// Reached from onExit and again from the destructor, which also covers a shop that never entered a
// scene. The flag makes the second call do nothing.
void GiftShop::destroy() {
    if (_destroyed) return;
    _destroyed = true;
    _purchases->shop = nullptr;
    if (auto* centre = EventCenterGlobal::find()) centre->sendEvent(EventType::EVT_GIFT_SEND_FATHER);
}

engine::Node* GiftShop::node(std::string_view pathInBg) const {
    engine::Node* bg = layoutNode(root(), "Panel_Bg");
    return pathInBg.empty() ? bg : layoutNode(bg, pathInBg);
}

engine::ListView* GiftShop::giftList() const { return dynamic_cast<engine::ListView*>(node("Panel_Gifts/ListView_Gift")); }
engine::ListView* GiftShop::stuffList() const { return dynamic_cast<engine::ListView*>(node("Panel_Stuff/ListView_Stuff")); }

int64_t GiftShop::reserved() const { return _purchases->reserved; }

void GiftShop::initGiftsList(engine::ListView* list, const std::vector<kvm::GiftItemRecord>& records, int baseTag) {
    if (!list || !list->getItemModel()) return;
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        list->pushBackDefaultItem();
        engine::Node* box = list->getItems().back().get();
        engine::Node* select = box->getChildByName("Image_Select");
        if (select) select->setVisible(i == 0);
        if (engine::Node* mark = box->getChildByName("Image_Item_Icon")) {
            mark->setVisible(false);
            // Builds the frame name from type and id: type "gift" with id 7 gives
            // "gift_no_7_1.png" for the first frame.
            const std::string base = r.itemType + "_no_" + std::to_string(r.item_id) + "_";
            auto icon = engine::Sprite::createWithSpriteFrameName(base + "1.png");
            icon->setName("Sprite_Item_Icon");
            // The sprite takes over the position and z-order of the hidden placeholder, so the
            // layout still decides where the icon sits.
            icon->setPosition(mark->getPosition());
            if (r.itemFrames > 1)
                icon->runAction(engine::RepeatForever::create(genAniSinInterval(base, 1, r.itemFrames, kIconFrameTime)));
            box->addChild(icon, mark->getLocalZOrder());
        }
        setLayoutText(box->getChildByName("Text_ItemName"), r.itemName);
        setLayoutText(box->getChildByName("Text_Item_Description"), r.itemDes);
        setLayoutText(box->getChildByName("Text_Chips"), ovFormatNum1(r.price));
        setLayoutText(box->getChildByName("Text_Time"), minutesText(r.duration) + " min");
        if (auto* bar = dynamic_cast<engine::Widget*>(box->getChildByName("Button_Item_Bar"))) {
            // Tags are one-based within each list: the third gift gets 3, the third stuff item
            // 10003. The two ranges stay apart as long as there are no more than 10000 gifts.
            bar->setTag(baseTag + static_cast<int>(i) + 1);
            BaseUI::setPressFactor(bar, 1);
            bar->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onClickCallback(s, t); });
            // _bars and _highlights grow together so that one index serves both. A null highlight
            // is stored too, and selectBar skips it.
            _bars.push_back(bar);
            _highlights.push_back(select);
        }
    }
}

// Turns the tag back into an index: 10003 lies above the stuff base, so it becomes 10003 - 10000 -
// 1 = 2 in _stuff. On an empty tab the tag of the first item is out of range and the result is
// null.
const kvm::GiftItemRecord* GiftShop::selectedRecord() const {
    const bool stuff = _selection > _stuffBaseTag;
    const auto& records = stuff ? _stuff : _gifts;
    const int i = (stuff ? _selection - _stuffBaseTag : _selection) - 1;
    if (i < 0 || static_cast<size_t>(i) >= records.size()) return nullptr;
    return &records[static_cast<size_t>(i)];
}

void GiftShop::selectBar(int tag) {
    _selection = tag;
    // Walks the bars of both tabs, so choosing an item on one also clears the highlight on the
    // other.
    for (size_t i = 0; i < _bars.size(); ++i)
        if (_highlights[i]) _highlights[i]->setVisible(_bars[i]->getTag() == tag);
    updateBuyButtons();
}

void GiftShop::showTab(bool stuff) {
    _stuffShown = stuff;
    if (engine::Node* g = node("Panel_Gifts")) g->setVisible(!stuff);
    if (engine::Node* s = node("Panel_Stuff")) s->setVisible(stuff);
    // Switching tabs resets the selection to the first item of the new tab, so a hidden item is
    // never the one bought.
    selectBar(stuff ? _stuffBaseTag + 1 : 1);
}

// Without a record on the shown tab there is nothing to buy.
void GiftShop::updateBuyButtons() {
    const bool any = selectedRecord() != nullptr;
    setBright(node("Button_BuyOne"), any);
    setBright(node("Button_BuyRound"), any);
}

void GiftShop::onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType phase) {
    if (!onClickercallBackFather(sender, phase)) return;
    // The item bars all share one name, so they are told apart by tag; other buttons are handled
    // by name.
    if (sender->getName() == "Button_Item_Bar") selectBar(sender->getTag());
    else press(sender->getName());
}

void GiftShop::press(const std::string& name) {
    if (name == "Button_Close") {
        if (auto* stack = DialogStackGlobal::find()) stack->close(this);
    } else if (name == "Button_Gifts") {
        showTab(false);
    } else if (name == "Button_Stuff") {
        showTab(true);
    } else if (name == "Button_BuyOne") {
        sendGift(_uid);
    } else if (name == "Button_BuyRound") {
        sendGiftToRound();
    }
}

// With 200 reserved and a price of 100, checkChips is asked about 300.
bool GiftShop::affordable(int64_t price) const { return kvm::gUser().checkChips(price + _purchases->reserved); }

void GiftShop::sendGift(uint32_t uid) {
    const kvm::GiftItemRecord* r = selectedRecord();
    if (!r) return;
    const int64_t price = r->price;
    if (!affordable(price)) {
        showIapPurchase();
        return;
    }
    // The callback captures the shared state and a copy of the price, not this, since the reply
    // may come after the shop is destroyed.
    auto p = _purchases;
    p->reserved += price;
    kvm::gGift().sendGift(uid, r->item_id, [p, price](bool ok, const std::string&) {
        p->settle(price, ok);
        if (ok) p->success();
    });
}

void GiftShop::sendGiftToRound() {
    const kvm::GiftItemRecord* r = selectedRecord();
    if (!r || !_listUser) return;
    struct Round {
        int pending = 0;
        int accepted = 0;
        bool sent = false;  // every send of the list is out
        bool cut = false;   // the chips ran out on the way
    };
    // One tally for the whole round, shared by its callbacks, so the round ends in a single
    // success box however many gifts were accepted.
    auto round = std::make_shared<Round>();
    auto p = _purchases;
    const int64_t price = r->price;
    // Shows the box only when every reply is in, at least one was accepted and the round was not
    // cut short. An empty list therefore shows none.
    auto finish = [p, round] {
        if (round->sent && round->pending == 0 && !round->cut && round->accepted > 0) p->success();
    };
    for (uint32_t uid : *_listUser) {
        // Checked anew for each player, as the earlier sends have raised reserved. If a price of
        // 100 passes for two players and is refused at 300 for the third, the first two gifts
        // still settle, but no success box follows.
        if (!affordable(price)) {
            round->cut = true;
            showIapPurchase();
            break;
        }
        p->reserved += price;
        // Counted before the call, so that a reply arriving during sendGift finds its own entry to
        // take off.
        ++round->pending;
        kvm::gGift().sendGift(uid, r->item_id, [p, round, price, finish](bool ok, const std::string&) {
            p->settle(price, ok);
            if (ok) ++round->accepted;
            --round->pending;
            finish();
        });
    }
    // Until this is set, replies arriving inside the loop cannot end the round early. The finish
    // call below covers the case where all of them have already come.
    round->sent = true;
    finish();
}

}  // namespace kv
