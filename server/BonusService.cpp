/*
 * Serves the timed bonus, its big wheel, the daily calendar and the box-day sale, keeping their
 * state in the account's profile. Collecting kSpecBonusSteps timed bonuses makes the wheel due,
 * and the spin sets the count back to zero. The daily calls first go through season(), which
 * begins a new season when the old one is over, and collecting a box day opens the sale that
 * purchase() closes. Handlers that pay check their conditions first, then change the account, then
 * save.
 */
#include "server/BonusService.h"

#include <algorithm>

#include "server/Receipts.h"
#include "server/Server.h"
#include "server/World.h"

namespace standin {

namespace bonus = kv::pb::bonus;

namespace {

// The big wheel's 16 sectors in wheel order, and how often each comes, in hundredths. Some
// amounts stand on two sectors, as on the wheel's art.
constexpr std::array<int64_t, 16> kSectors = {2000, 5000,  3000, 10000, 2500, 20000, 4000, 7500,
                                              2000, 50000, 3000, 15000, 2500, 6000,  4000, 3500};
// Entry i is the weight of sector i in kSectors. The weights add up to 100, the range playBig
// draws from, so raising one means lowering another.
constexpr std::array<int, 16> kSectorWeights = {8, 10, 7, 6, 8, 3, 6, 7, 8, 1, 7, 6, 7, 9, 5, 2};
constexpr int64_t kLevelFactor = 100;

// Days 3, 7, 14, 21 and 28 (from 0).
bool boxDay(int day) { return day == 2 || day == 6 || day == 13 || day == 20 || day == 27; }

// Integer division drops the part of the day already gone. A time exactly on a day boundary gives
// the following boundary, never itself.
int64_t nextMidnight(int64_t now) { return (now / kDaySeconds + 1) * kDaySeconds; }

// Handlers dereference call.account() without a check, so they need a call that has an account.
class BonusService {
public:
    explicit BonusService(World& w) : _w(w) {}

    // Even this query can change the profile: the first one for an account starts the wait.
    void getSpec(Call& call) { fillSpec(started(*call.account()), call.replyMessage<bonus::SpecialBonus>()); }

    // Pays 1000 chips plus 100 per level, so 1300 at level 3. Once kSpecBonusSteps are collected
    // it refuses until playBig has reset the count.
    void playSpec(Call& call) {
        auto& out = call.replyMessage<bonus::SpecialBonusResponse>();
        Profile& p = started(*call.account());
        Account& acc = *call.account();
        if (p.specProgress >= kSpecBonusSteps) return call.fail(kErrBigBonusDue);
        if (_w.clock.now() < p.specExpire) return call.fail(kErrBonusNotReady);
        const int64_t num = 1000 + 100 * static_cast<int64_t>(acc.level);
        acc.chips += num;
        ++p.specProgress;
        restart(p);
        _w.save();
        out.set_num(num);
        fillSpec(p, *out.mutable_info());
    }

    void playBig(Call& call) {
        auto& out = call.replyMessage<bonus::BigBonusResponse>();
        Account& acc = *call.account();
        Profile& p = started(acc);
        if (p.specProgress < kSpecBonusSteps) return call.fail(kErrBigBonusNotDue);
        if (_w.clock.now() < p.specExpire) return call.fail(kErrBonusNotReady);
        // Walks the sectors, taking each weight off the roll until the rest falls inside one. A
        // roll of 40 loses 8, 10, 7, 6 and 8, which leaves 1; that is below the sixth weight, 3,
        // so the sector pays 20000.
        int roll = static_cast<int>(_w.rng.below(100));
        std::size_t sector = kSectors.size() - 1;
        for (std::size_t i = 0; i < kSectorWeights.size(); ++i) {
            if (roll < kSectorWeights[i]) {
                sector = i;
                break;
            }
            roll -= kSectorWeights[i];
        }
        const int32_t friends = static_cast<int32_t>(acc.profile.friends.size());
        // Whole groups of five friends count, up to 20: 4 friends give factor 1, 7 give 2, 20 or
        // more give 5. At level 10 with 7 friends, a 5000 sector pays (5000 + 1000) * 2 = 12000.
        const int32_t friendFactor = 1 + std::min(friends, 20) / 5;
        const int64_t num = (kSectors[sector] + kLevelFactor * acc.level) * friendFactor;
        for (int64_t s : kSectors) out.add_sectors(s);
        out.set_spin_bonus(kSectors[sector]);
        out.set_level(acc.level);
        out.set_level_factor(kLevelFactor);
        out.set_friend_num(friends);
        out.set_friend_factor(friendFactor);
        out.set_num(num);
        acc.chips += num;
        p.specProgress = 0;
        restart(p);
        _w.save();
        fillSpec(p, *out.mutable_info());
    }

    void getDaily(Call& call) {
        auto& out = call.replyMessage<bonus::DailyBonus>();
        Profile& p = season(*call.account());
        // The whole calendar is sent each time, whatever has been collected; progress tells how
        // far the player is.
        for (int d = 0; d < kSeasonDays; ++d) {
            auto* item = out.add_items();
            item->set_chips(kDailyChips[static_cast<std::size_t>(d)]);
            item->set_type(boxDay(d) ? 1 : 0);
            if (boxDay(d)) {
                const auto pkg = boxPackage();
                item->add_params(pkg.product);
                item->add_params(std::to_string(pkg.salePrice));
                item->add_params(std::to_string(pkg.formerPrice));
                item->add_params(std::to_string(kBoxDayChips));
            }
        }
        out.set_progress(p.dailyProgress);
        out.set_cooldown(p.dailyCooldown);
        out.set_season_expire(p.seasonStart + kSeasonDays * kDaySeconds);
        out.set_bonus_expire(p.saleExpire > _w.clock.now() ? p.saleExpire : 0);
    }

    void playDaily(Call& call) {
        auto& out = call.replyMessage<bonus::DailyBonusResponse>();
        Account& acc = *call.account();
        Profile& p = season(acc);
        const int64_t now = _w.clock.now();
        // This check also keeps day, used as an index below, within the season.
        if (p.dailyProgress >= kSeasonDays) return call.fail(kErrDailyDone);
        if (now < p.dailyCooldown) return call.fail(kErrDailyNotReady);
        // Progress counts collected days, not calendar days: a missed day delays the rest instead
        // of skipping a reward. The value from before the increment picks both the chips and the
        // box day.
        const int day = p.dailyProgress;
        acc.chips += kDailyChips[static_cast<std::size_t>(day)];
        ++p.dailyProgress;
        p.dailyCooldown = nextMidnight(now);
        // A box day opens its sale for a day.
        if (boxDay(day)) p.saleExpire = now + kDaySeconds;
        _w.save();
        out.set_progress(p.dailyProgress);
        out.set_cooldown(p.dailyCooldown);
        out.set_bonus_expire(p.saleExpire > now ? p.saleExpire : 0);
    }

    // The box-day sale: a store receipt for the sale's product while the sale is open.
    void purchase(Call& call) {
        const auto& req = call.request<bonus::Purchase>();
        Account& acc = *call.account();
        // Sandbox receipts are made up by the desktop store: only a test server books them.
        const auto receipt = call.server.sandboxAllowed() ? parseReceipt(req.receipt()) : std::nullopt;
        if (!receipt) return call.fail(kErrReceiptInvalid);
        if (receipt->product != storeProduct(kBoxDayProduct)) return call.fail(kErrProductUnknown);
        Globals& globals = call.server.accounts().globals();
        const std::string path = call.path.text();
        bonus::Empty booked;
        // Looked up before the sale is checked, because a successful purchase closes the sale: a
        // repeated receipt would otherwise get kErrSaleNone. A replay returns here without adding
        // chips again.
        switch (checkReceipt(globals, *receipt, acc.uid, path, booked)) {
        case ReceiptCheck::Replay: return;
        case ReceiptCheck::Used: return call.fail(kErrReceiptUsed);
        case ReceiptCheck::Fresh: break;
        }
        Profile& p = acc.profile;
        // Failing here leaves the receipt unbooked, since bookReceipt runs only after the chips
        // are added.
        if (p.saleExpire <= _w.clock.now()) return call.fail(kErrSaleNone);
        acc.chips += kBoxDayChips;
        p.saleExpire = 0;
        bookReceipt(globals, *receipt, acc.uid, path, booked);
        _w.save();
    }

private:
    struct BoxPackage {
        std::string product;
        int64_t salePrice;
        int64_t formerPrice;
    };
    static BoxPackage boxPackage() { return {kBoxDayProduct, 99, 299}; }

    // Starts the first wait when the account first reaches any timed-bonus call, so a new account
    // has to wait before its first bonus too.
    Profile& started(Account& acc) {
        Profile& p = acc.profile;
        if (!p.specStarted) {
            p.specStarted = true;
            restart(p);
            _w.save();
        }
        return p;
    }
    // Counts the wait from now, not from the previous expiry, so time spent not collecting earns
    // nothing. The caller saves.
    void restart(Profile& p) {
        p.specCreate = _w.clock.now();
        p.specExpire = p.specCreate + kSpecBonusSeconds;
    }
    static void fillSpec(const Profile& p, bonus::SpecialBonus& out) {
        out.set_create_at(p.specCreate);
        out.set_expire_at(p.specExpire);
        out.set_progress(p.specProgress);
    }

    // A season lasts seven days from its first day's midnight; a new one begins with nothing
    // collected once it is over.
    Profile& season(Account& acc) {
        Profile& p = acc.profile;
        const int64_t now = _w.clock.now();
        if (p.seasonStart == 0 || now >= p.seasonStart + kSeasonDays * kDaySeconds) {
            // Rounded down to the start of the day, so the season's end falls on a day boundary
            // like the cooldowns from nextMidnight.
            p.seasonStart = now / kDaySeconds * kDaySeconds;
            p.dailyProgress = 0;
            // The first day is due at once (a cooldown of 0 would read as nothing to collect).
            p.dailyCooldown = p.seasonStart;
            _w.save();
        }
        // Covers a running season whose stored cooldown is 0; the value is replaced without a save
        // of its own.
        if (p.dailyCooldown == 0) p.dailyCooldown = p.seasonStart;
        return p;
    }

    World& _w;
};

}  // namespace

// Each handler's lambda holds a share of the one service, which keeps it alive as long as any
// handler is. The world is held by reference and must outlive them. Both store paths lead to the
// same purchase handler, which tells them apart only by the path it passes on with the receipt.
void registerBonus(Server& server, World& world) {
    auto svc = std::make_shared<BonusService>(world);
    auto bind = [svc](void (BonusService::*fn)(Call&)) { return [svc, fn](Call& c) { ((*svc).*fn)(c); }; };
    server.addHandler("bonus.get_spec_bonus", bind(&BonusService::getSpec));
    server.addHandler("bonus.play_spec_bonus", bind(&BonusService::playSpec));
    server.addHandler("bonus.play_big_bonus", bind(&BonusService::playBig));
    server.addHandler("bonus.get_daily_bonus", bind(&BonusService::getDaily));
    server.addHandler("bonus.play_daily_bonus", bind(&BonusService::playDaily));
    server.addHandler("bonus.apple", bind(&BonusService::purchase));
    server.addHandler("bonus.google", bind(&BonusService::purchase));
}

}  // namespace standin
