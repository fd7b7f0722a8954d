/*
 * Feeds touches from one listener through began, moved and ended or cancelled handlers, which
 * update the pressed look, show the phase to ancestor widgets and then run the widget's own
 * callbacks. `_activeTouch` ties these steps together: it is set on claiming, and the later
 * handlers ignore a touch that doesn't match it. Enabled, bright and highlight flags meet in
 * `updateBrightState`, which picks the look to show. Size changes choose between the renderer's
 * natural size and the remembered custom size. Cloning copies properties first and children
 * second, going back and forth between `Widget::clone` and `cloneNode` down the tree.
 */
#include "engine/ui/Widget.h"

#include <map>
#include <typeindex>

#include "engine/scene/ClippingRectangleNode.h"
#include "engine/scene/Director.h"
#include "engine/ui/Panel.h"

namespace engine {

Widget::Widget() {
    setAnchorPoint({0.5f, 0.5f});
    setCascadeOpacityEnabled(true);
    setCascadeColorEnabled(true);
}

// The listener's lambdas hold a raw `this`, so it has to leave the dispatcher before the widget is
// gone.
Widget::~Widget() { unregisterListener(); }

// ---------------------------------------------------------------- listener

void Widget::registerListener() {
    if (_listener && _listener->isRegistered()) return;
    Director* d = getDirector();
    // Without a director nothing is registered; `_touchEnabled` stays set, so the next `onEnter`
    // tries again.
    if (!d) return;
    _listener = EventListenerTouchOneByOne::create();
    _listener->setSwallowTouches(_swallowTouches);
    _listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    _listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    _listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    _listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
    d->getEventDispatcher().addEventListenerWithSceneGraphPriority(_listener, this);
}

void Widget::unregisterListener() {
    if (!_listener) return;
    // The dispatcher comes from the listener itself, so removal doesn't depend on the widget still
    // reaching a director.
    if (EventDispatcher* d = _listener->getDispatcher()) d->removeEventListener(_listener.get());
    _listener.reset();
}

void Widget::setTouchEnabled(bool enabled) {
    if (enabled == _touchEnabled) return;
    _touchEnabled = enabled;
    if (enabled) {
        // Outside a running scene only the flag is stored, and `onEnter` registers the listener
        // later.
        if (_running) registerListener();
    } else {
        unregisterListener();
        // A touch in progress is dropped: nothing more reaches this widget for it.
        _activeTouch = nullptr;
        if (_highlight) setHighlighted(false);
    }
}

void Widget::setSwallowTouches(bool swallow) {
    _swallowTouches = swallow;
    if (_listener) _listener->setSwallowTouches(swallow);
}

void Widget::onEnter() {
    // Cleanup drops node-bound listeners; a widget added again gets a fresh one.
    if (_touchEnabled) registerListener();
    Node::onEnter();
}

void Widget::onExit() {
    // Leaving the scene drops the touch without a CANCELED callback.
    _activeTouch = nullptr;
    if (_highlight) setHighlighted(false);
    Node::onExit();
}

// ---------------------------------------------------------------- hit testing

bool Widget::hitTest(Vec2 worldPoint) const {
    // Testing in node space takes scale and rotation into account. An unrotated 100x40 widget at
    // scale 2 covers 200x80 in the world; a point 150 right of and 20 above its origin corner maps
    // to (75, 10), which is inside.
    Vec2 p = convertToNodeSpace(worldPoint);
    return Rect(0, 0, _contentSize.width, _contentSize.height).containsPoint(p);
}

bool Widget::isVisibleInTree() const {
    for (const Node* n = this; n; n = n->getParent())
        if (!n->isVisible()) return false;
    return true;
}

bool Widget::isClippingParentContainsPoint(Vec2 worldPoint) const {
    // Starts at the parent, so a clipping panel isn't tested against its own region here.
    for (const Node* n = getParent(); n; n = n->getParent()) {
        if (auto* panel = dynamic_cast<const Panel*>(n)) {
            if (panel->isClippingEnabled() && !panel->getClippingRegionInWorld().containsPoint(worldPoint)) return false;
        } else if (auto* clip = dynamic_cast<const ClippingRectangleNode*>(n)) {
            // This region is in the clipping node's own space and needs the world transform, while
            // a panel already gives its region in world space.
            if (clip->isClippingEnabled() &&
                !n->getNodeToWorldTransform().applyRect(clip->getClippingRegion()).containsPoint(worldPoint))
                return false;
        }
    }
    return true;
}

Widget* Widget::getWidgetParent() const {
    for (Node* n = getParent(); n; n = n->getParent())
        if (auto* w = dynamic_cast<Widget*>(n)) return w;
    return nullptr;
}

// ---------------------------------------------------------------- touch phases

bool Widget::onTouchBegan(Touch* touch, Event*) {
    if (_activeTouch) return false;  // one finger at a time
    Vec2 p = touch->getLocation();
    if (!_enabled || !_touchEnabled || !isVisibleInTree() || !hitTest(p) || !isClippingParentContainsPoint(p))
        return false;
    // Callbacks and ancestors may release the last outside reference; `self` keeps the widget
    // alive until the handler returns.
    RefPtr<Widget> self(this);
    // Set before any callback runs, so that a callback which disables the widget can clear it
    // again.
    _activeTouch = touch;
    _cancelledByParent = false;
    _touchBeganPosition = p;
    setHighlighted(true);
    propagateTouchEvent(TouchEventType::BEGAN, this, touch);
    pushDownEvent();
    return true;
}

void Widget::onTouchMoved(Touch* touch, Event*) {
    if (touch != _activeTouch) return;
    RefPtr<Widget> self(this);
    _touchMovePosition = touch->getLocation();
    // Sliding out removes the highlight and sliding back restores it, until a parent takes the
    // touch over.
    if (!_cancelledByParent) setHighlighted(hitTest(_touchMovePosition));
    propagateTouchEvent(TouchEventType::MOVED, this, touch);
    // Checked again because an ancestor may just have taken the touch over, or disabled the
    // widget, while handling the move.
    if (_activeTouch == touch && !_cancelledByParent) moveEvent();
}

void Widget::onTouchEnded(Touch* touch, Event*) {
    if (touch != _activeTouch) return;
    RefPtr<Widget> self(this);
    _activeTouch = nullptr;
    _touchEndPosition = touch->getLocation();
    propagateTouchEvent(TouchEventType::ENDED, this, touch);
    // `_activeTouch` is already null, so `cancelTouchByParent` does nothing during the ENDED
    // propagation; only an earlier takeover counts. The hit test comes after the ancestors reacted
    // and uses wherever the widget is by then.
    bool inside = !_cancelledByParent && hitTest(_touchEndPosition);
    _cancelledByParent = false;
    setHighlighted(false);
    if (inside) releaseUpEvent();
    else cancelUpEvent();
}

void Widget::onTouchCancelled(Touch* touch, Event*) {
    if (touch != _activeTouch) return;
    RefPtr<Widget> self(this);
    _activeTouch = nullptr;
    _touchEndPosition = touch->getLocation();
    propagateTouchEvent(TouchEventType::CANCELED, this, touch);
    _cancelledByParent = false;
    setHighlighted(false);
    cancelUpEvent();
}

void Widget::cancelTouchByParent() {
    if (!_activeTouch || _cancelledByParent) return;
    // `_activeTouch` is kept, so the end of the touch still reaches this widget and is reported as
    // CANCELED.
    _cancelledByParent = true;
    setHighlighted(false);
}

void Widget::pushDownEvent() {
    if (_touchCallback) {
        TouchCallback cb = _touchCallback;  // the callback may replace itself
        cb(this, TouchEventType::BEGAN);
    }
}

void Widget::moveEvent() {
    if (_touchCallback) {
        TouchCallback cb = _touchCallback;
        cb(this, TouchEventType::MOVED);
    }
}

void Widget::releaseUpEvent() {
    if (_touchCallback) {
        TouchCallback cb = _touchCallback;
        cb(this, TouchEventType::ENDED);
    }
    // Read after the touch callback has run, so a click callback replaced or cleared there takes
    // effect for this same release.
    if (_clickCallback) {
        ClickCallback cb = _clickCallback;
        cb(this);
    }
}

void Widget::cancelUpEvent() {
    if (_touchCallback) {
        TouchCallback cb = _touchCallback;
        cb(this, TouchEventType::CANCELED);
    }
}

void Widget::propagateTouchEvent(TouchEventType type, Widget* sender, Touch* touch) {
    // Only the flag of the widget that claimed the touch is consulted; the base
    // `interceptTouchEvent` passes phases further up without checking its own.
    if (!_propagateTouches) return;
    if (Widget* parent = getWidgetParent()) parent->interceptTouchEvent(type, sender, touch);
}

void Widget::interceptTouchEvent(TouchEventType type, Widget* sender, Touch* touch) {
    if (Widget* parent = getWidgetParent()) parent->interceptTouchEvent(type, sender, touch);
}

// ---------------------------------------------------------------- state

void Widget::setEnabled(bool enabled) {
    if (_enabled == enabled) return;
    _enabled = enabled;
    if (!enabled) {
        _activeTouch = nullptr;
        // Written directly because `updateBrightState` below refreshes the look once for both
        // changes.
        _highlight = false;
    }
    updateBrightState();
}

void Widget::setBright(bool bright) {
    _bright = bright;
    if (bright) {
        // Resetting to NONE gets past the equality check in `setBrightStyle`, so the normal look
        // is applied even if it was the last style recorded.
        _brightStyle = BrightStyle::NONE;
        setBrightStyle(BrightStyle::NORMAL);
    } else {
        onPressStateChangedToDisabled();
    }
}

void Widget::setBrightStyle(BrightStyle style) {
    if (_brightStyle == style) return;
    _brightStyle = style;
    switch (style) {
        case BrightStyle::NORMAL: onPressStateChangedToNormal(); break;
        case BrightStyle::HIGHLIGHT: onPressStateChangedToPressed(); break;
        case BrightStyle::NONE: break;
    }
}

void Widget::setHighlighted(bool highlighted) {
    if (highlighted == _highlight) return;
    _highlight = highlighted;
    updateBrightState();
}

void Widget::updateBrightState() {
    if (!_bright || !_enabled) {
        // Forgets the last style, so that returning to NORMAL or HIGHLIGHT later calls its hook
        // instead of being skipped as unchanged.
        _brightStyle = BrightStyle::NONE;
        onPressStateChangedToDisabled();
        return;
    }
    setBrightStyle(_highlight ? BrightStyle::HIGHLIGHT : BrightStyle::NORMAL);
}

// ---------------------------------------------------------------- size and look

void Widget::ignoreContentAdaptWithSize(bool ignore) {
    // With no size ever set, the widget keeps its current one: a 120x60 picture stays 120x60
    // instead of collapsing to 0x0.
    if (!ignore && _ignoreSize && _customSize == Size()) _customSize = _contentSize;
    _ignoreSize = ignore;
    Node::setContentSize(ignore ? getVirtualRendererSize() : _customSize);
    onSizeChanged();
}

void Widget::setContentSize(const Size& size) {
    _customSize = size;
    // The base setter is called explicitly so `_customSize` survives. With a 120x60 picture and
    // the size ignored, setting 200x50 leaves the content at 120x60, and 200x50 applies once
    // ignoring is switched off.
    Node::setContentSize(_ignoreSize ? getVirtualRendererSize() : size);
    onSizeChanged();
}

void Widget::updateContentSizeWithRenderer() {
    Node::setContentSize(_ignoreSize ? getVirtualRendererSize() : _customSize);
    onSizeChanged();
}

void Widget::updateDisplayedOpacity(uint8_t parentOpacity) {
    // The base runs first so the hook sees the new displayed value.
    Node::updateDisplayedOpacity(parentOpacity);
    onDisplayedColorChanged();
}

void Widget::updateDisplayedColor(const Color3B& parentColor) {
    Node::updateDisplayedColor(parentColor);
    onDisplayedColorChanged();
}

// ---------------------------------------------------------------- cloning

void copyNodeProperties(const Node& from, Node& to) {
    to.setName(from.getName());
    to.setTag(from.getTag());
    to.setLocalZOrder(from.getLocalZOrder());
    to.setGlobalZOrder(from.getGlobalZOrder());
    to.setIgnoreAnchorPointForPosition(from.isIgnoreAnchorPointForPosition());
    to.setAnchorPoint(from.getAnchorPoint());
    to.setContentSize(from.getContentSize());
    to.setPosition(from.getPosition());
    to.setScale(from.getScaleX(), from.getScaleY());
    Vec3 r = from.getRotation3D();
    to.setRotation3D(r);
    to.setRotation(from.getRotation());
    to.setVisible(from.isVisible());
    to.setCascadeOpacityEnabled(from.isCascadeOpacityEnabled());
    to.setCascadeColorEnabled(from.isCascadeColorEnabled());
    to.setOpacity(from.getOpacity());
    to.setColor(from.getColor());
    to.setUserData(from.getUserData());
}

RefPtr<Widget> Widget::clone() const {
    RefPtr<Widget> w = createCloneInstance();
    w->copyProperties(this);
    w->copyClonedWidgetChildren(this);
    return w;
}

void Widget::copyProperties(const Widget* model) {
    copyNodeProperties(*model, *this);
    _swallowTouches = model->_swallowTouches;
    _propagateTouches = model->_propagateTouches;
    _ignoreSize = model->_ignoreSize;
    _flipX = model->_flipX;
    _flipY = model->_flipY;
    _touchCallback = model->_touchCallback;
    _clickCallback = model->_clickCallback;
    // `copyNodeProperties` went through the virtual `setContentSize`, which stored the model's
    // actual size here; this puts back the size it remembered.
    _customSize = model->_customSize;
    // Comes before the size update below, since a size that follows the content needs that content
    // copied first.
    copySpecialProperties(model);
    // The virtual setters run after the special properties, so an override can apply the flip to
    // what was just copied.
    setFlippedX(model->_flipX);
    setFlippedY(model->_flipY);
    updateContentSizeWithRenderer();
    setTouchEnabled(model->_touchEnabled);
    setEnabled(model->_enabled);
    setBright(model->_bright);
}

void Widget::copyClonedWidgetChildren(const Widget* model) {
    for (auto& c : model->getChildren()) addChild(cloneNode(c.get()));
}

void registerBuiltinNodeCloners();  // NodeCloners.cpp

namespace {
std::map<std::type_index, NodeCloner>& cloners() {
    static std::map<std::type_index, NodeCloner> table;
    static bool builtins = false;
    if (!builtins) {
        builtins = true;  // first, so the registrations below find the table
        registerBuiltinNodeCloners();
    }
    return table;
}
}  // namespace

// The built-in cloners are in the table before this assignment, so registering the same type again
// replaces the earlier entry.
void registerNodeCloner(const std::type_info& type, NodeCloner fn) { cloners()[std::type_index(type)] = std::move(fn); }

RefPtr<Node> cloneNode(const Node* node) {
    if (!node) return nullptr;
    // `clone` copies the widget's children too, so the loop below must not run for it.
    if (auto* w = dynamic_cast<const Widget*>(node)) return w->clone();
    RefPtr<Node> copy;
    // The lookup uses the exact dynamic type: a subclass of a registered type isn't matched and
    // becomes a plain node unless registered itself.
    auto it = cloners().find(std::type_index(typeid(*node)));
    if (it != cloners().end()) copy = it->second(*node);
    if (!copy) copy = Node::create();
    copyNodeProperties(*node, *copy);
    // A cloner that added children itself would end up with them twice.
    for (auto& c : node->getChildren()) copy->addChild(cloneNode(c.get()));
    return copy;
}

}  // namespace engine
