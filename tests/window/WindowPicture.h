#pragma once
// A scene played twice from the same frames, in a real X11 window and offscreen: the two pictures
// must be the same pixels, and a picture of a screen (many colours), not a blank one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/kavoria/kv_log.h"
#include "engine/render/sdl/SdlRenderer.h"

namespace windowtest {

struct Picture {
    std::vector<engine::Color4B> pixels;
    int width = 0, height = 0;

    static Picture of(engine::SdlRenderer& r) {
        Picture pic;
        pic.width = r.pixelWidth();
        pic.height = r.pixelHeight();
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) pic.pixels.push_back(r.pixel(x, y));
        return pic;
    }
    size_t colours() const {
        std::set<uint32_t> seen;
        for (size_t i = 0; i < pixels.size(); i += 37) {
            const auto c = pixels[i];
            seen.insert((uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b);
        }
        return seen.size();
    }
};

// Skips without an X server; the play is run in the window first, then offscreen.
inline void expectSameInWindowAndOffscreen(const std::string& title, const std::function<Picture(engine::SdlRenderer&)>& play,
                                           size_t minColours) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
    ::unsetenv("SDL_VIDEODRIVER");
    kv::setLogSink([](std::string_view) {});
    std::string err;
    auto window = engine::SdlRenderer::createWindow(title, 1024, 768, &err);
    ASSERT_TRUE(window) << err;
    const Picture shown = play(*window);
    auto offscreen = engine::SdlRenderer::createOffscreen(1024, 768);
    ASSERT_TRUE(offscreen);
    const Picture headless = play(*offscreen);

    ASSERT_EQ(shown.pixels.size(), headless.pixels.size());
    ASSERT_FALSE(headless.pixels.empty());
    size_t differing = 0;
    for (size_t i = 0; i < shown.pixels.size(); ++i) differing += shown.pixels[i] != headless.pixels[i];
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(headless.colours(), minColours);
}

}  // namespace windowtest
