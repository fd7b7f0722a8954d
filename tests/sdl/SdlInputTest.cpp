/*
 * Feeds hand-built SDL events to SdlInput and checks what comes out at its InputSink. Recorder
 * turns each delivery into a line of text, so one comparison covers the kind, touch id, position
 * and order together. Events mostly go straight to handleEvent, which needs neither a window nor
 * an SDL queue; only the quit test goes through pump and therefore starts SDL's event subsystem.
 * Window positions count down from the top left, while the expected design positions count up from
 * the bottom left of a 1024 x 768 area.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <sstream>

#include "engine/render/sdl/SdlInput.h"

using namespace engine;

namespace {

// Records deliveries as readable lines; positions rounded to a tenth.
struct Recorder : InputSink {
    std::vector<std::string> log;
    // Kept beside the log, whose line for a viewport change carries no numbers.
    Viewport lastViewport;
    void add(const char* what, int id, Vec2 p) {
        std::ostringstream s;
        s.precision(1);
        s << std::fixed << what << " " << id << " " << p.x << "," << p.y;
        log.push_back(s.str());
    }
    void touchBegan(int id, Vec2 p) override { add("began", id, p); }
    void touchMoved(int id, Vec2 p) override { add("moved", id, p); }
    void touchEnded(int id, Vec2 p) override { add("ended", id, p); }
    void touchCancelled(int id, Vec2 p) override { add("cancelled", id, p); }
    void textInput(const std::string& t) override { log.push_back("text " + t); }
    // Logged as the enum's number, so expected lines must be built with the same cast.
    void keyDown(Key k) override { log.push_back("key " + std::to_string(static_cast<int>(k))); }
    void quitRequested() override { log.push_back("quit"); }
    void enteredBackground() override { log.push_back("background"); }
    void enteredForeground() override { log.push_back("foreground"); }
    void viewportChanged(const Viewport& v) override {
        lastViewport = v;
        log.push_back("viewport");
    }
};

// The defaults describe a left click of a real mouse; a test passes another source id to imitate
// the mouse events SDL makes from fingers.
SDL_Event mouseButton(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.x = x, e.button.y = y, e.button.button = button, e.button.which = which;
    return e;
}
SDL_Event mouseMotion(int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x, e.motion.y = y, e.motion.which = which;
    return e;
}
// Finger positions are fractions of the window, from 0 to 1, unlike the mouse builders, which take
// window points.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id, e.tfinger.x = x, e.tfinger.y = y;
    return e;
}
// For a size change the two data values are the new width and height; the other window events used
// here leave them at zero.
SDL_Event windowEvent(Uint8 what, int d1 = 0, int d2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what, e.window.data1 = d1, e.window.data2 = d2;
    return e;
}
SDL_Event keyDown(SDL_Keycode k) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    return e;
}
SDL_Event text(const char* t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The event holds a fixed-size array, so longer text would be cut, but it is always
    // terminated.
    SDL_strlcpy(e.text.text, t, sizeof e.text.text);
    return e;
}

using Log = std::vector<std::string>;

// The mouse is touch 0, and window points map to design points with the whole design area shown.
TEST(SdlInput, MouseBecomesTouchZeroInDesignCoordinates) {
    // The scale is the smaller of width / 1024 and height / 768, and what is left over becomes
    // equal borders. For 600 x 800 at y 625: the scale is 0.5859375, the picture is 450 high and
    // the border 175, so (625 - 175) / 0.5859375 = 768 down from the top, which is design y 0.
    struct Case {
        Size window;
        int x, y;
        const char* design;
    } cases[] = {
        {{1024, 768}, 0, 0, "0.0,768.0"},
        {{1024, 768}, 512, 384, "512.0,384.0"},
        {{2048, 1536}, 2048, 1536, "1024.0,0.0"},
        {{1600, 900}, 800, 450, "512.0,384.0"},  // scale 1.171875, borders of 200 points left and right
        {{1600, 900}, 200, 0, "0.0,768.0"},
        {{600, 800}, 0, 625, "0.0,0.0"},          // scale 0.5859375, borders of 175 points above and below
        {{600, 800}, 300, 400, "512.0,384.0"},
        {{800, 500}, 400, 0, "512.0,768.0"},      // the design area's top edge is the window's: nothing cropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width << "x" << c.window.height << " at " << c.x << "," << c.y);
        Recorder rec;
        SdlInput in(rec, c.window);
        in.handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, c.x, c.y));
        // Motion to the very same point is still delivered as a move, as the expected log shows.
        in.handleEvent(mouseMotion(c.x, c.y));
        in.handleEvent(mouseButton(SDL_MOUSEBUTTONUP, c.x, c.y));
        std::string at = c.design;
        EXPECT_EQ(rec.log, (Log{"began 0 " + at, "moved 0 " + at, "ended 0 " + at}));
    }
}

TEST(SdlInput, MouseEventsThatAreNotTouchesAreIgnored) {
    Recorder rec;
    SdlInput in(rec);
    in.handleEvent(mouseMotion(10, 10));                                      // hovering
    in.handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_RIGHT));
    in.handleEvent(mouseButton(SDL_MOUSEBUTTONUP, 10, 10));                   // release without press
    in.handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID));  // from a finger
    EXPECT_TRUE(rec.log.empty());
    in.handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 10, 10));
    in.handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 20, 20));  // a second press while down is not a new touch
    // Only the first press of the two is logged: 768 - 10 = 758.
    EXPECT_EQ(rec.log, (Log{"began 0 10.0,758.0"}));
    EXPECT_EQ(in.activeTouches(), 1u);
}

TEST(SdlInput, FingersGetSmallReusedIdsAndNormalisedPositions) {
    Recorder rec;
    SdlInput in(rec, {1600, 900});
    // Finger ids start at 1 because 0 belongs to the mouse; SDL's own large ids never reach the
    // sink.
    in.handleEvent(finger(SDL_FINGERDOWN, 7001, 0.5f, 0.5f));
    in.handleEvent(finger(SDL_FINGERDOWN, 7002, 0.0f, 0.0f));
    // Touches on the borders are passed on unclamped. The window's right edge is 1600, and (1600 -
    // 200) / 1.171875 = 1194.7; its left edge gives -200 / 1.171875 = -170.7.
    in.handleEvent(finger(SDL_FINGERMOTION, 7002, 1.0f, 1.0f));
    in.handleEvent(finger(SDL_FINGERUP, 7001, 0.5f, 0.5f));
    in.handleEvent(finger(SDL_FINGERDOWN, 7003, 0.5f, 0.5f));  // takes the freed id 1
    in.handleEvent(finger(SDL_FINGERUP, 9999, 0.5f, 0.5f));    // unknown finger: ignored
    EXPECT_EQ(rec.log, (Log{"began 1 512.0,384.0", "began 2 -170.7,768.0", "moved 2 1194.7,0.0", "ended 1 512.0,384.0",
                            "began 1 512.0,384.0"}));
    // Fingers 7002 and 7003 are still down, holding ids 2 and 1.
    EXPECT_EQ(in.activeTouches(), 2u);
}

TEST(SdlInput, LosingFocusCancelsTouchesAndMinimisingGoesToBackground) {
    Recorder rec;
    SdlInput in(rec);
    in.handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 100, 100));
    in.handleEvent(mouseMotion(110, 100));
    in.handleEvent(finger(SDL_FINGERDOWN, 1, 0.25f, 0.25f));
    // Each open touch is cancelled at its last known position, so the mouse reports 110, where it
    // moved, and not 100, where it was pressed.
    in.handleEvent(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    in.handleEvent(mouseButton(SDL_MOUSEBUTTONUP, 110, 100));  // already cancelled
    EXPECT_EQ(rec.log, (Log{"began 0 100.0,668.0", "moved 0 110.0,668.0", "began 1 256.0,576.0",
                            "cancelled 0 110.0,668.0", "cancelled 1 256.0,576.0"}));
    EXPECT_EQ(in.activeTouches(), 0u);

    // Starts the log afresh so that the second half compares only the background changes.
    rec.log.clear();
    in.handleEvent(windowEvent(SDL_WINDOWEVENT_MINIMIZED));
    // Minimising and hiding lead to the same state, so the sink hears of each change once, however
    // many window events report it.
    in.handleEvent(windowEvent(SDL_WINDOWEVENT_HIDDEN));  // already there
    in.handleEvent(windowEvent(SDL_WINDOWEVENT_RESTORED));
    in.handleEvent(windowEvent(SDL_WINDOWEVENT_SHOWN));   // already there
    EXPECT_EQ(rec.log, (Log{"background", "foreground"}));
}

TEST(SdlInput, ResizeChangesTheMapping) {
    Recorder rec;
    SdlInput in(rec);
    in.handleEvent(windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 2048, 768));
    EXPECT_EQ(rec.log, (Log{"viewport"}));
    // Letterboxed: scale 1, borders of 512 points left and right, the whole design area shown.
    EXPECT_FLOAT_EQ(rec.lastViewport.scale(), 1);
    EXPECT_EQ(rec.lastViewport.visibleRect(), Rect(0, 0, 1024, 768));
    // The left border is 512 points wide, so window x 1024 is design x 512, and 768 - 384 = 384.
    in.handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 1024, 384));
    EXPECT_EQ(rec.log.back(), "began 0 512.0,384.0");
}

TEST(SdlInput, TextOnlyWhileActiveAndEditingKeys) {
    Recorder rec;
    SdlInput in(rec);
    // Text that arrives while input is inactive is dropped, not held back: it does not appear
    // after activation.
    in.handleEvent(text("x"));  // no text-entry box has the focus
    in.setTextInputActive(true);
    EXPECT_TRUE(in.textInputActive());
    // A two-byte UTF-8 character must pass through whole.
    in.handleEvent(text("h\xC3\xA9"));
    in.handleEvent(keyDown(SDLK_BACKSPACE));
    in.handleEvent(keyDown(SDLK_RETURN));
    // The keypad's Enter is reported as the same key as Return, hence two Return lines below.
    in.handleEvent(keyDown(SDLK_KP_ENTER));
    in.handleEvent(keyDown(SDLK_ESCAPE));
    in.handleEvent(keyDown(SDLK_a));  // letters come as text, not keys
    in.setTextInputActive(false);
    in.handleEvent(text("y"));
    auto key = [](Key k) { return "key " + std::to_string(static_cast<int>(k)); };
    EXPECT_EQ(rec.log, (Log{"text h\xC3\xA9", key(Key::Backspace), key(Key::Return), key(Key::Return), key(Key::Escape)}));
}

TEST(SdlInput, CloseRequestsQuitOnce) {
    // The queue must be running before events can be pushed or pumped.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    Recorder rec;
    SdlInput in(rec);
    EXPECT_TRUE(in.pump());
    // A window close and a quit are queued together, as can happen when the last window closes;
    // the sink must still be told once.
    SDL_Event close = windowEvent(SDL_WINDOWEVENT_CLOSE);
    SDL_PushEvent(&close);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // One pump handles both queued events, and its false result tells the caller to stop.
    EXPECT_FALSE(in.pump());
    EXPECT_TRUE(in.quitRequested());
    EXPECT_EQ(rec.log, (Log{"quit"}));
    // Balances the init above, as SDL counts the users of each subsystem.
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
