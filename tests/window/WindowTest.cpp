// The game in a real window (an X server; Xvfb in CI): a windowed run's screenshot shows a
// picture, and it is the same picture a headless run draws for the same frames.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/app/RunLoop.h"
#include "engine/events/EventDispatcher.h"
#include "engine/render/sdl/SdlPlatform.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "integration/ClientRun.h"

namespace fs = std::filesystem;

namespace {

using linktest::ClientRun;
using linktest::runClient;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgba;
};

Picture load(const fs::path& file) {
    Picture pic;
    SDL_Surface* raw = IMG_Load(file.c_str());
    if (!raw) return pic;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA8888, 0);
    SDL_FreeSurface(raw);
    if (!s) return pic;
    pic.width = s->w;
    pic.height = s->h;
    for (int y = 0; y < s->h; ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
        pic.rgba.insert(pic.rgba.end(), row, row + s->w);
    }
    SDL_FreeSurface(s);
    return pic;
}

struct WindowTest : ::testing::Test {
    fs::path dir;
    std::string outputs;  // of every run, for failure messages
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
        ::unsetenv("SDL_VIDEODRIVER");          // the real X11 driver, not a stand-in
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);  // CI machines have no sound card
        dir = fs::temp_directory_path() / ("kv_window_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    // A failed test keeps its pictures for a look.
    void TearDown() override {
        if (!dir.empty() && !HasFailure()) fs::remove_all(dir);
    }
    // Runs the client and loads its screenshot; the run must say which backend it used.
    // Each run starts from an empty writable folder of its own and, when the game takes a server
    // option, from a server address where nothing listens, so runs start alike.
    Picture shot(const std::string& options, const std::string& name, const std::string& backend) {
        fs::path file = dir / name;
        fs::path data = dir / (name + ".data");
        fs::create_directories(data);
        ::setenv("KAVORIA_DATA", data.c_str(), 1);
        std::string extra;
        if (runClient("--no-such-option").output.find("--server") != std::string::npos)
            extra = " --server 127.0.0.1:1";
        ClientRun r = runClient(options + extra + " --screenshot \"" + file.string() + "\"");
        SCOPED_TRACE("kavoria " + options + ":\n" + r.output);
        outputs += "kavoria " + options + ":\n" + r.output;
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.output.find("kavoria: " + backend + ","), std::string::npos);
        EXPECT_NE(r.output.find("screenshot saved to"), std::string::npos);
        return load(file);
    }
};

TEST_F(WindowTest, WindowedScreenshotIsNotBlank) {
    Picture p = shot("--frames 20", "window.png", "window");
    ASSERT_EQ(p.width, 1024);
    ASSERT_EQ(p.height, 768);
    std::map<uint32_t, size_t> colours;
    for (uint32_t c : p.rgba) ++colours[c];
    size_t commonest = 0;
    for (auto& [c, n] : colours) commonest = std::max(commonest, n);
    EXPECT_GT(colours.size(), 8u) << "distinct colours";
    EXPECT_LT(commonest, p.rgba.size() * 9 / 10) << "one colour covers nearly everything";
}

TEST_F(WindowTest, HeadlessAndWindowedScreenshotsOfTheSameFramesAreIdentical) {
    Picture windowed = shot("--frames 30", "window.png", "window");
    Picture headless = shot("--headless --frames 30", "headless.png", "offscreen");
    Picture later = shot("--headless --frames 240", "later.png", "offscreen");
    ASSERT_EQ(windowed.rgba.size(), 1024u * 768u);
    ASSERT_EQ(headless.rgba.size(), windowed.rgba.size());
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < windowed.rgba.size(); ++i)
        if (windowed.rgba[i] != headless.rgba[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << "pixels differ, the first at " << first % 1024 << "," << first / 1024 << "; pictures in "
                          << dir << "\n" << outputs;
    // The frames are in the picture: a later frame changes it (the login screen waits for a
    // connection without a word until its tip says the server cannot be reached), so equal means
    // the same frames.
    EXPECT_NE(later.rgba, headless.rgba);
}

// Where the X server offers no direct rendering (Xvfb), the window shows its surface and no GL
// renderer was made to find out that GL would be software (SDL marks a window it made one for).
TEST(WindowInProcess, NoDirectRenderingTakesTheSurfaceWithoutMakingGl) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
    ::unsetenv("SDL_VIDEODRIVER");
    ::unsetenv("SDL_RENDER_DRIVER");
    std::string err;
    auto r = engine::SdlRenderer::createWindow("presenter", 1024, 768, &err);
    ASSERT_TRUE(r) << err;
    if (!engine::SdlRenderer::displayHasOnlySoftwareGl(r->window())) GTEST_SKIP() << "this X server renders directly";
    EXPECT_EQ(r->presenter(), engine::SdlRenderer::Presenter::Surface);
    EXPECT_EQ(SDL_GetWindowFlags(r->window()) & SDL_WINDOW_OPENGL, 0u);
}

// In process, a real X11 window: resizing it keeps the design area under no-border, and a click
// through the real event queue lands on the design point the picture shows there.
TEST(WindowInProcess, ResizedWindowKeepsTheDesignAreaAndTouchesFollow) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
    ::unsetenv("SDL_VIDEODRIVER");
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string err;
    auto platform = engine::makeSdlPlatform(engine::SdlPlatformKind::Window, {}, &err);
    ASSERT_TRUE(platform) << err;
    engine::RunLoop loop(*platform);
    engine::Director& director = loop.director();
    director.runWithScene(engine::Scene::create());
    loop.advance(1);
    EXPECT_EQ(director.getFrameSize(), engine::Size(1024, 768));

    auto* renderer = dynamic_cast<engine::SdlRenderer*>(&platform->renderer());
    ASSERT_NE(renderer, nullptr);
    SDL_SetWindowSize(renderer->window(), 1600, 900);
    // The size notice comes through the event queue; a few frames at most.
    for (int i = 0; i < 10 && director.getFrameSize() != engine::Size(1600, 900); ++i) loop.advance(1);
    ASSERT_EQ(director.getFrameSize(), engine::Size(1600, 900));
    EXPECT_EQ(director.getWinSize(), engine::Size(1024, 768));
    // Letterboxed: the whole design area shows, with borders of 200 points left and right.
    EXPECT_NEAR(director.getVisibleSize().width, 1024, 1e-3);
    EXPECT_NEAR(director.getVisibleSize().height, 768, 1e-3);
    EXPECT_NEAR(director.getVisibleOrigin().y, 0, 1e-3);

    std::vector<engine::Vec2> began;
    auto l = engine::EventListenerTouchOneByOne::create();
    l->onTouchBegan = [&](engine::Touch* t, engine::Event*) {
        began.push_back(t->getLocation());
        return true;
    };
    director.getEventDispatcher().addEventListenerWithFixedPriority(l, 1);
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.x = 650;  // 200 + 384 x 900 / 768
    down.button.y = 600;  // (768 - 256) x 900 / 768
    down.button.windowID = SDL_GetWindowID(renderer->window());
    SDL_PushEvent(&down);
    loop.advance(1);
    ASSERT_EQ(began.size(), 1u);
    EXPECT_NEAR(began[0].x, 384, 1e-3);
    EXPECT_NEAR(began[0].y, 256, 1e-3);
    // The picture is still drawn at design size whatever the window is.
    EXPECT_EQ(renderer->pixelWidth(), 1024);
    EXPECT_EQ(renderer->pixelHeight(), 768);
}

}  // namespace

namespace {

// No window needed: a headless run of two seconds shows the login screen that replaced the
// update layer, with its progress bar and without the update scene's spinner.
TEST(HeadlessRun, ReachesTheLoginScreen) {
    fs::path dir = fs::temp_directory_path() / ("kv_headless_login_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("KAVORIA_DATA", (dir / "data").c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ClientRun r = runClient("--headless --frames 120 --screenshot \"" + (dir / "login.png").string() + "\"");
    ASSERT_EQ(r.status, 0) << r.output;
    Picture p = load(dir / "login.png");
    ASSERT_EQ(p.width, 1024) << r.output;
    auto rgb = [&](int x, int yFromTop) {
        uint32_t c = p.rgba[static_cast<size_t>(yFromTop) * 1024 + x];
        return std::array<int, 3>{int(c >> 24), int((c >> 16) & 0xFF), int((c >> 8) & 0xFF)};
    };
    // The bar's background (grey) right of the fill, below the logo (placed for a phone: the
    // lower panel sits under the scaled logo).
    auto bar = rgb(680, 768 - 356);
    EXPECT_LT(std::abs(bar[0] - bar[2]), 30) << "bar background should be grey: " << bar[0] << "," << bar[1] << "," << bar[2];
    // Where the spinner turned, only the backdrop (blue) is left.
    auto centre = rgb(512, 384);
    EXPECT_GT(centre[2], centre[0] + 20) << centre[0] << "," << centre[1] << "," << centre[2];
    fs::remove_all(dir);
}

}  // namespace
