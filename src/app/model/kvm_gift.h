#pragma once
// The gift service: the fixed catalogue of the 21 items, their prices and durations fetched into
// two shop lists ("gift" and "stuff"), which gift a player shows, sending gifts, and the gift push.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/kavoria/kv_global.h"
#include "app/utils/SocketUtil.h"

namespace kvm {

struct GiftCatalogueItem {
    std::string itemName;
    std::string itemDes;
    std::string itemType;  // "gift" or "stuff"
    int itemFrames = 1;    // animation frames of the item's picture
};

// One buyable item as the shop shows it.
struct GiftItemRecord {
    int item_id = 0;
    double duration = 0;  // minutes (the server's seconds / 60)
    int64_t price = 0;    // chips
    std::string itemName;
    std::string itemDes;
    int itemFrames = 1;
    std::string itemType;
};

class Gift {
public:
    static constexpr int kFirstItem = 1;
    static constexpr int kLastItem = 21;
    // ok: the server accepted the gift; otherwise `error` is its word or "TIME OUT".
    using SendCallback = std::function<void(bool ok, const std::string& error)>;

    // Sets the catalogue and registers "gift.push_gift" (centre EVT_GIFT_PUSH_GIFT with the push).
    Gift();
    ~Gift();
    void destroy();

    const std::map<int, GiftCatalogueItem>& itemsInfo() const { return _itemsInfo; }

    // Empties both shop lists; replies still pending land in the new lists.
    void initGetItem();
    // "gift.get_item" {id}: a good reply appends a record to the list of its type and sends the
    // engine event EVT_GIFT_GET_ITEM (no payload); a time-out or an error word adds nothing.
    void getItem(int itemId);
    // initGetItem, then getItem for 1 to 21 in increasing order.
    void fillShop();
    // "gift.get_gift" {uid}: a good reply sends centre EVT_GIFT_GET_GIFT {uid, item_id, sender,
    // create_at, expire_at, isPlayedAnimation = num when given}.
    void requestGetGift(uint32_t uid, std::optional<int64_t> num = std::nullopt);
    // "gift.send" {target, item_id}; the callback learns whether the server accepted it.
    void sendGift(uint32_t target, int itemId, SendCallback callback = {});

    const std::vector<GiftItemRecord>& getGiftItems() const { return _getItem; }
    const std::vector<GiftItemRecord>& getStuffItems() const { return _getStuffItem; }

private:
    std::map<int, GiftCatalogueItem> _itemsInfo;
    std::vector<GiftItemRecord> _getItem;
    std::vector<GiftItemRecord> _getStuffItem;
    kv::PushListenerPtr _pushGift;
};

struct GiftTag {
    static constexpr const char name[] = "gGift";
};
using GiftGlobal = kv::Global<Gift, GiftTag>;
inline Gift& gGift() { return GiftGlobal::get(); }

}  // namespace kvm
