/*
 * Runs engine actions on a stepped clock and checks the node they change on exact frames. The
 * fixture puts one node into a running scene; a test gives it an action with runAction, advances
 * the clock and reads position, opacity, visibility or the number of running actions. Frame counts
 * follow from 60 frames per second, so 0.5 s is 30 frames, and an action takes its first step on
 * the frame after it is run. Single actions come first, then composites, then starting, pausing,
 * removal and repetition.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/actions/ActionManager.h"
#include "engine/actions/ActionPath.h"
#include "engine/support/EngineFixture.h"

using namespace engine;

namespace {

struct Actions : kvtest::EngineFixture {
    Scene* scene = nullptr;
    // Holds a reference of its own, so a test can take the node out of the scene and put it back.
    RefPtr<Node> node;
    void SetUp() override {
        scene = runScene();
        node = Node::create();
        scene->addChild(node);
    }
    // Frames until the node has no running action (or `limit` frames).
    int framesUntilDone(int limit = 600) {
        // The count is read after each step, so an action that finishes in its first step gives 1.
        // A result of -1 means the limit passed with something still running, which any expected
        // frame number then fails. All actions of the node count, so one that repeats forever has
        // to be stopped first.
        for (int f = 1; f <= limit; ++f) {
            clock.advance(1);
            if (node->getNumberOfRunningActions() == 0) return f;
        }
        return -1;
    }
};

}  // namespace

// Each ease moves x from 0 to 100 in one second: a quarter in (frame 15) x is 100 * ease(0.25),
// the end value is exact on frame 60 and not reached on frame 59.
TEST_F(Actions, EasingsShapeProgressAndEndExactlyOnFrame60) {
    struct Case {
        const char* name;
        std::function<RefPtr<ActionInterval>(RefPtr<ActionInterval>)> wrap;
        // The power eases show the pattern: EaseIn 2 is 0.25 squared, 0.0625; EaseOut 2 is its
        // square root, 0.5; EaseInOut 2 is half of 0.5 squared, 0.125. The back eases first pull
        // away from the target, so EaseBackIn is negative and x stands near -6.4.
        double atQuarter;  // ease(0.25)
    };
    const Case cases[] = {
        {"linear", [](RefPtr<ActionInterval> a) { return RefPtr<ActionInterval>(a); }, 0.25},
        {"EaseIn 2", [](RefPtr<ActionInterval> a) { return RefPtr<ActionInterval>(EaseIn::create(a, 2)); }, 0.0625},
        {"EaseIn 5", [](RefPtr<ActionInterval> a) { return RefPtr<ActionInterval>(EaseIn::create(a, 5)); }, 0.000977},
        {"EaseOut 2", [](RefPtr<ActionInterval> a) { return RefPtr<ActionInterval>(EaseOut::create(a, 2)); }, 0.5},
        {"EaseOut 3", [](RefPtr<ActionInterval> a) { return RefPtr<ActionInterval>(EaseOut::create(a, 3)); }, 0.629961},
        {"EaseOut 4", [](RefPtr<ActionInterval> a) { return RefPtr<ActionInterval>(EaseOut::create(a, 4)); }, 0.707107},
        {"EaseInOut 2", [](RefPtr<ActionInterval> a) { return RefPtr<ActionInterval>(EaseInOut::create(a, 2)); }, 0.125},
        {"EaseSineIn", [](RefPtr<ActionInterval> a) { return RefPtr<ActionInterval>(EaseSineIn::create(a)); }, 0.076120},
        {"EaseSineOut", [](RefPtr<ActionInterval> a) { return RefPtr<ActionInterval>(EaseSineOut::create(a)); }, 0.382683},
        {"EaseSineInOut", [](RefPtr<ActionInterval> a) { return RefPtr<ActionInterval>(EaseSineInOut::create(a)); }, 0.146447},
        {"EaseCubicIn", [](RefPtr<ActionInterval> a) { return RefPtr<ActionInterval>(EaseCubicActionIn::create(a)); }, 0.015625},
        {"EaseCubicOut", [](RefPtr<ActionInterval> a) { return RefPtr<ActionInterval>(EaseCubicActionOut::create(a)); }, 0.578125},
        {"EaseCubicInOut", [](RefPtr<ActionInterval> a) { return RefPtr<ActionInterval>(EaseCubicActionInOut::create(a)); }, 0.0625},
        {"EaseBackIn", [](RefPtr<ActionInterval> a) { return RefPtr<ActionInterval>(EaseBackIn::create(a)); }, -0.064137},
        {"EaseBackOut", [](RefPtr<ActionInterval> a) { return RefPtr<ActionInterval>(EaseBackOut::create(a)); }, 0.817410},
        {"EaseBackInOut", [](RefPtr<ActionInterval> a) { return RefPtr<ActionInterval>(EaseBackInOut::create(a)); }, -0.099682},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // MoveTo starts from where the node is, so each row must put it back to x = 0. The y of 7
        // is both start and end, which shows that the other axis keeps its value.
        node->setPosition(0, 7);
        node->runAction(c.wrap(MoveTo::create(1.0f, {100, 7})));
        clock.advance(15);
        // The table has six decimals, so the rounding error in x is at most 0.00005, well within
        // the tolerance.
        EXPECT_NEAR(node->getPositionX(), 100 * c.atQuarter, 1e-3);
        clock.advance(44);  // frame 59
        // An exact comparison works even for the flattest curve here, the cubic ease-out: one
        // frame before the end it still lacks (1/60) cubed, about 0.0005 of the 100.
        EXPECT_NE(node->getPositionX(), 100.0f);
        EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
        clock.advance(1);  // frame 60
        EXPECT_EQ(node->getPosition(), Vec2(100, 7));
        EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
    }
}

// One node passes through all the rows, so each setup sets the property that its action starts
// from. A row that relied on what the row before it left behind would break when the table is
// reordered.
TEST_F(Actions, EveryKindReachesItsEndValueOnTheLastFrame) {
    struct Case {
        const char* name;
        std::function<void(Node&)> setup;
        std::function<RefPtr<Action>()> make;
        std::function<void(Node&)> midway;  // checked on frame 15 of 60
        std::function<void(Node&)> atEnd;
    };
    // Compares exactly, for end values and for halfway values that floats hold without error. The
    // returned lambda copies x and y, as it is called long after this helper has returned.
    auto pos = [](float x, float y) { return [=](Node& n) { EXPECT_EQ(n.getPosition(), Vec2(x, y)); }; };
    // Allows a small error, for points on the way that come out of several float operations.
    auto near = [](float x, float y) {
        return [=](Node& n) {
            EXPECT_NEAR(n.getPositionX(), x, 1e-3);
            EXPECT_NEAR(n.getPositionY(), y, 1e-3);
        };
    };
    auto none = [](Node&) {};
    // Some values worked out at a quarter of the time. JumpBy makes two hops, so it is halfway
    // through the first, at its peak of 50, with x at 25. RotateTo 270 from 0 turns the short way
    // to -90, so it stands at -22.5. FadeOut leaves 255 * 0.75 = 191.25, stored as 191. BezierTo
    // has x = 0.140625 * 100 + 0.015625 * 100 = 15.625. TintBy would end at 300 and -40, which are
    // held to 255 and 0.
    const Case cases[] = {
        {"MoveBy", [](Node& n) { n.setPosition(5, 5); }, [] { return RefPtr<Action>(MoveBy::create(1, {10, 20})); },
         near(7.5f, 10), pos(15, 25)},
        {"JumpBy", [](Node& n) { n.setPosition(0, 0); }, [] { return RefPtr<Action>(JumpBy::create(1, {100, 0}, 50, 2)); },
         near(25, 50), pos(100, 0)},
        {"JumpTo", [](Node& n) { n.setPosition(10, 10); }, [] { return RefPtr<Action>(JumpTo::create(1, {30, 40}, 5, 1)); },
         none, pos(30, 40)},
        {"RotateBy", [](Node& n) { n.setRotation(10); }, [] { return RefPtr<Action>(RotateBy::create(1, 360)); },
         [](Node& n) { EXPECT_FLOAT_EQ(n.getRotation(), 100); }, [](Node& n) { EXPECT_FLOAT_EQ(n.getRotation(), 370); }},
        {"RotateTo the short way", [](Node& n) { n.setRotation(0); }, [] { return RefPtr<Action>(RotateTo::create(1, 270)); },
         [](Node& n) { EXPECT_FLOAT_EQ(n.getRotation(), -22.5f); }, [](Node& n) { EXPECT_FLOAT_EQ(n.getRotation(), -90); }},
        {"ScaleTo", [](Node& n) { n.setScale(1); }, [] { return RefPtr<Action>(ScaleTo::create(1, 2, 3)); },
         [](Node& n) { EXPECT_FLOAT_EQ(n.getScaleY(), 1.5f); },
         [](Node& n) { EXPECT_EQ(n.getScaleX(), 2); EXPECT_EQ(n.getScaleY(), 3); }},
        {"ScaleBy", [](Node& n) { n.setScale(2); }, [] { return RefPtr<Action>(ScaleBy::create(1, 0.5f)); }, none,
         [](Node& n) { EXPECT_EQ(n.getScale(), 1); }},
        {"FadeOut", [](Node& n) { n.setOpacity(255); }, [] { return RefPtr<Action>(FadeOut::create(1)); },
         [](Node& n) { EXPECT_EQ(n.getOpacity(), 191); }, [](Node& n) { EXPECT_EQ(n.getOpacity(), 0); }},
        {"FadeIn from clear", [](Node& n) { n.setOpacity(0); }, [] { return RefPtr<Action>(FadeIn::create(1)); }, none,
         [](Node& n) { EXPECT_EQ(n.getOpacity(), 255); }},
        {"FadeTo", [](Node& n) { n.setOpacity(0); }, [] { return RefPtr<Action>(FadeTo::create(1, 128)); }, none,
         [](Node& n) { EXPECT_EQ(n.getOpacity(), 128); }},
        {"TintTo", [](Node& n) { n.setColor({255, 255, 255}); }, [] { return RefPtr<Action>(TintTo::create(1, 145, 145, 145)); },
         none, [](Node& n) { EXPECT_EQ(n.getColor(), (Color3B{145, 145, 145})); }},
        {"TintBy clamps", [](Node& n) { n.setColor({200, 10, 100}); }, [] { return RefPtr<Action>(TintBy::create(1, 100, -50, 20)); },
         none, [](Node& n) { EXPECT_EQ(n.getColor(), (Color3B{255, 0, 120})); }},
        {"BezierTo", [](Node& n) { n.setPosition(0, 0); },
         [] { return RefPtr<Action>(BezierTo::create(1, {{0, 100}, {100, 100}, {100, 0}})); },
         near(15.625f, 56.25f), pos(100, 0)},
        {"BezierBy", [](Node& n) { n.setPosition(10, 10); },
         [] { return RefPtr<Action>(BezierBy::create(1, {{0, 100}, {100, 100}, {100, 0}})); }, none, pos(110, 10)},
        {"CatmullRomTo passes its points", [](Node& n) { n.setPosition(0, 0); },
         [] { return RefPtr<Action>(CatmullRomTo::create(1, {{0, 0}, {50, 80}, {100, 0}})); }, none, pos(100, 0)},
        {"CardinalSplineBy", [](Node& n) { n.setPosition(10, 20); },
         [] { return RefPtr<Action>(CardinalSplineBy::create(1, {{0, 0}, {5, 5}, {30, 0}}, 0.2f)); }, none, pos(40, 20)},
        {"DelayTime changes nothing", [](Node& n) { n.setPosition(1, 2); }, [] { return RefPtr<Action>(DelayTime::create(1)); },
         pos(1, 2), pos(1, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup(*node);
        node->runAction(c.make());
        clock.advance(15);
        c.midway(*node);
        // 15 + 44 is frame 59, the last on which the action must still be running.
        clock.advance(44);
        EXPECT_EQ(node->getNumberOfRunningActions(), 1u) << "finished early";
        clock.advance(1);
        EXPECT_EQ(node->getNumberOfRunningActions(), 0u) << "not finished on frame 60";
        c.atEnd(*node);
    }
    // A Catmull-Rom path goes through its middle point half-way.
    node->runAction(CatmullRomTo::create(1, {{0, 0}, {50, 80}, {100, 0}}));
    // Three points make two stretches of equal time, so half the time falls on the joint between
    // them.
    clock.advance(30);
    EXPECT_NEAR(node->getPositionX(), 50, 1e-3);
    EXPECT_NEAR(node->getPositionY(), 80, 1e-3);
}

TEST_F(Actions, BlinkTogglesThenRestoresVisibility) {
    node->runAction(Blink::create(1, 2));  // two blinks: hidden, shown, hidden, shown
    std::string seen;
    for (int f = 1; f <= 60; ++f) {
        clock.advance(1);
        // Each blink takes 30 frames, hidden for the first 15. Samples at frames 5, 10 and 15 are
        // hidden and those at 20, 25 and 30 visible, so frame 15 itself still belongs to the
        // hidden half.
        if (f % 5 == 0) seen += node->isVisible() ? 'v' : '-';
    }
    EXPECT_EQ(seen, "---vvv---vvv");
    EXPECT_TRUE(node->isVisible());

    // Stopped early it still restores; a node hidden at the start ends hidden.
    node->runAction(Blink::create(1, 3))->setTag(9);
    // Three blinks in 60 frames take 20 each, hidden for the first 10, so frame 5 lies in a hidden
    // part.
    clock.advance(5);
    EXPECT_FALSE(node->isVisible());
    node->stopActionByTag(9);
    EXPECT_TRUE(node->isVisible());
    node->setVisible(false);
    node->runAction(Blink::create(0.5f, 1));
    EXPECT_EQ(framesUntilDone(), 30);
    EXPECT_FALSE(node->isVisible());

    // The instant actions take no time and the delay is 6 frames, so Hide acts on frame 1 and both
    // Show and ToggleVisibility act on frame 6.
    node->runAction(Sequence::create(Hide::create(), DelayTime::create(0.1f), Show::create(), ToggleVisibility::create()));
    clock.advance(1);
    EXPECT_FALSE(node->isVisible());
    clock.advance(5);
    EXPECT_FALSE(node->isVisible());  // shown, then toggled off on the same frame
}

TEST_F(Actions, CompositesHandLeftoverTimeOn) {
    // 1.5 frames of delay, then a 3-frame move: on frame 2 the move has had half a frame.
    node->setPosition(0, 0);
    node->runAction(Sequence::create(DelayTime::create(0.025f), MoveBy::create(0.05f, {30, 0})));
    clock.advance(1);
    EXPECT_EQ(node->getPositionX(), 0);
    clock.advance(1);
    // The move covers 10 per frame, so half a frame gives 5. A sequence that dropped the leftover
    // time would still show 0 here.
    EXPECT_NEAR(node->getPositionX(), 5, 1e-4);
    // Two of the frames have already passed, and the total of 4.5 is rounded up to the fifth.
    EXPECT_EQ(framesUntilDone(), 3);  // frames 3, 4 and 5 (0.075 s = 4.5 frames)
    EXPECT_EQ(node->getPositionX(), 30);

    // Callbacks in a sequence fire on the exact frame their place is reached.
    std::vector<int64_t> calls;
    // Records absolute frame numbers, which is why the expectation is built from start.
    auto mark = [&] { calls.push_back(clock.frames()); };
    int64_t start = clock.frames();
    // The first callback uses up no time, so the first step also counts towards the delay. The
    // second call therefore comes on frame 30 and not on 31.
    node->runAction(Sequence::create(CallFunc::create(mark), DelayTime::create(0.5f), CallFunc::create(mark),
                                     DelayTime::create(0.5f), CallFunc::create(mark)));
    // One frame more than needed, so that an extra call right after the third would show up in the
    // list.
    clock.advance(61);
    EXPECT_EQ(calls, (std::vector<int64_t>{start + 1, start + 30, start + 60}));

    // Repeat: three cycles of 10 frames, the inner callback once per cycle.
    int cycles = 0;
    node->setPosition(0, 0);
    // MoveBy is relative, so the cycles add up: 3 times 10 gives 30. A sixth of a second is 10
    // frames, and the callback adds none.
    node->runAction(Repeat::create(Sequence::create(MoveBy::create(1.0f / 6, {10, 0}), CallFunc::create([&] { ++cycles; })), 3));
    EXPECT_EQ(framesUntilDone(), 30);
    EXPECT_EQ(cycles, 3);
    EXPECT_EQ(node->getPositionX(), 30);

    // Repeating instants all happen on the first frame.
    int instant = 0;
    node->runAction(Repeat::create(CallFunc::create([&] { ++instant; }), 4));
    EXPECT_EQ(framesUntilDone(), 1);
    EXPECT_EQ(instant, 4);

    // Spawn lasts as long as its longest child; each child ends on its own frame.
    node->setOpacity(255);
    node->setPosition(0, 0);
    // At frame 30 the fade has just ended while the move is halfway, at 30 of 60; the spawn then
    // goes on for the other 30 frames.
    node->runAction(Spawn::create(MoveBy::create(1, {60, 0}), FadeOut::create(0.5f)));
    clock.advance(30);
    EXPECT_EQ(node->getOpacity(), 0);
    EXPECT_EQ(node->getPositionX(), 30);
    EXPECT_EQ(framesUntilDone(), 30);
    EXPECT_EQ(node->getPositionX(), 60);

    // RepeatForever carries the time past each cycle's end into the next cycle.
    node->setRotation(0);
    // 90 degrees in 30 frames is 3 per frame: 180 after two full cycles, and 183 one frame into
    // the third. A frame lost at a cycle's end would leave the angle 3 short.
    node->runAction(RepeatForever::create(RotateBy::create(0.5f, 90)))->setTag(3);
    clock.advance(60);
    EXPECT_FLOAT_EQ(node->getRotation(), 180);
    clock.advance(1);
    EXPECT_FLOAT_EQ(node->getRotation(), 183);
    // Needed before the next check, because framesUntilDone waits for the node to have no action
    // at all.
    node->stopActionByTag(3);

    // Speed doubles the pace.
    node->setPosition(0, 0);
    // One second of movement at speed 2 lasts 30 frames, and the distance stays 60.
    node->runAction(Speed::create(MoveBy::create(1, {60, 0}), 2));
    EXPECT_EQ(framesUntilDone(), 30);
    EXPECT_EQ(node->getPositionX(), 60);
}

TEST_F(Actions, StartOnTheFrameAfterTheyAreRunEvenFromCallbacks) {
    auto other = Node::create();
    scene->addChild(other);
    other->setPosition(0, 0);
    node->runAction(Sequence::create(DelayTime::create(0.5f), CallFunc::create([&] {
        other->runAction(MoveBy::create(0.5f, {30, 0}));
    })));
    // Both nodes' actions belong to one manager, so an action added in the middle of a step must
    // not be stepped in that same step. Otherwise x would already be 1 here.
    clock.advance(30);  // the callback ran in this frame; the new move has not stepped yet
    EXPECT_EQ(other->getPositionX(), 0);
    clock.advance(1);
    EXPECT_EQ(other->getPositionX(), 1);
    // Frame 30 of the new move, counted from the frame after the callback.
    clock.advance(29);
    EXPECT_EQ(other->getPositionX(), 30);
    EXPECT_EQ(other->getNumberOfRunningActions(), 0u);

    // Moves stack with other changes of the position.
    other->runAction(MoveBy::create(1, {60, 0}));
    other->runAction(MoveBy::create(1, {0, 60}));
    clock.advance(30);
    // Each move adds its own step to the current position and does not write a position worked out
    // from its start. So x ends at 30 + 60 + 100 = 190 and the drag is not lost.
    other->setPosition(other->getPosition() + Vec2(100, 0));  // a drag in the middle
    clock.advance(30);
    EXPECT_EQ(other->getPosition(), Vec2(190, 60));
}

TEST_F(Actions, TagsPauseResumeAndCleanup) {
    auto a = node->runAction(MoveBy::create(1, {10, 0}));
    a->setTag(1);
    node->runAction(RotateBy::create(1, 10))->setTag(2);
    // Shares tag 2 with the rotation: a tag need not be unique, and stopping by tag below takes
    // both away, from 3 actions to 1.
    node->runAction(FadeOut::create(1))->setTag(2);
    EXPECT_EQ(node->getActionByTag(1), a);
    EXPECT_EQ(node->getNumberOfRunningActions(), 3u);
    // An action object keeps the progress of one run, so the same object cannot be run a second
    // time while it is active.
    EXPECT_THROW(node->runAction(a), std::logic_error);  // already running
    node->stopAllActionsByTag(2);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    EXPECT_EQ(node->getActionByTag(2), nullptr);

    // Off the scene, its actions wait; back in, they go on from where they were.
    clock.advance(30);
    EXPECT_EQ(node->getPositionX(), 5);
    // Passing false keeps the actions, which only pause. The 30 frames spent outside are not made
    // up later: x stays at 5 and needs another 30 frames to reach 10.
    node->removeFromParentAndCleanup(false);
    clock.advance(30);
    EXPECT_EQ(node->getPositionX(), 5);
    scene->addChild(node);
    clock.advance(30);
    EXPECT_EQ(node->getPositionX(), 10);

    // An action run on a node outside the scene waits for it to enter.
    auto outside = Node::create();
    outside->runAction(MoveBy::create(0.1f, {6, 0}));
    clock.advance(10);
    EXPECT_EQ(outside->getPositionX(), 0);
    scene->addChild(outside);
    // The move lasts 6 frames and starts counting when the node enters, so the 10 frames before
    // that have no effect.
    clock.advance(6);
    EXPECT_EQ(outside->getPositionX(), 6);

    // Removal with cleanup drops the actions; so does stopAllActions.
    node->runAction(MoveBy::create(1, {10, 0}));
    // Without an argument, removal also cleans up, unlike the call with false above.
    node->removeFromParent();
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
    scene->addChild(node);
    node->runAction(MoveBy::create(1, {10, 0}));
    node->stopAllActions();
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
    // Asks the manager as a whole, so an action left behind on any node of this test would be
    // noticed.
    EXPECT_EQ(director.getActionManager().getNumberOfRunningActions(), 0u);
}

namespace {
// Reports its own destruction through a flag, which must outlive the node because the destructor
// writes to it.
struct Watched : Node {
    bool* destroyed;
    explicit Watched(bool* d) : destroyed(d) {}
    ~Watched() override { *destroyed = true; }
};
}  // namespace

TEST_F(Actions, NodeRemovingItselfInsideItsOwnActionIsSafe) {
    struct Case {
        const char* name;
        // Gets a plain pointer to the node: a counted reference captured in the callback would
        // itself keep the node alive during the call and hide the case being tested. The counter
        // is for steps placed after the removal.
        std::function<RefPtr<Action>(Node*, int*)> make;
    };
    const Case cases[] = {
        {"CallFunc removes the node, more steps follow",
         [](Node* n, int* after) {
             return RefPtr<Action>(Sequence::create(DelayTime::create(0.1f), CallFunc::create([n] { n->removeFromParent(); }),
                                                    CallFunc::create([after] { ++*after; }), MoveBy::create(0.5f, {1, 1})));
         }},
        {"RemoveSelf inside a spawn inside a repeat",
         [](Node*, int*) {
             // The node goes on the first frame, while the fade beside it is unfinished and two
             // more rounds are due. None of that may touch the node afterwards.
             return RefPtr<Action>(Repeat::create(Spawn::create(RemoveSelf::create(), FadeOut::create(0.2f)), 3));
         }},
        {"CallFuncN stops every action of its node",
         [](Node*, int* after) {
             return RefPtr<Action>(Sequence::create(CallFuncN::create([](Node* self) {
                                                        // Stops the very sequence that is making this call,
                                                        // so that sequence must survive until the callback
                                                        // has returned.
                                                        self->stopAllActions();
                                                        self->removeFromParent();
                                                    }),
                                                    CallFunc::create([after] { ++*after; })));
         }},
        {"RepeatForever whose callback removes the node",
         [](Node* n, int*) {
             return RefPtr<Action>(RepeatForever::create(Sequence::create(DelayTime::create(0.05f),
                                                                          CallFunc::create([n] { n->removeFromParent(); }))));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool destroyed = false;
        int after = 0;
        Node* raw = nullptr;
        {
            // Lives in this inner block so that the test gives up its reference before the clock
            // runs. After that the removal can really destroy the node.
            auto n = make<Watched>(&destroyed);
            raw = n.get();
            scene->addChild(n);
            n->runAction(c.make(raw, &after));
            n->runAction(MoveBy::create(2, {5, 5}));  // a second action on the same node
        }
        // The longest wait before a removal is 6 frames, so 40 are ample. The second action would
        // need 120, so a count of zero below shows that the removal dropped it.
        clock.advance(40);
        EXPECT_TRUE(destroyed);
        EXPECT_EQ(after, 0);  // what followed the removal in the same action did not run
        EXPECT_EQ(scene->getChildrenCount(), 1u);  // only the fixture's node
        EXPECT_EQ(director.getActionManager().getNumberOfRunningActions(), 0u);
        (void)raw;
    }
}

// A repeated sequence keeps its period: an instant action at the head of each cycle fires every
// 30 frames for a 0.5 s cycle, never 31.
TEST_F(Actions, RepeatedSequenceKeepsItsPeriod) {
    for (bool instantFirst : {true, false}) {
        std::vector<int> fired;
        int frame = 0;
        // Captures frame by reference, and the loop sets frame before each step, so the callback
        // notes the number of the step it runs in.
        auto mark = CallFunc::create([&] { fired.push_back(frame); });
        auto delay = DelayTime::create(0.5f);
        // The action of the previous round repeats forever and writes to that round's fired and
        // frame, which no longer exist. It must be gone before the clock moves again.
        node->stopAllActions();
        if (instantFirst)
            node->runAction(RepeatForever::create(Sequence::create(mark, delay)));
        else
            node->runAction(RepeatForever::create(Sequence::create(delay, mark)));
        for (frame = 1; frame <= 200; ++frame) clock.advance(1);
        // With the first call no later than frame 30 and gaps of 30, there are at least six calls
        // in 200 frames. This check keeps the gap loop from passing on an almost empty list.
        ASSERT_GE(fired.size(), 5u) << (instantFirst ? "head" : "tail");
        for (size_t i = 1; i < fired.size(); ++i)
            EXPECT_EQ(fired[i] - fired[i - 1], 30) << (instantFirst ? "head" : "tail") << " cycle " << i;
    }
}
