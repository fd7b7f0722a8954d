/*
 * Keeps cells only for the stretch of content in view. reloadData() asks the handlers for the
 * count and sizes and turns them into running offsets, which cellPosition(), indexFromOffset() and
 * refreshCells() all read. When the container moves or the view is resized, refreshCells() finds
 * the index range in sight by binary search, queues the cells outside it and places the absent
 * ones. Changed data therefore needs a reloadData() before scrolling can show it. The _refreshing
 * flag keeps container moves made during this work from starting it again.
 */
#include "engine/ui/TableView.h"

#include <algorithm>

namespace engine {

TableView::TableView() {
    _direction = Direction::VERTICAL;
    setBounceEnabled(true);
}

RefPtr<TableView> TableView::create(Size viewSize) {
    auto t = make<TableView>();
    t->setContentSize(viewSize);
    return t;
}

void TableView::setVerticalFillOrder(VerticalFillOrder order) {
    if (order == _fillOrder) return;
    _fillOrder = order;
    reloadData();
}

// Cells are laid out along one axis only, so BOTH and NONE fall back to VERTICAL.
void TableView::setDirection(Direction d) {
    if (d == Direction::BOTH || d == Direction::NONE) d = Direction::VERTICAL;
    ScrollView::setDirection(d);
    reloadData();
}

// A new view size changes which cells are in sight but not the offsets, so the count and cell
// sizes are not asked for again.
void TableView::onSizeChanged() {
    ScrollView::onSizeChanged();
    if (_inner) refreshCells();
}

void TableView::reloadData() {
    if (!_inner) return;
    RefPtr<TableView> self(this);
    while (!_used.empty()) moveCellOutOfSight(_used.size() - 1);
    // Running sums with a leading 0, one entry more than there are cells: sizes 40, 60, 50 give 0,
    // 40, 100, 150. A negative size counts as 0, which keeps the list sorted for the binary
    // searches.
    _offsets.assign(1, 0);
    const ssize_t n = _numberOfCells ? std::max<ssize_t>(0, _numberOfCells(this)) : 0;
    for (ssize_t i = 0; i < n; ++i) {
        Size s = _cellSize ? _cellSize(this, i) : Size();
        _offsets.push_back(_offsets.back() + std::max(0.0f, vertical() ? s.height : s.width));
    }
    const float total = _offsets.back();
    const Vec2 keep = getInnerContainerPosition();
    const float oldTopGap = getInnerContainerSize().height + keep.y;  // distance of the content top above the view bottom
    // Resizing and moving the container can call onInnerContainerMoved(). The flag holds back both
    // the refresh and the scroll report until size and position agree.
    _refreshing = true;
    setInnerContainerSize(vertical() ? Size(_contentSize.width, total) : Size(total, _contentSize.height));
    // BOTTOM_UP and horizontal tables grow away from the origin, so the old position still shows
    // the same place. TOP_DOWN has to keep its top fixed: a container 500 high at y -200 has its
    // top at 300, so at a height of 800 it moves to y -500.
    if (vertical() && _fillOrder == VerticalFillOrder::BOTTOM_UP) setInnerContainerPosition(clampToEdges({keep.x, keep.y}));
    else if (vertical()) setInnerContainerPosition(clampToEdges({keep.x, oldTopGap - getInnerContainerSize().height}));
    else setInnerContainerPosition(clampToEdges(keep));
    _refreshing = false;
    refreshCells();
}

// Gives the cell's lower left corner in the container. For TOP_DOWN that is its end offset
// measured down from the container's top: in a container 150 high, cell 0 of size 40 sits at y
// 110.
Vec2 TableView::cellPosition(ssize_t idx) const {
    const size_t i = static_cast<size_t>(idx);
    if (!vertical()) return {_offsets[i], 0};
    if (_fillOrder == VerticalFillOrder::BOTTOM_UP) return {0, _offsets[i]};
    return {0, getInnerContainerSize().height - _offsets[i + 1]};
}

ssize_t TableView::indexFromOffset(Vec2 p) const {
    const ssize_t n = numberOfCells();
    if (n == 0) return -1;
    float along;
    if (!vertical()) along = p.x;
    else if (_fillOrder == VerticalFillOrder::BOTTOM_UP) along = p.y;
    else along = getInnerContainerSize().height - p.y;
    if (along < 0 || along >= _offsets.back()) return -1;
    // Finds the first offset beyond the point and steps back one. With offsets 0, 40, 100, 150, a
    // point at 40 belongs to cell 1, and cells of size 0 are never hit.
    auto it = std::upper_bound(_offsets.begin(), _offsets.end(), along);
    return static_cast<ssize_t>(it - _offsets.begin()) - 1;
}

void TableView::moveCellOutOfSight(size_t usedIndex) {
    // Holds a reference, since the erase below drops the one in _used.
    RefPtr<TableViewCell> cell = _used[usedIndex];
    _used.erase(_used.begin() + static_cast<ptrdiff_t>(usedIndex));
    cell->reset();
    if (cell->getParent()) cell->removeFromParent();
    _free.push_back(cell);
}

RefPtr<TableViewCell> TableView::dequeueCell() {
    if (_free.empty()) return nullptr;
    RefPtr<TableViewCell> cell = _free.front();
    _free.erase(_free.begin());
    return cell;
}

TableViewCell* TableView::cellAtIndex(ssize_t idx) const {
    for (auto& c : _used)
        if (c->getIdx() == idx) return c.get();
    return nullptr;
}

void TableView::placeCell(ssize_t idx) {
    if (!_cellAtIndex) return;
    RefPtr<TableViewCell> cell = _cellAtIndex(this, idx);
    if (!cell) return;
    // The data source may hand back a cell that is still in sight elsewhere: take it over.
    for (size_t i = 0; i < _used.size(); ++i)
        if (_used[i] == cell) {
            _used.erase(_used.begin() + static_cast<ptrdiff_t>(i));
            break;
        }
    // The handler may also return a queued cell without dequeueing it; left in _free, it could be
    // handed out again while in use.
    std::erase(_free, cell);
    cell->setIdx(idx);
    cell->setAnchorPoint({0, 0});
    cell->setPosition(cellPosition(idx));
    if (cell->getParent() != _inner.get()) {
        if (cell->getParent()) cell->removeFromParent();
        _inner->addChild(cell);
    }
    _used.push_back(cell);
}

void TableView::updateCellAtIndex(ssize_t idx) {
    if (idx < 0 || idx >= numberOfCells()) return;
    for (size_t i = 0; i < _used.size(); ++i)
        if (_used[i]->getIdx() == idx) {
            // Queued before the handler is asked, so that it can be reused. Offsets stay as they
            // are; a changed cell size needs reloadData().
            moveCellOutOfSight(i);
            break;
        }
    placeCell(idx);
}

void TableView::refreshCells() {
    if (_refreshing) return;
    _refreshing = true;
    RefPtr<TableView> self(this);
    const ssize_t n = numberOfCells();
    ssize_t first = 0, last = -1;
    if (n > 0) {
        // The part of the content in sight, along the axis, as [lo, hi).
        const Vec2 p = getInnerContainerPosition();
        float lo, hi;
        if (!vertical()) {
            lo = -p.x;
            hi = lo + _contentSize.width;
        } else if (_fillOrder == VerticalFillOrder::BOTTOM_UP) {
            lo = -p.y;
            hi = lo + _contentSize.height;
        } else {
            float top = getInnerContainerSize().height + p.y;  // content top above the view bottom
            lo = top - _contentSize.height;
            hi = top;
        }
        // With offsets 0, 40, 100, 150, 210 and [100, 200) in sight, first is 2 and last is 3. A
        // cell that merely touches either edge is left out. Content pulled past its start gives a
        // negative lo, which is raised to 0.
        first = static_cast<ssize_t>(std::upper_bound(_offsets.begin(), _offsets.end(), std::max(0.0f, lo)) - _offsets.begin()) - 1;
        last = static_cast<ssize_t>(std::lower_bound(_offsets.begin(), _offsets.end(), hi) - _offsets.begin()) - 1;
        first = std::clamp<ssize_t>(first, 0, n - 1);
        last = std::clamp<ssize_t>(last, -1, n - 1);
    }
    // Out of sight first, so that their cells can be reused for the new ones.
    for (size_t i = _used.size(); i-- > 0;) {
        ssize_t idx = _used[i]->getIdx();
        if (idx < first || idx > last || idx >= n) moveCellOutOfSight(i);
    }
    for (ssize_t idx = first; idx <= last; ++idx)
        if (!cellAtIndex(idx)) placeCell(idx);
    _refreshing = false;
}

void TableView::onInnerContainerMoved() {
    refreshCells();
    if (_didScroll && !_refreshing) {
        // Calls a copy, so the handler may replace itself while it runs.
        ScrollFn fn = _didScroll;
        fn(this);
    }
}

void TableView::setContentOffset(Vec2 offset, bool animated) {
    if (animated) scrollToPosition(offset, kBounceBackTime, true);
    else setInnerContainerPosition(clampToEdges(offset));
}

bool TableView::onTouchBegan(Touch* touch, Event* event) {
    if (!ScrollView::onTouchBegan(touch, event)) return false;
    _tapCandidate = true;
    return true;
}

void TableView::onTouchEnded(Touch* touch, Event* event) {
    // Decided before the base class handles the end of the touch and may change the drag state.
    const bool tap = _tapCandidate && !isDragging() && hitTest(touch->getLocation());
    _tapCandidate = false;
    RefPtr<TableView> self(this);
    ScrollView::onTouchEnded(touch, event);
    if (!tap || !_cellTouched) return;
    ssize_t idx = indexFromOffset(_inner->convertToNodeSpace(touch->getLocation()));
    if (TableViewCell* cell = idx >= 0 ? cellAtIndex(idx) : nullptr) {
        CellTouchedFn fn = _cellTouched;
        fn(this, cell);
    }
}

}  // namespace engine
