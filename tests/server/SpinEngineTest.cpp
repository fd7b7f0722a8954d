// The spin engine alone: line evaluation on hand-made grids, the fixed strips, and the return of
// the pay tables measured over many seeded spins.
#include <gtest/gtest.h>

#include "server/SpinEngine.h"

namespace {

using standin::Grid;
using standin::MachineDef;
using standin::SpinEngine;

// A grid of the three-row machine from rows written top row first, as one reads a screen.
Grid grid3(const std::array<std::array<int32_t, 5>, 3>& topFirst) {
    Grid g;
    g.cols = 5;
    g.rows = 3;
    g.cells.resize(15);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) g.set(c, 2 - r, topFirst[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
    return g;
}

TEST(SpinEngineTest, LinesPayLeftToRightWithWildsStandingIn) {
    const MachineDef& m = *standin::findMachine(2);
    const SpinEngine e(m);
    struct Case {
        const char* what;
        std::array<std::array<int32_t, 5>, 3> rows;
        int count;  // on the middle line (line 0)
        int32_t symbol;
    };
    const Case cases[] = {
        {"three of a kind", {{{7, 8, 9, 10, 11}, {1, 1, 1, 2, 3}, {9, 10, 11, 7, 8}}}, 3, 1},
        {"a wild inside the run", {{{7, 8, 9, 10, 11}, {1, 12, 1, 1, 3}, {9, 10, 11, 7, 8}}}, 4, 1},
        {"leading wilds take the next symbol", {{{7, 8, 9, 10, 11}, {12, 12, 5, 5, 5}, {9, 10, 11, 7, 8}}}, 5, 5},
        {"five wilds pay as wilds", {{{7, 8, 9, 10, 11}, {12, 12, 12, 12, 12}, {9, 10, 11, 7, 8}}}, 5, 12},
        {"a scatter breaks the run", {{{7, 8, 9, 10, 11}, {1, 1, 13, 1, 1}, {9, 10, 11, 7, 8}}}, 0, 0},
        {"two are not a win", {{{7, 8, 9, 10, 11}, {1, 1, 2, 1, 1}, {9, 10, 11, 7, 8}}}, 0, 0},
        {"no win from the right", {{{7, 8, 9, 10, 11}, {2, 3, 1, 1, 1}, {9, 10, 11, 7, 8}}}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto wins = e.evaluateLines(grid3(c.rows), 2);
        const auto it = std::find_if(wins.begin(), wins.end(), [](const auto& w) { return w.line == 0; });
        if (c.count == 0) {
            EXPECT_EQ(it, wins.end());
            continue;
        }
        ASSERT_NE(it, wins.end());
        EXPECT_EQ(it->count, c.count);
        EXPECT_EQ(it->symbol, c.symbol);
        EXPECT_EQ(it->chips, 2 * m.pays.at(c.symbol)[static_cast<std::size_t>(c.count - 3)]);
    }
}

TEST(SpinEngineTest, StripsAreFixedAndHoldOnlyTheMachinesSymbols) {
    for (const auto& m : standin::machines()) {
        SCOPED_TRACE(m.name);
        ASSERT_EQ(static_cast<int>(m.strips.size()), m.cols);
        EXPECT_EQ(m.lineNum() > 0, true);
        for (const auto& line : m.lines)
            for (int row : line) EXPECT_TRUE(row >= 0 && row < m.rows);
        for (const auto& s : m.strips)
            for (int32_t sym : s) {
                EXPECT_TRUE(sym >= 1 && sym <= (m.pair ? 13 : 14)) << sym;
                EXPECT_TRUE(m.pays.count(sym) || sym == standin::sym::kScatter || sym == standin::sym::kJackpot);
            }
    }
    // The strips come from a shuffle with fixed seeds: pinned here, so that a change of the
    // shuffle or the counts shows (and docs/server.md is updated with it).
    const auto& s = standin::findMachine(1)->strips[0];
    EXPECT_EQ(std::vector<int32_t>(s.begin(), s.begin() + 10), (std::vector<int32_t>{3, 6, 2, 8, 11, 1, 9, 3, 1, 10}));
    EXPECT_EQ(s.size(), 50u);
    const auto& p = standin::findMachine(4)->strips[0];
    EXPECT_EQ(std::vector<int32_t>(p.begin(), p.begin() + 10), (std::vector<int32_t>{13, 2, 1, 8, 10, 7, 5, 12, 3, 11}));
}

TEST(SpinEngineTest, SameSeedSameSpins) {
    const SpinEngine e(*standin::findMachine(1));
    standin::Rng a(42), b(42);
    for (int i = 0; i < 200; ++i) {
        const auto x = e.spin(3, a), y = e.spin(3, b);
        ASSERT_EQ(x.stops.size(), y.stops.size());
        EXPECT_EQ(x.stops.back().grid.cells, y.stops.back().grid.cells);
        EXPECT_EQ(x.win(), y.win());
    }
}

// The return of each pay table, free spins included and the jackpot pool left out, measured over
// 100,000 seeded spins (the benchmark runs 200,000 and prints more). The band is the one
// docs/server.md gives.
TEST(SpinEngineTest, ReturnToPlayerLiesInItsBand) {
    for (const auto& m : standin::machines()) {
        SCOPED_TRACE(m.name);
        const SpinEngine e(m);
        standin::Rng rng(2024);
        int64_t paid = 0, won = 0;
        int freeLeft = 0;
        for (int i = 0; i < 100000; ++i) {
            const bool free = freeLeft > 0;
            if (free) --freeLeft;
            else paid += m.lineNum();
            const auto o = e.spin(1, rng, free);
            won += o.win();
            freeLeft += o.freeSpinsWon;
        }
        const double rtp = static_cast<double>(won) / static_cast<double>(paid);
        EXPECT_GT(rtp, 0.80);
        EXPECT_LT(rtp, 1.05);
    }
}

}  // namespace
