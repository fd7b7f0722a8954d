// The machines of the stand-in server: reel strips, pay lines, pay tables, features and grades.
// Every rule here is written down in docs/server.md; change both together.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace standin {

// Symbol ids shared by the machines (the client's symbol table).
namespace sym {
inline constexpr int32_t kWild = 12;
inline constexpr int32_t kScatter = 13;
inline constexpr int32_t kJackpot = 14;
}  // namespace sym

struct GradeDef {
    uint32_t gradeId = 0;
    std::vector<int64_t> bets;  // bets per line, increasing
    int32_t powerNum = 1;
    uint32_t minBet() const { return static_cast<uint32_t>(bets.front()); }
    uint32_t maxBet() const { return static_cast<uint32_t>(bets.back()); }
};

struct MachineDef {
    int32_t id = 0;
    std::string name;
    int rows = 3;  // visible rows
    int cols = 5;
    int seats = 7;  // players a room holds
    std::vector<std::vector<int32_t>> strips;  // one per column, read upwards from a stop
    std::vector<std::array<int, 5>> lines;     // row per column, row 0 the bottom visible row
    std::map<int32_t, std::array<int64_t, 3>> pays;  // 3, 4, 5 in a line: multiples of the line bet
    // Wilds stand for every paying symbol; scatters and jackpot symbols never pay on a line.
    bool freeSpins = false;    // a scatter in each of the first three columns awards free spins
    int freeSpinsAward = 10;
    // Machine 2: the free spins go by the columns that show the scatter (3, 4, 5: 3, 7, 10).
    bool freeSpinsByColumns = false;
    // Machine 2: a stop may send the dolphin, which turns one cell wild for a respin; the held
    // stop's wilds stay wild too (at most maxRespins respins).
    bool dolphin = false;
    uint32_t dolphinPerMille = 0;
    // Machine 3: scatters in columns 1 and 3 of the last stop open the card pick, in columns 1, 2
    // and 3 the big bonus game too; neither pays. A card pick of level 0 (it ends on free games)
    // without the big bonus owes pickFreeGames free spins, unless it came in a free spin.
    bool volcano = false;
    int pickFreeGames = 5;
    // Machine 3: the big bonus game of level L lights L coins, each worth bigBonusCoin total bets;
    // a card pick of level 1 to 5 leads to the big bonus of its level.
    int64_t bigBonusCoin = 2;
    bool sticky = false;       // stickyMinWilds wilds or more hold and respin
    int stickyMinWilds = 2;
    int maxRespins = 3;
    bool jackpot = false;      // the jackpot symbol in every column wins the jackpot
    bool pair = false;         // hearts on cells and scatter pays (the pair machine)
    std::array<int64_t, 3> scatterPays{};  // pair: 3, 4, 5 or more scatters, multiples of the total bet
    uint32_t heartPerMille = 0;            // pair: chance of a heart on each visible cell
    std::vector<GradeDef> grades;

    int lineNum() const { return static_cast<int>(lines.size()); }
    const GradeDef* grade(uint32_t gradeId) const;
};

const std::vector<MachineDef>& machines();
const MachineDef* findMachine(int32_t id);

// Win sizes, by the total win of a spin against its total bet.
inline constexpr int64_t kBigWinMultiple = 10;
inline constexpr int64_t kMegaWinMultiple = 30;

}  // namespace standin
