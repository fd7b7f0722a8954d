#pragma once
// The bonus service: the daily calendar, the special bonus and the big wheel. Every result is an
// engine custom event sent one second after the reply, each reply on a timer of its own.

#include "app/kavoria/kv_global.h"
#include "engine/base/Scheduler.h"

namespace kvm {

class Bonus {
public:
    static constexpr const char kTryAgain[] = "Try again!";

    explicit Bonus(engine::Scheduler& scheduler) : _scheduler(scheduler) {}
    ~Bonus();
    Bonus(const Bonus&) = delete;
    Bonus& operator=(const Bonus&) = delete;

    // "bonus.get_daily_bonus": a good reply gives EVT_BONUS_GET_DAILY_BONUS with the DailyBonus
    // reply; an error word or a time-out: nothing.
    void getDailyBonus();
    // "bonus.play_daily_bonus", with the native spinner shown until the answer. A good reply gives
    // EVT_BONUS_PLAY_DAILY_BONUS with the reply; a failure shows the message box "Try again!",
    // whose button asks again.
    void playDailyBonus();
    // "bonus.play_spec_bonus": the chips won go to gUser when the reply comes, then
    // EVT_BONUS_PLAY_SPEC_BONUS with the reply, or without payload when it failed.
    void playSpecBonus();
    // "bonus.play_big_bonus": hides the native spinner at the answer; EVT_BONUS_PLAY_BIG_BONUS with
    // the reply, or without payload when it failed.
    void playBigBonus();

private:
    engine::Scheduler& _scheduler;
};

struct BonusTag {
    static constexpr const char name[] = "gBonus";
};
using BonusGlobal = kv::Global<Bonus, BonusTag>;
inline Bonus& gBonus() { return BonusGlobal::get(); }

}  // namespace kvm
