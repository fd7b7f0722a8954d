/*
 * Sells timed gifts that one player gives another to show. A fixed table sets each item's price
 * and duration, and getItem and send both read it through findGiftItem, so the price shown is the
 * price charged. A profile holds a single gift, which send writes and getGift reads. Expiry is
 * judged on reading, so no timer has to clear old gifts.
 */
#include "server/GiftService.h"

#include <algorithm>
#include <array>

#include "server/Server.h"
#include "server/World.h"

namespace standin {

namespace gift = kv::pb::gift;
using kv::pb::main::Response;

namespace {

constexpr int64_t kHour = 3600;
// Items 1 to 11 are the gifts of the catalogue, 12 to 21 its stuff.
constexpr std::array<GiftItem, 21> kItems = {{
    {1, 500, 2 * kHour},     {2, 200, kHour},        {3, 100, kHour},        {4, 300, kHour},
    {5, 100, kHour / 2},     {6, 200, kHour},        {7, 300, 2 * kHour},    {8, 200, kHour},
    {9, 150, kHour},         {10, 250, kHour},       {11, 300, 2 * kHour},   {12, 5000, 6 * kHour},
    {13, 2000, 3 * kHour},   {14, 3000, 6 * kHour},  {15, 2500, 6 * kHour},  {16, 4000, 12 * kHour},
    {17, 10000, 24 * kHour}, {18, 1500, 6 * kHour},  {19, 8000, 12 * kHour}, {20, 12000, 24 * kHour},
    {21, 15000, 24 * kHour},
}};

class GiftService {
public:
    explicit GiftService(World& w) : _w(w) {}

    void getItem(Call& call) {
        const auto& req = call.request<gift::GetItem>();
        auto& out = call.replyMessage<gift::GetItemResponse>();
        const GiftItem* item = findGiftItem(req.id());
        if (!item) return call.fail(kErrGiftItemNone);
        out.set_duration(item->duration);
        out.set_price(item->price);
    }

    // The gift a player shows; item 0 when none or when it has run out.
    void getGift(Call& call) {
        const auto& req = call.request<gift::GetGift>();
        auto& out = call.replyMessage<gift::GetGiftResponse>();
        const Account* a = _w.account(req.uid());
        if (!a) return call.fail(kErrGiftTargetNone);
        const GiftHeld& g = a->profile.gift;
        // A gift whose expiry equals the current second has already run out. The record stays in
        // the profile until another gift replaces it.
        if (g.item == 0 || g.expireAt <= _w.clock.now()) {
            out.set_item_id(0);
            return;
        }
        out.set_item_id(g.item);
        out.set_sender(g.sender);
        out.set_create_at(g.createAt);
        out.set_expire_at(g.expireAt);
    }

    void send(Call& call) {
        const auto& req = call.request<gift::Send>();
        Account& me = *call.account();
        const GiftItem* item = findGiftItem(req.item_id());
        if (!item) return call.fail(kErrGiftItemNone);
        Account* to = _w.account(req.target());
        if (!to) return call.fail(kErrGiftTargetNone);
        if (me.chips < item->price) return call.fail(kErrGiftChips);
        const int64_t now = _w.clock.now();
        // All checks are done by now, so a refused gift costs nothing and the balance cannot fall
        // below zero.
        me.chips -= item->price;
        // Replaces whatever the receiver was showing, even if it had time left. Item 12, for
        // example, costs 5000 chips and expires 21600 seconds from now.
        to->profile.gift = {item->id, me.uid, now, now + item->duration};
        _w.save();
        Response push;
        auto* p = push.mutable_gift()->mutable_push_gift();
        p->set_sender(me.uid);
        p->set_receiver(to->uid);
        p->set_item_id(item->id);
        p->set_create_at(now);
        p->set_expire_at(now + item->duration);
        // The giver, the receiver and everybody around either of them show it.
        std::vector<uint32_t> who = {me.uid};
        for (uint32_t u : _w.neighbours(me.uid)) who.push_back(u);
        who.push_back(to->uid);
        for (uint32_t u : _w.neighbours(to->uid)) who.push_back(u);
        // unique() removes only adjacent repeats, so the list must be sorted first. If players 7
        // and 9 are each other's neighbours, 7, 9, 9, 7 becomes 7, 9 and each gets the push once.
        std::sort(who.begin(), who.end());
        who.erase(std::unique(who.begin(), who.end()), who.end());
        call.afterReply([this, who, push] { _w.pushAll(who, push); });
    }

private:
    World& _w;
};

}  // namespace

// The pointer refers to the constant table and stays valid for the whole run; an unknown id, 0
// included, gives null.
const GiftItem* findGiftItem(int32_t id) {
    for (const auto& i : kItems)
        if (i.id == id) return &i;
    return nullptr;
}

// The captured pointer keeps the service alive for its handlers, and the world must outlive them.
void registerGift(Server& server, World& world) {
    auto svc = std::make_shared<GiftService>(world);
    auto bind = [svc](void (GiftService::*fn)(Call&)) { return [svc, fn](Call& c) { ((*svc).*fn)(c); }; };
    server.addHandler("gift.get_item", bind(&GiftService::getItem));
    server.addHandler("gift.get_gift", bind(&GiftService::getGift));
    server.addHandler("gift.send", bind(&GiftService::send));
}

}  // namespace standin
