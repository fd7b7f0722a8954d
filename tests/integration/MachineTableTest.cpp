// The client's machine table against what the stand-in server's spin replies carry: the server is
// the source of truth for reels, rows and the wild, scatter and jackpot symbols (docs/config.md).
#include <gtest/gtest.h>

#include <algorithm>

#include "app/GameConfig.h"
#include "server/Machines.h"
#include "server/Random.h"
#include "server/SpinEngine.h"

namespace {

TEST(MachineTableTest, EveryServerMachineHasItsReelsRowsAndSymbolsInTheClientTable) {
    const GameConfigTable config;
    for (const standin::MachineDef& m : standin::machines()) {
        SCOPED_TRACE(::testing::Message() << "machine " << m.id);
        const MachineInfoRecord* info = config.machineInfo(m.id);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->reels(), m.cols);
        EXPECT_EQ(info->visibleRows(), m.rows);
        EXPECT_EQ(static_cast<int>(info->default_items.size()), (m.rows + 2) * m.cols);
        EXPECT_EQ(info->wild, standin::sym::kWild);
        EXPECT_EQ(info->scatter, standin::sym::kScatter);
        EXPECT_EQ(info->jackpot, m.jackpot ? standin::sym::kJackpot : 0);

        int32_t highest = 0;
        for (const auto& strip : m.strips)
            for (int32_t s : strip) highest = std::max(highest, s);
        EXPECT_EQ(info->maxSymbol, highest);
        // The symbol shown before the first spin is one the reels can show.
        for (int s : info->default_items) EXPECT_TRUE(s >= 1 && s <= highest) << s;

        // Spin replies: every stop has the table's reels and rows and only its symbols.
        const standin::SpinEngine engine(m);
        standin::Rng rng(7);
        for (int i = 0; i < 300; ++i) {
            const standin::SpinOutcome o = engine.spin(1, rng);
            for (const auto& stop : o.stops) {
                ASSERT_EQ(stop.grid.cols, info->reels());
                ASSERT_EQ(stop.grid.rows, info->visibleRows());
                for (int32_t s : stop.grid.cells) ASSERT_TRUE(s >= 1 && s <= info->maxSymbol) << s;
            }
        }
    }
}

}  // namespace
