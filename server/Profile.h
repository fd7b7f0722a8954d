// What the stand-in server keeps of an account beyond sign-in: kept in the state file next to the
// account, every field with a default so that older files still load.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace standin {

// A jackpot or big win, listed in the player's history.
struct WinRecord {
    int64_t cdate = 0;
    int32_t machineId = 0;
    int32_t gradeId = 0;
    int32_t type = 0;  // 1 jackpot, 2 big win (a mega win counts as a big win)
    int64_t chips = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(WinRecord, cdate, machineId, gradeId, type, chips)

// A like given: to whom and when; the cool-down runs from then.
struct LikeRecord {
    uint32_t target = 0;
    int64_t at = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(LikeRecord, target, at)

struct CouponRecord {
    int64_t id = 0;
    std::string discount;  // a percentage and "%"
    int64_t expireAt = 0;
    bool used = false;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(CouponRecord, id, discount, expireAt, used)

// The gift a player shows, until it runs out.
struct GiftHeld {
    int32_t item = 0;
    uint32_t sender = 0;
    int64_t createAt = 0;
    int64_t expireAt = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(GiftHeld, item, sender, createAt, expireAt)

// A Facebook gift sent to this player, as its sender's client confirmed it: paid once accepted.
struct FbGiftRecord {
    std::string id;  // "<request id>_<this player's Facebook id>"
    uint32_t sender = 0;
    int64_t at = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(FbGiftRecord, id, sender, at)

struct Profile {
    // Free spins still owed, with the machine, grade and line bet they were won at.
    int32_t freeSpins = 0;
    int64_t freeSpinBet = 0;
    int32_t freeSpinMachine = 0;
    uint32_t freeSpinGrade = 0;
    std::vector<WinRecord> wins;  // newest last, at most kMaxWins
    static constexpr std::size_t kMaxWins = 50;

    // Info: likes received and given, the guide steps (kinds 1 to 7) and the guide's chips.
    int32_t likeNum = 0;
    std::vector<LikeRecord> likesGiven;  // the latest per target, oldest first
    std::array<int32_t, 7> guide{};
    bool guideChipsTaken = false;
    // Friends: uids of friends and of players who asked to be friends, oldest first.
    std::vector<uint32_t> friends;
    std::vector<uint32_t> requests;
    // Payment: purchase progress per package, the coupons (granted at the first listing).
    std::map<std::string, int32_t> packProgress;
    std::vector<CouponRecord> coupons;
    bool couponsGranted = false;
    GiftHeld gift;
    // Bonus: the special bonus's count-down and progress; the daily calendar's season, days
    // collected, next collection and the box-day sale it opened.
    int64_t specCreate = 0;
    int64_t specExpire = 0;
    int32_t specProgress = 0;
    bool specStarted = false;
    int64_t seasonStart = 0;
    int32_t dailyProgress = 0;
    int64_t dailyCooldown = 0;
    int64_t saleExpire = 0;
    // Facebook: today's counts (the day is the server day number), the request ids already
    // booked, and the e-mail invitation key of the day.
    int64_t fbDay = 0;
    int32_t fbAccepts = 0;
    int32_t fbConfirms = 0;
    int32_t fbBonuses = 0;
    int32_t fbShares = 0;
    std::vector<std::string> fbAccepted;
    std::vector<std::string> fbConfirmed;
    std::vector<FbGiftRecord> fbInbox;  // gifts sent to the player and not yet accepted, oldest first
    std::string shareKey;
    int64_t shareKeyDay = 0;

    void addWin(const WinRecord& w) {
        wins.push_back(w);
        if (wins.size() > kMaxWins) wins.erase(wins.begin());
    }
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Profile, freeSpins, freeSpinBet, freeSpinMachine, freeSpinGrade, wins,
                                                likeNum, likesGiven, guide, guideChipsTaken, friends, requests,
                                                packProgress, coupons, couponsGranted, gift,
                                                specCreate, specExpire, specProgress, specStarted, seasonStart,
                                                dailyProgress, dailyCooldown, saleExpire, fbDay, fbAccepts, fbConfirms,
                                                fbBonuses, fbShares, fbAccepted, fbConfirmed, fbInbox, shareKey,
                                                shareKeyDay)

// A store receipt the server has booked: by whom, on which path, and the reply it gave, so that
// the same client asking again after a lost reply gets that reply instead of a second booking.
struct ReceiptRecord {
    uint32_t uid = 0;
    std::string path;
    std::string replyHex;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ReceiptRecord, uid, path, replyHex)

// An e-mail invitation key: who shared it, when, and who has collected it.
struct ShareKeyRecord {
    uint32_t sender = 0;
    int64_t createdAt = 0;
    std::vector<uint32_t> collectors;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ShareKeyRecord, sender, createdAt, collectors)

// What the server keeps beyond single accounts.
struct Globals {
    std::map<std::string, ReceiptRecord> receipts;  // by nonce
    std::map<std::string, ShareKeyRecord> shareKeys;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Globals, receipts, shareKeys)

}  // namespace standin
