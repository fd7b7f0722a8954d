/*
 * Wraps a DrawLine for one pay line, taking positions from the reel set's metrics and the colour
 * from the first point record. setDis and setVis set state and pass the change on to the drawer;
 * the hit cells kept in _bingoItems play no part in the drawing.
 */
#include "app/game/machine/FineLine.h"

#include "app/game/machine/DrawLine.h"
#include "app/game/machine/Machine.h"

namespace kv {

int GenTurnCardCell::getCellTypeByIndex(int j) const {
    return j >= 1 && j <= static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(j - 1)] : 0;
}

std::unique_ptr<GenTurnCardCell> CreateGenTurnCardCell() { return std::make_unique<GenTurnCardCell>(); }

FineLine::FineLine(Machine* reels, std::vector<GenTurnCardCell> points, std::vector<int> rows)
    : _reels(reels), _points(std::move(points)), _rows(std::move(rows)) {
    // Without reels nothing is drawn, and setDis and setVis change only state.
    if (!_reels) return;
    std::vector<LinePoint> line;
    // The 0 marks no column as a hit, so showing or hiding this line leaves the cells' animations
    // and z-orders alone.
    for (int r : _rows) line.emplace_back(r, 0);
    std::vector<ItemVol*> vols;
    // Borrowed pointers: the reel set keeps owning its columns.
    for (const auto& v : _reels->getVols()) vols.push_back(v.get());
    const engine::Rect rect(_reels->_startX, _reels->_startY, _reels->_distanceWidth, _reels->_distanceHeight);
    const GenTurnCardCell* first = _points.empty() ? nullptr : &_points.front();
    const engine::Color3B colour{static_cast<uint8_t>(first ? first->ty1 : 255), static_cast<uint8_t>(first ? first->ty2 : 255),
                                 static_cast<uint8_t>(first ? first->ty3 : 255)};
    // Segments only: the consoles animate the hit cells themselves.
    _drawn = CreateLine(_reels->getLayer(), rect, std::move(vols), std::move(line), colour);
}

// Defined here because the header only declares DrawLine, and unique_ptr needs the full type to
// delete it.
FineLine::~FineLine() = default;

std::unique_ptr<FineLine> CreateFineLine(Machine* reels, std::vector<GenTurnCardCell> points, std::vector<int> rows) {
    return std::make_unique<FineLine>(reels, std::move(points), std::move(rows));
}

void FineLine::setDis() {
    state = 1;
    if (_drawn) _drawn->showLine(true);
}

void FineLine::setVis() {
    state = 0;
    if (_drawn) _drawn->hideLine();
}

void FineLine::clearAllBingoItem() { _bingoItems.clear(); }

}  // namespace kv
