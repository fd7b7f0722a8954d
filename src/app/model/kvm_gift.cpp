/*
 * Fills the gift shop's two lists, and sends and looks up players' gifts. Names, texts and kinds
 * come from a fixed table, price and duration from the server; getItem joins the two into one
 * record. fillShop empties both lists and asks for the items one by one, so the shop grows with
 * each reply and an event marks each addition. Sending a gift or asking for a player's gift leaves
 * these lists alone.
 */
#include "app/model/kvm_gift.h"

#include "app/event_type.h"
#include "app/kavoria/kv_log.h"
#include "app/model/kvm_service.h"
#include "main.pb.h"

namespace kvm {

using kv::MessagePtr;

// The key is the item id used in requests to the server. Ids 1 to 11 are of kind "gift" and 12 to
// 21 of kind "stuff". A new item needs a row here, or getItem discards its reply, and an id
// between kFirstItem and kLastItem, or fillShop does not ask for it.
Gift::Gift()
    : _itemsInfo{
          {1, {"Wine", "A great wine with a nice aroma.", "gift", 1}},
          {2, {"Burger", "A delicious hamburger.", "gift", 1}},
          {3, {"Fries", "These fries will have you licking your fingers!", "gift", 1}},
          {4, {"Pizza", "You'll be drooling for this pizza.", "gift", 1}},
          {5, {"Cola", "It goes great with ice!", "gift", 1}},
          {6, {"Cupcake", "Sweet and tasty.", "gift", 1}},
          {7, {"Chocolate", "It just melts in your mouth.", "gift", 1}},
          {8, {"Hotdog", "Are you hungry?", "gift", 1}},
          {9, {"Coffee", "One caffe latte.", "gift", 1}},
          {10, {"Beer", "Is it happy hour yet?", "gift", 1}},
          {11, {"Coconut Juice", "Pure and all-natural.", "gift", 1}},
          {12, {"Fireworks", "Dazzling and romantic.", "stuff", 6}},
          {13, {"Firecrackers", "Bang!", "stuff", 4}},
          {14, {"Kiss", "Let them know how much you love them!", "stuff", 6}},
          {15, {"Heart", "Spread the love.", "stuff", 4}},
          {16, {"Four-leaf Clover", "Good luck follows you everywhere.", "stuff", 3}},
          {17, {"Teddy Bear", "Cute and furry.", "stuff", 1}},
          {18, {"Rose", "Sweet and romantic.", "stuff", 1}},
          {19, {"Piggy Bank", "Break it open and go buy some games!", "stuff", 4}},
          {20, {"Kitten", "He's such a lazy kitty.", "stuff", 1}},
          {21, {"Puppy", "Your loyal companion.", "stuff", 1}},
      } {
    _pushGift = service::socket().registerPush("gift.push_gift", [](const engine::Value& v) {
        service::centreEvent(EventType::EVT_GIFT_PUSH_GIFT, v);
    });
}

Gift::~Gift() { destroy(); }

void Gift::destroy() {
    // The socket is looked up only when a push is registered, and may itself be gone already; the
    // handle is cleared in either case.
    if (_pushGift)
        if (auto* s = kv::SocketUtilGlobal::find()) s->unregisterPush(_pushGift);
    _pushGift.reset();
}

// Empties only the fetched records; the fixed table _itemsInfo stays.
void Gift::initGetItem() {
    _getItem.clear();
    _getStuffItem.clear();
}

void Gift::getItem(int itemId) {
    service::socket().send("gift.get_item", service::fields({{"id", itemId}}),
                           [this, itemId](const MessagePtr& reply, const std::string& error) {
                               const auto* r = service::okReply<kv::pb::gift::GetItemResponse>(reply, error);
                               // A failed item is left out: no record and no event, while the
                               // other items go on loading.
                               if (!r) return;
                               // Looked up by the id that was asked for, which the lambda keeps,
                               // not by anything in the reply.
                               auto it = _itemsInfo.find(itemId);
                               if (it == _itemsInfo.end()) return;
                               GiftItemRecord rec;
                               rec.item_id = itemId;
                               // The cast comes before the division so that fractions survive: 90
                               // becomes 1.5, where whole-number division would give 1.
                               rec.duration = static_cast<double>(r->duration()) / 60.0;
                               rec.price = r->price();
                               rec.itemName = it->second.itemName;
                               rec.itemDes = it->second.itemDes;
                               rec.itemFrames = it->second.itemFrames;
                               // The kind picks the list: exactly "gift" goes to _getItem,
                               // anything else to _getStuffItem. Records stand in the order the
                               // replies arrive, so a reader must go by item_id and not by
                               // position.
                               rec.itemType = it->second.itemType;
                               (rec.itemType == "gift" ? _getItem : _getStuffItem).push_back(std::move(rec));
                               // Sent after the record is stored and without a payload, so
                               // listeners read the lists afresh.
                               service::engineEvent(EventType::EVT_GIFT_GET_ITEM);
                           });
}

void Gift::fillShop() {
    // The lists must be emptied first because getItem only appends; a second fill would otherwise
    // show the items twice.
    initGetItem();
    // Both bounds are included, with one request for each id.
    for (int id = kFirstItem; id <= kLastItem; ++id) getItem(id);
}

void Gift::requestGetGift(uint32_t uid, std::optional<int64_t> num) {
    service::socket().send("gift.get_gift", service::fields({{"uid", int64_t(uid)}}),
                           [uid, num](const MessagePtr& reply, const std::string& error) {
                               const auto* g = service::okReply<kv::pb::gift::GetGiftResponse>(reply, error);
                               if (!g) return;
                               engine::Value p = engine::Value::map();
                               p["uid"] = int64_t(uid);
                               p["item_id"] = g->item_id();
                               p["sender"] = int64_t(g->sender());
                               p["create_at"] = g->create_at();
                               p["expire_at"] = g->expire_at();
                               // num is not sent to the server; it is only handed through to the
                               // listener. The key is left out when num is unset, so a listener
                               // can tell "not given" from 0.
                               if (num) p["isPlayedAnimation"] = *num;
                               service::centreEvent(EventType::EVT_GIFT_GET_GIFT, p);
                           });
}

void Gift::sendGift(uint32_t target, int itemId, SendCallback callback) {
    service::socket().send("gift.send", service::fields({{"target", int64_t(target)}, {"item_id", itemId}}),
                           [callback = std::move(callback)](const MessagePtr&, const std::string& error) {
                               // The warning is logged whether or not there is a callback. A
                               // time-out, for example, gives callback(false, "TIME OUT"), a
                               // success callback(true, "").
                               if (!error.empty()) logWARNING("gift.send failed: " + error);
                               if (callback) callback(error.empty(), error);
                           });
}

}  // namespace kvm
