// The SDL backends wired into the run loop: SDL events through SdlInput and the input bridge to
// engine listeners, the backend factory, and windowed against offscreen pixels.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "engine/app/NullPlatform.h"
#include "engine/app/RunLoop.h"
#include "engine/audio/NullAudioEngine.h"
#include "engine/audio/sdl/SdlAudioEngine.h"
#include "engine/events/EventDispatcher.h"
#include "engine/render/sdl/SdlInput.h"
#include "engine/render/sdl/SdlPlatform.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

SDL_Event mouseButton(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.x = x, e.button.y = y, e.button.button = SDL_BUTTON_LEFT, e.button.which = 0;
    return e;
}
SDL_Event mouseMotion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x, e.motion.y = y;
    return e;
}
SDL_Event resized(int w, int h) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED, e.window.data1 = w, e.window.data2 = h;
    return e;
}

std::string str(Vec2 p) {
    std::ostringstream o;
    o.precision(1);
    o << std::fixed << p.x << "," << p.y;
    return o.str();
}

// Two overlapping panels with scene-graph listeners that claim touches inside their rectangles;
// the upper one swallows.
struct SdlInputToEngine : ::testing::Test {
    NullPlatform platform;
    RunLoop loop{platform};
    SdlInput sdl{loop.input(), {1024, 768}};
    std::vector<std::string> log;

    RefPtr<LayerColor> panel(Scene& scene, const std::string& name, Rect r, int z, bool swallow) {
        auto p = LayerColor::create({255, 255, 255, 255}, r.size.width, r.size.height);
        p->setPosition(r.origin);
        scene.addChild(p, z);
        auto l = EventListenerTouchOneByOne::create();
        l->setSwallowTouches(swallow);
        Node* node = p.get();
        l->onTouchBegan = [=, this](Touch* t, Event*) {
            if (!node->getBoundingBox().containsPoint(t->getLocation())) return false;
            log.push_back(name + " began " + str(t->getLocation()));
            return true;
        };
        l->onTouchMoved = [=, this](Touch* t, Event*) { log.push_back(name + " moved " + str(t->getLocation())); };
        l->onTouchEnded = [=, this](Touch* t, Event*) { log.push_back(name + " ended " + str(t->getLocation())); };
        loop.director().getEventDispatcher().addEventListenerWithSceneGraphPriority(l, p.get());
        return p;
    }
};

TEST_F(SdlInputToEngine, MouseReachesListenersAtDesignPointsAndTheUpperSwallows) {
    auto scene = Scene::create();
    panel(*scene, "lower", {100, 100, 400, 300}, 1, false);
    panel(*scene, "upper", {300, 200, 400, 300}, 2, true);
    loop.director().runWithScene(scene);
    loop.advance(1);

    // A 1600 x 900 window, letterboxed: scale 900 / 768 = 75 / 64, borders of 200 points left and
    // right, nothing cropped.
    sdl.handleEvent(resized(1600, 900));
    EXPECT_EQ(loop.director().getFrameSize(), Size(1600, 900));

    // Window points and the design points they show: (x - 200) * 64 / 75, 768 - y * 64 / 75.
    sdl.handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 650, 600));  // 384,256: in the overlap
    sdl.handleEvent(mouseMotion(725, 525));                       // 448,320
    sdl.handleEvent(mouseButton(SDL_MOUSEBUTTONUP, 725, 525));
    sdl.handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 350, 750));  // 128,128: only the lower panel
    sdl.handleEvent(mouseButton(SDL_MOUSEBUTTONUP, 350, 750));
    EXPECT_EQ(log, (std::vector<std::string>{"upper began 384.0,256.0", "upper moved 448.0,320.0",
                                             "upper ended 448.0,320.0", "lower began 128.0,128.0",
                                             "lower ended 128.0,128.0"}));
}

// Raising the lower panel above the other turns the order round: the listener order follows the
// drawing order, not the order of registration.
TEST_F(SdlInputToEngine, DrawingOrderDecidesWhoIsOnTop) {
    auto scene = Scene::create();
    auto lower = panel(*scene, "lower", {100, 100, 400, 300}, 1, true);
    panel(*scene, "upper", {300, 200, 400, 300}, 2, true);
    loop.director().runWithScene(scene);
    loop.advance(1);
    lower->setLocalZOrder(3);
    sdl.handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 400, 768 - 250));
    sdl.handleEvent(mouseButton(SDL_MOUSEBUTTONUP, 400, 768 - 250));
    EXPECT_EQ(log, (std::vector<std::string>{"lower began 400.0,250.0", "lower ended 400.0,250.0"}));
}

// SdlInput is the platform's text switch: typed text arrives only while a box has the keyboard.
TEST_F(SdlInputToEngine, TextReachesTheFocusedBoxOnly) {
    struct Box : TextEntryClient {
        std::string text;
        void insertText(const std::string& s) override { text += s; }
        void keyDown(Key k) override {
            if (k == Key::Backspace && !text.empty()) text.pop_back();
        }
    } box;
    loop.director().getTextEntry().setControl(&sdl);
    auto typed = [&](const char* t) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, t, sizeof e.text.text);
        sdl.handleEvent(e);
    };
    typed("no");
    loop.director().getTextEntry().attach(&box);
    EXPECT_TRUE(sdl.textInputActive());
    typed("ok!");
    SDL_Event bs{};
    bs.type = SDL_KEYDOWN;
    bs.key.keysym.sym = SDLK_BACKSPACE;
    sdl.handleEvent(bs);
    loop.director().getTextEntry().detach(&box);
    EXPECT_FALSE(sdl.textInputActive());
    typed("late");
    EXPECT_EQ(box.text, "ok");
    loop.director().getTextEntry().setControl(nullptr);
}

// ---------------------------------------------------------------- factory

TEST(SdlPlatform, KindsForTheCommandLine) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);  // a window without a display, asked for explicitly
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string note;
    auto headless = makeSdlPlatformFor(true, false, {}, &note);
    EXPECT_EQ(headless->kind(), "null");
    EXPECT_NE(headless->textRasterizer(), nullptr);  // same label sizes as with pixels
    EXPECT_TRUE(note.empty());
    auto offscreen = makeSdlPlatformFor(true, true, {}, &note);
    EXPECT_EQ(offscreen->kind(), "offscreen");
    EXPECT_FALSE(offscreen->hasWindow());
    offscreen.reset();
    auto window = makeSdlPlatformFor(false, true, {}, &note);
    ASSERT_TRUE(window) << note;
    EXPECT_EQ(window->kind(), "window");
    EXPECT_TRUE(window->hasWindow());
    EXPECT_NE(window->textInputControl(), nullptr);
    EXPECT_EQ(window->windowSize(), kDesignSize);
    // Only the window plays sound; the headless kinds record.
    EXPECT_NE(dynamic_cast<SdlAudioEngine*>(window->createAudio().get()), nullptr);
    EXPECT_NE(dynamic_cast<NullAudioEngine*>(headless->createAudio().get()), nullptr);
}

TEST(SdlPlatform, WindowCloseEndsTheRun) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string err;
    auto window = makeSdlPlatform(SdlPlatformKind::Window, {}, &err);
    ASSERT_TRUE(window) << err;
    RunLoop loop(*window);
    loop.director().runWithScene(Scene::create());
    EXPECT_EQ(loop.advance(2), 2);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_EQ(loop.advance(5), 0);  // the pump of the next frame sees it
    EXPECT_TRUE(loop.input().quitPending());
}

// The window's title is the one the game hands in; the engine adds no name of its own.
TEST(SdlPlatform, TheWindowIsTitledAsTheGameSays) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const char* title : {"somegame", ""}) {
        SdlPlatformOptions options;
        options.title = title;
        std::string err;
        auto window = makeSdlPlatform(SdlPlatformKind::Window, options, &err);
        ASSERT_TRUE(window) << err;
        auto* sdl = dynamic_cast<SdlRenderer*>(&window->renderer());
        ASSERT_TRUE(sdl && sdl->window());
        EXPECT_STREQ(SDL_GetWindowTitle(sdl->window()), title);
    }
}

// The same frames give the same pixels in a window and offscreen, and different frames differ.
TEST(SdlPlatform, WindowAndOffscreenRunsDrawTheSamePicture) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto picture = [](SdlPlatformKind kind, int64_t frames) {
        std::string err;
        auto p = makeSdlPlatform(kind, {}, &err);
        EXPECT_TRUE(p) << err;
        std::vector<uint32_t> px;
        if (!p) return px;
        {
            RunLoop loop(*p);
            RunOptions o;
            o.realTime = false;
            o.frames = frames;
            loop.run(o);  // the idle card: its wheel turns with the frames
            auto& r = dynamic_cast<SdlRenderer&>(p->renderer());
            for (int y = 0; y < r.pixelHeight(); ++y)
                for (int x = 0; x < r.pixelWidth(); ++x) {
                    Color4B c = r.pixel(x, y);
                    px.push_back(uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | c.a);
                }
        }
        return px;
    };
    auto windowed = picture(SdlPlatformKind::Window, 10);
    auto offscreen = picture(SdlPlatformKind::Offscreen, 10);
    auto later = picture(SdlPlatformKind::Offscreen, 15);
    ASSERT_EQ(windowed.size(), 1024u * 768u);
    EXPECT_TRUE(windowed == offscreen);
    EXPECT_FALSE(later == offscreen);
}

}  // namespace
