#pragma once
// The older consoles' pay lines: `GenTurnCardCell`, a small record of numbers (a pay line's rows,
// a line point with its colour, a winning line's number and hit columns), and `FineLine`, one
// pay line drawn through the five columns in its own colour, hidden until shown.
//
// A FineLine draws through the reel set's own line drawer, so that its points sit on the cells.

#include <memory>
#include <utility>
#include <vector>

#include "engine/base/Geometry.h"

class DrawLine;
class Machine;

namespace kv {

struct GenTurnCardCell {
    std::vector<int> cells;
    engine::Vec2 tpos;
    int ty = 0;
    int ty1 = 0;
    int ty2 = 0;
    int ty3 = 0;

    void addCell(std::vector<int> list) { cells = std::move(list); }
    // The j-th entry of cells, from 1; 0 outside the list.
    int getCellTypeByIndex(int j) const;
};

std::unique_ptr<GenTurnCardCell> CreateGenTurnCardCell();

class FineLine {
public:
    // points: five records, tpos the point of each column, ty1..ty3 the line's red, green, blue;
    // rows: the row of each column (0 the bottom visible row).
    FineLine(Machine* reels, std::vector<GenTurnCardCell> points, std::vector<int> rows);
    ~FineLine();
    FineLine(const FineLine&) = delete;
    FineLine& operator=(const FineLine&) = delete;

    void setDis();  // shown, its hit cells animated
    void setVis();  // hidden
    void clearAllBingoItem();

    // 0 hidden, 1 shown.
    int state = 0;
    // The hit cell per column: (column from 1, cell from 1 at the bottom hidden cell).
    std::vector<std::pair<int, int>> _bingoItems;
    int _recordWinNumber = 0;
    const std::vector<GenTurnCardCell>& points() const { return _points; }
    const std::vector<int>& rows() const { return _rows; }

private:
    Machine* _reels;
    std::vector<GenTurnCardCell> _points;
    std::vector<int> _rows;
    std::unique_ptr<DrawLine> _drawn;
};

// Made hidden from the game layer's reel set and its five point records.
std::unique_ptr<FineLine> CreateFineLine(Machine* reels, std::vector<GenTurnCardCell> points, std::vector<int> rows);

}  // namespace kv
