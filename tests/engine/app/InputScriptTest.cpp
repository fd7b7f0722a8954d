/*
 * Drives scripted input through a headless run loop and compares the touches and text that come
 * out, frame by frame, with expected strings. The fixture parses a script, then alternates one
 * script step with one loop frame, while the sink stamps each event with the script's own frame
 * number. Scene nodes are added, hidden or shown between steps to exercise the steps that wait on
 * them. The remaining tests cover screenshots, quitting, timeouts and the messages for lines the
 * parser refuses.
 */
#include "engine/app/InputScript.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/app/NullPlatform.h"
#include "engine/app/RunLoop.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

// Records what the script feeds in, with the frame it came on.
struct RecordingSink : InputSink {
    // Must be set before any event arrives, since every callback reads the frame number through
    // it; SetUp does this.
    const InputScript* script = nullptr;
    std::vector<std::string> log;
    // Builds one line such as "3 began 0 100,200": frame, event, touch id, point. Tests compare
    // these strings whole, so a change of format here breaks their expectations.
    void add(const char* what, int id, Vec2 p) {
        std::ostringstream o;
        o << script->frame() << " " << what << " " << id << " " << p.x << "," << p.y;
        log.push_back(o.str());
    }
    void touchBegan(int id, Vec2 p) override { add("began", id, p); }
    void touchMoved(int id, Vec2 p) override { add("moved", id, p); }
    void touchEnded(int id, Vec2 p) override { add("ended", id, p); }
    void touchCancelled(int id, Vec2 p) override { add("cancelled", id, p); }
    void textInput(const std::string& utf8) override { log.push_back(std::to_string(script->frame()) + " text " + utf8); }
};

struct InputScriptTest : ::testing::Test {
    NullPlatform platform;
    // Members are built in this order and destroyed in reverse: the loop needs the platform, and
    // the director reference is taken from the loop.
    RunLoop loop{platform};
    Director& director = loop.director();
    RefPtr<Scene> scene = Scene::create();
    InputScript script;
    RecordingSink sink;

    void SetUp() override {
        director.runWithScene(scene);
        // Runs one loop frame with the scene before the script starts. It does not shift script
        // frames, which advance only with step().
        loop.advance(1);
        sink.script = &script;
    }
    // A failed ASSERT here returns from load() only, so the test body carries on after it.
    void load(const std::string& text) {
        std::string error;
        ASSERT_TRUE(script.parse(text, error)) << error;
    }
    void frames(int n) {
        // The step comes before the loop's frame, so input is delivered ahead of that frame's
        // update. The first step of a script is its frame 1.
        for (int i = 0; i < n; ++i) {
            script.step(director, sink);
            loop.advance(1);
        }
    }
};

TEST_F(InputScriptTest, StepsRunOnTheirFramesAbsoluteAndRelative) {
    // "after" counts from the frame the previous step started on, not from when its touch ended.
    // The hold starts on 10 and lifts on 14, yet "after 6" gives 16, not 20. A line with neither
    // "at" nor "after" shares the frame of the step before it, and a touch without an id uses 0.
    load("# sign in, then spin\n"
         "at 3 tap 100 200\n"
         "after 2 down 10 20 id 1\n"
         "after 1 move 30 20 id 1\n"
         "up 30 20 id 1   # same frame as the move\n"
         "at 10 hold 512 384 4\n"
         "after 6 cancel 1 2\n");
    frames(20);
    EXPECT_EQ(sink.log, (std::vector<std::string>{
                            "3 began 0 100,200", "4 ended 0 100,200", "5 began 1 10,20", "6 moved 1 30,20",
                            "6 ended 1 30,20", "10 began 0 512,384", "14 ended 0 512,384", "16 cancelled 0 1,2"}));
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(script.failed());
}

// A step on a node waits until the node is in the running scene and visible (a hidden parent
// hides it), then touches its centre in design coordinates; the steps after it count from then.
TEST_F(InputScriptTest, NodeStepsWaitForTheNodeAndTouchItsCentre) {
    // 100 is the most frames to wait; the test uses only 11 before the button shows. A node can be
    // named by a path or by its name alone.
    load("wait @Panel/Button_Spin 100\n"
         "after 2 tap @Button_Spin\n");
    frames(5);
    EXPECT_TRUE(sink.log.empty());

    auto panel = Node::create();
    panel->setName("Panel");
    panel->setPosition({100, 50});
    panel->setVisible(false);
    auto button = Node::create();
    button->setName("Button_Spin");
    button->setContentSize({80, 40});
    button->setPosition({20, 10});
    panel->addChild(button);
    scene->addChild(panel);
    frames(5);
    EXPECT_TRUE(sink.log.empty()) << "a node under a hidden parent is not shown";

    panel->setVisible(true);
    frames(1);
    // The wait is met on this very step, so its frame is the base from which "after 2" counts.
    const int64_t shown = script.frame();
    frames(4);
    ASSERT_EQ(sink.log.size(), 2u);
    // The centre adds up both positions and half the button's size: 100 + 20 + 40 = 160 and 50 +
    // 10 + 20 = 80.
    EXPECT_EQ(sink.log[0], std::to_string(shown + 2) + " began 0 160,80");
    EXPECT_EQ(sink.log[1], std::to_string(shown + 3) + " ended 0 160,80");
    EXPECT_TRUE(script.finished());
}

// `gone` holds the steps after it while the node shows, and fails when it stays.
TEST_F(InputScriptTest, GoneWaitsUntilTheNodeNoLongerShows) {
    auto seat = Node::create();
    seat->setName("Seat");
    scene->addChild(seat);
    load("gone @Seat 50\n"
         "tap 7 7\n");
    frames(5);
    EXPECT_TRUE(sink.log.empty());
    seat->setVisible(false);
    // Two frames are enough for the tap, which begins on one and ends on the next.
    frames(2);
    ASSERT_EQ(sink.log.size(), 2u);
    // Drops the leading frame number, so only the event itself is compared.
    EXPECT_EQ(sink.log[0].substr(sink.log[0].find(' ')), " began 0 7,7");

    InputScript stays;
    std::string error;
    ASSERT_TRUE(stays.parse("gone @Seat2 3\n", error));
    auto other = Node::create();
    other->setName("Seat2");
    scene->addChild(other);
    // Only the script is stepped here, not the loop: the limit of 3 counts script steps, and six
    // go past it.
    for (int i = 0; i < 6; ++i) stays.step(director, sink);
    EXPECT_TRUE(stays.failed());
    EXPECT_NE(stays.failure().find("'Seat2' still shown"), std::string::npos) << stays.failure();
}

TEST_F(InputScriptTest, ANodeThatNeverShowsFailsTheScriptAndStopsIt) {
    load("wait @Nowhere 10\n"
         "tap 1 1\n");
    // Runs well past the limit of 10, so the tap would have shown up in the log if the failure had
    // not stopped the script.
    frames(30);
    EXPECT_TRUE(script.failed());
    EXPECT_NE(script.failure().find("line 1"), std::string::npos) << script.failure();
    EXPECT_NE(script.failure().find("Nowhere"), std::string::npos);
    EXPECT_TRUE(sink.log.empty());
}

// Typed text goes to the sink on its frame; a shot is handed out once, for the caller to save.
TEST_F(InputScriptTest, TypeFeedsTextAndShotsAreHandedOutOnce) {
    load("at 2 tap 5 5\n"
         "after 2 type 10042\n"
         "shot /tmp/a.png\n"
         "after 1 shot /tmp/b.png\n");
    // Ends on frame 4, where the text and the first shot fall together; the second shot is due on
    // frame 5.
    frames(4);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"2 began 0 5,5", "3 ended 0 5,5", "4 text 10042"}));
    EXPECT_EQ(script.takeShots(), std::vector<std::string>{"/tmp/a.png"});
    EXPECT_TRUE(script.takeShots().empty());
    frames(1);
    EXPECT_EQ(script.takeShots(), std::vector<std::string>{"/tmp/b.png"});
    EXPECT_TRUE(script.finished());
}

TEST_F(InputScriptTest, QuitIsReported) {
    load("at 2 quit\n");
    frames(1);
    EXPECT_FALSE(script.quitRequested());
    frames(1);
    EXPECT_TRUE(script.quitRequested());
}

TEST_F(InputScriptTest, BadLinesAreRefusedWithTheirLineNumber) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"at x tap 1 2", "line 1: 'at' needs a frame count"},
        {"\nat -1 tap 1 2", "line 2: 'at' needs a frame count"},
        {"at 1 poke 1 2", "unknown action 'poke'"},
        {"at 1 tap 1", "tap needs a point"},
        {"at 1 tap @", "an empty node name"},
        {"at 1 hold 1 2", "hold needs the frames"},
        {"at 1 hold 1 2 0", "hold needs the frames"},
        {"wait 3 4", "wait needs a node"},
        {"gone 3 4", "gone needs a node"},
        {"at 1 tap 1 2 id 12", "a touch id is 0 to 9"},
        {"at 1 tap 1 2 extra", "unexpected 'extra'"},
        {"at 5", "an action is missing"},
        {"at 1 type", "type needs the text"},
        {"shot", "shot needs a file"},
        {"shot a.png b.png", "unexpected 'b.png'"},
    };
    for (const auto& [text, why] : cases) {
        InputScript s;
        std::string error;
        // Parses a good script first, so the check for empty steps shows that a failed parse also
        // drops those loaded earlier.
        ASSERT_TRUE(s.parse("at 1 tap 1 2\n", error));
        EXPECT_FALSE(s.parse(text, error)) << text;
        EXPECT_NE(error.find(why), std::string::npos) << text << " -> " << error;
        EXPECT_TRUE(s.steps().empty()) << "a failed parse leaves no steps: " << text;
    }
}

}  // namespace
