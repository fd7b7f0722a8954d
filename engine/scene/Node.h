#pragma once
// The scene-graph node: a transform, a colour, children ordered by z-order, timers and lifecycle.
//
// A parent owns its children (reference counted). Children are drawn in ascending local z-order,
// equal z-orders in the order they were added (or last reordered); negative z-orders before the
// parent itself. Space: design coordinates, origin bottom-left, y up; rotation in degrees,
// clockwise.
//
// Lifecycle: a node is "running" while it is in the running scene. Entering calls onEnter on the
// node and then its children ... in tree order; leaving calls onExit; cleanup (on removal with
// cleanup) stops its actions, timers and node-bound event listeners. The same moments are given
// to a registered node-event handler under the names "enter", "exit", "enterTransitionFinish",
// "exitTransitionStart" and "cleanup".

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/base/Scheduler.h"
#include "engine/base/Value.h"

namespace engine {

class Action;
class Renderer;
class RenderQueue;
class Scene;
class Scheduler;
class Director;

class Node : public Ref {
public:
    static constexpr int kInvalidTag = -1;
    // Visit flags handed from parent to child.
    enum : uint32_t { kFlagTransformDirty = 1u << 0 };
    using NodeEventHandler = std::function<void(std::string_view event)>;

    static RefPtr<Node> create() { return make<Node>(); }
    Node();
    ~Node() override;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // ---- Tree ----
    void addChild(Node* child);
    void addChild(Node* child, int localZOrder);
    void addChild(Node* child, int localZOrder, int tag);
    void addChild(Node* child, int localZOrder, std::string_view name);
    // The owning overloads take handles too, so a fresh node can be added in one expression.
    template <class T, class... A>
    void addChild(const RefPtr<T>& child, A&&... args) { addChild(static_cast<Node*>(child.get()), std::forward<A>(args)...); }

    Node* getParent() const { return _parent; }
    const std::vector<RefPtr<Node>>& getChildren() const { return _children; }
    size_t getChildrenCount() const { return _children.size(); }

    // Virtual so that containers which keep their content in an inner node (scroll views) can
    // answer for it; paths and searches go through these.
    virtual Node* getChildByTag(int tag) const;
    virtual Node* getChildByName(std::string_view name) const;
    template <class T>
    T* getChildByName(std::string_view name) const { return dynamic_cast<T*>(getChildByName(name)); }
    // "a/b/c": a child named a, its child b, its child c. Empty segments are skipped.
    Node* getChildByPath(std::string_view path) const;
    // Depth-first search of the whole subtree (children before grandchildren of later children).
    Node* findChildByName(std::string_view name) const;
    Node* findChildByTag(int tag) const;
    // The scene this node is in, or nullptr.
    Scene* getScene() const;
    // The director of the scene this node is in; the process-wide one while the node is in no
    // scene (or its scene's director is gone); nullptr when there is neither. New timers, actions,
    // listeners and media go to it; stopping and asking cover every live director, so a node moved
    // between two directors' scenes still finds what it started.
    Director* getDirector() const;

    void removeFromParent() { removeFromParentAndCleanup(true); }
    void removeFromParentAndCleanup(bool cleanup);
    void removeChild(Node* child, bool cleanup = true);
    void removeChildByTag(int tag, bool cleanup = true);
    void removeChildByName(std::string_view name, bool cleanup = true);
    void removeAllChildren() { removeAllChildrenWithCleanup(true); }
    void removeAllChildrenWithCleanup(bool cleanup);
    // Moves a child to a new z-order; it goes after the children already at that z-order.
    void reorderChild(Node* child, int localZOrder);
    void sortAllChildren();

    // ---- Identity ----
    void setTag(int tag) { _tag = tag; }
    int getTag() const { return _tag; }
    void setName(std::string_view name) { _name = name; }
    const std::string& getName() const { return _name; }
    void setUserData(Value v) { _userData = std::move(v); }
    const Value& getUserData() const { return _userData; }
    Value& getUserData() { return _userData; }

    // ---- Order ----
    void setLocalZOrder(int z);
    int getLocalZOrder() const { return _localZOrder; }
    // Draw order across the whole scene (and, for touches, the order of claiming): a higher
    // global z-order draws later and is offered touches earlier.
    void setGlobalZOrder(float z);
    float getGlobalZOrder() const { return _globalZOrder; }
    // Live nodes with a negative global z-order: while there is none, a visit draws each node as
    // it comes to it (nothing can be sorted before what was drawn already).
    static size_t negativeGlobalZCount();
    // Order among siblings of the same z-order; larger means added later.
    uint64_t getOrderOfArrival() const { return _orderOfArrival; }

    // ---- Geometry ----
    void setPosition(Vec2 p);
    void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
    const Vec2& getPosition() const { return _position; }
    void setPositionX(float x) { setPosition(Vec2(x, _position.y)); }
    void setPositionY(float y) { setPosition(Vec2(_position.x, y)); }
    float getPositionX() const { return _position.x; }
    float getPositionY() const { return _position.y; }
    void setAnchorPoint(Vec2 a);
    const Vec2& getAnchorPoint() const { return _anchorPoint; }
    Vec2 getAnchorPointInPoints() const { return {_anchorPoint.x * _contentSize.width, _anchorPoint.y * _contentSize.height}; }
    virtual void setContentSize(const Size& s);
    const Size& getContentSize() const { return _contentSize; }
    // When set (scenes and layers), the position places the bottom-left corner whatever the anchor;
    // the anchor still centres rotation and scale.
    void setIgnoreAnchorPointForPosition(bool ignore);
    bool isIgnoreAnchorPointForPosition() const { return _ignoreAnchor; }

    void setScale(float s) { setScale(s, s); }
    void setScale(float sx, float sy);
    void setScaleX(float sx) { setScale(sx, _scaleY); }
    void setScaleY(float sy) { setScale(_scaleX, sy); }
    float getScale() const { return _scaleX; }  // the x scale; the two are equal unless set apart
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    void setRotation(float degrees);
    float getRotation() const { return _rotation; }
    // x and y turn a 3D figure about those axes; z is the 2D rotation. Virtual so that a node
    // drawing a 3D stand-in (engine/figure) can take all three as its own turn.
    virtual void setRotation3D(const Vec3& r);
    virtual Vec3 getRotation3D() const { return {_rotation3D.x, _rotation3D.y, _rotation}; }

    // Rectangle of the content in the parent's space.
    Rect getBoundingBox() const;

    const Affine& getNodeToParentTransform() const;
    Affine getParentToNodeTransform() const { return getNodeToParentTransform().inverse(); }
    Affine getNodeToWorldTransform() const;
    Affine getWorldToNodeTransform() const { return getNodeToWorldTransform().inverse(); }
    Vec2 convertToNodeSpace(Vec2 worldPoint) const;
    Vec2 convertToWorldSpace(Vec2 nodePoint) const;
    // The same, measured from the anchor point instead of the bottom-left corner.
    Vec2 convertToNodeSpaceAR(Vec2 worldPoint) const;
    Vec2 convertToWorldSpaceAR(Vec2 nodePoint) const;

    // ---- Appearance ----
    virtual void setVisible(bool v) { _visible = v; }
    bool isVisible() const { return _visible; }
    virtual void setOpacity(uint8_t opacity);
    uint8_t getOpacity() const { return _realOpacity; }
    uint8_t getDisplayedOpacity() const { return _shown.opacity; }
    virtual void setColor(const Color3B& c);
    const Color3B& getColor() const { return _realColor; }
    const Color3B& getDisplayedColor() const { return _shown.color; }
    // Displayed colour and opacity together, as a quad takes them.
    Color4B getDisplayedColor4B() const {
        static_assert(sizeof(Shown) == sizeof(Color4B));
        Color4B c;
        std::memcpy(&c, &_shown, sizeof c);
        return c;
    }
    // When enabled, this node's opacity (colour) multiplies into its children's displayed values.
    void setCascadeOpacityEnabled(bool on);
    bool isCascadeOpacityEnabled() const { return _cascadeOpacity; }
    void setCascadeColorEnabled(bool on);
    bool isCascadeColorEnabled() const { return _cascadeColor; }
    virtual void updateDisplayedOpacity(uint8_t parentOpacity);
    virtual void updateDisplayedColor(const Color3B& parentColor);

    // ---- Drawing ----
    // Visits the subtree into a fresh queue and issues its draws.
    void visit(Renderer& renderer, const Affine& parentTransform, uint32_t parentFlags);
    // Adds this node and its visible subtree to the queue. Override for phases around children.
    virtual void visitInto(RenderQueue& queue, const Affine& parentTransform, uint32_t parentFlags);
    // Draws this node's own content with its world transform. Nothing for a plain node.
    virtual void draw(Renderer& renderer, const Affine& world) {}
    // Called back for queued commands other than Draw.
    virtual void drawPhase(Renderer& renderer, const Affine& world, int kind) {}

    // ---- Lifecycle ----
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExitTransitionDidStart();
    virtual void onExit();
    // Stops actions, timers and node-bound listeners of this node and its subtree.
    virtual void cleanup();
    bool isRunning() const { return _running; }
    // One handler per node; a second registration replaces the first.
    void setNodeEventHandler(NodeEventHandler h) { _nodeEventHandler = std::move(h); }
    void clearNodeEventHandler() { _nodeEventHandler = nullptr; }

    // Pauses and resumes this node's timers, actions and event listeners (not its children's).
    virtual void pause();
    virtual void resume();

    // ---- Actions (on the node's director's action manager) ----
    // Starts the action on this node; it is stepped from the next frame on, paused while the
    // node is off the running scene. Returns the action.
    Action* runAction(Action* action);
    template <class T>
    T* runAction(const RefPtr<T>& action) { return static_cast<T*>(runAction(static_cast<Action*>(action.get()))); }
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    void stopAllActionsByTag(int tag);
    Action* getActionByTag(int tag) const;
    size_t getNumberOfRunningActions() const;

    // ---- Timers (on the node's director's scheduler, targeted at this node) ----
    // Calls update(dt) every frame.
    void scheduleUpdate() { scheduleUpdateWithPriority(0); }
    void scheduleUpdateWithPriority(int priority);
    void unscheduleUpdate();
    virtual void update(float dt) {}
    Scheduler::Handle schedule(Scheduler::Callback cb, float interval, std::string_view key);
    Scheduler::Handle schedule(Scheduler::Callback cb, float interval, unsigned repeat, float delay, std::string_view key);
    Scheduler::Handle scheduleOnce(Scheduler::Callback cb, float delay, std::string_view key);
    void unschedule(std::string_view key);
    void unschedule(Scheduler::Handle h);
    bool isScheduled(std::string_view key) const;
    void unscheduleAllCallbacks();

protected:
    void notifyNodeEvent(std::string_view event);
    void setParent(Node* p);
    void insertChild(Node* child, int z);
    void detachChild(size_t index, bool cleanup);
    void markTransformDirty() { _transformDirty = _worldDirty = true; }
    // Queues the children with negative z-order, this node's own draw, then the other children.
    void visitChildren(RenderQueue& queue, uint32_t flags);
    // Refreshes the cached world transform from the parent's; returns flags for the children.
    // Out of line: most visited nodes have not moved, and their visit stays short without it.
    [[gnu::noinline]] uint32_t processParentFlags(const Affine& parentTransform, uint32_t parentFlags);
    const Affine& worldTransformCache() const { return _worldTransform; }
    // The node's director's scheduler; throws std::logic_error when there is none.
    Scheduler& scheduler() const;

    // Members in the order a frame reads them: what every visit and draw touches first, so that
    // a visited node costs few cache lines.
    std::vector<RefPtr<Node>> _children;
    Node* _parent = nullptr;

private:
    Affine _worldTransform;

protected:
    int _localZOrder = 0;
    float _globalZOrder = 0;
    bool _visible = true;
    bool _reorderDirty = false;

private:
    mutable bool _transformDirty = true;
    bool _worldDirty = true;  // local transform or parent changed since the last visit

protected:
    uint8_t _realOpacity = 255;
    Color3B _realColor;
    // The displayed colour and opacity side by side: a draw reads them as one Color4B.
    struct Shown {
        Color3B color;
        uint8_t opacity = 255;
    } _shown;
    bool _cascadeOpacity = false, _cascadeColor = false;

    Size _contentSize;
    Vec2 _position;
    Vec2 _anchorPoint;
    float _scaleX = 1, _scaleY = 1;
    float _rotation = 0;
    bool _ignoreAnchor = false;
    bool _running = false;
    bool _transitionFinished = false;

private:
    mutable Affine _transform;

protected:
    Vec3 _rotation3D;
    uint64_t _orderOfArrival = 0;
    int _tag = kInvalidTag;
    std::string _name;
    Value _userData;

private:
    NodeEventHandler _nodeEventHandler;
};

}  // namespace engine
