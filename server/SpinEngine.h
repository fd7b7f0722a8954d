// Spin outcomes of a machine, decided from its reel strips and pay table with the server's
// random source. Pure: no accounts, rooms or messages, so that it can be measured alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/Machines.h"
#include "server/Random.h"

namespace standin {

struct Cell {
    int col = 0;
    int row = 0;  // 0 the bottom visible row
    bool operator==(const Cell& o) const { return col == o.col && row == o.row; }
};

struct Grid {
    int cols = 0;
    int rows = 0;
    std::vector<int32_t> cells;  // column after column, bottom row first
    int32_t at(int col, int row) const { return cells[static_cast<std::size_t>(col * rows + row)]; }
    void set(int col, int row, int32_t s) { cells[static_cast<std::size_t>(col * rows + row)] = s; }
    int count(int32_t s) const;
    bool columnHas(int col, int32_t s) const;
};

struct LineWin {
    int line = 0;     // index into MachineDef::lines
    int count = 0;    // columns hit from the left
    int32_t symbol = 0;
    int64_t chips = 0;
};

// One stop of the reels: the paid stop, or a respin of it.
struct Stop {
    Grid grid;
    std::vector<LineWin> lines;
    std::vector<Cell> held;    // cells held for the next stop; empty on the last stop
    std::vector<Cell> hearts;  // pair machine: cells carrying a heart
    int dolphinCell = -1;      // machine 2: the cell (3 x column + row) the dolphin turns wild next
    int64_t lineChips = 0;
};

struct SpinOutcome {
    std::vector<Stop> stops;
    int64_t lineChips = 0;     // over every stop
    int64_t scatterChips = 0;  // pair machine, last stop
    int freeSpinsWon = 0;      // last stop
    bool jackpotHit = false;   // last stop
    bool five = false;         // a line of five in any stop
    int pickLevel = -1;        // machine 3: the card pick's level (0 to 5), -1 without one
    int bigBonusLevel = 0;     // machine 3: the big bonus game's level (1 to 5), 0 without one
    int64_t bonusChips = 0;    // machine 3: what the big bonus game pays (its level's coins)
    int heartCount() const;
    // The level whose big bonus is played: the big bonus kind's, else a card pick's above 0.
    int prizeLevel() const { return bigBonusLevel > 0 ? bigBonusLevel : pickLevel > 0 ? pickLevel : 0; }
    int64_t win() const { return lineChips + scatterChips + bonusChips; }  // the jackpot comes on top
};

// What a test can ask the next spin to be.
enum class Forced : int32_t {
    None = 0,
    NoWin,
    Line,
    Five,
    Big,
    Mega,
    FreeSpins,
    Jackpot,
    Sticky,
    Hearts,   // pair machine: a heart on every visible cell
    Scatter,  // pair machine: a scatter win
    Pick,     // machine 3: the card pick
    BigBonus, // machine 3: the big bonus game
    // Machine 2: free spins with exactly 3, 4 or 5 columns showing the scatter (3, 7, 10 spins).
    FreeSpins3,
    FreeSpins4,
    FreeSpins5,
};

// The spin's "mock" numbers, per machine: the client's test menu sends the number of the chosen
// item, so the first numbers of each machine are its menu's items in menu order; the outcomes the
// menu lacks follow them. Machine 1: sticky respins, big win, free spins, mega win, jackpot, five
// of a kind (the menu's "every line"), then no win, a line win. Machines 2 and 3: free spins
// (three times, for 3, 4 and 5 scatters), sticky respins, jackpot, mega win, big win, then no win,
// a line win, five of a kind (on machine 2 sticky respins are the dolphin's; machine 3 has no
// free spins and adds 11 the card pick and 12 the big bonus game). On machine 2 the three free
// spins items give exactly 3, 4 and 5 scatter columns. Machine 4 (pair): big win, mega win, scatter win, then no win, a
// line win, five of a kind, hearts. None for a number the machine does not have.
Forced forcedForMock(int32_t machineId, int32_t mock);
// The highest mock number of any machine.
inline constexpr int32_t kMaxMock = 12;
// The outcome named in a test command ("big", "free", ...); None for an unknown name.
Forced forcedByName(const std::string& name);

class SpinEngine {
public:
    explicit SpinEngine(const MachineDef& m) : _m(m) {}

    // One spin at lineBet per line. A free spin never starts a new set of free spins.
    SpinOutcome spin(int64_t lineBet, Rng& rng, bool freeSpin = false) const;
    // A spin that has the asked-for outcome, drawn from the machine's own strips; a feature the
    // machine lacks gives an ordinary spin. The random source moves as for ordinary spins.
    SpinOutcome forced(int64_t lineBet, Rng& rng, bool freeSpin, Forced what) const;

    // Line wins of one grid, left to right.
    std::vector<LineWin> evaluateLines(const Grid& g, int64_t lineBet) const;
    Grid draw(Rng& rng) const;
    Grid drawAt(const std::vector<std::size_t>& stops) const;

private:
    SpinOutcome play(Grid first, int64_t lineBet, Rng& rng, bool freeSpin) const;
    bool matches(const SpinOutcome& o, int64_t lineBet, Forced what) const;
    // Stops that show the scatter in the first `columns` columns and in no other.
    std::vector<std::size_t> scatterStops(int columns, Rng& rng) const;
    const MachineDef& _m;
};

}  // namespace standin
