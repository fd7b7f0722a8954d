#pragma once
// A list view: a scroll view whose content is a row (horizontal) or column (vertical, the default)
// of item widgets, laid out one after another from the top (or the left) with a margin between
// them, aligned across by the gravity. The inner container grows with the items.
//
// Items are usually copies of a template: setItemModel keeps a widget (often taken from the layout
// and then removed from it) and pushBackDefaultItem / insertDefaultItem add clones of it.
//
// Selection: a touch on a touchable item (or a widget inside one) reports ON_SELECTED_ITEM_START
// when it begins and ON_SELECTED_ITEM_END when it is lifted over the item without having turned
// into a drag; getCurSelectedIndex() then gives the item's index.
//
// The layout is redone at once when items are added or removed, and on the next frame when an
// item's size changes.

#include <functional>
#include <vector>

#include "engine/ui/ScrollView.h"

namespace engine {

class ListView : public ScrollView {
public:
    enum class Gravity { LEFT, RIGHT, CENTER_HORIZONTAL, TOP, BOTTOM, CENTER_VERTICAL };
    enum class EventType { ON_SELECTED_ITEM_START, ON_SELECTED_ITEM_END };
    using Callback = std::function<void(Widget* sender, EventType type)>;

    static RefPtr<ListView> create() { return make<ListView>(); }
    ListView();

    void setItemModel(Widget* model);
    template <class T>
    void setItemModel(const RefPtr<T>& model) { setItemModel(static_cast<Widget*>(model.get())); }
    Widget* getItemModel() const { return _model.get(); }
    // A clone of the model at the end / at `index` (clamped); nothing without a model.
    void pushBackDefaultItem();
    void insertDefaultItem(ssize_t index);
    void pushBackCustomItem(Widget* item);
    void insertCustomItem(Widget* item, ssize_t index);
    template <class T>
    void pushBackCustomItem(const RefPtr<T>& item) { pushBackCustomItem(static_cast<Widget*>(item.get())); }
    void removeLastItem();
    void removeItem(ssize_t index);
    void removeAllItems();

    Widget* getItem(ssize_t index) const;
    const std::vector<RefPtr<Widget>>& getItems() const { return _items; }
    ssize_t getIndex(const Widget* item) const;
    size_t getItemCount() const { return _items.size(); }

    void setGravity(Gravity g);
    Gravity getGravity() const { return _gravity; }
    void setItemsMargin(float margin);
    float getItemsMargin() const { return _margin; }
    void setDirection(Direction d) override;

    // Lays the items out now.
    void refreshView() { doLayout(); }
    void forceDoLayout() { doLayout(); }
    void requestDoLayout() { _layoutDirty = true; }

    ssize_t getCurSelectedIndex() const { return _selected; }
    void addEventListener(Callback cb) { _listCallback = std::move(cb); }

    void interceptTouchEvent(TouchEventType type, Widget* sender, Touch* touch) override;
    std::string getDescription() const override { return "ListView"; }
    void update(float dt) override;

protected:
    RefPtr<Widget> createCloneInstance() const override { return ListView::create(); }
    void copySpecialProperties(const Widget* model) override;
    void copyClonedWidgetChildren(const Widget* model) override;
    void onSizeChanged() override;

private:
    void doLayout();
    // The item that holds `w` (w itself or an ancestor directly in the inner container).
    ssize_t itemIndexOf(const Widget* w) const;

    std::vector<RefPtr<Widget>> _items;
    std::vector<Size> _laidOutSizes;
    RefPtr<Widget> _model;
    Gravity _gravity = Gravity::CENTER_HORIZONTAL;
    float _margin = 0;
    bool _layoutDirty = false;
    ssize_t _selected = -1;
    bool _selecting = false;
    Callback _listCallback;
};

}  // namespace engine
