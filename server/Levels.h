// Levels and experience: the thresholds, the experience a spin brings and the level-up rewards.
#pragma once

#include <cstdint>

#include "info.pb.h"
#include "server/Accounts.h"

namespace standin {

namespace levels {
inline constexpr int32_t kMaxLevel = 300;
// Experience at which a level begins: 250 * (level - 1) * level, so level 2 begins at 500.
int64_t threshold(int32_t level);
// The level of an experience: a level lasts while the experience is at most the next level's
// threshold (reaching it exactly is no level-up yet).
int32_t levelFor(int64_t exp);
// Chips for reaching a level: 1,000 per level.
int64_t reward(int32_t level);
// Experience of a spin: a tenth of its total bet, at least 1.
int64_t forSpin(int64_t totalBet);
}  // namespace levels

struct LevelUp {
    int32_t from = 0;
    int32_t to = 0;
    int64_t chips = 0;  // rewards of every level passed, already credited
};

// Books every level the account's experience has passed and credits their rewards; nothing when
// the level is current. The caller saves the account and sends the push.
bool bookLevels(Account& acc, LevelUp& out);
void fillLevelup(const Account& acc, int64_t rewardChips, kv::pb::info::PushLevelup& out);

}  // namespace standin
