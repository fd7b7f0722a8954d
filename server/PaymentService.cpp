/*
 * Handles the payment requests: it lists packages and coupons, books store purchases and gives the
 * free package. A purchase goes from the receipt to its package and then through the receipt book,
 * and only a fresh receipt goes on to change chips, progress and coupons. The handlers share the
 * account's profile: the first coupon listing creates the coupons that a purchase can use, and
 * purchases raise the progress that the bonus later spends. registerPayment ties the handlers to
 * their paths and keeps the service alive through them.
 */
#include "server/PaymentService.h"

#include <array>

#include "server/Receipts.h"
#include "server/Server.h"
#include "server/World.h"

namespace standin {

namespace payment = kv::pb::payment;

namespace {

struct WelcomeCoupon {
    const char* discount;
    int64_t seconds;
};
// The lifetimes are one, three and seven days, counted from the first coupon listing.
constexpr std::array<WelcomeCoupon, 3> kWelcomeCoupons = {{{"10%", 86400}, {"20%", 3 * 86400}, {"50%", 7 * 86400}}};

struct FactorWeight {
    int32_t factor;
    int weight;
};
// The weights add up to 100, the range of the roll in purchase(), so each one is a chance in
// percent. Keep that sum when changing one.
constexpr std::array<FactorWeight, 7> kFactors = {{{2, 30}, {3, 25}, {4, 18}, {5, 12}, {6, 8}, {8, 5}, {10, 2}}};

// Reads the leading digits and stops at the first other character: "20%" gives 20, and a text that
// starts with no digit gives 0.
int64_t percentOf(const std::string& discount) {
    int64_t p = 0;
    for (char c : discount) {
        if (c < '0' || c > '9') break;
        p = p * 10 + (c - '0');
    }
    return p;
}

class PaymentService {
public:
    explicit PaymentService(World& w) : _w(w) {
        // The command holds a bare this and does not keep the service alive; the handlers made in
        // registerPayment do.
        _w.hooks.addCommand("progress", [this](const std::vector<std::string>& args) { return progressCommand(args); });
    }

    // Test mode: "progress UID ITEM N" sets a package's purchase count of an account.
    std::string progressCommand(const std::vector<std::string>& args) {
        if (args.size() != 3) return "error usage: progress UID ITEM N";
        int64_t uid = 0, n = 0;
        try {
            uid = std::stoll(args[0]);
            n = std::stoll(args[2]);
        } catch (...) {
            return "error usage: progress UID ITEM N";
        }
        Account* acc = _w.account(static_cast<uint32_t>(uid));
        if (!acc) return "error no account " + args[0];
        // Checked before the write, because the [] below would add an entry for any text.
        if (!findPackage(args[1])) return "error no package " + args[1];
        // A count of 0 makes the next purchase a first one again, and 9 makes the free package
        // due.
        acc->profile.packProgress[args[1]] = static_cast<int32_t>(n);
        _w.save();
        return "ok progress " + args[0] + " " + args[1] + " " + args[2];
    }

    void listItems(Call& call) {
        auto& out = call.replyMessage<payment::ListItemsResponse>();
        const Account& acc = *call.account();
        for (const auto& p : chipPackages()) {
            auto* item = out.add_items();
            item->set_item_id(p.itemId);
            item->set_old_chips(p.oldChips);
            item->set_new_chips(p.newChips);
            item->set_discount(p.discount);
            item->set_usd(p.usd);
            auto it = acc.profile.packProgress.find(p.itemId);
            item->set_progress(it == acc.profile.packProgress.end() ? 0 : it->second);
        }
    }

    void listCoupons(Call& call) {
        auto& out = call.replyMessage<payment::ListCouponsResponse>();
        Account& acc = *call.account();
        const int64_t now = _w.clock.now();
        if (!acc.profile.couponsGranted) {
            acc.profile.couponsGranted = true;
            int64_t n = 0;
            // Ids are the uid times 100 plus 1 to 3, so uid 7 gets 701, 702 and 703 and no two
            // accounts collide. The cast comes first because the product can pass 32 bits.
            for (const auto& c : kWelcomeCoupons)
                acc.profile.coupons.push_back({static_cast<int64_t>(acc.uid) * 100 + ++n, c.discount, now + c.seconds, false});
            _w.save();
        }
        for (const auto& c : acc.profile.coupons) {
            if (c.used || c.expireAt <= now) continue;
            auto* coupon = out.add_coupons();
            coupon->set_coupon_id(c.id);
            coupon->set_discount(c.discount);
            coupon->set_expire_at(c.expireAt);
        }
    }

    // The free package after eight purchases of a package.
    void bonus(Call& call) {
        const auto& req = call.request<payment::Bonus>();
        auto& out = call.replyMessage<payment::BonusResponse>();
        const ChipPackage* p = findPackage(req.item_id());
        if (!p) return call.fail(kErrProductUnknown);
        Account& acc = *call.account();
        int32_t& progress = acc.profile.packProgress[p->itemId];
        // A first purchase sets the progress to 2 and later ones add 1, so eight purchases give 9.
        // Taking 8 off leaves 1, from which eight more reach 9 again; as 1 is not 0, the doubled
        // first purchase does not come back.
        if (progress < 9) return call.fail(kErrBonusNotDue);
        progress -= 8;
        acc.chips += p->newChips;
        _w.save();
        out.set_chips(p->newChips);
    }

    void purchase(Call& call) {
        const auto& req = call.request<payment::Purchase>();
        auto& out = call.replyMessage<payment::PurchaseResponse>();
        // Sandbox receipts are made up by the desktop store: only a test server books them.
        const auto receipt = call.server.sandboxAllowed() ? parseReceipt(req.receipt()) : std::nullopt;
        if (!receipt) return call.fail(kErrReceiptInvalid);
        const ChipPackage* p = packageForProduct(receipt->product);
        if (!p) return call.fail(kErrProductUnknown);
        Account& acc = *call.account();
        Globals& globals = call.server.accounts().globals();
        const std::string path = call.path.text();
        // On Replay the booked reply is already in out and nothing is credited again. On Used a
        // failed parse may have left fields in out, hence the Clear. The path is part of the
        // match, so a receipt booked through one store's path is refused on the other.
        switch (checkReceipt(globals, *receipt, acc.uid, path, out)) {
        case ReceiptCheck::Replay: return;
        case ReceiptCheck::Used: out.Clear(); return call.fail(kErrReceiptUsed);
        case ReceiptCheck::Fresh: break;
        }
        const bool wheel = req.wheel() == 1;
        CouponRecord* coupon = nullptr;
        // A bad coupon fails here, before anything is changed or booked, so the same receipt can
        // still be sent without it. The pointer into the vector holds because no coupon is added
        // below.
        if (!wheel && req.has_coupon_id() && req.coupon_id() != 0) {
            for (auto& c : acc.profile.coupons)
                if (c.id == req.coupon_id() && !c.used && c.expireAt > _w.clock.now()) coupon = &c;
            if (!coupon) return call.fail(kErrCouponInvalid);
        }
        auto* order = out.add_orders();
        order->set_item_id(p->itemId);
        if (wheel) {
            // The buy-again wheel: the store has already booked the package once, and the client
            // shows the package times the factor in all, so this purchase books the rest.
            int roll = static_cast<int>(_w.rng.below(100));
            // Each weight is taken off the roll until it fits: a roll of 60 passes 30 and 25,
            // leaves 5, and 5 is below 18, so the factor is 4. For a package of 20000 chips the
            // order then books 60000. Progress and coupons are left alone.
            int32_t factor = kFactors.back().factor;
            for (const auto& f : kFactors) {
                if (roll < f.weight) {
                    factor = f.factor;
                    break;
                }
                roll -= f.weight;
            }
            out.set_factor(factor);
            order->set_chips(p->newChips * (factor - 1));
        } else {
            int32_t& progress = acc.profile.packProgress[p->itemId];
            int64_t chips = p->newChips;
            if (progress == 0) chips += p->newChips;  // the first purchase of a package counts twice
            if (coupon) {
                // Extras are counted from newChips, not from the running sum: a first purchase of
                // 20000 with a 50% coupon gives 20000 + 20000 + 10000 = 50000. Multiplying before
                // dividing keeps the whole percentage.
                chips += p->newChips * percentOf(coupon->discount) / 100;
                coupon->used = true;
                order->set_discount(coupon->discount);
            }
            progress = progress == 0 ? 2 : progress + 1;
            out.set_factor(1);
            order->set_chips(chips);
        }
        acc.chips += order->chips();
        // Comes after the reply is complete, since the bytes stored here are what a retry gets,
        // wheel factor included.
        bookReceipt(globals, *receipt, acc.uid, path, out);
        _w.save();
    }

private:
    World& _w;
};

}  // namespace

const std::vector<ChipPackage>& chipPackages() {
    // The "MORE" texts are only labels: 20000 is 25% more than 16000, and newChips already
    // contains that extra.
    static const std::vector<ChipPackage> all = {
        {"kavoria.chips.pack1", 16000, 20000, "MORE25%", 199},
        {"kavoria.chips.pack2", 48000, 60000, "MORE25%", 499},
        {"kavoria.chips.pack3", 112500, 150000, "MORE33%", 999},
        {"kavoria.chips.pack4", 250000, 350000, "MORE40%", 1999},
        {"kavoria.chips.pack5", 666000, 1000000, "MORE50%", 4999},
        {"kavoria.chips.pack6", 1250000, 2500000, "MORE100%", 9999},
    };
    return all;
}

const ChipPackage* findPackage(const std::string& itemId) {
    for (const auto& p : chipPackages())
        if (p.itemId == itemId) return &p;
    return nullptr;
}

// Compares last pieces only, so two packages must not end in the same piece; the first one listed
// would win.
const ChipPackage* packageForProduct(const std::string& product) {
    for (const auto& p : chipPackages())
        if (storeProduct(p.itemId) == product) return &p;
    return nullptr;
}

void registerPayment(Server& server, World& world) {
    auto svc = std::make_shared<PaymentService>(world);
    // Each handler copies the shared pointer, so the service lives as long as one of them is
    // registered.
    auto bind = [svc](void (PaymentService::*fn)(Call&)) { return [svc, fn](Call& c) { ((*svc).*fn)(c); }; };
    server.addHandler("payment.list_items", bind(&PaymentService::listItems));
    server.addHandler("payment.list_coupons", bind(&PaymentService::listCoupons));
    server.addHandler("payment.bonus", bind(&PaymentService::bonus));
    server.addHandler("payment.apple", bind(&PaymentService::purchase));
    server.addHandler("payment.google", bind(&PaymentService::purchase));
}

}  // namespace standin
