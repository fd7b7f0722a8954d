/*
 * Keeps a tree of nodes and turns it into draw calls. Transform setters only mark the node dirty;
 * visit() walks the tree through visitInto() and visitChildren(), refreshes the world transforms
 * that changed, fills a RenderQueue and flushes it. Opacity and colour are pushed down to
 * cascading children as soon as they are set. Entering, leaving and cleanup walk copies of the
 * child list, because handlers may change the tree meanwhile. Timers and actions are started on
 * one director, while stopping them goes through each live one. Children stay unsorted until the
 * next visit or a call to sortAllChildren().
 */
#include "engine/scene/Node.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>

#include "engine/actions/Action.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/Scene.h"

namespace engine {

namespace {
// One counter for all nodes. Numbers are handed out on insertion and reorder and not reused, so
// two siblings do not tie in sortAllChildren().
uint64_t gNextArrival = 1;
size_t gNegativeGlobalZ = 0;
}

size_t Node::negativeGlobalZCount() { return gNegativeGlobalZ; }

void Node::setGlobalZOrder(float z) {
    // The count moves only when the sign changes: 0 to -1 adds one, -1 to -5 leaves it, -5 to 2
    // takes one off. The negated tests count NaN as not negative, so additions and removals stay
    // paired.
    if (z < 0 && !(_globalZOrder < 0)) ++gNegativeGlobalZ;
    else if (_globalZOrder < 0 && !(z < 0)) --gNegativeGlobalZ;
    _globalZOrder = z;
}

Node::Node() = default;

Node::~Node() {
    if (_globalZOrder < 0) --gNegativeGlobalZ;
    for (Director* d : Director::live()) d->forgetTarget(this);
    // Children held elsewhere outlive this node; without the reset their _parent would point at
    // freed memory.
    for (auto& c : _children) c->_parent = nullptr;
}

Director* Node::getDirector() const {
    if (Scene* s = getScene())
        if (Director* d = Director::find(s->_directorSerial)) return d;
    return Director::instance();
}

Scheduler& Node::scheduler() const {
    Director* d = getDirector();
    if (!d) throw std::logic_error("no director: timers need one");
    return d->getScheduler();
}

// ---------------------------------------------------------------- tree

void Node::addChild(Node* child) { addChild(child, child ? child->_localZOrder : 0); }

void Node::addChild(Node* child, int localZOrder, int tag) {
    if (!child) return;
    child->_tag = tag;
    addChild(child, localZOrder);
}

void Node::addChild(Node* child, int localZOrder, std::string_view name) {
    if (!child) return;
    child->_name = name;
    addChild(child, localZOrder);
}

void Node::addChild(Node* child, int localZOrder) {
    if (!child || child == this) return;
    if (child->_parent) throw std::logic_error("addChild: the node already has a parent");
    // Any other ancestor has a parent and has thrown above, so this catches the root of the tree.
    // Letting it in would close a loop, and walks up the parents such as getScene() would not end.
    for (Node* p = _parent; p; p = p->_parent)
        if (p == child) throw std::logic_error("addChild: a node cannot become its own descendant");
    // An enter handler may remove the child and drop the list's reference; this one keeps it alive
    // for the _parent test below.
    RefPtr<Node> hold(child);
    insertChild(child, localZOrder);
    if (_cascadeOpacity) child->updateDisplayedOpacity(_shown.opacity);
    if (_cascadeColor) child->updateDisplayedColor(_shown.color);
    // A child added to a running node enters at once. If this node's own transition has not
    // finished, its onEnterTransitionDidFinish() reaches the child later.
    if (_running) {
        child->onEnter();
        // The child may have been removed again by its own enter handling.
        if (child->_parent == this && _transitionFinished) child->onEnterTransitionDidFinish();
    }
}

void Node::insertChild(Node* child, int z) {
    _children.emplace_back(child);
    _reorderDirty = true;
    child->_localZOrder = z;
    child->_orderOfArrival = gNextArrival++;
    child->setParent(this);
}

void Node::setParent(Node* p) {
    _parent = p;
    // The child's own transform may be unchanged, but its cached world transform belongs to the
    // old parent.
    _worldDirty = true;
}

Node* Node::getChildByTag(int tag) const {
    for (auto& c : _children)
        if (c->_tag == tag) return c.get();
    return nullptr;
}

Node* Node::getChildByName(std::string_view name) const {
    for (auto& c : _children)
        if (c->_name == name) return c.get();
    return nullptr;
}

Node* Node::getChildByPath(std::string_view path) const {
    const Node* n = this;
    while (n && !path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        // For "a//b" the parts are "a", "" and "b"; the empty one is skipped. An empty path or "/"
        // never leaves this node and gives nullptr below.
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty()) continue;
        n = n->getChildByName(part);
    }
    return n == this ? nullptr : const_cast<Node*>(n);
}

Node* Node::findChildByName(std::string_view name) const {
    if (Node* c = getChildByName(name)) return c;
    for (auto& c : _children)
        if (Node* found = c->findChildByName(name)) return found;
    return nullptr;
}

Node* Node::findChildByTag(int tag) const {
    if (Node* c = getChildByTag(tag)) return c;
    for (auto& c : _children)
        if (Node* found = c->findChildByTag(tag)) return found;
    return nullptr;
}

Scene* Node::getScene() const {
    const Node* n = this;
    while (n->_parent) n = n->_parent;
    return dynamic_cast<Scene*>(const_cast<Node*>(n));
}

void Node::removeFromParentAndCleanup(bool cleanup) {
    // The parent may hold the last reference, so this node may be deleted by the time the call
    // returns.
    if (_parent) _parent->removeChild(this, cleanup);
}

void Node::removeChild(Node* child, bool cleanup) {
    if (!child) return;
    for (size_t i = 0; i < _children.size(); ++i)
        if (_children[i].get() == child) {
            detachChild(i, cleanup);
            return;
        }
}

void Node::removeChildByTag(int tag, bool cleanup) { removeChild(getChildByTag(tag), cleanup); }
void Node::removeChildByName(std::string_view name, bool cleanup) { removeChild(getChildByName(name), cleanup); }

// Exit and cleanup come before unlinking, so handlers can still reach the parent and scene. A
// handler may itself remove the child, in which case nothing is left to do here.
void Node::detachChild(size_t index, bool cleanup) {
    RefPtr<Node> child = _children[index];  // alive until we are done, whatever the handlers do
    if (child->_running) {  // also while this node is itself exiting
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (cleanup) child->cleanup();
    // Exit handlers may have changed the children; find the child again.
    auto it = std::find(_children.begin(), _children.end(), child);
    if (it == _children.end()) return;
    child->setParent(nullptr);
    _children.erase(it);
    // Back to the node's own values: an opacity of 128 shown as 64 under a cascading parent at 128
    // shows as 128 again.
    child->updateDisplayedOpacity(255);
    child->updateDisplayedColor(Color3B::white());
}

// The children exit before the first is unlinked here, so their handlers still find their
// siblings. Both passes skip a child that a handler has removed; children added by handlers are
// not in the copy and stay.
void Node::removeAllChildrenWithCleanup(bool cleanup) {
    std::vector<RefPtr<Node>> old = _children;
    for (auto& c : old) {
        if (c->_parent != this) continue;
        if (c->_running) {
            c->onExitTransitionDidStart();
            c->onExit();
        }
        if (cleanup) c->cleanup();
    }
    for (auto& c : old) {
        auto it = std::find(_children.begin(), _children.end(), c);
        if (it == _children.end()) continue;
        c->setParent(nullptr);
        _children.erase(it);
        c->updateDisplayedOpacity(255);
        c->updateDisplayedColor(Color3B::white());
    }
}

void Node::reorderChild(Node* child, int localZOrder) {
    if (!child || child->_parent != this) return;
    child->_localZOrder = localZOrder;
    // A fresh number even for an unchanged z-order: reordering a child to the value it already has
    // draws it after its equals.
    child->_orderOfArrival = gNextArrival++;
    _reorderDirty = true;
}

void Node::setLocalZOrder(int z) {
    if (_parent) _parent->reorderChild(this, z);
    else _localZOrder = z;
}

void Node::sortAllChildren() {
    if (!_reorderDirty) return;
    // std::sort does not keep equal elements in order; the arrival number settles ties.
    std::sort(_children.begin(), _children.end(), [](const RefPtr<Node>& a, const RefPtr<Node>& b) {
        if (a->_localZOrder != b->_localZOrder) return a->_localZOrder < b->_localZOrder;
        return a->_orderOfArrival < b->_orderOfArrival;
    });
    _reorderDirty = false;
}

// ---------------------------------------------------------------- geometry

void Node::setPosition(Vec2 p) {
    if (p == _position) return;
    _position = p;
    markTransformDirty();
}

void Node::setAnchorPoint(Vec2 a) {
    if (a == _anchorPoint) return;
    _anchorPoint = a;
    markTransformDirty();
}

void Node::setContentSize(const Size& s) {
    if (s == _contentSize) return;
    _contentSize = s;
    markTransformDirty();
}

void Node::setIgnoreAnchorPointForPosition(bool ignore) {
    _ignoreAnchor = ignore;
    markTransformDirty();
}

void Node::setScale(float sx, float sy) {
    _scaleX = sx;
    _scaleY = sy;
    markTransformDirty();
}

void Node::setRotation(float degrees) {
    _rotation = degrees;
    markTransformDirty();
}

void Node::setRotation3D(const Vec3& r) {
    _rotation3D = {r.x, r.y, 0};
    setRotation(r.z);
}

const Affine& Node::getNodeToParentTransform() const {
    if (!_transformDirty) return _transform;
    // T(position) * R * S * T(-anchor), where the anchor term is absent for layers that ignore it
    // (their position is their corner) but rotation and scale still pivot on the anchor.
    const Vec2 ap = getAnchorPointInPoints();
    float c = 1, s = 0;
    if (_rotation != 0) {
        // Negated because a positive angle turns clockwise, while sin and cos with y up turn the
        // other way. At 90 degrees and scale 1, c is about 0 and s is -1, so the x axis (1, 0)
        // maps to (0, -1), pointing down.
        const float r = -_rotation * std::numbers::pi_v<float> / 180.0f;
        c = std::cos(r), s = std::sin(r);
    }
    Affine m;
    m.a = c * _scaleX;
    m.b = s * _scaleX;
    m.c = -s * _scaleY;
    m.d = c * _scaleY;
    // Where the anchor lands in the parent.
    Vec2 pivot = _ignoreAnchor ? _position + ap : _position;
    // The shift that makes the anchor map onto pivot. With size 100 by 50, anchor 0.5, position
    // (10, 20) and scale 2, ap is (50, 25): normally tx = 10 - 100 = -90; with the anchor ignored
    // pivot is (60, 45) and tx = 60 - 100 = -40.
    m.tx = pivot.x - (m.a * ap.x + m.c * ap.y);
    m.ty = pivot.y - (m.b * ap.x + m.d * ap.y);
    _transform = m;
    _transformDirty = false;
    return _transform;
}

Affine Node::getNodeToWorldTransform() const {
    Affine t = getNodeToParentTransform();
    // Built from the local transforms up to the root and not from _worldTransform, which is only
    // refreshed by a visit and may lag behind a recent move.
    for (const Node* p = _parent; p; p = p->_parent) t = p->getNodeToParentTransform() * t;
    return t;
}

Rect Node::getBoundingBox() const {
    return getNodeToParentTransform().applyRect({0, 0, _contentSize.width, _contentSize.height});
}

Vec2 Node::convertToNodeSpace(Vec2 worldPoint) const { return getWorldToNodeTransform().apply(worldPoint); }
Vec2 Node::convertToWorldSpace(Vec2 nodePoint) const { return getNodeToWorldTransform().apply(nodePoint); }
Vec2 Node::convertToNodeSpaceAR(Vec2 worldPoint) const { return convertToNodeSpace(worldPoint) - getAnchorPointInPoints(); }
Vec2 Node::convertToWorldSpaceAR(Vec2 nodePoint) const { return convertToWorldSpace(nodePoint + getAnchorPointInPoints()); }

// ---------------------------------------------------------------- colour

namespace {
// Rounded to nearest: 128 * 128 gives (16384 + 127) / 255 = 64. Multiplying by 255 returns the
// other value unchanged, so 255 stands for no effect from a parent.
uint8_t mul8(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a * b + 127) / 255); }
}

void Node::setOpacity(uint8_t opacity) {
    _realOpacity = opacity;
    updateDisplayedOpacity(_parent && _parent->_cascadeOpacity ? _parent->_shown.opacity : 255);
}

void Node::updateDisplayedOpacity(uint8_t parentOpacity) {
    _shown.opacity = mul8(_realOpacity, parentOpacity);
    if (_cascadeOpacity)
        for (auto& c : _children) c->updateDisplayedOpacity(_shown.opacity);
}

void Node::setColor(const Color3B& c) {
    _realColor = c;
    updateDisplayedColor(_parent && _parent->_cascadeColor ? _parent->_shown.color : Color3B::white());
}

void Node::updateDisplayedColor(const Color3B& parent) {
    _shown.color = {mul8(_realColor.r, parent.r), mul8(_realColor.g, parent.g), mul8(_realColor.b, parent.b)};
    if (_cascadeColor)
        for (auto& c : _children) c->updateDisplayedColor(_shown.color);
}

void Node::setCascadeOpacityEnabled(bool on) {
    if (_cascadeOpacity == on) return;
    _cascadeOpacity = on;
    // Switched off, the children are given 255 so that this node's share disappears from them.
    for (auto& c : _children) c->updateDisplayedOpacity(on ? _shown.opacity : 255);
}

void Node::setCascadeColorEnabled(bool on) {
    if (_cascadeColor == on) return;
    _cascadeColor = on;
    for (auto& c : _children) c->updateDisplayedColor(on ? _shown.color : Color3B::white());
}

// ---------------------------------------------------------------- drawing

namespace {
// Asks for the cache lines of what a visit reads of a node (its first members), and for a draw
// also the first members of its own class (a drawing node's colour, blend or texture).
inline void prefetchNode(const Node* n, bool forDraw = false) {
    const char* p = reinterpret_cast<const char*>(n);
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
    __builtin_prefetch(p + 104);
    // For a plain Node this lies just past the object; a prefetch is a hint and does not fault.
    if (forDraw) __builtin_prefetch(p + sizeof(Node));
}
}  // namespace

void Node::visit(Renderer& renderer, const Affine& parentTransform, uint32_t parentFlags) {
    // One queue per depth of visits inside draws, kept from frame to frame.
    static std::vector<std::unique_ptr<RenderQueue>> queues;
    static size_t depth = 0;
    // Queues are held by pointer: a nested visit may grow the vector while an outer visit still
    // uses its queue by reference.
    if (queues.size() <= depth) queues.push_back(std::make_unique<RenderQueue>());
    RenderQueue& queue = *queues[depth];
    queue.start(renderer, negativeGlobalZCount() == 0);
    struct Depth {
        size_t& d;
        explicit Depth(size_t& v) : d(v) { ++d; }
        ~Depth() { --d; }
    } nested(depth);
    Ref::DeferDeletes keep;  // queued nodes stay alive whatever a draw removes
    visitInto(queue, parentTransform, parentFlags);
    queue.flush(renderer);
}

uint32_t Node::processParentFlags(const Affine& parentTransform, uint32_t parentFlags) {
    uint32_t flags = parentFlags;
    // _worldDirty is separate from _transformDirty: asking for the local transform between visits
    // clears the latter, yet the world transform still has to be rebuilt here. The flag is then
    // added for the children, whose world transforms depend on this one.
    if (_worldDirty || (parentFlags & kFlagTransformDirty)) {
        _worldTransform = parentTransform * getNodeToParentTransform();
        _worldDirty = false;
        flags |= kFlagTransformDirty;
    }
    return flags;
}

void Node::visitInto(RenderQueue& queue, const Affine& parentTransform, uint32_t parentFlags) {
    if (!_visible) return;
    // Most nodes are still where they were: no call for them.
    const bool dirty = _worldDirty || (parentFlags & kFlagTransformDirty);
    const uint32_t flags = dirty ? processParentFlags(parentTransform, parentFlags) : parentFlags;
    // Most nodes are leaves: their own draw is all there is.
    if (_children.empty()) return queue.add(this, _worldTransform, _globalZOrder);
    visitChildren(queue, flags);
}

void Node::visitChildren(RenderQueue& queue, uint32_t flags) {
    // The split below needs sorted children: with z-orders -2, -1, 0 and 3 the first loop visits
    // two, this node is queued, and the second loop goes on from the same index.
    if (_reorderDirty) sortAllChildren();
    // Index walk, raw pointers: visit() defers deletes, and a node that changes its children
    // while visited must not invalidate the loop.
    // A visit is bound by fetching each child from memory: ask for the ones a few ahead early.
    constexpr size_t kAhead = 6;
    auto fetch = [this](size_t i) { prefetchNode(_children[i].get()); };
    auto ahead = [&](size_t i) {
        if (i + kAhead < _children.size()) fetch(i + kAhead);
    };
    for (size_t k = 0; k < kAhead && k < _children.size(); ++k) fetch(k);
    size_t i = 0;
    for (; i < _children.size() && _children[i]->_localZOrder < 0; ++i) {
        ahead(i);
        _children[i]->visitInto(queue, _worldTransform, flags);
    }
    queue.add(this, _worldTransform, _globalZOrder);
    for (; i < _children.size(); ++i) {
        ahead(i);
        _children[i]->visitInto(queue, _worldTransform, flags);
    }
}

void RenderQueue::issue(Node* node, const Affine& world, Kind kind) {
    if (kind == Draw) node->draw(*_renderer, world);
    else node->drawPhase(*_renderer, world, kind);
}

void RenderQueue::keep(Node* node, const Affine& world, float globalZ, Kind kind) {
    // While all orders are 0 the commands already stand in draw order and flush() can skip
    // sorting.
    if (globalZ != 0) _sorted = false;
    _commands.push_back({node, world, globalZ, static_cast<uint32_t>(_commands.size()), kind});
}

void RenderQueue::flush(Renderer& renderer) {
    _renderer = nullptr;
    // Stable, so commands of equal order stay as visited: with orders 0, 1, 0 the first is issued,
    // then the third, then the second.
    if (!_sorted)
        std::stable_sort(_commands.begin(), _commands.end(),
                         [](const Command& a, const Command& b) { return a.globalZ < b.globalZ; });
    // Index walk: a draw may visit (and queue) again.
    for (size_t i = 0; i < _commands.size(); ++i) {
        if (i + 8 < _commands.size()) prefetchNode(_commands[i + 8].node, true);  // as in the visit
        // Copied field by field: a draw reading the transform whole then reads what was stored
        // whole (a copy of the command would straddle it and stall the read).
        Node* node = _commands[i].node;
        const Kind kind = _commands[i].kind;
        const Affine world = _commands[i].world;
        if (kind == Draw) node->draw(renderer, world);
        else node->drawPhase(renderer, world, kind);
    }
    clear();
}

// ---------------------------------------------------------------- lifecycle

void Node::notifyNodeEvent(std::string_view event) {
    if (_nodeEventHandler) {
        NodeEventHandler h = _nodeEventHandler;  // the handler may replace itself
        h(event);
    }
}

void Node::onEnter() {
    if (_running) return;
    RefPtr<Node> self(this);
    _transitionFinished = false;
    // Set before the children enter: a child added by a handler is then entered by addChild()
    // itself, and the copied list may miss it.
    _running = true;
    std::vector<RefPtr<Node>> kids = _children;
    for (auto& c : kids)
        if (c->_parent == this && !c->_running) c->onEnter();
    // Timers and actions wake after the children have entered, and this node's own event comes
    // last.
    resume();
    notifyNodeEvent("enter");
}

void Node::onEnterTransitionDidFinish() {
    RefPtr<Node> self(this);
    _transitionFinished = true;
    std::vector<RefPtr<Node>> kids = _children;
    for (auto& c : kids)
        if (c->_parent == this && c->_running) c->onEnterTransitionDidFinish();
    notifyNodeEvent("enterTransitionFinish");
}

void Node::onExitTransitionDidStart() {
    RefPtr<Node> self(this);
    std::vector<RefPtr<Node>> kids = _children;
    for (auto& c : kids)
        if (c->_parent == this && c->_running) c->onExitTransitionDidStart();
    notifyNodeEvent("exitTransitionStart");
}

void Node::onExit() {
    if (!_running) return;
    RefPtr<Node> self(this);
    pause();
    // Cleared before handlers run, so timers or actions they start on this node are handed over
    // paused.
    _running = false;
    std::vector<RefPtr<Node>> kids = _children;
    for (auto& c : kids)
        if (c->_parent == this && c->_running) c->onExit();
    notifyNodeEvent("exit");
}

void Node::cleanup() {
    RefPtr<Node> self(this);
    notifyNodeEvent("cleanup");
    // After the handler, so that whatever it starts on this node is dropped too.
    for (Director* d : Director::live()) d->forgetTarget(this);
    std::vector<RefPtr<Node>> kids = _children;
    for (auto& c : kids)
        if (c->_parent == this) c->cleanup();
}

void Node::pause() {
    for (Director* d : Director::live()) d->pauseTarget(this);
}

void Node::resume() {
    for (Director* d : Director::live()) d->resumeTarget(this);
}

// ---------------------------------------------------------------- actions

Action* Node::runAction(Action* action) {
    if (!action) return nullptr;
    Director* d = getDirector();
    if (!d) throw std::logic_error("no director: actions need one");
    // The last argument hands over the action paused when the node is not running; resume() in
    // onEnter() sets it going.
    d->getActionManager().addAction(action, this, !_running);
    return action;
}

void Node::stopAllActions() {
    for (Director* d : Director::live()) d->getActionManager().removeAllActionsFromTarget(this);
}

void Node::stopAction(Action* action) {
    // No target is passed, unlike the calls by tag, so the action is not matched against this
    // node.
    for (Director* d : Director::live()) d->getActionManager().removeAction(action);
}

void Node::stopActionByTag(int tag) {
    for (Director* d : Director::live()) d->getActionManager().removeActionByTag(tag, this);
}

void Node::stopAllActionsByTag(int tag) {
    for (Director* d : Director::live()) d->getActionManager().removeAllActionsByTag(tag, this);
}

Action* Node::getActionByTag(int tag) const {
    for (Director* d : Director::live())
        if (Action* a = d->getActionManager().getActionByTag(tag, this)) return a;
    return nullptr;
}

size_t Node::getNumberOfRunningActions() const {
    size_t n = 0;
    for (Director* d : Director::live()) n += d->getActionManager().getNumberOfRunningActionsInTarget(this);
    return n;
}

// ---------------------------------------------------------------- timers

void Node::scheduleUpdateWithPriority(int priority) {
    // The callback holds a bare pointer to this node; ~Node() and cleanup() make the directors
    // forget it before it can dangle.
    scheduler().scheduleUpdate([this](float dt) { update(dt); }, this, priority, !_running);
}

void Node::unscheduleUpdate() {
    for (Director* d : Director::live()) d->getScheduler().unscheduleUpdate(this);
}

Scheduler::Handle Node::schedule(Scheduler::Callback cb, float interval, std::string_view key) {
    return schedule(std::move(cb), interval, Scheduler::kRepeatForever, 0, key);
}

Scheduler::Handle Node::schedule(Scheduler::Callback cb, float interval, unsigned repeat, float delay,
                                 std::string_view key) {
    return scheduler().schedule(std::move(cb), this, interval, repeat, delay, !_running, key);
}

Scheduler::Handle Node::scheduleOnce(Scheduler::Callback cb, float delay, std::string_view key) {
    return schedule(std::move(cb), 0, 0, delay, key);
}

void Node::unschedule(std::string_view key) {
    for (Director* d : Director::live()) d->getScheduler().unschedule(key, this);
}

void Node::unschedule(Scheduler::Handle h) {
    for (Director* d : Director::live()) d->getScheduler().unschedule(h);
}

bool Node::isScheduled(std::string_view key) const {
    // True when the key is found in one live scheduler, even if it is not the one schedule() would
    // use now.
    for (Director* d : Director::live())
        if (d->getScheduler().isScheduled(key, this)) return true;
    return false;
}

void Node::unscheduleAllCallbacks() {
    for (Director* d : Director::live()) d->getScheduler().unscheduleAllForTarget(this);
}

}  // namespace engine
