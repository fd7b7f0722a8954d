#pragma once
// The base of every widget: a node that can take touches and report them as phases.
//
// Touches come through the director's event dispatcher: a touch-enabled widget owns one
// single-touch listener with the scene-graph priority of its node, so the topmost widget under the
// finger is asked first and, when it swallows (the default), nothing beneath it sees the touch.
// A widget claims a touch only when it is enabled, it and all its ancestors are visible, the
// point lies in its content rectangle (through its world transform) and inside every clipping
// ancestor.
//
// Phases go to the touch-event callback: BEGAN when claimed, MOVED for each move, and at the end
// ENDED when the finger is lifted inside the widget or CANCELED when it is lifted outside, when
// the system cancels the touch, or when a scrolling parent took the touch over. The click
// callback runs after ENDED only. Both callbacks may remove the widget.
//
// A claimed touch is also shown to the nearest ancestor widget (`interceptTouchEvent`), which is
// how a scroll view scrolls when the drag starts on a button inside it.
//
// What a widget draws (its pictures, its title) is held outside the child list and drawn in
// draw(): children with a negative z-order draw beneath it, the others above. The child list holds
// only what the layout or the game added, so lookups by name and clones see only those.

#include <functional>
#include <string>
#include <vector>

#include "engine/events/EventListener.h"
#include "engine/scene/Node.h"

namespace engine {

class Widget : public Node {
public:
    enum class TouchEventType { BEGAN, MOVED, ENDED, CANCELED };
    // Where an image name is looked up: a file (search paths) or an atlas frame.
    enum class TextureResType { LOCAL, PLIST };
    enum class BrightStyle { NONE, NORMAL, HIGHLIGHT };
    using TouchCallback = std::function<void(Widget* sender, TouchEventType type)>;
    using ClickCallback = std::function<void(Widget* sender)>;

    static RefPtr<Widget> create() { return make<Widget>(); }
    Widget();
    ~Widget() override;

    // ---- Touch
    // A touch-enabled widget has its listener while it is in the running scene.
    virtual void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return _touchEnabled; }
    void setSwallowTouches(bool swallow);
    bool isSwallowTouches() const { return _swallowTouches; }
    // Whether the ancestors' interceptTouchEvent sees this widget's touches (on by default).
    void setPropagateTouchEvents(bool on) { _propagateTouches = on; }
    bool isPropagateTouchEvents() const { return _propagateTouches; }

    void addTouchEventListener(TouchCallback cb) { _touchCallback = std::move(cb); }
    void addClickEventListener(ClickCallback cb) { _clickCallback = std::move(cb); }

    // The world point lies in the content rectangle.
    virtual bool hitTest(Vec2 worldPoint) const;
    // The world point lies inside every clipping ancestor's region.
    bool isClippingParentContainsPoint(Vec2 worldPoint) const;
    // The widget and every ancestor are visible.
    bool isVisibleInTree() const;

    Vec2 getTouchBeganPosition() const { return _touchBeganPosition; }
    Vec2 getTouchMovePosition() const { return _touchMovePosition; }
    Vec2 getTouchEndPosition() const { return _touchEndPosition; }

    // A parent widget is shown the phases of touches its descendants claimed. The base passes
    // them on to its own parent widget; scroll views act on them.
    virtual void interceptTouchEvent(TouchEventType type, Widget* sender, Touch* touch);
    // Turns the touch in progress into a cancel for this widget: no MOVED, ENDED or click follows
    // for it, only CANCELED when it ends. A scroll view does this to the widget it scrolls over.
    void cancelTouchByParent();

    // ---- State
    // A disabled widget takes no touches and shows its disabled look.
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return _enabled; }
    // Bright: the normal look; not bright: the disabled look, touches unchanged.
    void setBright(bool bright);
    bool isBright() const { return _bright; }
    void setBrightStyle(BrightStyle style);
    BrightStyle getBrightStyle() const { return _brightStyle; }
    // Highlighted: pressed (the finger is down inside).
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return _highlight; }

    // ---- Size
    // Ignoring the size (the default for pictures and texts) makes the content size follow what
    // the widget shows, and a size set is only remembered; otherwise the content size is the one
    // set and the picture is fitted to it.
    virtual void ignoreContentAdaptWithSize(bool ignore);
    bool isIgnoreContentAdaptWithSize() const { return _ignoreSize; }

protected:
    // Scale-9 pictures take the widget's own size; switching scale-9 off restores the former mode.
    void adaptSizeToScale9(bool scale9On) {
        if (scale9On) {
            bool before = _ignoreSize;
            ignoreContentAdaptWithSize(false);
            _prevIgnoreSize = before;
        } else {
            ignoreContentAdaptWithSize(_prevIgnoreSize);
        }
    }

public:
    void setContentSize(const Size& size) override;
    // The natural size of what the widget shows.
    virtual Size getVirtualRendererSize() const { return _contentSize; }
    // The position of the anchor point in world space.
    Vec2 getWorldPosition() const { return convertToWorldSpaceAR({0, 0}); }

    virtual void setFlippedX(bool f) { _flipX = f; }
    virtual void setFlippedY(bool f) { _flipY = f; }
    bool isFlippedX() const { return _flipX; }
    bool isFlippedY() const { return _flipY; }

    // A deep copy: this widget's state and callbacks, and copies of its children (widgets and
    // plain nodes alike). Running actions and listeners are not copied.
    RefPtr<Widget> clone() const;

    // The widget's type name as layout files name it ("Button", "Panel", ...).
    virtual std::string getDescription() const { return "Widget"; }

    void onEnter() override;
    void onExit() override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;

    // The nearest ancestor that is a widget, or nullptr.
    Widget* getWidgetParent() const;

protected:
    // The listener's phases. Subclasses that take touches for themselves (scroll views) extend
    // them; the base turns them into callbacks.
    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);

    virtual void onPressStateChangedToNormal() {}
    virtual void onPressStateChangedToPressed() {}
    virtual void onPressStateChangedToDisabled() {}
    // The content size changed (set, or adapted to the picture).
    virtual void onSizeChanged() {}
    // The displayed colour or opacity changed: pass it on to what the widget draws.
    virtual void onDisplayedColorChanged() {}

    // Cloning: a fresh widget of the same type, then its own properties, then the children.
    virtual RefPtr<Widget> createCloneInstance() const { return Widget::create(); }
    virtual void copySpecialProperties(const Widget* model) {}
    virtual void copyClonedWidgetChildren(const Widget* model);
    void copyProperties(const Widget* model);

    void pushDownEvent();
    void moveEvent();
    void releaseUpEvent();
    void cancelUpEvent();
    void propagateTouchEvent(TouchEventType type, Widget* sender, Touch* touch);
    // The content size again from the picture (ignoring the size) or the size last set.
    void updateContentSizeWithRenderer();
    void updateBrightState();

    bool _touchEnabled = false;
    bool _swallowTouches = true;
    bool _propagateTouches = true;
    bool _enabled = true;
    bool _bright = true;
    bool _highlight = false;
    bool _ignoreSize = false;
    bool _prevIgnoreSize = true;  // the size mode to return to when scale-9 is switched off
    bool _flipX = false, _flipY = false;
    Size _customSize;  // the size last set; the content size unless the size is ignored
    BrightStyle _brightStyle = BrightStyle::NONE;

    Vec2 _touchBeganPosition, _touchMovePosition, _touchEndPosition;

    TouchCallback _touchCallback;
    ClickCallback _clickCallback;

private:
    void registerListener();
    void unregisterListener();

    RefPtr<EventListenerTouchOneByOne> _listener;
    const Touch* _activeTouch = nullptr;  // the touch this widget claimed, while it lasts
    bool _cancelledByParent = false;
};

// Copies the plain node properties (transform, size, order, identity, look, cascade flags,
// user data) of `from` onto `to`. Not the children, actions or listeners.
void copyNodeProperties(const Node& from, Node& to);

// Deep copy of any node: widgets through Widget::clone, other types through the cloner registered
// for their exact type (the engine's sprites, nine-slice sprites, labels, colour layers,
// particles, figures and placeholders come registered), unknown types as a plain Node with the
// same properties and children.
RefPtr<Node> cloneNode(const Node* node);

// Cloners for node types outside the widgets (sprites, labels, particles, ...). `fn` gets the
// node to copy and returns a fresh node of its type with its own state copied; the children are
// copied by cloneNode afterwards.
using NodeCloner = std::function<RefPtr<Node>(const Node& model)>;
void registerNodeCloner(const std::type_info& type, NodeCloner fn);

}  // namespace engine
