#pragma once
// A scene played twice from the same frames, in a real X11 window and offscreen: the two pictures
// must be the same pixels, and a picture of a screen (many colours), not a blank one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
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
    engine::Color4B at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // The pixels that `pred` takes.
    template <class Pred>
    size_t count(Pred&& pred) const {
        size_t n = 0;
        for (const auto& c : pixels) n += pred(c) ? 1 : 0;
        return n;
    }
    size_t countRgb(uint8_t r, uint8_t g, uint8_t b) const {
        return count([&](engine::Color4B c) { return c.r == r && c.g == g && c.b == b; });
    }
    // The colours among every `step`-th pixel.
    size_t colours(size_t step = 37) const {
        std::set<uint32_t> seen;
        for (size_t i = 0; i < pixels.size(); i += step) {
            const auto c = pixels[i];
            seen.insert((uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b);
        }
        return seen.size();
    }
};

using Play = std::function<Picture(engine::SdlRenderer&)>;

namespace detail {
inline void playTwice(const std::string& title, const Play& play, std::optional<Picture>& headlessOut) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
    ::unsetenv("SDL_VIDEODRIVER");
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);  // CI machines have no sound card
    std::string err;
    auto window = engine::SdlRenderer::createWindow(title, 1024, 768, &err);
    ASSERT_TRUE(window) << err;
    const Picture shown = play(*window);
    auto offscreen = engine::SdlRenderer::createOffscreen(1024, 768, &err);
    ASSERT_TRUE(offscreen) << err;
    Picture headless = play(*offscreen);

    ASSERT_EQ(shown.width, headless.width);
    ASSERT_EQ(shown.height, headless.height);
    ASSERT_EQ(shown.pixels.size(), headless.pixels.size());
    ASSERT_FALSE(headless.pixels.empty());
    size_t differing = 0;
    for (size_t i = 0; i < shown.pixels.size(); ++i) differing += shown.pixels[i] != headless.pixels[i];
    EXPECT_EQ(differing, 0u);
    headlessOut = std::move(headless);
}
}  // namespace detail

// Plays `play` in a window, then offscreen, and expects the same pixels. The offscreen picture
// for the test's own checks; nothing when there is no X server (the test is skipped) or a
// renderer or the pictures' sizes failed.
inline std::optional<Picture> sameInWindowAndOffscreen(const std::string& title, const Play& play) {
    std::optional<Picture> headless;
    detail::playTwice(title, play, headless);
    return headless;
}

// The same, and the picture has more than `minColours` colours; the log is silenced.
inline void expectSameInWindowAndOffscreen(const std::string& title, const Play& play, size_t minColours) {
    kv::setLogSink([](std::string_view) {});
    if (const auto headless = sameInWindowAndOffscreen(title, play)) {
        EXPECT_GT(headless->colours(), minColours);
    }
}

}  // namespace windowtest
