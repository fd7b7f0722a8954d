#pragma once
// A scroll view: a clipped window onto an inner container that the finger drags (vertically,
// horizontally or both) and that code scrolls to its edges or to a percentage, at once or over a
// time. Put the scrolled content into getInnerContainer().
//
// Geometry: the inner container is anchored at its lower-left corner and is never smaller than the
// view. Its position runs from (view - inner) to 0 on each axis: y = view height - inner height
// shows the top of the content ("top", 0 % vertically), y = 0 its bottom (100 %); x = 0 shows its
// left edge (0 % horizontally), x = view width - inner width its right edge (100 %).
//
// Touches: the view takes touches that begin on it. Touches that begin on a widget inside it are
// shown to it as well (interceptTouchEvent): once such a finger has moved more than
// kDragThreshold points the view drags and the widget's touch ends as CANCELED, so a drag that
// starts on a button scrolls instead of clicking. With bounce on, a drag may pull the content past
// its edges (by half the finger's travel) and it springs back on release; with bounce off it stops
// at the edges. With inertia on, a fling keeps the content moving for a moment after release.
//
// Timed scrolls and inertia are stepped by the view's per-frame update, on the engine's exact
// ticks: a scroll over 0.3 s ends on the 18th frame at 60 Hz. Attenuated scrolls ease out.

#include <functional>

#include "engine/ui/Panel.h"

namespace engine {

class ScrollView : public Panel {
public:
    enum class Direction { NONE, VERTICAL, HORIZONTAL, BOTH };
    enum class EventType {
        SCROLL_TO_TOP,
        SCROLL_TO_BOTTOM,
        SCROLL_TO_LEFT,
        SCROLL_TO_RIGHT,
        SCROLLING,
        BOUNCE_TOP,
        BOUNCE_BOTTOM,
        BOUNCE_LEFT,
        BOUNCE_RIGHT,
        CONTAINER_MOVED,
        AUTOSCROLL_ENDED,
    };
    using Callback = std::function<void(Widget* sender, EventType type)>;

    static constexpr float kDragThreshold = 10;
    static constexpr float kBounceBackTime = 0.3f;

    static RefPtr<ScrollView> create() { return make<ScrollView>(); }
    ScrollView();

    virtual void setDirection(Direction d);
    Direction getDirection() const { return _direction; }
    Panel* getInnerContainer() const { return _inner.get(); }
    // At least the view's size on each axis; the top of the content stays where it was.
    void setInnerContainerSize(const Size& size);
    const Size& getInnerContainerSize() const { return _inner->getContentSize(); }
    void setInnerContainerPosition(Vec2 p);
    Vec2 getInnerContainerPosition() const { return _inner->getPosition(); }

    // Timed scrolls (time <= 0 jumps). A new scroll, a touch or a jump ends a running one.
    void scrollToTop(float time, bool attenuated);
    void scrollToBottom(float time, bool attenuated);
    void scrollToLeft(float time, bool attenuated);
    void scrollToRight(float time, bool attenuated);
    void scrollToPercentVertical(float percent, float time, bool attenuated);
    void scrollToPercentHorizontal(float percent, float time, bool attenuated);
    void scrollToPercentBothDirection(Vec2 percent, float time, bool attenuated);
    // Scrolls to an inner-container position (clamped to the edges).
    void scrollToPosition(Vec2 innerPosition, float time, bool attenuated);
    void jumpToTop();
    void jumpToBottom();
    void jumpToLeft();
    void jumpToRight();
    void jumpToPercentVertical(float percent);
    void jumpToPercentHorizontal(float percent);
    void stopAutoScroll();
    bool isAutoScrolling() const { return _auto.active; }
    // Where the container is, in percent of the scrollable range (0 when there is none).
    float getScrolledPercentVertical() const;
    float getScrolledPercentHorizontal() const;
    // The edges of the inner container's position.
    float minContainerX() const;
    float minContainerY() const;

    void setBounceEnabled(bool on) { _bounce = on; }
    bool isBounceEnabled() const { return _bounce; }
    void setInertiaScrollEnabled(bool on) { _inertia = on; }
    bool isInertiaScrollEnabled() const { return _inertia; }
    bool isDragging() const { return _dragging; }

    void addEventListener(Callback cb) { _scrollCallback = std::move(cb); }
    // The same, for subclasses whose addEventListener reports something else (ListView).
    void addScrollViewEventListener(Callback cb) { _scrollCallback = std::move(cb); }

    // Lookups by name or tag answer from the inner container first, so layout paths run through
    // a scroll view ("ListView_1/Panel_Template") as if its content were its own children.
    using Node::getChildByName;
    Node* getChildByName(std::string_view name) const override;
    Node* getChildByTag(int tag) const override;

    void interceptTouchEvent(TouchEventType type, Widget* sender, Touch* touch) override;
    std::string getDescription() const override { return "ScrollView"; }
    void update(float dt) override;
    void onEnter() override;

protected:
    RefPtr<Widget> createCloneInstance() const override { return ScrollView::create(); }
    void copySpecialProperties(const Widget* model) override;
    void copyClonedWidgetChildren(const Widget* model) override;
    void onSizeChanged() override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    // The container moved (by any means); subclasses refresh what they show.
    virtual void onInnerContainerMoved() {}
    void emit(EventType type);

    void handlePressLogic(Touch* touch);
    // Drags once the finger is past the threshold; true while dragging.
    bool handleMoveLogic(Touch* touch);
    void handleReleaseLogic(Touch* touch);

    // Moves the container, reporting the move and the edges it reaches.
    void moveInnerContainer(Vec2 p, bool scrolling);
    Vec2 clampToEdges(Vec2 p) const;
    Vec2 directionMask(Vec2 v) const;
    void startAutoScroll(Vec2 target, float time, bool attenuated, bool bounceBack);
    bool startBounceBackIfNeeded();

    RefPtr<Panel> _inner;
    Direction _direction = Direction::VERTICAL;
    bool _bounce = false;
    bool _inertia = true;
    bool _dragging = false;
    bool _touchDown = false;
    const Touch* _touch = nullptr;  // the finger the view follows
    Vec2 _touchStart;
    Vec2 _lastMove;  // a finger's move is handled once even when both the view and a child hear it
    Callback _scrollCallback;

    struct AutoScroll {
        bool active = false;
        bool attenuated = false;
        bool bounceBack = false;
        Vec2 from, to;
        Ticks elapsed = 0, duration = 0;
    } _auto;
    // Recent finger moves for the fling speed: (distance, ticks of the frame they came in).
    struct Move {
        Vec2 delta;
        Ticks at;
    };
    std::vector<Move> _moves;
    Ticks _clock = 0;  // ticks seen by update, for the fling speed
};

}  // namespace engine
