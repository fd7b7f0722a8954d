#include <gtest/gtest.h>

#include <string>

#include "engine/events/EventDispatcher.h"
#include "engine/support/EngineFixture.h"
#include "engine/ui/Panel.h"
#include "engine/ui/Widget.h"

using namespace engine;
using kvtest::Log;

namespace {

const char* phaseName(Widget::TouchEventType t) {
    switch (t) {
        case Widget::TouchEventType::BEGAN: return "began";
        case Widget::TouchEventType::MOVED: return "moved";
        case Widget::TouchEventType::ENDED: return "ended";
        case Widget::TouchEventType::CANCELED: return "canceled";
    }
    return "?";
}

struct WidgetTouch : kvtest::EngineFixture {
    Scene* scene = nullptr;
    EventDispatcher& events = director.getEventDispatcher();
    Log log;
    void SetUp() override { scene = runScene(); }

    // A touchable widget of 100 x 50 with its lower-left corner at `origin`, logging its phases
    // and clicks as "<name>:<phase>".
    RefPtr<Widget> widget(Node* parent, const std::string& name, Vec2 origin, int z = 0) {
        auto w = Widget::create();
        w->setName(name);
        w->setContentSize({100, 50});
        w->setAnchorPoint({0, 0});
        w->setPosition(origin);
        w->setTouchEnabled(true);
        w->addTouchEventListener([this](Widget* s, Widget::TouchEventType t) { log.push_back(s->getName() + ":" + phaseName(t)); });
        w->addClickEventListener([this](Widget* s) { log.push_back(s->getName() + ":click"); });
        parent->addChild(w, z);
        return w;
    }
    void tap(Vec2 p, int id = 1) {
        events.touchBegan(id, p);
        events.touchEnded(id, p);
    }
};

}  // namespace

TEST_F(WidgetTouch, PhasesAndClickFollowWhereTheFingerIsLifted) {
    auto w = widget(scene, "w", {100, 100});

    // Press, drag out and back in, lift inside: every phase, then the click.
    events.touchBegan(1, {110, 110});
    EXPECT_TRUE(w->isHighlighted());
    events.touchMoved(1, {300, 300});
    EXPECT_FALSE(w->isHighlighted());
    events.touchMoved(1, {150, 120});
    EXPECT_TRUE(w->isHighlighted());
    events.touchEnded(1, {150, 120});
    EXPECT_EQ(log, (Log{"w:began", "w:moved", "w:moved", "w:ended", "w:click"}));
    EXPECT_FALSE(w->isHighlighted());
    EXPECT_EQ(w->getTouchBeganPosition(), Vec2(110, 110));
    EXPECT_EQ(w->getTouchEndPosition(), Vec2(150, 120));

    // Lifted outside: cancelled, no click. A system cancel inside: cancelled, no click.
    log.clear();
    events.touchBegan(2, {110, 110});
    events.touchEnded(2, {400, 110});
    events.touchBegan(3, {110, 110});
    events.touchCancelled(3, {110, 110});
    EXPECT_EQ(log, (Log{"w:began", "w:canceled", "w:began", "w:canceled"}));

    // A touch that starts outside the content rectangle is not claimed at all. The rectangle's
    // edges count as inside.
    log.clear();
    tap({99, 100});
    tap({100, 151});
    EXPECT_TRUE(log.empty());
    tap({200, 150});
    EXPECT_EQ(log, (Log{"w:began", "w:ended", "w:click"}));
}

TEST_F(WidgetTouch, HitTestGoesThroughTheWorldTransform) {
    auto parent = Node::create();
    parent->setPosition(500, 300);
    parent->setScale(2);
    parent->setRotation(90);  // clockwise: the child's +x points down the screen
    scene->addChild(parent);
    auto w = widget(parent, "w", {0, 0});  // 100 x 50 in parent space -> 100 wide down, 200 long

    tap({510, 290});  // just below and right of the pivot: inside
    tap({510, 310});  // above the pivot: outside
    tap({590, 110});  // near the far corner: inside
    tap({610, 290});  // 110 right of the pivot, beyond the 100-point width: outside
    EXPECT_EQ(log, (Log{"w:began", "w:ended", "w:click", "w:began", "w:ended", "w:click"}));
}

TEST_F(WidgetTouch, TheTopmostSwallowingWidgetTakesTheTouch) {
    // Siblings, later ones drawn on top; a child is drawn above its parent.
    auto bottom = widget(scene, "bottom", {100, 100});
    auto top = widget(scene, "top", {150, 100});
    auto inner = widget(bottom, "inner", {0, 0});  // over bottom's own rectangle

    tap({160, 110});  // under top and bottom (and inner): top wins and swallows
    tap({120, 110});  // only bottom and its child: the child is above its parent
    EXPECT_EQ(log, (Log{"top:began", "top:ended", "top:click", "inner:began", "inner:ended", "inner:click"}));

    // Without swallowing the touch goes on to the next widget beneath, which claims it too.
    log.clear();
    top->setSwallowTouches(false);
    tap({160, 110});
    EXPECT_EQ(log, (Log{"top:began", "inner:began", "top:ended", "top:click", "inner:ended", "inner:click"}));

    // A higher z-order puts the lower sibling on top.
    log.clear();
    top->setSwallowTouches(true);
    bottom->setLocalZOrder(5);
    tap({160, 110});
    EXPECT_EQ(log, (Log{"inner:began", "inner:ended", "inner:click"}));
}

TEST_F(WidgetTouch, DisabledHiddenOrUntouchableWidgetsLetTheTouchThrough) {
    auto bottom = widget(scene, "bottom", {100, 100});
    auto upper = widget(scene, "upper", {100, 100});
    auto holder = Node::create();
    scene->addChild(holder);

    upper->setEnabled(false);
    tap({110, 110});
    upper->setEnabled(true);
    upper->setVisible(false);
    tap({110, 110});
    upper->setVisible(true);
    upper->setTouchEnabled(false);
    tap({110, 110});
    EXPECT_EQ(log, (Log{"bottom:began", "bottom:ended", "bottom:click", "bottom:began", "bottom:ended", "bottom:click",
                        "bottom:began", "bottom:ended", "bottom:click"}));

    // A hidden ancestor hides the widget for touches too; not bright still takes touches.
    log.clear();
    upper->setTouchEnabled(true);
    upper->removeFromParent();
    holder->addChild(upper);
    holder->setVisible(false);
    tap({110, 110});
    holder->setVisible(true);
    upper->setBright(false);
    tap({110, 110});
    EXPECT_EQ(log, (Log{"bottom:began", "bottom:ended", "bottom:click", "upper:began", "upper:ended", "upper:click"}));
}

TEST_F(WidgetTouch, ClippingParentsLimitWhereAWidgetCanBeTouched) {
    auto clip = Panel::create();
    clip->setAnchorPoint({0, 0});
    clip->setPosition(100, 100);
    clip->setContentSize({50, 50});
    clip->setClippingEnabled(true);
    scene->addChild(clip);
    auto w = widget(clip, "w", {0, 0});  // 100 wide, half of it clipped away

    tap({120, 110});
    tap({180, 110});  // inside the widget, outside the clip
    EXPECT_EQ(log, (Log{"w:began", "w:ended", "w:click"}));
    clip->setClippingEnabled(false);
    log.clear();
    tap({180, 110});
    EXPECT_EQ(log, (Log{"w:began", "w:ended", "w:click"}));
}

// A touch the button swallowed stays the button's: switched off mid-touch, the rest of that touch
// reaches nobody (not the map's multi-touch listener beneath, which never saw it begin).
TEST_F(WidgetTouch, TurningTouchOffMidTouchDropsTheRestOfThatTouch) {
    auto button = widget(scene, "b", {100, 100});
    Log all;
    auto multi = EventListenerTouchAllAtOnce::create();
    multi->onTouchesBegan = [&](const std::vector<Touch*>&, Event*) { all.push_back("began"); };
    multi->onTouchesMoved = [&](const std::vector<Touch*>&, Event*) { all.push_back("moved"); };
    multi->onTouchesEnded = [&](const std::vector<Touch*>&, Event*) { all.push_back("ended"); };
    events.addEventListenerWithSceneGraphPriority(multi, scene);
    button->addTouchEventListener([&](Widget* s, Widget::TouchEventType t) {
        log.push_back(std::string("b:") + phaseName(t));
        if (t == Widget::TouchEventType::MOVED) s->setTouchEnabled(false);
    });

    events.touchBegan(1, {110, 110});
    events.touchMoved(1, {120, 110});
    events.touchMoved(1, {130, 110});
    events.touchEnded(1, {130, 110});
    EXPECT_EQ(log, (Log{"b:began", "b:moved"}));
    EXPECT_TRUE(all.empty()) << all.front();
    EXPECT_FALSE(button->isHighlighted());

    // Switched on again, it takes the next touch.
    button->setTouchEnabled(true);
    log.clear();
    events.touchBegan(2, {110, 110});
    EXPECT_EQ(log, (Log{"b:began"}));
}

TEST_F(WidgetTouch, CallbacksMayRemoveTheWidgetAndAReaddedWidgetListensAgain) {
    auto w = widget(scene, "w", {100, 100});
    w->addClickEventListener([&](Widget* s) {
        log.push_back("click");
        s->removeFromParent();  // cleanup drops its listener
    });
    tap({110, 110});
    EXPECT_EQ(w->getParent(), nullptr);
    EXPECT_EQ(log, (Log{"w:began", "w:ended", "click"}));

    log.clear();
    tap({110, 110});
    EXPECT_TRUE(log.empty());
    scene->addChild(w);
    tap({110, 110});
    EXPECT_EQ(log, (Log{"w:began", "w:ended", "click"}));
    EXPECT_EQ(w->getParent(), nullptr);

    // A widget that leaves the scene in the middle of a touch hears nothing more of it.
    log.clear();
    w->addClickEventListener(nullptr);
    scene->addChild(w);
    events.touchBegan(5, {110, 110});
    w->removeFromParent();
    events.touchEnded(5, {110, 110});
    EXPECT_EQ(log, (Log{"w:began"}));
}

TEST_F(WidgetTouch, ASecondFingerOnAPressedWidgetIsNotClaimed) {
    auto w = widget(scene, "w", {100, 100});
    auto beneath = widget(scene, "beneath", {100, 100}, -1);
    events.touchBegan(1, {110, 110});
    events.touchBegan(2, {120, 110});  // goes to the widget beneath
    events.touchEnded(1, {110, 110});
    events.touchEnded(2, {120, 110});
    EXPECT_EQ(log, (Log{"w:began", "beneath:began", "w:ended", "w:click", "beneath:ended", "beneath:click"}));
}

TEST_F(WidgetTouch, CloneCopiesStateCallbacksAndChildren) {
    auto w = widget(scene, "w", {100, 100});
    w->setTag(7);
    w->setOpacity(128);
    w->setUserData(Value("payload"));
    auto plain = Node::create();
    plain->setName("plain");
    plain->setPosition(3, 4);
    w->addChild(plain);
    auto sub = Widget::create();
    sub->setName("sub");
    w->addChild(sub);

    RefPtr<Widget> copy = w->clone();
    EXPECT_EQ(copy->getName(), "w");
    EXPECT_EQ(copy->getTag(), 7);
    EXPECT_EQ(copy->getOpacity(), 128);
    EXPECT_EQ(copy->getUserData(), Value("payload"));
    EXPECT_EQ(copy->getContentSize(), Size(100, 50));
    EXPECT_TRUE(copy->isTouchEnabled());
    ASSERT_NE(copy->getChildByName("plain"), nullptr);
    EXPECT_NE(copy->getChildByName("plain"), plain.get());
    EXPECT_EQ(copy->getChildByName("plain")->getPosition(), Vec2(3, 4));
    EXPECT_NE(dynamic_cast<Widget*>(copy->getChildByName("sub")), nullptr);

    // The copy listens with the model's callbacks once it is in the scene.
    copy->setName("copy");
    copy->setPosition(500, 500);
    scene->addChild(copy);
    tap({510, 510});
    EXPECT_EQ(log, (Log{"copy:began", "copy:ended", "copy:click"}));
}
