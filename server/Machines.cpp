/*
 * Builds a fixed table of slot machine definitions and answers lookups by machine id and by grade
 * id. Builder functions fill a MachineDef with lines, pays, symbol counts and feature switches,
 * and strip() turns the counts into shuffled reel strips. machines() runs the builders once, on
 * its first call, and keeps the result for the life of the program; findMachine and
 * MachineDef::grade hand out pointers into it. The table is const from then on, and no spin is
 * played here.
 */
#include "server/Machines.h"

#include <utility>

#include "server/Random.h"

namespace standin {

namespace {

using Counts = std::vector<std::pair<int32_t, int>>;  // symbol, how many times on the strip

// A strip holds each symbol as often as its count says, in an order fixed by a shuffle with a
// constant seed, so that the strips never change between runs or builds.
std::vector<int32_t> strip(const Counts& counts, uint64_t seed) {
    // The order of the counts matters as much as the seed: symbols are laid out in that order
    // before the shuffle, so moving or changing one entry gives a different strip.
    std::vector<int32_t> s;
    for (const auto& [symbol, n] : counts)
        for (int i = 0; i < n; ++i) s.push_back(symbol);
    Rng rng(seed);
    // Fisher-Yates from the top: place i - 1 swaps with a place from 0 to i - 1, itself included.
    // Stopping at i = 1 also means that an empty strip never reaches below(0).
    for (std::size_t i = s.size(); i > 1; --i) std::swap(s[i - 1], s[rng.below(i)]);
    return s;
}

// Lines of the four-row machine.
const std::vector<std::array<int, 5>> kLines4 = {
    {1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}, {0, 0, 0, 0, 0}, {3, 3, 3, 3, 3}, {0, 1, 2, 1, 0}, {3, 2, 1, 2, 3},
    {1, 2, 3, 2, 1}, {2, 1, 0, 1, 2}, {0, 0, 1, 0, 0}, {3, 3, 2, 3, 3}, {1, 0, 0, 0, 1}, {2, 3, 3, 3, 2},
    {0, 1, 1, 1, 0}, {3, 2, 2, 2, 3}, {1, 2, 2, 2, 1}, {2, 1, 1, 1, 2}, {0, 1, 0, 1, 0}, {3, 2, 3, 2, 3},
    {1, 0, 1, 0, 1}, {2, 3, 2, 3, 2}, {1, 1, 0, 1, 1}, {2, 2, 3, 2, 2}, {1, 1, 2, 1, 1}, {2, 2, 1, 2, 2},
    {0, 0, 2, 0, 0}, {3, 3, 1, 3, 3}, {0, 2, 0, 2, 0}, {3, 1, 3, 1, 3}, {1, 3, 1, 3, 1}, {2, 0, 2, 0, 2},
};

// Lines of the three-row machines (the older consoles' own table).
const std::vector<std::array<int, 5>> kLines3 = {
    {1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}, {0, 0, 0, 0, 0}, {2, 1, 0, 1, 2}, {0, 1, 2, 1, 0},
    {1, 2, 2, 2, 1}, {1, 0, 0, 0, 1}, {2, 2, 1, 0, 0}, {0, 0, 1, 2, 2}, {1, 0, 1, 2, 1},
    {1, 2, 1, 0, 1}, {2, 1, 1, 1, 2}, {0, 1, 1, 1, 0}, {2, 1, 2, 1, 2}, {0, 1, 0, 1, 0},
    {1, 1, 2, 1, 1}, {1, 1, 0, 1, 1}, {2, 2, 0, 2, 2}, {0, 0, 2, 0, 0}, {2, 0, 0, 0, 2},
    {0, 2, 2, 2, 0}, {1, 0, 2, 0, 1}, {1, 2, 0, 2, 1}, {2, 0, 2, 0, 2}, {0, 2, 0, 2, 0},
};

// Each bet list must stay increasing and not empty, since minBet and maxBet read its first and
// last entry: grade 1 gives 1 and 10.
std::vector<GradeDef> grades(int32_t powerNum) {
    return {
        {1, {1, 2, 3, 5, 10}, powerNum},
        {2, {5, 10, 20, 30, 50}, powerNum},
        {3, {20, 50, 100, 150, 200}, powerNum},
        {4, {100, 200, 300, 500, 1000}, powerNum},
    };
}

MachineDef whiteTiger() {
    MachineDef m;
    m.id = 1;
    m.name = "White Tiger";
    m.rows = 4;
    m.lines = kLines4;
    m.pays = {
        {1, {15, 75, 600}},   {2, {15, 75, 600}},    {3, {15, 90, 750}},    {4, {15, 90, 750}},
        {5, {20, 120, 900}},   {6, {20, 120, 900}},    {7, {30, 180, 1500}},   {8, {40, 225, 1800}},
        {9, {45, 300, 2400}},  {10, {60, 375, 3000}}, {11, {75, 600, 6000}}, {12, {150, 1500, 15000}},
    };
    // The first strip has 50 stops and no wild, the middle ones add two wilds for 52, and the last
    // has neither wild nor scatter, for 48. The jackpot symbol is on all five, or the jackpot
    // could not come.
    const Counts edge = {{1, 7}, {2, 7}, {3, 6}, {4, 6}, {5, 5}, {6, 5}, {7, 3}, {8, 3}, {9, 2}, {10, 2}, {11, 1},
                         {13, 2}, {14, 1}};
    const Counts mid = {{1, 7}, {2, 7}, {3, 6}, {4, 6}, {5, 5}, {6, 5}, {7, 3}, {8, 3}, {9, 2}, {10, 2}, {11, 1},
                        {12, 2}, {13, 2}, {14, 1}};
    const Counts last = {{1, 7}, {2, 7}, {3, 6}, {4, 6}, {5, 5}, {6, 5}, {7, 3}, {8, 3}, {9, 2}, {10, 2}, {11, 1},
                         {14, 1}};
    m.strips = {strip(edge, 101), strip(mid, 102), strip(mid, 103), strip(mid, 104), strip(last, 105)};
    m.freeSpins = true;
    m.freeSpinsAward = 15;
    m.sticky = true;
    m.stickyMinWilds = 3;
    m.maxRespins = 3;
    m.jackpot = true;
    m.grades = grades(1);
    return m;
}

// Builds machines 2 and 3, which share lines, pays and most counts. The strips use seed + 1 to
// seed + 5, so seeds of two machines must lie at least 5 apart, as 200 and 300 do.
MachineDef threeRow(int32_t id, const char* name, uint64_t seed) {
    MachineDef m;
    m.id = id;
    m.name = name;
    m.rows = 3;
    m.lines = kLines3;
    m.pays = {
        {1, {16, 90, 550}},   {2, {16, 90, 550}},    {3, {16, 110, 660}},   {4, {16, 110, 660}},
        {5, {20, 130, 880}},  {6, {20, 130, 880}},   {7, {35, 220, 1320}},   {8, {45, 275, 1760}},
        {9, {55, 330, 2200}}, {10, {65, 440, 3300}}, {11, {80, 660, 5500}}, {12, {140, 1320, 13200}},
    };
    const Counts edge = {{1, 6}, {2, 6}, {3, 5}, {4, 5}, {5, 4}, {6, 4}, {7, 3}, {8, 3}, {9, 2}, {10, 2}, {11, 1},
                         {13, 2}, {14, 1}};
    const Counts mid = {{1, 6}, {2, 6}, {3, 5}, {4, 5}, {5, 4}, {6, 4}, {7, 3}, {8, 3}, {9, 2}, {10, 2}, {11, 1},
                        {12, 2}, {13, 2}, {14, 1}};
    // Not const like the other two, because machine 2 adds scatters before strip() reads it: 43
    // stops for machine 3, 45 for machine 2.
    Counts last = {{1, 6}, {2, 6}, {3, 5}, {4, 5}, {5, 4}, {6, 4}, {7, 3}, {8, 3}, {9, 2}, {10, 2}, {11, 1},
                   {12, 1}, {14, 1}};
    // Machine 2 counts its free spins by the columns that show the scatter: its last column has
    // the scatter too, so that five columns (10 free spins) can come.
    if (id == 2) last.emplace_back(sym::kScatter, 2);
    m.strips = {strip(edge, seed + 1), strip(mid, seed + 2), strip(mid, seed + 3), strip(mid, seed + 4),
                strip(last, seed + 5)};
    m.freeSpins = true;
    m.freeSpinsAward = 10;
    m.jackpot = true;
    m.grades = grades(1);
    if (id == 2) {
        m.freeSpinsByColumns = true;
        m.dolphin = true;
        m.dolphinPerMille = 10;
    }
    if (id == 3) {
        // The pick games take the place of free spins.
        m.freeSpins = false;
        m.volcano = true;
    }
    return m;
}

MachineDef heartOfPassion() {
    MachineDef m;
    m.id = 4;
    m.name = "Heart of Passion";
    m.rows = 3;
    m.seats = 2;
    // Takes the first 20 of the 25 shared lines, so the order of kLines3 matters: a line inserted
    // near its top changes this machine too.
    m.lines = std::vector<std::array<int, 5>>(kLines3.begin(), kLines3.begin() + 20);
    m.pays = {
        {1, {16, 90, 550}},   {2, {16, 90, 550}},    {3, {16, 110, 660}},   {4, {16, 110, 660}},
        {5, {20, 130, 880}},  {6, {20, 130, 880}},   {7, {35, 220, 1320}},   {8, {45, 275, 1760}},
        {9, {55, 330, 2200}}, {10, {65, 440, 3300}}, {11, {80, 660, 5500}}, {12, {140, 1320, 13200}},
    };
    // All five columns use these counts, 43 stops each, and differ only by seed. There is no
    // jackpot symbol, in keeping with jackpot staying false.
    const Counts reel = {{1, 6}, {2, 6}, {3, 5}, {4, 5}, {5, 4}, {6, 4}, {7, 3}, {8, 3}, {9, 2}, {10, 2}, {11, 1},
                         {12, 1}, {13, 1}};
    m.strips = {strip(reel, 401), strip(reel, 402), strip(reel, 403), strip(reel, 404), strip(reel, 405)};
    m.pair = true;
    m.scatterPays = {2, 10, 50};
    m.heartPerMille = 50;
    m.grades = grades(1);
    return m;
}

}  // namespace

// Null for an unknown grade. The pointer aims into this definition's own vector, so it must not
// outlive the MachineDef.
const GradeDef* MachineDef::grade(uint32_t gradeId) const {
    for (const auto& g : grades)
        if (g.gradeId == gradeId) return &g;
    return nullptr;
}

// The first call must come after this file's globals are set up, since the builders copy kLines3
// and kLines4.
const std::vector<MachineDef>& machines() {
    static const std::vector<MachineDef> all = {whiteTiger(), threeRow(2, "Dolphin", 200), threeRow(3, "Volcano", 300),
                                                heartOfPassion()};
    return all;
}

const MachineDef* findMachine(int32_t id) {
    for (const auto& m : machines())
        if (m.id == id) return &m;
    return nullptr;
}

}  // namespace standin
