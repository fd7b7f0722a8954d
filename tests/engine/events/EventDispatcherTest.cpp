#include "engine/events/EventDispatcher.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/scene/Transition.h"
#include "engine/support/EngineFixture.h"

using namespace engine;
using kvtest::Log;

namespace {

struct Events : kvtest::EngineFixture {
    Scene* scene = nullptr;
    EventDispatcher& events = director.getEventDispatcher();
    Log log;
    void SetUp() override { scene = runScene(); }

    // A touch listener on `node` logging "<name>:<phase>", claiming when `claim` is true.
    RefPtr<EventListenerTouchOneByOne> listen(Node* node, const std::string& name, bool claim, bool swallow) {
        auto l = EventListenerTouchOneByOne::create();
        l->setSwallowTouches(swallow);
        l->onTouchBegan = [this, name, claim](Touch*, Event*) {
            log.push_back(name + ":began");
            return claim;
        };
        l->onTouchMoved = [this, name](Touch*, Event*) { log.push_back(name + ":moved"); };
        l->onTouchEnded = [this, name](Touch*, Event*) { log.push_back(name + ":ended"); };
        l->onTouchCancelled = [this, name](Touch*, Event*) { log.push_back(name + ":cancelled"); };
        if (node) events.addEventListenerWithSceneGraphPriority(l, node);
        return l;
    }
    RefPtr<Node> child(Node* parent, int z = 0) {
        auto n = Node::create();
        parent->addChild(n, z);
        return n;
    }
};

}  // namespace

TEST_F(Events, ClaimAndSwallowDecideWhoSeesATouch) {
    auto bottom = child(scene);
    auto top = child(scene);
    listen(bottom, "bottom", true, false);
    auto topListener = listen(top, "top", true, true);

    events.touchBegan(1, {10, 10});
    events.touchMoved(1, {12, 10});
    events.touchEnded(1, {14, 10});
    EXPECT_EQ(log, (Log{"top:began", "top:moved", "top:ended"}));

    // Without swallowing both claim; each claimer gets the rest of the touch.
    log.clear();
    topListener->setSwallowTouches(false);
    events.touchBegan(2, {10, 10});
    events.touchEnded(2, {10, 10});
    EXPECT_EQ(log, (Log{"top:began", "bottom:began", "top:ended", "bottom:ended"}));

    // A listener that declines the touch hears nothing more of it, swallowing or not.
    log.clear();
    auto decliner = child(scene);
    listen(decliner, "decliner", false, true);
    events.touchBegan(3, {0, 0});
    events.touchMoved(3, {1, 1});
    events.touchCancelled(3, {1, 1});
    EXPECT_EQ(log, (Log{"decliner:began", "top:began", "bottom:began", "top:moved", "bottom:moved", "top:cancelled",
                        "bottom:cancelled"}));
    EXPECT_EQ(events.activeTouchCount(), 0u);

    // Moves and ends of unknown touches are ignored.
    log.clear();
    events.touchMoved(99, {0, 0});
    events.touchEnded(99, {0, 0});
    EXPECT_TRUE(log.empty());
}

TEST_F(Events, PriorityFollowsFixedValuesAndDrawingOrder) {
    // Tree (drawing order): back, [neg child of mid], mid, midChild, front; lifted is drawn last
    // because of its global z-order although it comes first in the tree.
    auto lifted = child(scene);
    lifted->setGlobalZOrder(1);
    auto back = child(scene, 0);
    auto front = child(scene, 5);
    auto mid = child(scene, 0);  // same z as back, added later: drawn after back
    auto midChild = child(mid);
    auto negChild = child(mid, -1);
    for (auto& [n, name] : std::vector<std::pair<Node*, std::string>>{
             {back, "back"}, {front, "front"}, {mid, "mid"}, {midChild, "midChild"}, {negChild, "negChild"}, {lifted, "lifted"}})
        listen(n, name, false, false);
    events.addEventListenerWithFixedPriority(listen(nullptr, "fixed3", false, false), 3);
    events.addEventListenerWithFixedPriority(listen(nullptr, "fixed-1", false, false), -1);
    events.addEventListenerWithFixedPriority(listen(nullptr, "fixed1", false, false), 1);
    events.addEventListenerWithFixedPriority(listen(nullptr, "fixed-5", false, false), -5);
    EXPECT_THROW(events.addEventListenerWithFixedPriority(EventListenerTouchOneByOne::create(), 0), std::invalid_argument);

    events.touchBegan(1, {0, 0});
    EXPECT_EQ(log, (Log{"fixed-5:began", "fixed-1:began", "lifted:began", "front:began", "midChild:began", "mid:began",
                        "negChild:began", "back:began", "fixed1:began", "fixed3:began"}));

    // Reordering changes the order at the next touch.
    log.clear();
    back->setLocalZOrder(10);
    events.touchBegan(2, {0, 0});
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[2], "lifted:began");
    EXPECT_EQ(log[3], "back:began");
}

TEST_F(Events, MultiTouchListenerGetsTheTouchesNotSwallowed) {
    auto button = child(scene);
    auto l = listen(button, "button", false, true);
    l->onTouchBegan = [](Touch* t, Event*) { return t->getId() == 7; };  // claims only touch 7
    auto multi = EventListenerTouchAllAtOnce::create();
    std::vector<std::vector<int>> seen;
    std::vector<Touch> moved;
    multi->onTouchesBegan = [&](const std::vector<Touch*>& ts, Event*) {
        std::vector<int> ids;
        for (auto* t : ts) ids.push_back(t->getId());
        seen.push_back(ids);
    };
    multi->onTouchesMoved = [&](const std::vector<Touch*>& ts, Event*) {
        for (auto* t : ts) moved.push_back(*t);
    };
    events.addEventListenerWithSceneGraphPriority(multi, scene);

    events.touchesBegan({{7, {1, 1}}, {8, {100, 100}}, {9, {200, 200}}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::vector<int>{8, 9}));
    events.touchesMoved({{8, {110, 120}}});
    events.touchesMoved({{8, {130, 150}}, {9, {210, 200}}});
    ASSERT_EQ(moved.size(), 3u);
    const Touch& t = moved[1];  // touch 8 after its second move
    EXPECT_EQ(t.getId(), 8);
    EXPECT_EQ(t.getLocation(), Vec2(130, 150));
    EXPECT_EQ(t.getPreviousLocation(), Vec2(110, 120));
    EXPECT_EQ(t.getStartLocation(), Vec2(100, 100));
    EXPECT_EQ(t.getDelta(), Vec2(20, 30));
    EXPECT_EQ(events.activeTouchCount(), 3u);
    events.touchesEnded({{7, {1, 1}}, {8, {1, 1}}, {9, {1, 1}}});
    EXPECT_EQ(events.activeTouchCount(), 0u);
}

// A box that swallowed a touch and is gone before the touch ends (closed on the press, or its
// button switched off) takes the rest of that touch with it: the map's multi-touch listener
// beneath never sees a move or an end it did not see begin.
TEST_F(Events, ASwallowedTouchNeverFallsThroughAfterItsClaimerWent) {
    auto map = EventListenerTouchAllAtOnce::create();
    std::vector<std::string> mapSaw;
    auto note = [&](const char* phase) {
        return [&mapSaw, phase](const std::vector<Touch*>& ts, Event*) {
            for (auto* t : ts) mapSaw.push_back(std::string(phase) + std::to_string(t->getId()));
        };
    };
    map->onTouchesBegan = note("began");
    map->onTouchesMoved = note("moved");
    map->onTouchesEnded = note("ended");
    map->onTouchesCancelled = note("cancelled");
    events.addEventListenerWithSceneGraphPriority(map, scene);

    for (const char* how : {"removed on the press", "node gone before the release", "cancelled after removal"}) {
        SCOPED_TRACE(how);
        mapSaw.clear();
        auto box = child(scene, 10);
        auto l = listen(box, "box", true, true);
        const std::string h = how;
        if (h == "removed on the press")
            l->onTouchBegan = [this, l = l.get()](Touch*, Event*) {
                events.removeEventListener(l);
                return true;
            };
        events.touchBegan(1, {5, 5});
        if (h != "removed on the press") box->removeFromParentAndCleanup(true);
        events.touchMoved(1, {6, 5});
        if (h == "cancelled after removal")
            events.touchCancelled(1, {6, 5});
        else
            events.touchEnded(1, {6, 5});
        EXPECT_TRUE(mapSaw.empty()) << mapSaw.front();
    }
    // A touch nobody swallowed still reaches the map in every phase.
    mapSaw.clear();
    events.touchBegan(2, {5, 5});
    events.touchEnded(2, {5, 5});
    EXPECT_EQ(mapSaw, (std::vector<std::string>{"began2", "ended2"}));
}

TEST_F(Events, CustomEventsInPriorityOrderWithPayload) {
    auto node = child(scene);
    auto record = [this](const std::string& name) {
        return [this, name](EventCustom* e) { log.push_back(name + "=" + e->_usedata.asString()); };
    };
    events.addEventListenerWithFixedPriority(EventListenerCustom::create("EVT_X", record("p2")), 2);
    events.addCustomEventListener("EVT_X", record("p1-first"));  // fixed priority 1
    events.addEventListenerWithFixedPriority(EventListenerCustom::create("EVT_X", record("p1-second")), 1);
    events.addEventListenerWithSceneGraphPriority(EventListenerCustom::create("EVT_X", record("node")), node);
    events.addEventListenerWithFixedPriority(EventListenerCustom::create("EVT_X", record("p-1")), -1);
    events.addCustomEventListener("EVT_OTHER", record("other"));

    events.dispatchCustomEvent("EVT_X", Value(42));
    EXPECT_EQ(log, (Log{"p-1=42", "node=42", "p1-first=42", "p1-second=42", "p2=42"}));

    // A record payload arrives as it was sent; absent and false stay apart.
    Value payload = Value::map();
    payload["seat"] = 3;
    payload["ok"] = false;
    Value got;
    events.addCustomEventListener("EVT_REC", [&](EventCustom* e) { got = e->_usedata; });
    events.dispatchCustomEvent("EVT_REC", payload);
    EXPECT_EQ(got, payload);
    events.dispatchCustomEvent("EVT_REC");
    EXPECT_TRUE(got.isNil());
    events.dispatchCustomEvent("EVT_NOBODY", Value(1));  // nobody listens: nothing happens

    // stopPropagation ends the dispatch.
    log.clear();
    events.addEventListenerWithFixedPriority(
        EventListenerCustom::create("EVT_X", [this](EventCustom* e) { log.push_back("stopper"); e->stopPropagation(); }), -9);
    events.dispatchCustomEvent("EVT_X", Value(1));
    EXPECT_EQ(log, (Log{"stopper"}));
}

TEST_F(Events, ListenerChangesDuringDispatchAreDeferred) {
    EventListenerCustom* later = nullptr;
    EventListenerCustom* self = nullptr;
    int added = 0, laterCalls = 0, selfCalls = 0;
    self = events.addCustomEventListener("EVT", [&](EventCustom*) {
        ++selfCalls;
        events.removeEventListener(self);   // itself
        events.removeEventListener(later);  // a listener still to come in this dispatch
        events.addCustomEventListener("EVT", [&](EventCustom*) { ++added; });
        events.dispatchCustomEvent("EVT_NESTED");  // a nested dispatch changes nothing here
    });
    later = events.addCustomEventListener("EVT", [&](EventCustom*) { ++laterCalls; });
    int nested = 0;
    events.addCustomEventListener("EVT_NESTED", [&](EventCustom*) { ++nested; });

    events.dispatchCustomEvent("EVT");
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(laterCalls, 0);
    EXPECT_EQ(added, 0);  // added during the dispatch: from the next one on
    EXPECT_EQ(nested, 1);
    events.dispatchCustomEvent("EVT");
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(added, 1);

    // A registered listener cannot be registered twice; a disabled one is skipped.
    auto l = EventListenerCustom::create("EVT_D", [&](EventCustom*) { ++laterCalls; });
    events.addEventListenerWithFixedPriority(l, 1);
    EXPECT_THROW(events.addEventListenerWithFixedPriority(l, 2), std::logic_error);
    l->setEnabled(false);
    events.dispatchCustomEvent("EVT_D");
    EXPECT_EQ(laterCalls, 0);
    events.removeCustomEventListeners("EVT_D");
    EXPECT_FALSE(events.hasCustomListeners("EVT_D"));
}

TEST_F(Events, NodeListenersPauseWithTheNodeAndGoWithIt) {
    auto node = Node::create();  // not in the scene yet
    int heard = 0;
    events.addEventListenerWithSceneGraphPriority(EventListenerCustom::create("EVT", [&](EventCustom*) { ++heard; }), node);
    auto touch = listen(node, "node", true, true);
    events.dispatchCustomEvent("EVT");
    events.touchBegan(1, {0, 0});
    events.touchEnded(1, {0, 0});
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(log.empty());

    scene->addChild(node);
    events.dispatchCustomEvent("EVT");
    EXPECT_EQ(heard, 1);
    node->removeFromParentAndCleanup(false);  // paused, still registered
    events.dispatchCustomEvent("EVT");
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(touch->isRegistered());
    scene->addChild(node);
    node->removeFromParent();  // cleanup removes them
    EXPECT_FALSE(touch->isRegistered());
    scene->addChild(node);
    events.dispatchCustomEvent("EVT");
    EXPECT_EQ(heard, 1);
}

TEST_F(Events, ButtonRemovingItselfOnTouchEndIsSafe) {
    bool destroyed = false;
    struct Watched : Node {
        bool* flag;
        explicit Watched(bool* f) : flag(f) {}
        ~Watched() override { *flag = true; }
    };
    Node* raw = nullptr;
    {
        auto b = make<Watched>(&destroyed);
        raw = b.get();
        scene->addChild(b);
    }
    auto l = EventListenerTouchOneByOne::create();
    l->setSwallowTouches(true);
    l->onTouchBegan = [](Touch*, Event*) { return true; };
    bool sawTarget = false;
    l->onTouchEnded = [&, raw](Touch*, Event* e) {
        raw->removeFromParent();  // the scene held the last reference
        sawTarget = e->getCurrentTarget() == raw && raw->getParent() == nullptr;
    };
    events.addEventListenerWithSceneGraphPriority(l, raw);
    auto below = listen(scene, "scene", true, false);
    events.touchBegan(1, {5, 5});
    events.touchEnded(1, {5, 5});
    EXPECT_TRUE(sawTarget);
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(l->isRegistered());
    events.touchBegan(2, {5, 5});
    EXPECT_EQ(log, (Log{"scene:began"}));
}

TEST_F(Events, TransitionsRefuseNewTouchesAndCancelOpenOnes) {
    auto node = child(scene);
    listen(node, "old", true, true);
    events.touchBegan(1, {0, 0});
    auto next = Scene::create();
    auto newNode = child(next);
    listen(newNode, "new", true, true);
    director.replaceScene(next, 0.3f);
    clock.advance(1);
    ASSERT_TRUE(director.isInTransition());
    events.touchEnded(1, {0, 0});  // ends as cancelled: no button acts during the fade
    events.touchBegan(2, {0, 0});  // refused
    events.touchEnded(2, {0, 0});
    // Custom events still flow during a transition, to both scenes.
    int heard = 0;
    events.addEventListenerWithSceneGraphPriority(EventListenerCustom::create("EVT", [&](EventCustom*) { ++heard; }), node);
    events.addEventListenerWithSceneGraphPriority(EventListenerCustom::create("EVT", [&](EventCustom*) { ++heard; }),
                                                  newNode);
    events.dispatchCustomEvent("EVT");
    EXPECT_EQ(heard, 2);
    clock.advance(18);
    ASSERT_FALSE(director.isInTransition());
    events.touchBegan(3, {0, 0});
    EXPECT_EQ(log, (Log{"old:began", "old:cancelled", "new:began"}));
}
