/*
 * Feeds touches, keys, text and window changes into a run loop on a null platform and checks what
 * reaches the other side: listeners, custom events, the director's sizes, or the box that has the
 * keyboard. Listeners and boxes append to one log in the fixture, and the log is compared whole,
 * so a missing, extra or misplaced call fails alike. The text tests add a client and a switch, and
 * connect and disconnect them through the director's text entry.
 */
#include "engine/app/InputBridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/app/NullPlatform.h"
#include "engine/app/RunLoop.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/TextEntry.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

// Whole coordinates print without decimals, so (100, 200) becomes 100,200 in the log.
std::string str(Vec2 p) {
    std::ostringstream o;
    o << p.x << "," << p.y;
    return o.str();
}

struct InputBridgeTest : ::testing::Test {
    NullPlatform platform;
    // The order of the members matters: the loop is built on the platform, and director and input
    // are references into the loop.
    RunLoop loop{platform};
    Director& director = loop.director();
    InputBridge& input = loop.input();
    RefPtr<Scene> scene = Scene::create();
    std::vector<std::string> log;

    void SetUp() override {
        director.runWithScene(scene);
        loop.advance(1);
    }
    RefPtr<EventListenerTouchOneByOne> oneByOne(const std::string& name, int priority, bool claim, bool swallow) {
        auto l = EventListenerTouchOneByOne::create();
        l->setSwallowTouches(swallow);
        // Copies name and claim, since the listener is called after this helper has returned; the
        // log is reached through this. The returned claim decides whether the listener hears the
        // rest of the touch.
        l->onTouchBegan = [=, this](Touch* t, Event*) {
            log.push_back(name + " began " + std::to_string(t->getId()) + " " + str(t->getLocation()));
            return claim;
        };
        l->onTouchMoved = [=, this](Touch* t, Event*) { log.push_back(name + " moved " + str(t->getLocation())); };
        l->onTouchEnded = [=, this](Touch* t, Event*) { log.push_back(name + " ended " + str(t->getLocation())); };
        l->onTouchCancelled = [=, this](Touch* t, Event*) { log.push_back(name + " cancelled " + str(t->getLocation())); };
        // Lower priorities are called first, so -2 comes before -1.
        director.getEventDispatcher().addEventListenerWithFixedPriority(l, priority);
        return l;
    }
};

// Touches go through the dispatcher: a swallowing claimer keeps them from the listener below,
// and only a claimer hears the rest of its touch.
TEST_F(InputBridgeTest, TouchesReachListenersInOrderAndSwallowingStopsThem) {
    oneByOne("top", -2, true, true);
    // This listener would claim the touch too, so its silence can only come from the swallowing
    // above it.
    oneByOne("below", -1, true, false);
    input.touchBegan(0, {100, 200});
    input.touchMoved(0, {110, 210});
    input.touchEnded(0, {120, 220});
    EXPECT_EQ(log, (std::vector<std::string>{"top began 0 100,200", "top moved 110,210", "top ended 120,220"}));
    // Once the touch has ended, the dispatcher must have forgotten it.
    EXPECT_EQ(director.getEventDispatcher().activeTouchCount(), 0u);
}

// Two fingers at once keep their own ids; a cancel ends only its own touch.
TEST_F(InputBridgeTest, MultiTouchIdsStayApart) {
    auto all = EventListenerTouchAllAtOnce::create();
    all->onTouchesBegan = [&](const std::vector<Touch*>& ts, Event*) {
        for (Touch* t : ts) log.push_back("began " + std::to_string(t->getId()) + " " + str(t->getLocation()));
    };
    all->onTouchesMoved = [&](const std::vector<Touch*>& ts, Event*) {
        for (Touch* t : ts) log.push_back("moved " + std::to_string(t->getId()) + " " + str(t->getLocation()));
    };
    // Takes a list of touches, yet just id 1 may be in it when that finger is cancelled.
    all->onTouchesCancelled = [&](const std::vector<Touch*>& ts, Event*) {
        for (Touch* t : ts) log.push_back("cancelled " + std::to_string(t->getId()));
    };
    director.getEventDispatcher().addEventListenerWithFixedPriority(all, 1);
    input.touchBegan(1, {10, 10});
    input.touchBegan(2, {500, 400});
    input.touchMoved(2, {510, 410});
    input.touchCancelled(1, {10, 10});
    // Finger 2 is still down.
    EXPECT_EQ(director.getEventDispatcher().activeTouchCount(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"began 1 10,10", "began 2 500,400", "moved 2 510,410", "cancelled 1"}));
}

TEST_F(InputBridgeTest, BackgroundAndForegroundBecomeEngineEventsOncePerChange) {
    for (const char* name : {kEventAppEnterBackground, kEventAppEnterForeground}) {
        director.getEventDispatcher().addCustomEventListener(name, [&, name](EventCustom* e) {
            log.push_back(e->getEventName());
            EXPECT_TRUE(e->getUserData().isNil());
        });
    }
    input.enteredForeground();  // already in front: nothing
    input.enteredBackground();
    input.enteredBackground();  // minimised and hidden: one notice
    EXPECT_TRUE(input.inBackground());
    input.enteredForeground();
    // The names are spelled out instead of taken from the constants, so a changed constant would
    // fail here.
    EXPECT_EQ(log, (std::vector<std::string>{"APP_ENTER_BACKGROUND_EVENT", "APP_ENTER_FOREGROUND_EVENT"}));
}

// A resize reaches the director, which keeps the whole design area visible (a letterboxed window):
// a wide window of 800 x 500 still shows the top bar's row at the design area's top edge.
TEST_F(InputBridgeTest, ResizedWindowKeepsTheWholeDesignAreaVisible) {
    // Two windows wider than the design area and one taller. At 800 x 500 the height limits the
    // scale, 500 / 768 = 0.651, so the area is about 667 wide with bars of about 67 at the sides.
    // At 600 x 800 the width limits it, and the area is 450 high with bars of 175 above and below.
    for (Size window : {Size(1600, 900), Size(800, 500), Size(600, 800)}) {
        SCOPED_TRACE(testing::Message() << window.width << "x" << window.height);
        input.viewportChanged(windowViewport(window));
        EXPECT_EQ(director.getFrameSize(), window);
        EXPECT_EQ(director.getWinSize(), kDesignSize);
        EXPECT_EQ(director.getVisibleSize(), kDesignSize);
        EXPECT_EQ(director.getVisibleOrigin(), Vec2(0, 0));
        // The window's centre is the design centre, as the window backend maps it too; the design
        // area's top edge lies inside the window.
        Vec2 c = director.convertToGL({window.width / 2, window.height / 2});
        EXPECT_NEAR(c.x, 512, 1e-3);
        EXPECT_NEAR(c.y, 384, 1e-3);
        const Rect shown = director.getViewportRect();
        // The small allowances are for float rounding at the edge where the area fills the window.
        EXPECT_GE(shown.origin.x, -1e-3);
        EXPECT_GE(shown.origin.y, -1e-3);
        EXPECT_LE(shown.origin.y + shown.size.height, window.height + 1e-3);
        EXPECT_LE(shown.origin.x + shown.size.width, window.width + 1e-3);
    }
}

TEST_F(InputBridgeTest, InputAfterTheDirectorEndedGoesNowhere) {
    oneByOne("l", -1, true, false);
    director.end();
    input.touchBegan(0, {1, 1});
    // No listener here logs this event; the call only has to return normally after the director
    // has ended.
    input.enteredBackground();
    EXPECT_TRUE(log.empty());
}

// ---------------------------------------------------------------- text entry

struct Box : TextEntryClient {
    std::string name, text;
    std::vector<std::string>* log;
    Box(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    void insertText(const std::string& s) override { text += s; }
    void keyDown(Key k) override {
        // Removes one byte, which is a whole character only for ASCII. The check for empty text is
        // needed because pop_back on an empty string is undefined.
        if (k == Key::Backspace && !text.empty()) text.pop_back();
        if (k == Key::Return) log->push_back(name + " return");
    }
    void textEntryDetached() override { log->push_back(name + " detached"); }
};

// Remembers the last state asked for and reports it back, so a test can see whether text input is
// on.
struct Switch : TextInputControl {
    bool on = false;
    int changes = 0;
    void setTextInputActive(bool a) override {
        on = a;
        ++changes;
    }
    bool textInputActive() const override { return on; }
};

TEST_F(InputBridgeTest, TypedTextAndKeysGoToTheBoxWithTheKeyboard) {
    Switch sw;
    TextEntry& focus = director.getTextEntry();
    focus.setControl(&sw);
    std::vector<Key> unhandled;
    input.setUnhandledKeyHandler([&](Key k) { unhandled.push_back(k); });

    input.textInput("lost");  // nobody has the keyboard
    // With no box attached the key goes to the unhandled handler, while the text before it is
    // dropped.
    input.keyDown(Key::Escape);
    EXPECT_FALSE(sw.on);

    Box a("a", &log), b("b", &log);
    focus.attach(&a);
    EXPECT_TRUE(sw.on);
    input.textInput("h\xC3\xA9");
    input.textInput("y");
    // Takes off the y, a single byte, and leaves the two bytes of the accented letter whole.
    // Backspace and Return both go to the box, so neither appears among the unhandled keys.
    input.keyDown(Key::Backspace);
    input.keyDown(Key::Return);
    EXPECT_EQ(a.text, "h\xC3\xA9");

    focus.attach(&b);  // a loses the keyboard and hears of it; input stays on
    EXPECT_TRUE(sw.on);
    input.textInput("x");
    EXPECT_EQ(a.text, "h\xC3\xA9");
    EXPECT_EQ(b.text, "x");

    focus.detach(&a);  // a no longer has it: nothing changes
    EXPECT_EQ(focus.client(), &b);
    focus.detach(&b);
    EXPECT_FALSE(sw.on);
    input.textInput("z");
    EXPECT_EQ(b.text, "x");

    EXPECT_EQ(unhandled, (std::vector<Key>{Key::Escape}));
    // Losing the keyboard to another box is reported, but giving it up through detach is not:
    // there is no line for b.
    EXPECT_EQ(log, (std::vector<std::string>{"a return", "a detached"}));
    // The text entry belongs to the director and outlives this test body, so it must let go of the
    // local switch first.
    focus.setControl(nullptr);
}

TEST_F(InputBridgeTest, ADestroyedBoxGivesUpTheKeyboard) {
    Switch sw;
    TextEntry& focus = director.getTextEntry();
    focus.setControl(&sw);
    {
        // Declared after the switch and in its own block, so the switch is still there to be
        // turned off when the box is destroyed.
        Box a("a", &log);
        focus.attach(&a);
        EXPECT_TRUE(a.hasTextEntry());
    }
    EXPECT_EQ(focus.client(), nullptr);
    EXPECT_FALSE(sw.on);
    input.textInput("after");  // must not reach the dead box
    focus.setControl(nullptr);
}

// A control connected while a box has the keyboard is switched on at once.
TEST_F(InputBridgeTest, ControlFollowsTheFocusWhenConnectedLate) {
    Box a("a", &log);
    director.getTextEntry().attach(&a);
    Switch sw;
    director.getTextEntry().setControl(&sw);
    EXPECT_TRUE(sw.on);
    // Unlike detach, this does notify the box, as the log shows.
    director.getTextEntry().detachAll();
    EXPECT_FALSE(sw.on);
    EXPECT_EQ(log, (std::vector<std::string>{"a detached"}));
    director.getTextEntry().setControl(nullptr);
}

}  // namespace
