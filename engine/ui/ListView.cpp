/*
 * Keeps an ordered vector of items beside the inner container's children and positions them
 * itself. Adding, removing and changes of gravity, margin, direction or size end in doLayout,
 * which prunes the vector, measures the items, sizes the container and sets positions. It also
 * records the content sizes, and update compares them on each call to spot items that changed.
 * Touches go to ScrollView first, then interceptTouchEvent tells a tap on an item from a drag.
 */
#include "engine/ui/ListView.h"

#include <algorithm>
#include <cmath>

namespace engine {

ListView::ListView() {
    _direction = Direction::VERTICAL;
}

namespace {
Size extentOf(const Node* n) {
    const Size& s = n->getContentSize();
    return {s.width * std::fabs(n->getScaleX()), s.height * std::fabs(n->getScaleY())};
}
}  // namespace

void ListView::setItemModel(Widget* model) { _model = model; }

void ListView::pushBackDefaultItem() {
    if (!_model) return;
    RefPtr<Widget> item = _model->clone();
    pushBackCustomItem(item.get());
}

void ListView::insertDefaultItem(ssize_t index) {
    if (!_model) return;
    RefPtr<Widget> item = _model->clone();
    insertCustomItem(item.get(), index);
}

void ListView::pushBackCustomItem(Widget* item) { insertCustomItem(item, static_cast<ssize_t>(_items.size())); }

void ListView::insertCustomItem(Widget* item, ssize_t index) {
    if (!item) return;
    // Keeps the item alive between leaving its old parent and joining the container.
    RefPtr<Widget> hold(item);
    if (item->getParent()) item->removeFromParentAndCleanup(false);
    // In a list of 4, index -3 becomes 0 and 99 becomes 4, which is the end.
    index = std::clamp<ssize_t>(index, 0, static_cast<ssize_t>(_items.size()));
    _items.insert(_items.begin() + index, hold);
    // Must come before doLayout, which drops items whose parent is not the container.
    _inner->addChild(item);
    doLayout();
}

void ListView::removeItem(ssize_t index) {
    if (index < 0 || index >= static_cast<ssize_t>(_items.size())) return;
    RefPtr<Widget> item = _items[static_cast<size_t>(index)];
    _items.erase(_items.begin() + index);
    // Keeps the selection on the same item: with 3 selected, removing 1 makes it 2, and removing 3
    // itself clears it to -1.
    if (_selected == index) _selected = -1;
    else if (_selected > index) --_selected;
    item->removeFromParent();
    doLayout();
}

// An empty list passes -1, which removeItem ignores.
void ListView::removeLastItem() { removeItem(static_cast<ssize_t>(_items.size()) - 1); }

void ListView::removeAllItems() {
    std::vector<RefPtr<Widget>> items;
    // The list is already empty when the items are detached, so code run by the removals sees no
    // stale entries.
    items.swap(_items);
    _selected = -1;
    for (auto& i : items) i->removeFromParent();
    // Other children of the container (added by hand) go too, as the list is emptied.
    _inner->removeAllChildren();
    doLayout();
}

Widget* ListView::getItem(ssize_t index) const {
    if (index < 0 || index >= static_cast<ssize_t>(_items.size())) return nullptr;
    return _items[static_cast<size_t>(index)].get();
}

ssize_t ListView::getIndex(const Widget* item) const {
    for (size_t i = 0; i < _items.size(); ++i)
        if (_items[i].get() == item) return static_cast<ssize_t>(i);
    return -1;
}

void ListView::setGravity(Gravity g) {
    _gravity = g;
    doLayout();
}

void ListView::setItemsMargin(float margin) {
    _margin = margin;
    doLayout();
}

void ListView::setDirection(Direction d) {
    // A list runs one way only.
    if (d == Direction::BOTH || d == Direction::NONE) d = Direction::VERTICAL;
    ScrollView::setDirection(d);
    doLayout();
}

void ListView::onSizeChanged() {
    ScrollView::onSizeChanged();
    doLayout();
}

void ListView::doLayout() {
    _layoutDirty = false;
    if (!_inner) return;
    // Items removed from the container behind the list's back leave the list too.
    std::erase_if(_items, [this](const RefPtr<Widget>& w) { return w->getParent() != _inner.get(); });
    _laidOutSizes.clear();
    const bool vertical = _direction != Direction::HORIZONTAL;
    float total = 0;
    for (auto& item : _items) {
        Size e = extentOf(item.get());
        _laidOutSizes.push_back(item->getContentSize());
        total += vertical ? e.height : e.width;
    }
    // Margins go between items only: three items of 40 with a margin of 10 need 120 + 20 = 140.
    if (_items.size() > 1) total += _margin * static_cast<float>(_items.size() - 1);
    setInnerContainerSize(vertical ? Size(_contentSize.width, total) : Size(total, _contentSize.height));
    // Read back instead of reusing total, so the positions fit the size the container really has.
    const Size inner = _inner->getContentSize();

    // The y axis points up, so a column starts at the top edge and counts down, while a row starts
    // at 0 and counts up.
    float cursor = vertical ? inner.height : 0;
    for (auto& item : _items) {
        Size e = extentOf(item.get());
        Vec2 a = item->getAnchorPoint();
        // Anchors of flipped scales count from the other side.
        if (item->getScaleX() < 0) a.x = 1 - a.x;
        if (item->getScaleY() < 0) a.y = 1 - a.y;
        Vec2 p;
        if (vertical) {
            // With an inner height of 140, items 40 high, anchors at 0.5 and a margin of 10, the
            // positions are 120, 70 and 20.
            p.y = cursor - (1 - a.y) * e.height;
            cursor -= e.height + _margin;
            switch (_gravity) {
                case Gravity::LEFT: p.x = a.x * e.width; break;
                case Gravity::RIGHT: p.x = inner.width - (1 - a.x) * e.width; break;
                // Also taken for TOP and BOTTOM, which have no meaning across a column. An item
                // 100 wide in 300 with its anchor at 0.5 lands at 100 + 50 = 150.
                default: p.x = (inner.width - e.width) / 2 + a.x * e.width; break;
            }
        } else {
            p.x = cursor + a.x * e.width;
            cursor += e.width + _margin;
            switch (_gravity) {
                case Gravity::BOTTOM: p.y = a.y * e.height; break;
                case Gravity::TOP: p.y = inner.height - (1 - a.y) * e.height; break;
                default: p.y = (inner.height - e.height) / 2 + a.y * e.height; break;
            }
        }
        item->setPosition(p);
    }
}

void ListView::update(float dt) {
    // The counts are compared first, so the loop never indexes past _laidOutSizes. Only content
    // sizes are compared: after changing an item's scale, call requestDoLayout or forceDoLayout.
    bool changed = _layoutDirty || _laidOutSizes.size() != _items.size();
    for (size_t i = 0; !changed && i < _items.size(); ++i) changed = _items[i]->getContentSize() != _laidOutSizes[i];
    if (changed) doLayout();
    ScrollView::update(dt);
}

ssize_t ListView::itemIndexOf(const Widget* w) const {
    // Climbs from the touched widget to the direct child of the container. A child that is not a
    // list item gives -1, as does a widget outside the container.
    for (const Node* n = w; n; n = n->getParent())
        if (n->getParent() == _inner.get()) return getIndex(dynamic_cast<const Widget*>(n));
    return -1;
}

void ListView::interceptTouchEvent(TouchEventType type, Widget* sender, Touch* touch) {
    // Taken before ScrollView handles the event, so ENDED is judged by the drag state the touch
    // had until then.
    const bool dragging = isDragging();
    ScrollView::interceptTouchEvent(type, sender, touch);
    if (sender == this) return;
    RefPtr<ListView> self(this);
    auto report = [this](EventType t) {
        if (_listCallback) {
            // A copy, so the listener may replace itself while it runs.
            Callback cb = _listCallback;
            cb(this, t);
        }
    };
    switch (type) {
        case TouchEventType::BEGAN: {
            ssize_t index = itemIndexOf(sender);
            _selecting = index >= 0;
            if (!_selecting) return;
            // Stays set when the touch turns into a drag or is cancelled, so getCurSelectedIndex
            // gives the item last touched, not the last one tapped.
            _selected = index;
            report(EventType::ON_SELECTED_ITEM_START);
            break;
        }
        case TouchEventType::MOVED:
            if (isDragging()) _selecting = false;
            break;
        case TouchEventType::ENDED:
            if (_selecting && !dragging && sender->hitTest(touch->getLocation())) {
                _selecting = false;
                report(EventType::ON_SELECTED_ITEM_END);
            }
            _selecting = false;
            break;
        case TouchEventType::CANCELED: _selecting = false; break;
    }
}

void ListView::copySpecialProperties(const Widget* model) {
    ScrollView::copySpecialProperties(model);
    auto* m = dynamic_cast<const ListView*>(model);
    if (!m) return;
    // The clone shares the model widget itself, not a copy of it.
    _model = m->_model;
    _gravity = m->_gravity;
    _margin = m->_margin;
    _listCallback = m->_listCallback;
}

void ListView::copyClonedWidgetChildren(const Widget* model) {
    auto* m = dynamic_cast<const ListView*>(model);
    if (!m) return ScrollView::copyClonedWidgetChildren(model);
    for (auto& item : m->_items) {
        // Going through pushBackCustomItem fills the clone's own item vector as well as its
        // container. Children added to the container by hand are not copied here.
        RefPtr<Widget> copy = item->clone();
        pushBackCustomItem(copy.get());
    }
}

}  // namespace engine
