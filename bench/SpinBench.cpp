// The stand-in server's pay tables: 200,000 seeded spins per machine, reporting the return to
// player (free spins included, the jackpot pool left out), its standard error, and how often the
// features come. A measurement, not a test: run "benchmarks --benchmark_filter=Spin".
#include <benchmark/benchmark.h>

#include <cmath>

#include "server/SpinEngine.h"

namespace {

// Each Arg must be an id findMachine knows, because its result is dereferenced at once.
void BM_SpinReturn(benchmark::State& state) {
    const auto& m = *standin::findMachine(static_cast<int32_t>(state.range(0)));
    const standin::SpinEngine e(m);
    constexpr int kSpins = 200000;
    for (auto _ : state) {
        // The fixed seed makes every run play the same spins, so a changed counter means changed
        // rules or tables.
        standin::Rng rng(7);
        double paid = 0, won = 0, sq = 0;
        int64_t hits = 0, free = 0, respins = 0, five = 0, big = 0, mega = 0, jackpots = 0, hearts = 0;
        int freeLeft = 0;
        const double total = m.lineNum();
        for (int i = 0; i < kSpins; ++i) {
            const bool isFree = freeLeft > 0;
            // A free spin is used up before it is played, so any it wins are added to what
            // remains. It stakes nothing, but its win still counts: 100 spins with 10 free add 90
            // stakes to paid.
            if (isFree) --freeLeft;
            else paid += total;
            const auto o = e.spin(1, rng, isFree);
            const double w = static_cast<double>(o.win());
            won += w;
            // Squared wins, measured in stakes, feed the standard deviation below.
            sq += (w / total) * (w / total);
            hits += o.win() > 0;
            free += o.freeSpinsWon > 0;
            freeLeft += o.freeSpinsWon;
            // The first stop is the spin itself; three stops mean two respins.
            respins += static_cast<int64_t>(o.stops.size()) - 1;
            five += o.five;
            mega += w >= standin::kMegaWinMultiple * total;
            // A mega win is kept out of big, so no win is counted in both.
            big += w >= standin::kBigWinMultiple * total && w < standin::kMegaWinMultiple * total;
            jackpots += o.jackpotHit;
            hearts += o.heartCount();
        }
        const double rtp = won / paid;
        const double mean = won / total / kSpins;
        // Rounding can push the variance just below zero, and sqrt would then give NaN.
        const double sd = std::sqrt(std::max(0.0, sq / kSpins - mean * mean));
        state.counters["rtp"] = rtp;
        state.counters["rtp_stderr"] = sd / std::sqrt(static_cast<double>(kSpins));
        state.counters["hit_rate"] = static_cast<double>(hits) / kSpins;
        // 1,000 triggers in 200,000 spins read as 200; 0 means the feature never came.
        state.counters["free_1_in"] = free ? static_cast<double>(kSpins) / static_cast<double>(free) : 0;
        state.counters["respins_per_spin"] = static_cast<double>(respins) / kSpins;
        state.counters["five_1_in"] = five ? static_cast<double>(kSpins) / static_cast<double>(five) : 0;
        state.counters["big_1_in"] = big ? static_cast<double>(kSpins) / static_cast<double>(big) : 0;
        state.counters["mega_1_in"] = mega ? static_cast<double>(kSpins) / static_cast<double>(mega) : 0;
        state.counters["jackpots"] = static_cast<double>(jackpots);
        state.counters["hearts_per_spin"] = static_cast<double>(hearts) / kSpins;
    }
}
BENCHMARK(BM_SpinReturn)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
