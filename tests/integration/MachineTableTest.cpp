// The client's machine table against what the stand-in server's spin replies carry: the server is
// the source of truth for reels, rows and the wild, scatter and jackpot symbols (docs/config.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/GameConfig.h"
#include "app/game/GameTools.h"
#include "app/game/machine/PayTable.h"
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

std::vector<std::string> split(const std::string& text, char mark) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, mark);) parts.push_back(part);
    return parts;
}

// A pay-table row "NAME>3 IN A LINE>..." or "NAME>15>90>750": the pays with their commas dropped.
bool paysOf(const std::string& text, std::array<int64_t, 3>& out) {
    const auto cols = split(text, '>');
    if (cols.size() != 4) return false;
    for (size_t k = 1; k < 4; ++k) {
        std::string digits;
        for (char ch : cols[k])
            if (ch != ',') digits += ch;
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
        out[k - 1] = std::stoll(digits);
    }
    return true;
}

// The lines of the resource build's table.
std::vector<std::string> resourceTable() {
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/tools/resgen/resources.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text between a line's first and last double quote.
std::string quoted(const std::string& line) {
    const auto a = line.find('"'), b = line.rfind('"');
    return a == std::string::npos || b <= a ? std::string() : line.substr(a + 1, b - a - 1);
}

// The pay-table pages a player reads are drawn from the art table; their line pays must be the
// ones the server pays, symbol by symbol (names from the same machine's symbol tiles).
TEST(MachineTableTest, ThePayTablePagesShowTheLinePaysTheServerPays) {
    struct Machine {
        int32_t id;
        std::string symbolAtlas, pagePrefix;
        int pages;
    };
    // The rooms' pages as the room scene picks them, and the pair room's.
    auto room = [](int id, const char* atlas) {
        const auto [prefix, last] = kv::PayTable::roomPages(id);
        return Machine{id, atlas, prefix, last};
    };
    const Machine machines[] = {room(1, "res/ZiravAzuza/zirav_azuza_icon.plist"), room(2, "res/frameAnim/dolphin.plist"),
                                room(3, "res/frameAnim/king_mc.plist"), {4, "res/lover/lover.plist", "heart_of_passion_", 3}};
    const std::vector<std::string> lines = resourceTable();
    ASSERT_FALSE(lines.empty());
    for (const Machine& mc : machines) {
        SCOPED_TRACE(::testing::Message() << "machine " << mc.id);
        const standin::MachineDef* m = standin::findMachine(mc.id);
        ASSERT_NE(m, nullptr);
        // Symbol names from the tiles "frame item... symbol COLOUR "GLYPH|NAME"" of the machine's atlas.
        std::map<std::string, int32_t> idOf;
        std::string atlas;
        for (const auto& line : lines) {
            if (line.rfind("atlas ", 0) == 0) atlas = split(line, ' ')[1];
            if (atlas != mc.symbolAtlas || line.rfind("frame ", 0) != 0 || line.find(" symbol ") == std::string::npos) continue;
            const auto glyphName = split(quoted(line), '|');
            if (glyphName.size() != 2) continue;
            const std::string& g = glyphName[0];
            if (g == "W") idOf[glyphName[1]] = standin::sym::kWild;
            else if (!g.empty() && g.find_first_not_of("0123456789") == std::string::npos) idOf[glyphName[1]] = std::stoi(g);
        }
        ASSERT_FALSE(idOf.empty());
        std::map<int32_t, std::array<int64_t, 3>> shown;
        int pages = 0;
        for (const auto& line : lines) {
            if (line.rfind("frame " + mc.pagePrefix, 0) != 0) continue;
            ++pages;
            for (const auto& row : split(quoted(line), '|')) {
                std::array<int64_t, 3> pays{};
                if (!paysOf(row, pays)) continue;
                const std::string name = split(row, '>')[0];
                ASSERT_TRUE(idOf.count(name)) << "no symbol named " << name;
                EXPECT_FALSE(shown.count(idOf[name])) << name << " shown twice";
                shown[idOf[name]] = pays;
            }
        }
        EXPECT_EQ(pages, mc.pages);
        EXPECT_EQ(shown, m->pays);
    }
}

// What a cell shows is what its line pays. For every machine, each symbol its server strips hold
// is drawn with the frame of the machine's own symbol table (the one its console fills); that
// frame, as the resource build draws it in the atlases the console loads (a later atlas's frame
// of the same name wins), carries the symbol's number (W, F or S, J for the wild, scatter and
// jackpot) and a name; the pay-table page row of that name pays what the server pays the symbol.
TEST(MachineTableTest, EachSymbolIsDrawnAsThePayTableRowThatPaysWhatTheServerPays) {
    struct Machine {
        int32_t id;
        std::vector<std::string> atlases;  // the symbol atlases the console loads, in order
        std::string pagePrefix;
        std::string scatterGlyph;
    };
    const Machine machines[] = {
        {1, {"res/ZiravAzuza/zirav_azuza_icon.plist"}, kv::PayTable::roomPages(1).first, "F"},
        {2, {"res/ZiravAzuza/zirav_azuza_icon.plist", "res/frameAnim/dolphin.plist"}, kv::PayTable::roomPages(2).first, "F"},
        {3, {"res/ZiravAzuza/zirav_azuza_icon.plist", "res/frameAnim/king_mc.plist"}, kv::PayTable::roomPages(3).first, "F"},
        {4, {"res/lover/lover.plist"}, "heart_of_passion_", "S"},
    };
    const std::vector<std::string> lines = resourceTable();
    ASSERT_FALSE(lines.empty());
    for (const Machine& mc : machines) {
        SCOPED_TRACE(::testing::Message() << "machine " << mc.id);
        const standin::MachineDef* m = standin::findMachine(mc.id);
        ASSERT_NE(m, nullptr);
        // Each frame's caption in the machine's atlases, the later atlas winning.
        std::map<std::string, std::string> caption;
        for (const std::string& wanted : mc.atlases) {
            std::string atlas;
            for (const auto& line : lines) {
                if (line.rfind("atlas ", 0) == 0) atlas = split(line, ' ')[1];
                if (atlas == wanted && line.rfind("frame ", 0) == 0) caption[split(line, ' ')[1]] = quoted(line);
            }
        }
        // The pays each name's row shows, over all the machine's pages.
        std::map<std::string, std::array<int64_t, 3>> rowOf;
        for (const auto& line : lines) {
            if (line.rfind("frame " + mc.pagePrefix, 0) != 0) continue;
            for (const auto& row : split(quoted(line), '|')) {
                std::array<int64_t, 3> pays{};
                if (paysOf(row, pays)) rowOf[split(row, '>')[0]] = pays;
            }
        }
        ASSERT_FALSE(rowOf.empty());

        std::set<int32_t> onStrips;
        for (const auto& strip : m->strips) onStrips.insert(strip.begin(), strip.end());
        const std::map<int, std::string> frames = symbolFrames(mc.id);
        std::map<std::string, int32_t> drawnAs;
        for (int32_t id : onStrips) {
            SCOPED_TRACE(::testing::Message() << "symbol " << id);
            ASSERT_TRUE(frames.count(id));
            const std::string& frame = frames.at(id);
            ASSERT_TRUE(caption.count(frame)) << frame << " is in none of the machine's atlases";
            const auto glyphName = split(caption[frame], '|');
            ASSERT_EQ(glyphName.size(), 2u) << frame << ": " << caption[frame];
            const std::string &glyph = glyphName[0], &name = glyphName[1];
            const std::string wantGlyph = id == standin::sym::kWild      ? "W"
                                          : id == standin::sym::kScatter ? mc.scatterGlyph
                                          : id == standin::sym::kJackpot ? "J"
                                                                         : std::to_string(id);
            EXPECT_EQ(glyph, wantGlyph) << frame << " shows " << name;
            EXPECT_FALSE(drawnAs.count(name)) << name << " draws symbols " << drawnAs[name] << " and " << id;
            drawnAs[name] = id;
            if (auto pays = m->pays.find(id); pays != m->pays.end()) {
                ASSERT_TRUE(rowOf.count(name)) << "no pay-table row for " << name << " (" << frame << ")";
                EXPECT_EQ(rowOf[name], pays->second) << name << " (" << frame << ")";
            } else {
                EXPECT_FALSE(rowOf.count(name)) << name << " has a line-pay row the server does not pay";
            }
        }
        for (const auto& [id, pays] : m->pays) EXPECT_TRUE(onStrips.count(id)) << "symbol " << id << " is paid but never shown";
    }
}

}  // namespace
