#pragma once
// A table view: a scroll view of many rows (or columns) in which only the cells in sight exist.
// The table asks its data source for the number of cells, the size of each and the cell for an
// index; a cell that scrolls out of sight goes to a queue of reusable cells, and the data source
// takes one back with dequeueCell() instead of making a new one. Scrolling a long table thus
// makes as many cells as fit in the view at once, plus at most one.
//
// Fill order: TOP_DOWN puts cell 0 at the top of a vertical table (the content starts scrolled to
// the top), BOTTOM_UP at the bottom; a horizontal table runs from the left.
//
// A tap on the table (a touch that begins on it, not on a touchable widget inside a cell, and ends
// without dragging) reports the cell under the finger. Every move of the content reports to the
// scroll hook after the cells in sight have been brought up to date.

#include <functional>
#include <vector>

#include "engine/ui/ScrollView.h"

namespace engine {

class TableView;

class TableViewCell : public Node {
public:
    static RefPtr<TableViewCell> create() { return make<TableViewCell>(); }
    TableViewCell() { setAnchorPoint({0, 0}); }
    ssize_t getIdx() const { return _idx; }
    void setIdx(ssize_t idx) { _idx = idx; }
    // Back to no index, as the table does when the cell leaves the view.
    void reset() { _idx = -1; }

private:
    ssize_t _idx = -1;
};

class TableView : public ScrollView {
public:
    enum class VerticalFillOrder { TOP_DOWN, BOTTOM_UP };
    using CellSizeFn = std::function<Size(TableView* table, ssize_t idx)>;
    using CellAtIndexFn = std::function<RefPtr<TableViewCell>(TableView* table, ssize_t idx)>;
    using NumberOfCellsFn = std::function<ssize_t(TableView* table)>;
    using CellTouchedFn = std::function<void(TableView* table, TableViewCell* cell)>;
    using ScrollFn = std::function<void(TableView* table)>;

    static RefPtr<TableView> create() { return make<TableView>(); }
    static RefPtr<TableView> create(Size viewSize);
    TableView();

    // The data source.
    void setCellSizeHandler(CellSizeFn fn) { _cellSize = std::move(fn); }
    void setCellAtIndexHandler(CellAtIndexFn fn) { _cellAtIndex = std::move(fn); }
    void setNumberOfCellsHandler(NumberOfCellsFn fn) { _numberOfCells = std::move(fn); }
    // The delegate.
    void setCellTouchedHandler(CellTouchedFn fn) { _cellTouched = std::move(fn); }
    void setScrollHandler(ScrollFn fn) { _didScroll = std::move(fn); }

    void setVerticalFillOrder(VerticalFillOrder order);
    VerticalFillOrder getVerticalFillOrder() const { return _fillOrder; }
    void setDirection(Direction d) override;

    // Asks the data source again for everything: all cells go to the reuse queue, the content size
    // is recomputed (the content offset is kept where it still fits) and the cells in sight are
    // made again.
    void reloadData();
    // Asks the data source for the cell of one index again (when it is in sight).
    void updateCellAtIndex(ssize_t idx);
    // A cell from the reuse queue, or nullptr when the queue is empty.
    RefPtr<TableViewCell> dequeueCell();
    // The cell in sight for an index, or nullptr.
    TableViewCell* cellAtIndex(ssize_t idx) const;
    // The index of the cell under a point of the inner container, or -1.
    ssize_t indexFromOffset(Vec2 containerPoint) const;
    size_t usedCellCount() const { return _used.size(); }
    size_t freeCellCount() const { return _free.size(); }
    ssize_t numberOfCells() const { return static_cast<ssize_t>(_offsets.empty() ? 0 : _offsets.size() - 1); }

    // The content offset is the inner container's position.
    void setContentOffset(Vec2 offset, bool animated = false);
    Vec2 getContentOffset() const { return getInnerContainerPosition(); }
    Vec2 minContainerOffset() const { return {minContainerX(), minContainerY()}; }
    Vec2 maxContainerOffset() const { return {0, 0}; }
    Size getViewSize() const { return _contentSize; }

    std::string getDescription() const override { return "TableView"; }

protected:
    RefPtr<Widget> createCloneInstance() const override { return TableView::create(); }
    void onInnerContainerMoved() override;
    void onSizeChanged() override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;

private:
    bool vertical() const { return _direction != Direction::HORIZONTAL; }
    // The cell's start along the scroll axis, from the top (TOP_DOWN) or the bottom / left.
    Vec2 cellPosition(ssize_t idx) const;
    void refreshCells();
    void moveCellOutOfSight(size_t usedIndex);
    void placeCell(ssize_t idx);

    CellSizeFn _cellSize;
    CellAtIndexFn _cellAtIndex;
    NumberOfCellsFn _numberOfCells;
    CellTouchedFn _cellTouched;
    ScrollFn _didScroll;
    VerticalFillOrder _fillOrder = VerticalFillOrder::TOP_DOWN;
    std::vector<float> _offsets;  // _offsets[i]: where cell i starts along the axis; last: the total
    std::vector<RefPtr<TableViewCell>> _used;
    std::vector<RefPtr<TableViewCell>> _free;
    bool _refreshing = false;
    bool _tapCandidate = false;
};

}  // namespace engine
