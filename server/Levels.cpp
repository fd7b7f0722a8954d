/*
 * Turns experience into levels and levels into chips. bookLevels moves an account up, and
 * fillLevelup reports the account as it then stands, so it belongs after the booking.
 */
#include "server/Levels.h"

#include <algorithm>

namespace standin {

namespace levels {

int64_t threshold(int32_t level) {
    // One above the top level is allowed, so that level 300 still has an end to its bar.
    const int64_t l = std::clamp(level, 1, kMaxLevel + 1);
    return 250 * (l - 1) * l;
}

int32_t levelFor(int64_t exp) {
    int32_t l = 1;
    while (l < kMaxLevel && exp > threshold(l + 1)) ++l;
    return l;
}

int64_t reward(int32_t level) { return 1000 * static_cast<int64_t>(level); }

int64_t forSpin(int64_t totalBet) { return std::max<int64_t>(1, totalBet / 10); }

}  // namespace levels

bool bookLevels(Account& acc, LevelUp& out) {
    const int32_t target = levels::levelFor(acc.exp);
    if (target <= acc.level) return false;
    out.from = acc.level;
    out.to = target;
    out.chips = 0;
    // From level 1 with 1600 experience the target is 3, which pays 2000 + 3000 = 5000 chips.
    for (int32_t l = acc.level + 1; l <= target; ++l) out.chips += levels::reward(l);
    acc.level = target;
    acc.chips += out.chips;
    return true;
}

void fillLevelup(const Account& acc, int64_t rewardChips, kv::pb::info::PushLevelup& out) {
    out.set_uid(acc.uid);
    out.set_level(acc.level);
    out.set_exp(acc.exp);
    out.set_exp_min(levels::threshold(acc.level));
    out.set_exp_max(levels::threshold(acc.level + 1));
    out.set_chips(rewardChips);
}

}  // namespace standin
