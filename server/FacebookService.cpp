/*
 * Handles the "facebook" operations: tying an account to a Facebook identity, gifts between
 * friends, share texts and invitation keys. Sending and collecting are two halves: confirm puts a
 * gift in the friend's inbox and accept takes it out, while share makes a key and bonus redeems
 * it. The two halves meet in the receiver's profile for gifts and in the global key table for
 * invitations. Daily limits rest on counters in the profile, which must be reached through today()
 * so that a new day starts them at zero. Each paying handler makes all its checks first, then
 * changes the records and saves.
 */
#include "server/FacebookService.h"

#include <algorithm>
#include <array>

#include "server/Server.h"
#include "server/World.h"

namespace standin {

namespace fb = kv::pb::facebook;

namespace {

constexpr int64_t kDay = 86400;
constexpr std::size_t kMaxRequestId = 128;
// At most 50 gifts are accepted and 50 confirmed a day, so 500 ids in each list cover at least ten
// full days of refusing repeats.
constexpr std::size_t kKeptRequestIds = 500;
constexpr std::size_t kKeptGifts = 200;  // unaccepted gifts kept per receiver
constexpr const char* kLink = "https://kavoria.example/play";

struct ShareText {
    int32_t type;
    const char* name;
    const char* caption;
    const char* description;
};
// Looked up by type, not by position. Type 10 is the mail invitation, the one share() gives a
// personal key.
constexpr std::array<ShareText, 9> kShares = {{
    {2, "Big Win!", "I just hit a big win in Kavoria!", "Spin with me and win big too."},
    {3, "Mega Win!", "A mega win in Kavoria!", "The reels were on fire. Come and play!"},
    {4, "Jackpot!", "I won the jackpot in Kavoria!", "Take your seat next to mine, the next one may be yours."},
    {5, "Five of a Kind!", "Five of a kind in Kavoria!", "Five in a row. Can you do better?"},
    {6, "Level Up!", "I reached a new level in Kavoria!", "Join me and level up together."},
    {7, "New Character!", "I have a new look in Kavoria!", "Come and see my new character."},
    {8, "Double Hourly Bonus!", "Double bonus time in Kavoria!", "Collect yours before it is gone."},
    {9, "Special Bonus!", "I spun the special bonus wheel in Kavoria!", "Free chips are waiting for you."},
    {10, "Play Kavoria with me", "Free chips for you in Kavoria", "Open the game from this mail and collect your gift."},
}};

// Accepts 1 to 128 visible ASCII characters. Spaces, control characters and bytes from 0x7f up are
// refused before an id is compared or stored.
bool printable(const std::string& s) {
    return !s.empty() && s.size() <= kMaxRequestId &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

// New ids go to the end, so the one dropped when the list grows past its limit is the oldest.
void keep(std::vector<std::string>& ids, const std::string& id) {
    ids.push_back(id);
    if (ids.size() > kKeptRequestIds) ids.erase(ids.begin());
}

class FacebookService {
public:
    explicit FacebookService(World& w) : _w(w) {}

    // Binding the same identity again succeeds and changes nothing. An identity held by another
    // account, or an account that already has a different identity, gives kErrBindUsed, so neither
    // side is ever rebound here.
    void bind(Call& call) {
        const auto& req = call.request<fb::Bind>();
        Account& acc = *call.account();
        if (!call.server.sandboxAllowed()) return call.fail(kErrBindInvalid);
        const auto id = facebookIdOf(req.access_token());
        if (!id) return call.fail(kErrBindInvalid);
        Account* holder = call.server.accounts().byFacebookId(*id);
        if (holder == &acc) return;
        if (holder || !acc.fbId.empty()) return call.fail(kErrBindUsed);
        call.server.accounts().bindFacebook(acc, *id);
    }

    // The player's friends who play and signed in with Facebook.
    void syncFriend(Call& call) {
        auto& out = call.replyMessage<fb::SyncFriendResponse>();
        for (uint32_t u : call.account()->profile.friends)
            if (const Account* a = _w.account(u); a && !a->fbId.empty()) out.add_uids(u);
    }

    // Succeeds without reading or changing anything.
    void syncInfo(Call&) {}

    void requestLimit(Call& call) {
        const auto& req = call.request<fb::GetRequestLimit>();
        auto& out = call.replyMessage<fb::GetRequestLimitResponse>();
        if (req.type() != 1 && req.type() != 2) return call.fail(kErrLimitInvalid);
        Profile& p = today(*call.account());
        // Types 1 and 2 draw on the same count, the one confirm() raises. After 12 confirmations
        // today the answer is 50 - 12 = 38.
        out.set_num(std::max(0, kFbDailyRequests - p.fbConfirms));
    }

    // A Facebook gift the player received and collects: only one its sender's confirmation
    // recorded for this player, once. The id is the sent request's, with or without "_" and the
    // player's own Facebook id (the form Facebook gives the receiver).
    void accept(Call& call) {
        const auto& req = call.request<fb::Accept>();
        auto& out = call.replyMessage<fb::AcceptResponse>();
        Account& acc = *call.account();
        Profile& p = today(acc);
        const std::string& id = req.request_id();
        if (!printable(id)) return call.fail(kErrAcceptInvalid);
        // With request id "9001" and own Facebook id "77" this is "9001_77", the form confirm()
        // stores. It stays empty for a player without an identity, and booked() never matches an
        // empty string.
        const std::string full = acc.fbId.empty() ? std::string() : id + "_" + acc.fbId;
        auto booked = [&](const std::string& k) {
            return !k.empty() && std::find(p.fbAccepted.begin(), p.fbAccepted.end(), k) != p.fbAccepted.end();
        };
        // Asked before the inbox is searched, because a collected gift is no longer there and
        // would otherwise be answered as invalid instead of done.
        if (booked(id) || booked(full)) return call.fail(kErrAcceptDone);
        const auto gift = std::find_if(p.fbInbox.begin(), p.fbInbox.end(), [&](const FbGiftRecord& g) {
            return !acc.fbId.empty() && (g.id == id || g.id == full);
        });
        if (gift == p.fbInbox.end()) return call.fail(kErrAcceptInvalid);
        if (p.fbAccepts >= kFbDailyRequests) return call.fail(kErrAcceptLimit);
        // The stored id is kept, not the one the client sent, so a repeat is recognised in either
        // form. It must be copied before the erase, which invalidates the iterator.
        keep(p.fbAccepted, gift->id);
        p.fbInbox.erase(gift);
        ++p.fbAccepts;
        acc.chips += kFbGiftChips;
        _w.save();
        out.set_bonus(kFbGiftChips);
    }

    // A Facebook gift the player sent to one friend: "<request id>_<friend's Facebook id>". Only a
    // player with a Facebook identity sends one, and only to another player's identity; the gift
    // is recorded for the friend to accept.
    void confirm(Call& call) {
        const auto& req = call.request<fb::Confirm>();
        auto& out = call.replyMessage<fb::ConfirmResponse>();
        Account& acc = *call.account();
        Profile& p = today(acc);
        const std::string& id = req.request_id();
        // The last underscore separates the two parts, so a request id may contain underscores
        // itself. "9001_77" splits at position 4 into request "9001" and friend "77". An empty
        // part on either side is refused.
        const auto sep = id.rfind('_');
        if (!printable(id) || sep == std::string::npos || sep == 0 || sep + 1 == id.size()) return call.fail(kErrConfirmInvalid);
        if (std::find(p.fbConfirmed.begin(), p.fbConfirmed.end(), id) != p.fbConfirmed.end())
            return call.fail(kErrConfirmDone);
        // A sender without an identity gets a null target and so the same answer as an unknown
        // friend.
        Account* to = acc.fbId.empty() ? nullptr : call.server.accounts().byFacebookId(id.substr(sep + 1));
        if (!to || to == &acc) return call.fail(kErrConfirmInvalid);
        if (p.fbConfirms >= kFbDailyRequests) return call.fail(kErrConfirmLimit);
        keep(p.fbConfirmed, id);
        ++p.fbConfirms;
        acc.chips += kFbConfirmChips;
        auto& inbox = to->profile.fbInbox;
        // The whole id is stored, friend's suffix included, since accept() compares against that
        // form. Past 200 waiting gifts the receiver's oldest one is dropped, and the sender keeps
        // the chips either way.
        inbox.push_back({id, acc.uid, _w.clock.now()});
        if (inbox.size() > kKeptGifts) inbox.erase(inbox.begin());
        _w.save();
        out.set_bonus(kFbConfirmChips);
    }

    void share(Call& call) {
        const auto& req = call.request<fb::ShareType>();
        auto& out = call.replyMessage<fb::ShareInfo>();
        const auto it = std::find_if(kShares.begin(), kShares.end(), [&](const ShareText& s) { return s.type == req.type(); });
        if (it == kShares.end()) return call.fail(kErrShareInvalid);
        Account& acc = *call.account();
        Profile& p = today(acc);
        // Counted for the reply only; no limit is applied to shares.
        ++p.fbShares;
        out.set_name(it->name);
        out.set_caption(it->caption);
        out.set_description(it->description);
        out.set_logo("https://kavoria.example/logo.png");
        out.set_share_times(p.fbShares);
        out.set_gift_name("chips");
        if (req.type() == 10) {
            const std::string key = keyOfToday(acc);
            // keyOfToday() has just made sure the key exists, so the lookup does not add an empty
            // record.
            const auto& rec = call.server.accounts().globals().shareKeys[key];
            out.set_link(std::string(kLink) + "?key=" + key);
            // Collections still open on this key: with 2 collectors, 5 - 2 = 3. The unsigned
            // subtraction cannot wrap, because bonus() adds no collector once there are 5.
            out.set_share_nums(static_cast<int32_t>(kShareKeyCollectors - rec.collectors.size()));
        } else {
            out.set_link(kLink);
            out.set_share_nums(0);
        }
        _w.save();
    }

    // Collecting an e-mail invitation by its key.
    void bonus(Call& call) {
        const auto& req = call.request<fb::ShareKey>();
        auto& out = call.replyMessage<fb::ShareBonus>();
        Account& acc = *call.account();
        auto& keys = call.server.accounts().globals().shareKeys;
        auto it = keys.find(req.key());
        if (it == keys.end()) return call.fail(kErrBonusInvalid);
        ShareKeyRecord& rec = it->second;
        // The key runs out at exactly seven days after creation, that second included.
        if (_w.clock.now() >= rec.createdAt + kShareKeySeconds) return call.fail(kErrBonusTimeout);
        if (rec.sender == acc.uid) return call.fail(kErrBonusSelf);
        if (std::find(rec.collectors.begin(), rec.collectors.end(), acc.uid) != rec.collectors.end())
            return call.fail(kErrBonusDone);
        // Comes after the repeat check, so a player who has collected already is told so even when
        // the key is full.
        if (rec.collectors.size() >= kShareKeyCollectors) return call.fail(kErrBonusEmpty);
        Profile& p = today(acc);
        // Checked last, so a player at the daily limit still learns when the key itself is
        // expired, used up or their own. Up to here nothing but the daily counters may have
        // changed.
        if (p.fbBonuses >= kShareBonusesADay) return call.fail(kErrBonusLimit);
        rec.collectors.push_back(acc.uid);
        ++p.fbBonuses;
        acc.chips += kShareBonusChips;
        _w.save();
        out.set_chips(kShareBonusChips);
    }

private:
    // The account's daily counts, started again on a new server day.
    Profile& today(Account& acc) {
        Profile& p = acc.profile;
        // Whole days since the Unix epoch, so counts restart at 00:00 UTC. Second 172805 falls in
        // day 2.
        const int64_t day = _w.clock.now() / kDay;
        if (p.fbDay != day) {
            p.fbDay = day;
            // The four counters share one day mark and must be reset together. A new daily counter
            // has to be added here, or it would never start again.
            p.fbAccepts = p.fbConfirms = p.fbBonuses = p.fbShares = 0;
        }
        return p;
    }

    // One key a sender a day. Keys are kept a second week after they run out, so that a late
    // collector is told they ran out, and dropped when a new key is made after that.
    std::string keyOfToday(Account& acc) {
        auto& keys = _w.server.accounts().globals().shareKeys;
        const int64_t now = _w.clock.now();
        Profile& p = acc.profile;
        // The key must also still be in the table, because share() and bonus() rely on its record
        // there.
        if (!p.shareKey.empty() && p.shareKeyDay == now / kDay && keys.count(p.shareKey)) return p.shareKey;
        // Sweeps the keys of all senders, not just this one's. A key made on day 0 can be
        // collected until day 7, answers as timed out until day 14, and goes at the first new key
        // after that. erase() returns the next iterator, which keeps the loop valid.
        for (auto it = keys.begin(); it != keys.end();)
            it = now >= it->second.createdAt + 2 * kShareKeySeconds ? keys.erase(it) : std::next(it);
        std::string key;
        // Eight hex digits come from the low 32 bits of one random number, lowest four bits first.
        // The uid is part of the key, so a clash is possible only with the same sender's older
        // keys, and then a new number is drawn.
        do {
            static const char* hex = "0123456789abcdef";
            key = "fbk-" + std::to_string(acc.uid) + "-";
            uint64_t r = _w.rng.next();
            for (int i = 0; i < 8; ++i, r >>= 4) key.push_back(hex[r & 15]);
        } while (keys.count(key));
        keys[key] = ShareKeyRecord{acc.uid, now, {}};
        p.shareKey = key;
        p.shareKeyDay = now / kDay;
        return key;
    }

    World& _w;
};

}  // namespace

// Each handler holds the shared pointer, which keeps the service alive as long as any of them is
// registered. The service holds the world by reference, so the world must outlive the handlers.
void registerFacebook(Server& server, World& world) {
    auto svc = std::make_shared<FacebookService>(world);
    auto bind = [svc](void (FacebookService::*fn)(Call&)) { return [svc, fn](Call& c) { ((*svc).*fn)(c); }; };
    server.addHandler("facebook.bind", bind(&FacebookService::bind));
    server.addHandler("facebook.sync_friend", bind(&FacebookService::syncFriend));
    server.addHandler("facebook.sync_info", bind(&FacebookService::syncInfo));
    server.addHandler("facebook.get_request_limit", bind(&FacebookService::requestLimit));
    server.addHandler("facebook.accept", bind(&FacebookService::accept));
    server.addHandler("facebook.confirm", bind(&FacebookService::confirm));
    server.addHandler("facebook.share", bind(&FacebookService::share));
    server.addHandler("facebook.bonus", bind(&FacebookService::bonus));
}

}  // namespace standin
