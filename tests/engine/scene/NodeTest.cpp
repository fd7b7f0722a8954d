/*
 * Pins down how a tree of nodes behaves: draw order, lookup, coordinate conversion, inherited
 * opacity and colour, refused tree operations, life-cycle events, timers, and changes made while
 * the tree is being walked. The plain tests build loose trees and call them directly, while those
 * on the engine fixture put nodes into a running scene and step its clock. Probe nodes write their
 * calls into a log, so most order checks compare that log with an expected list. Two tests reach
 * into the renderer, for reading image sizes and for recording clipped quads.
 */
#include "engine/scene/Node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "engine/scene/ClippingRectangleNode.h"
#include "engine/scene/Layer.h"
#include "engine/support/EngineFixture.h"

using engine::Node;
using engine::RefPtr;
using engine::Vec2;
using kvtest::Log;
using kvtest::Probe;

namespace {

// The tolerance absorbs float rounding in the transforms, and what names the failing conversion in
// the output.
void expectNear(Vec2 a, Vec2 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-3) << what;
    EXPECT_NEAR(a.y, b.y, 1e-3) << what;
}

}  // namespace

TEST(Node, DrawOrderFollowsZOrderThenArrivalAndGlobalZ) {
    Log log;
    auto root = Probe::create("root", &log);
    auto a = Probe::create("a", &log);
    auto b = Probe::create("b", &log);
    auto c = Probe::create("c", &log);
    auto neg = Probe::create("neg", &log);
    auto top = Probe::create("top", &log);
    auto grand = Probe::create("grand", &log);
    root->addChild(a, 1);
    root->addChild(b, 0);
    root->addChild(c, 1);   // same z as a, added later: after a
    root->addChild(neg, -1);  // negative: before the parent itself
    // top sits under b, which is drawn early, so its late place in the log can come from its
    // global z alone.
    b->addChild(top);
    top->setGlobalZOrder(5);  // drawn after everything at global z 0
    a->addChild(grand);
    engine::NullRenderer r;
    root->visit(r, engine::Affine::identity(), 0);
    EXPECT_EQ(log, (Log{"neg:draw", "root:draw", "b:draw", "a:draw", "grand:draw", "c:draw", "top:draw"}));

    // Reordering to an equal z puts the child after the others of that z.
    log.clear();
    a->setLocalZOrder(1);
    b->setVisible(false);  // hides its subtree too
    root->visit(r, engine::Affine::identity(), 0);
    // top is missing although its global z would give it a place of its own at the end: a hidden
    // parent drops its subtree before global order counts.
    EXPECT_EQ(log, (Log{"neg:draw", "root:draw", "c:draw", "a:draw", "grand:draw"}));

    // Global z-orders anywhere in the tree: a negative one first, positive ones after all the
    // rest, also when a positive one comes early in the tree, with or without a negative one.
    b->setVisible(true);
    auto low = Probe::create("low", &log);
    auto mid = Probe::create("mid", &log);
    grand->addChild(low);
    neg->addChild(mid);
    low->setGlobalZOrder(-3);
    mid->setGlobalZOrder(2);
    log.clear();
    root->visit(r, engine::Affine::identity(), 0);
    // Groups go by global z: low at -3, then the nodes at 0 in tree order, then mid at 2 and top
    // at 5. mid hangs under neg, the first branch walked, yet still waits for the end.
    EXPECT_EQ(log, (Log{"low:draw", "neg:draw", "root:draw", "b:draw", "c:draw", "a:draw", "grand:draw", "mid:draw", "top:draw"}));
    low->setGlobalZOrder(0);
    log.clear();
    root->visit(r, engine::Affine::identity(), 0);
    // Back at global z 0, low returns to its place in the tree, right after its parent grand.
    EXPECT_EQ(log, (Log{"neg:draw", "root:draw", "b:draw", "c:draw", "a:draw", "grand:draw", "low:draw", "mid:draw", "top:draw"}));
    // A node with a negative global z that goes away leaves the others drawn as they come.
    {
        auto gone = Probe::create("gone", &log);
        gone->setGlobalZOrder(-1);
        // The count belongs to the Node class and not to a tree, since gone has no parent here. It
        // is 1 and not 2 because low went back to 0 above.
        EXPECT_EQ(engine::Node::negativeGlobalZCount(), 1u);
    }
    EXPECT_EQ(engine::Node::negativeGlobalZCount(), 0u);
}

// Three kinds of lookup are told apart: getChildBy... looks at direct children, a path goes down
// one level per name, and findChildBy... searches the whole subtree.
TEST(Node, LookupByTagNamePathAndSearch) {
    auto root = Node::create();
    auto panel = Node::create();
    auto button = Node::create();
    auto label = Node::create();
    root->addChild(panel, 0, "Panel");
    panel->addChild(button, 0, "Button_ok");
    button->addChild(label, 0, 77);
    label->setName("Text");
    auto other = Node::create();
    root->addChild(other, 0, "Text");  // a shallower node of the same name wins a search

    EXPECT_EQ(root->getChildByName("Panel"), panel.get());
    EXPECT_EQ(root->getChildByName("Button_ok"), nullptr);  // not a direct child
    EXPECT_EQ(root->getChildByPath("Panel/Button_ok"), button.get());
    EXPECT_EQ(root->getChildByPath("Panel/Button_ok/Text"), label.get());
    // Empty parts of a path, from a doubled or a trailing slash, are skipped; a wholly empty path
    // finds nothing.
    EXPECT_EQ(root->getChildByPath("Panel//Button_ok/"), button.get());
    EXPECT_EQ(root->getChildByPath("Panel/Missing/Text"), nullptr);
    EXPECT_EQ(root->getChildByPath(""), nullptr);
    EXPECT_EQ(root->findChildByName("Button_ok"), button.get());
    // panel was added before other, so a depth-first search would reach label first. Finding other
    // means that nearer levels are searched before deeper ones.
    EXPECT_EQ(root->findChildByName("Text"), other.get());
    EXPECT_EQ(panel->findChildByName("Text"), label.get());
    EXPECT_EQ(root->findChildByTag(77), label.get());
    EXPECT_EQ(button->getChildByTag(77), label.get());
    EXPECT_EQ(root->getChildByTag(77), nullptr);
}

TEST(Node, TransformsAndSpaceConversion) {
    auto parent = Node::create();
    parent->setContentSize({200, 100});
    parent->setAnchorPoint({0.5f, 0.5f});
    parent->setPosition(300, 200);  // corner at (200, 150)
    parent->setScale(2);
    auto child = Node::create();
    child->setContentSize({10, 20});
    child->setAnchorPoint({0, 0});
    child->setPosition(50, 10);
    parent->addChild(child);

    // parent corner (200,150) shifted by the doubled anchor offset: (300 - 200, 200 - 100).
    expectNear(parent->convertToWorldSpace({0, 0}), {100, 100}, "parent origin");
    // The parent's scale doubles the child's offset: 100 + 2 * 50 = 200 and 100 + 2 * 10 = 120.
    expectNear(child->convertToWorldSpace({0, 0}), {200, 120}, "child origin");
    expectNear(child->convertToNodeSpace({200, 120}), {0, 0}, "round trip");
    expectNear(parent->convertToNodeSpaceAR({300, 200}), {0, 0}, "anchor is the AR origin");
    // AR points are measured from the anchor but are still scaled: 300 + 2 * 10 = 320.
    expectNear(parent->convertToWorldSpaceAR({10, 0}), {320, 200}, "AR to world");

    // Rotation is clockwise in degrees: +90 turns the x axis onto -y.
    auto r = Node::create();
    r->setContentSize({40, 20});
    r->setRotation(90);
    expectNear(r->convertToWorldSpace({40, 0}), {0, -40}, "clockwise");
    engine::Rect bb = r->getBoundingBox();
    // A quarter turn swaps the sides of the 40 by 20 box.
    EXPECT_NEAR(bb.size.width, 20, 1e-3);
    EXPECT_NEAR(bb.size.height, 40, 1e-3);
    r->setRotation3D({10, 20, 45});
    // The plain rotation is the z part of the 3D one, and the x and y tilts are kept beside it.
    EXPECT_FLOAT_EQ(r->getRotation(), 45);
    EXPECT_EQ(r->getRotation3D(), (engine::Vec3{10, 20, 45}));

    // Layers ignore the anchor for their position: it places their corner.
    auto layer = engine::Layer::create();
    layer->setPosition(10, 20);
    expectNear(layer->convertToWorldSpace({0, 0}), {10, 20}, "layer corner");
    layer->setScale(0.5f);  // still scales around its centre
    // The centre of a 1024 by 768 layer is (512, 384), which lands on (10 + 512, 20 + 384) = (522,
    // 404) at whatever scale.
    expectNear(layer->convertToWorldSpace({512, 384}), {522, 404}, "layer centre stays");
}

TEST(Node, OpacityAndColourCascadeWhenEnabled) {
    auto parent = Node::create();
    auto child = Node::create();
    auto grand = Node::create();
    parent->addChild(child);
    child->addChild(grand);
    parent->setOpacity(128);
    EXPECT_EQ(child->getDisplayedOpacity(), 255);  // off by default
    parent->setCascadeOpacityEnabled(true);
    EXPECT_EQ(child->getDisplayedOpacity(), 128);
    EXPECT_EQ(grand->getDisplayedOpacity(), 255);  // the child does not cascade
    child->setCascadeOpacityEnabled(true);
    child->setOpacity(128);
    // Opacities multiply down the tree: 128 * 128 / 255 is about 64, and grand's own 255 leaves
    // that as it is.
    EXPECT_EQ(grand->getDisplayedOpacity(), 64);
    // Inheritance changes the displayed value and leaves the node's own one alone, which is what
    // lets the child recover it after leaving the parent.
    EXPECT_EQ(child->getOpacity(), 128);

    parent->setCascadeColorEnabled(true);
    parent->setColor({145, 145, 145});
    EXPECT_EQ(child->getDisplayedColor(), (engine::Color3B{145, 145, 145}));
    EXPECT_EQ(child->getColor(), engine::Color3B::white());
    child->removeFromParent();
    EXPECT_EQ(child->getDisplayedOpacity(), 128);  // back to its own values
    EXPECT_EQ(child->getDisplayedColor(), engine::Color3B::white());
    auto late = Node::create();
    parent->addChild(late);
    // A node takes on the parent's values as it is added, without a further setOpacity call.
    EXPECT_EQ(late->getDisplayedOpacity(), 128);  // joining a cascading parent
}

// Misuse is handled in two ways: a second parent and a cycle throw, while a null child and a node
// added to itself are ignored, which leaves the count at 1.
TEST(Node, TreeErrorsAreRefused) {
    auto a = Node::create();
    auto b = Node::create();
    a->addChild(b);
    EXPECT_THROW(a->addChild(b), std::logic_error);  // already has a parent
    EXPECT_THROW(b->addChild(a), std::logic_error);  // a cycle
    a->addChild(static_cast<Node*>(nullptr));
    a->addChild(a.get());
    EXPECT_EQ(a->getChildrenCount(), 1u);
}

using NodeLifecycle = kvtest::EngineFixture;

TEST_F(NodeLifecycle, EnterExitCleanupOrderAndNodeEvents) {
    Log log;
    engine::Scene* scene = runScene();
    auto parent = Probe::create("p", &log);
    auto child = Probe::create("c", &log);
    parent->addChild(child);
    parent->setNodeEventHandler([&](std::string_view e) { log.push_back("p-event:" + std::string(e)); });
    scene->addChild(parent);
    // The scene is already running, so addChild delivers both enter steps at once. Children are
    // told before their parent, and the parent's handler is called before its probe writes its own
    // entry.
    EXPECT_EQ(log, (Log{"c:onEnter", "p-event:enter", "p:onEnter", "c:onEnterTransitionDidFinish",
                        "p-event:enterTransitionFinish", "p:onEnterTransitionDidFinish"}));
    EXPECT_TRUE(child->isRunning());

    log.clear();
    parent->removeFromParent();
    // Both exit steps also go child first, but for cleanup the parent's handler comes before the
    // child.
    EXPECT_EQ(log, (Log{"c:onExitTransitionDidStart", "p-event:exitTransitionStart", "p:onExitTransitionDidStart",
                        "c:onExit", "p-event:exit", "p:onExit", "p-event:cleanup", "c:cleanup", "p:cleanup"}));
    EXPECT_FALSE(child->isRunning());

    // Removal without cleanup: no cleanup notice.
    log.clear();
    scene->addChild(parent);
    // Drops the events of entering again, so that the counts below cover the removal alone.
    log.clear();
    parent->removeFromParentAndCleanup(false);
    EXPECT_EQ(std::count(log.begin(), log.end(), "p-event:cleanup"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "p-event:exit"), 1);
}

TEST_F(NodeLifecycle, TimersPauseOffSceneAndStopOnCleanup) {
    engine::Scene* scene = runScene();
    auto node = Node::create();
    int ticks = 0;
    node->schedule([&](float) { ++ticks; }, 0, "tick");
    clock.advance(3);
    EXPECT_EQ(ticks, 0);  // not in the scene: paused
    scene->addChild(node);
    clock.advance(3);
    EXPECT_EQ(ticks, 3);
    // Without cleanup the timer stays registered but paused, so it goes on counting from 3 once
    // the node is back in the scene.
    node->removeFromParentAndCleanup(false);
    clock.advance(3);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(node->isScheduled("tick"));
    scene->addChild(node);
    clock.advance(1);
    EXPECT_EQ(ticks, 4);
    node->removeFromParent();  // with cleanup
    EXPECT_FALSE(node->isScheduled("tick"));
    scene->addChild(node);
    clock.advance(3);
    // Cleanup deleted the timer, so entering the scene again does not bring it back.
    EXPECT_EQ(ticks, 4);
}

TEST_F(NodeLifecycle, NodeRemovingItselfInItsTimerStaysAliveForTheCall) {
    engine::Scene* scene = runScene();
    Node* raw = nullptr;
    bool finished = false;
    {
        // The local reference ends with this block, which leaves the scene as the owner and raw as
        // a plain pointer.
        auto node = Node::create();
        raw = node.get();
        scene->addChild(node);
    }
    raw->schedule(
        [&, raw](float) {
            raw->removeFromParent();  // the scene held the only reference
            raw->setPosition(1, 2);   // still valid until the callback returns
            finished = raw->getPosition() == Vec2(1, 2);
        },
        0, "bye");
    // The second frame gives the scheduler a turn after the node has gone.
    clock.advance(2);
    EXPECT_TRUE(finished);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
}

TEST_F(NodeLifecycle, ChangingTheTreeDuringWalksIsSafe) {
    Log log;
    engine::Scene* scene = runScene();
    auto holder = Node::create();
    auto a = Probe::create("a", &log);
    auto b = Probe::create("b", &log);
    auto c = Probe::create("c", &log);
    holder->addChild(a);
    holder->addChild(b);
    holder->addChild(c);
    // a's enter removes its later sibling b and adds a new node.
    a->setNodeEventHandler([&](std::string_view e) {
        if (e == "enter") {
            b->removeFromParent();
            holder->addChild(Probe::create("d", &log));
        }
    });
    scene->addChild(holder);
    EXPECT_EQ(std::count(log.begin(), log.end(), "b:onEnter"), 0);
    // d joins in the middle of that walk. It must enter once, not a second time when the walk gets
    // to it.
    EXPECT_EQ(std::count(log.begin(), log.end(), "d:onEnter"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "c:onEnter"), 1);
    EXPECT_FALSE(b->isRunning());

    // Removing every sibling from a draw: the walk ends cleanly.
    class Wrecker : public Node {
    public:
        // Empties the parent while the parent is being drawn, which also takes this node out. The
        // check covers a node that no longer has a parent.
        void draw(engine::Renderer&, const engine::Affine&) override {
            if (getParent()) getParent()->removeAllChildren();
        }
    };
    auto w = engine::make<Wrecker>();
    // The negative z draws it before holder and the other children, so the siblings vanish before
    // their turn to draw.
    holder->addChild(w, -5);
    clock.advance(1);
    EXPECT_EQ(holder->getChildrenCount(), 0u);

    // Exit handlers that remove siblings: each child exits exactly once.
    log.clear();
    auto x = Probe::create("x", &log);
    auto y = Probe::create("y", &log);
    holder->addChild(x);
    holder->addChild(y);
    // y is removed while holder passes the exit on to its children. The removal makes y exit, and
    // the walk must not do so again.
    x->setNodeEventHandler([&](std::string_view e) {
        if (e == "exit") y->removeFromParent();
    });
    log.clear();
    holder->removeFromParent();
    EXPECT_EQ(std::count(log.begin(), log.end(), "y:onExit"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "x:onExit"), 1);
}

TEST(NullRenderer, ReadsPngSizeFromHeader) {
    std::string dir = ::testing::TempDir();
    std::string good = dir + "/kv_size.png", bad = dir + "/kv_bad.png";
    // PNG stores its sizes with the high byte first, so 0, 0, 1, 44 is 1 * 256 + 44 = 300. The
    // data ends with the header, so the size has to be found without any pixels.
    const unsigned char header[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                    0,    0,   1,   44,  0,    0,    0,    90,   8, 6, 0, 0,  0};
    {
        // Each stream is a temporary that closes at the end of its statement, so both files are
        // complete before they are loaded.
        std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
        std::ofstream(bad, std::ios::binary) << "GIF89a not a png at all....";
    }
    engine::NullRenderer r;
    auto t = r.loadTexture(good);
    ASSERT_TRUE(t.valid());
    EXPECT_EQ(t.width, 300);
    EXPECT_EQ(t.height, 90);
    EXPECT_FALSE(r.loadTexture(bad).valid());
    EXPECT_FALSE(r.loadTexture(dir + "/missing.png").valid());
    auto made = r.createTexture(nullptr, 4, 2);
    EXPECT_NE(made.id, t.id);
    // The two failed loads leave nothing behind: the live ones are t and made.
    EXPECT_EQ(r.liveTextures(), 2u);
    r.releaseTexture(t.id);
    EXPECT_EQ(r.liveTextures(), 1u);
}

TEST_F(NodeLifecycle, ClippingRectangleClipsItsSubtreeOnly) {
    renderer.setRecording(true);
    engine::Scene* scene = runScene();
    auto clip = engine::ClippingRectangleNode::create({0, 0, 100, 50});
    clip->setPosition(10, 20);
    clip->setScale(2);
    auto inside = engine::LayerColor::create({255, 0, 0, 255}, 300, 300);
    auto escaped = engine::LayerColor::create({0, 255, 0, 255}, 5, 5);
    escaped->setGlobalZOrder(1);  // leaves the clipping node's draw group
    clip->addChild(inside);
    clip->addChild(escaped);
    scene->addChild(clip);
    scene->addChild(engine::LayerColor::create({0, 0, 255, 255}, 10, 10));
    clock.advance(1);
    const auto& q = renderer.recorded();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_TRUE(q[0].clipped);
    // The recorded clip is in world space: the local 100 by 50 rectangle doubled by the scale and
    // moved to the node's position.
    EXPECT_EQ(q[0].clip, engine::Rect(10, 20, 200, 100));
    EXPECT_EQ(q[0].quad.color.r, 255);
    EXPECT_FALSE(q[1].clipped);  // the sibling after the clipping node
    EXPECT_EQ(q[1].quad.color.b, 255);
    EXPECT_FALSE(q[2].clipped);  // the global-z child, drawn last
    // Each clip pushed during the frame was popped again; one left over would cut off whatever is
    // drawn next.
    EXPECT_EQ(renderer.clipDepth(), 0);

    // Turning clipping off still draws the children, now without a clip.
    clip->setClippingEnabled(false);
    clock.advance(1);
    EXPECT_FALSE(renderer.recorded()[0].clipped);
}
