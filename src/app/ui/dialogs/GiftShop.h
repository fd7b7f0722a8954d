#pragma once
// The gift shop: the player buys, with chips, a gift or a "stuff" item of the gift service's
// lists for one player (Buy One) or for every player of a room list (Buy Round). Two tabs, one
// selected item; the buy buttons are off while the shown tab has no item.
//
// Chips leave the local count only when the server has taken a gift: every accepted "gift.send"
// deducts its price at its reply, a refused or unanswered one deducts nothing. While requests are
// under way their prices count as spent for the chip check, so taps cannot buy more than the
// player has. Each accepted Buy One shows one success box and each accepted round one box (queued
// when a box of ours is already up); the OK of a box closes this shop, and only this shop, when
// it is still open. Leaving the scene sends EVT_GIFT_SEND_FATHER once.
//
// Layout "GiftShop.csb": Panel_Bg / {Button_Close, Button_BuyOne, Button_BuyRound,
// Panel_Gifts / {ListView_Gift / Panel_Template, Button_Stuff},
// Panel_Stuff / {ListView_Stuff / Panel_Template, Button_Gifts}}; an item box Panel_Template /
// {Button_Item_Bar, Image_Item_Icon, Text_ItemName, Text_Item_Description, Text_Chips, Text_Time,
// Image_Select}.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/kvm_gift.h"
#include "app/ui/dialogs/BaseUI.h"

namespace engine {
class ListView;
}

namespace kv {

class GiftShop : public BaseUI {
public:
    static constexpr const char kName[] = "GiftShop";
    static constexpr const char kLayoutFile[] = "GiftShop.csb";
    static constexpr int _stuffBaseTag = 10000;
    static constexpr float kIconFrameTime = 0.2f;
    static constexpr const char kSuccess[] = "Item purchased successfully. ";

    static engine::RefPtr<GiftShop> create(uint32_t uid, std::optional<std::vector<uint32_t>> list_user = std::nullopt) {
        return engine::make<GiftShop>(uid, std::move(list_user));
    }
    GiftShop(uint32_t uid, std::optional<std::vector<uint32_t>> list_user);
    ~GiftShop() override;

    // Duration in minutes as the item box shows it ("60", "1.5").
    static std::string minutesText(double minutes);

    void onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType phase);
    // What a release on a named button does (the item bars are tapped by their tag).
    void press(const std::string& buttonName);
    void selectBar(int tag);
    void sendGift(uint32_t uid);
    void sendGiftToRound();

    engine::Node* node(std::string_view pathInBg) const;
    engine::ListView* giftList() const;
    engine::ListView* stuffList() const;
    int selection() const { return _selection; }
    // The record the buttons would buy, or none on an empty tab.
    const kvm::GiftItemRecord* selectedRecord() const;
    const std::vector<engine::Widget*>& itemBars() const { return _bars; }
    int64_t reserved() const;

    void onExit() override;

private:
    struct Purchases;

    void initGiftsList(engine::ListView* list, const std::vector<kvm::GiftItemRecord>& records, int baseTag);
    void showTab(bool stuff);
    void updateBuyButtons();
    bool affordable(int64_t price) const;
    void destroy();

    uint32_t _uid;
    std::optional<std::vector<uint32_t>> _listUser;
    std::vector<kvm::GiftItemRecord> _gifts;
    std::vector<kvm::GiftItemRecord> _stuff;
    std::vector<engine::Widget*> _bars;
    std::vector<engine::Node*> _highlights;  // each bar's Image_Select
    int _selection = 1;
    bool _stuffShown = false;
    std::shared_ptr<Purchases> _purchases;
    bool _destroyed = false;
};

}  // namespace kv
