/*
 * Moves an inner panel behind a clipped view by drags, flings and timed scrolls. Touches arrive
 * directly or through interceptTouchEvent() and run through the press, move and release handlers;
 * a release may start a bounce or a fling with startAutoScroll(), which update() then steps frame
 * by frame. Apart from cloning, position changes go through moveInnerContainer(), which sets the
 * position first and reports events after. Event handlers may call back into the view, so state is
 * settled before events go out. update() also advances _clock, which dates the finger moves that
 * decide the fling speed.
 */
#include "engine/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
constexpr float kFlingTime = 0.5f;            // seconds an inertia scroll lasts
constexpr double kFlingWindow = 0.1;          // seconds of moves that set the fling speed
constexpr float kMinFlingSpeed = 100;         // points per second below which nothing flings
constexpr float kOverscrollResistance = 0.5f; // share of the finger's travel past an edge
}  // namespace

ScrollView::ScrollView() : _inner(Panel::create()) {
    _inner->setAnchorPoint({0, 0});
    _inner->setName("InnerContainer");
    Node::addChild(_inner.get(), 1);
    setClippingEnabled(true);
    setTouchEnabled(true);
}

void ScrollView::onEnter() {
    Panel::onEnter();
    // Timed scrolls and _clock advance only in update(), so without this no scroll over time would
    // progress.
    scheduleUpdate();
}

void ScrollView::setDirection(Direction d) {
    _direction = d;
    setInnerContainerSize(_inner->getContentSize());
}

void ScrollView::onSizeChanged() {
    Panel::onSizeChanged();
    // Applying the same size again restores the rules for the new view size: when the view grows
    // from 100 to 300 around an inner height of 200, the inner panel grows to 300.
    if (_inner) setInnerContainerSize(_inner->getContentSize());
}

// A view of 200 over content of 500 gives -300. The cap at 0 also keeps the lower bound from
// exceeding the upper one in clampToEdges(), which std::clamp requires.
float ScrollView::minContainerX() const { return std::min(0.0f, _contentSize.width - _inner->getContentSize().width); }
float ScrollView::minContainerY() const { return std::min(0.0f, _contentSize.height - _inner->getContentSize().height); }

void ScrollView::setInnerContainerSize(const Size& size) {
    Size s{std::max(size.width, _contentSize.width), std::max(size.height, _contentSize.height)};
    // Keep the content's top edge where it is on screen.
    const float oldTop = _inner->getPosition().y + _inner->getContentSize().height;
    _inner->setContentSize(s);
    Vec2 p = _inner->getPosition();
    // With the container at y -100 and 500 high, its top is at 400; growing to 700 moves y to -300
    // and the top stays at 400. The old top has to be read before the resize, and the edges used
    // by the clamp after it.
    p.y = oldTop - s.height;
    moveInnerContainer(clampToEdges(p), false);
}

Vec2 ScrollView::clampToEdges(Vec2 p) const {
    return {std::clamp(p.x, minContainerX(), 0.0f), std::clamp(p.y, minContainerY(), 0.0f)};
}

Vec2 ScrollView::directionMask(Vec2 v) const {
    switch (_direction) {
        // With NONE every finger movement has length 0, so it never passes the drag threshold.
        case Direction::NONE: return {0, 0};
        case Direction::VERTICAL: return {0, v.y};
        case Direction::HORIZONTAL: return {v.x, 0};
        case Direction::BOTH: return v;
    }
    return v;
}

Node* ScrollView::getChildByName(std::string_view name) const {
    if (Node* n = _inner->getChildByName(name)) return n;
    return Panel::getChildByName(name);
}

Node* ScrollView::getChildByTag(int tag) const {
    if (Node* n = _inner->getChildByTag(tag)) return n;
    return Panel::getChildByTag(tag);
}

// The position is taken as given, without clamping to the edges, and of the events just
// CONTAINER_MOVED is reported.
void ScrollView::setInnerContainerPosition(Vec2 p) { moveInnerContainer(p, false); }

void ScrollView::emit(EventType type) {
    if (_scrollCallback) {
        // Calls a copy, because the handler may replace or clear _scrollCallback while it is still
        // running.
        Callback cb = _scrollCallback;
        cb(this, type);
    }
}

void ScrollView::moveInnerContainer(Vec2 p, bool scrolling) {
    const Vec2 old = _inner->getPosition();
    // An unchanged position reports nothing, neither to the callback nor to subclasses.
    if (p == old) return;
    // A handler may release the last outside reference to the view; this one keeps it alive for
    // the remaining events.
    RefPtr<ScrollView> self(this);
    _inner->setPosition(p);
    onInnerContainerMoved();
    if (scrolling) emit(EventType::SCROLLING);
    emit(EventType::CONTAINER_MOVED);
    if (!scrolling) return;
    const float minX = minContainerX(), minY = minContainerY();
    // An edge is reported when the container arrives at it (or passes it while bouncing).
    if (_direction != Direction::HORIZONTAL && minY < 0) {
        // With minY -300, a step from -290 to -305 reports the top. The way back from -305 to -300
        // does not, because the old position was not inside the edge.
        if (p.y <= minY && old.y > minY) emit(EventType::SCROLL_TO_TOP);
        if (p.y >= 0 && old.y < 0) emit(EventType::SCROLL_TO_BOTTOM);
    }
    if (_direction != Direction::VERTICAL && minX < 0) {
        if (p.x >= 0 && old.x < 0) emit(EventType::SCROLL_TO_LEFT);
        if (p.x <= minX && old.x > minX) emit(EventType::SCROLL_TO_RIGHT);
    }
}

// ---------------------------------------------------------------- timed scrolls

void ScrollView::startAutoScroll(Vec2 target, float time, bool attenuated, bool bounceBack) {
    // Drops a running scroll without an AUTOSCROLL_ENDED for it and puts elapsed back to 0.
    _auto = {};
    // Written as a negation so that NaN also jumps instead of becoming a duration.
    if (!(time > 0)) {
        moveInnerContainer(target, true);
        if (!bounceBack) emit(EventType::AUTOSCROLL_ENDED);
        return;
    }
    _auto.active = true;
    _auto.attenuated = attenuated;
    _auto.bounceBack = bounceBack;
    _auto.from = _inner->getPosition();
    _auto.to = target;
    _auto.duration = secondsToTicks(time);
}

// The container stays where it is, and no AUTOSCROLL_ENDED is sent.
void ScrollView::stopAutoScroll() { _auto.active = false; }

void ScrollView::scrollToPosition(Vec2 p, float time, bool attenuated) {
    startAutoScroll(clampToEdges(p), time, attenuated, false);
}

void ScrollView::scrollToTop(float time, bool attenuated) {
    scrollToPosition({_inner->getPosition().x, minContainerY()}, time, attenuated);
}
void ScrollView::scrollToBottom(float time, bool attenuated) {
    scrollToPosition({_inner->getPosition().x, 0}, time, attenuated);
}
void ScrollView::scrollToLeft(float time, bool attenuated) {
    scrollToPosition({0, _inner->getPosition().y}, time, attenuated);
}
void ScrollView::scrollToRight(float time, bool attenuated) {
    scrollToPosition({minContainerX(), _inner->getPosition().y}, time, attenuated);
}

void ScrollView::scrollToPercentVertical(float percent, float time, bool attenuated) {
    const float minY = minContainerY();
    // Vertical percent counts down from the top: with minY -300, 25 % gives -300 + 75 = -225.
    // getScrolledPercentVertical() is the inverse and turns -225 back into 25.
    scrollToPosition({_inner->getPosition().x, minY - minY * std::clamp(percent, 0.0f, 100.0f) / 100}, time, attenuated);
}

void ScrollView::scrollToPercentHorizontal(float percent, float time, bool attenuated) {
    scrollToPosition({minContainerX() * std::clamp(percent, 0.0f, 100.0f) / 100, _inner->getPosition().y}, time,
                     attenuated);
}

void ScrollView::scrollToPercentBothDirection(Vec2 percent, float time, bool attenuated) {
    const float minY = minContainerY();
    scrollToPosition({minContainerX() * std::clamp(percent.x, 0.0f, 100.0f) / 100,
                      minY - minY * std::clamp(percent.y, 0.0f, 100.0f) / 100},
                     time, attenuated);
}

// The jumps use a time of 0, so their events, AUTOSCROLL_ENDED included, are sent before the call
// returns.
void ScrollView::jumpToTop() { scrollToTop(0, false); }
void ScrollView::jumpToBottom() { scrollToBottom(0, false); }
void ScrollView::jumpToLeft() { scrollToLeft(0, false); }
void ScrollView::jumpToRight() { scrollToRight(0, false); }
void ScrollView::jumpToPercentVertical(float percent) { scrollToPercentVertical(percent, 0, false); }
void ScrollView::jumpToPercentHorizontal(float percent) { scrollToPercentHorizontal(percent, 0, false); }

float ScrollView::getScrolledPercentVertical() const {
    const float minY = minContainerY();
    // Without a scrollable range minY is 0, and the test avoids dividing by it.
    return minY < 0 ? (minY - _inner->getPosition().y) / minY * 100 : 0;
}

float ScrollView::getScrolledPercentHorizontal() const {
    const float minX = minContainerX();
    return minX < 0 ? _inner->getPosition().x / minX * 100 : 0;
}

void ScrollView::update(float dt) {
    const Ticks step = secondsToTicks(dt);
    // Advances even when no scroll is running, since the moves of a drag are dated with it.
    _clock += step;
    // A timed scroll started during a drag waits for the finger, and the waiting does not count as
    // elapsed time.
    if (!_auto.active || _dragging) return;
    RefPtr<ScrollView> self(this);
    _auto.elapsed = std::min(_auto.duration, _auto.elapsed + step);
    double t = static_cast<double>(_auto.elapsed) / static_cast<double>(_auto.duration);
    // Cubic ease-out: half the time covers 1 - 0.125 = 0.875 of the way. It starts at three times
    // the average speed, which the fling distance in handleReleaseLogic() relies on.
    if (_auto.attenuated) t = 1 - std::pow(1 - t, 3);
    // The last step takes the target itself, so rounding in the interpolation cannot leave the
    // container slightly off.
    Vec2 p = _auto.elapsed >= _auto.duration ? _auto.to
                                             : _auto.from + (_auto.to - _auto.from) * static_cast<float>(t);
    const bool done = _auto.elapsed >= _auto.duration;
    const bool bounce = _auto.bounceBack;
    // The position before the last step is still past the edge and so tells which side bounced;
    // after the move it would lie on the edge.
    const Vec2 before = _inner->getPosition();
    // Cleared before the move sends its events, so that a new scroll started by a handler is not
    // switched off here. The bounce flag was copied for the same reason.
    if (done) _auto.active = false;
    moveInnerContainer(p, true);
    if (!done) return;
    if (bounce) {
        if (before.y < minContainerY()) emit(EventType::BOUNCE_TOP);
        if (before.y > 0) emit(EventType::BOUNCE_BOTTOM);
        if (before.x > 0) emit(EventType::BOUNCE_LEFT);
        if (before.x < minContainerX()) emit(EventType::BOUNCE_RIGHT);
    }
    emit(EventType::AUTOSCROLL_ENDED);
}

bool ScrollView::startBounceBackIfNeeded() {
    Vec2 p = _inner->getPosition(), in = clampToEdges(p);
    if (p == in) return false;
    startAutoScroll(in, kBounceBackTime, true, true);
    return true;
}

// ---------------------------------------------------------------- touches

void ScrollView::handlePressLogic(Touch* touch) {
    // A press catches moving content under the finger, whether it was flung, bouncing or scrolled
    // by code.
    _auto.active = false;
    _touchDown = true;
    _dragging = false;
    _touch = touch;
    _touchStart = _lastMove = touch->getLocation();
    _moves.clear();
}

bool ScrollView::handleMoveLogic(Touch* touch) {
    // A repeated report of the same move is not applied twice, but still answers with the drag
    // state, so the caller can cancel the child's touch. Other fingers are ignored in the same
    // way.
    if (!_touchDown || touch != _touch || touch->getLocation() == _lastMove) return _dragging;
    _lastMove = touch->getLocation();
    // A finger that stays within the threshold of where it started is still a tap.
    if (!_dragging && directionMask(_lastMove - _touchStart).length() <= kDragThreshold) return false;
    // Just the latest step is applied; travel spent below the threshold is not made up. After two
    // moves of 6 points the content has moved by 6, not 12.
    Vec2 delta = directionMask(touch->getDelta());
    if (delta == Vec2()) return _dragging;
    _dragging = true;
    _moves.push_back({delta, _clock});
    Vec2 p = _inner->getPosition();
    Vec2 target = p + delta;
    if (_bounce) {
        // Past an edge the content follows the finger only halfway.
        Vec2 in = clampToEdges(p);
        // The whole step is halved when it starts or ends outside: from x -2, a move of 10 would
        // reach 8, past the edge at 0, so the container goes to 3. Each axis is judged separately.
        if (target.x != clampToEdges(target).x || p.x != in.x) target.x = p.x + delta.x * kOverscrollResistance;
        if (target.y != clampToEdges(target).y || p.y != in.y) target.y = p.y + delta.y * kOverscrollResistance;
    } else {
        target = clampToEdges(target);
    }
    moveInnerContainer(target, true);
    return true;
}

void ScrollView::handleReleaseLogic(Touch* touch) {
    if (!_touchDown || touch != _touch) return;
    _touchDown = false;
    _touch = nullptr;
    const bool dragged = _dragging;
    // update() holds timed scrolls back while _dragging is set, so it is cleared before a bounce
    // or fling starts.
    _dragging = false;
    // The bounce is tried before the drag test: a tap that stopped a running bounce leaves the
    // content past its edge, and it must still spring back. A bounce also rules out a fling.
    if (startBounceBackIfNeeded() || !dragged || !_inertia) return;
    // Fling: the speed of the last moves, carried on with an ease-out of the same start speed.
    Vec2 sum;
    Ticks first = _clock;
    for (auto& m : _moves)
        if (static_cast<double>(_clock - m.at) <= kFlingWindow * kTicksPerSecond) {
            // Moves older than 0.1 s are left out, so a finger that rests before lifting sums to
            // zero and flings nothing.
            sum += m.delta;
            first = std::min(first, m.at);
        }
    // Moves from the current frame alone give a span of 0; the floor of one 60 Hz frame prevents
    // dividing by it. A single move of 30 points then counts as 1800 points per second.
    const double span = std::max<double>(ticksToSeconds(_clock - first), 1.0 / 60);
    Vec2 speed = sum / static_cast<float>(span);
    if (speed.length() < kMinFlingSpeed) return;
    // The ease-out starts at 3 * distance / time, so a distance of speed * time / 3 continues at
    // the finger's speed: 1200 points per second travel 200 points. Near an edge the clamp below
    // shortens this.
    Vec2 target = _inner->getPosition() + speed * (kFlingTime / 3);
    startAutoScroll(clampToEdges(target), kFlingTime, true, false);
}

bool ScrollView::onTouchBegan(Touch* touch, Event* event) {
    // If the base class refuses the touch, no press is recorded and later moves of that finger do
    // nothing here.
    if (!Panel::onTouchBegan(touch, event)) return false;
    handlePressLogic(touch);
    return true;
}

void ScrollView::onTouchMoved(Touch* touch, Event* event) {
    Panel::onTouchMoved(touch, event);
    handleMoveLogic(touch);
}

void ScrollView::onTouchEnded(Touch* touch, Event* event) {
    Panel::onTouchEnded(touch, event);
    handleReleaseLogic(touch);
}

void ScrollView::onTouchCancelled(Touch* touch, Event* event) {
    Panel::onTouchCancelled(touch, event);
    handleReleaseLogic(touch);
}

void ScrollView::interceptTouchEvent(TouchEventType type, Widget* sender, Touch* touch) {
    switch (type) {
        case TouchEventType::BEGAN: handlePressLogic(touch); break;
        case TouchEventType::MOVED:
            // Once the drag has begun the child loses its touch, so lifting the finger does not
            // click it. The view must not cancel itself when it is the sender.
            if (handleMoveLogic(touch) && sender != this) sender->cancelTouchByParent();
            break;
        case TouchEventType::ENDED:
        case TouchEventType::CANCELED: handleReleaseLogic(touch); break;
    }
}

// ---------------------------------------------------------------- cloning

void ScrollView::copySpecialProperties(const Widget* model) {
    Panel::copySpecialProperties(model);
    auto* m = dynamic_cast<const ScrollView*>(model);
    if (!m) return;
    _direction = m->_direction;
    _bounce = m->_bounce;
    _inertia = m->_inertia;
    _scrollCallback = m->_scrollCallback;
    // Size and position are set on the panel directly, so the callback copied just above is not
    // called during cloning.
    _inner->setContentSize(m->_inner->getContentSize());
    _inner->setPosition(m->_inner->getPosition());
}

void ScrollView::copyClonedWidgetChildren(const Widget* model) {
    auto* m = dynamic_cast<const ScrollView*>(model);
    for (auto& c : model->getChildren()) {
        // The constructor has already made an inner container for the copy. Cloning the model's as
        // an ordinary child would add a second one, so just its children are cloned, into the
        // existing container.
        if (m && c.get() == m->_inner.get()) {
            for (auto& ic : m->_inner->getChildren()) _inner->addChild(cloneNode(ic.get()));
            continue;
        }
        addChild(cloneNode(c.get()));
    }
}

}  // namespace engine
