// Sprites, nine-slice sprites, labels and placeholders drawn through the SDL backend offscreen,
// checked by pixels: what the quad tests promise is what lands on screen.

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/labels/Label.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/render/sdl/SdlTextRasterizer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/NineSliceSprite.h"
#include "engine/sprites/Sprite.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Writes a PNG whose pixel (x, y) (top-left origin) is paint(x, y).
template <class F>
std::string writePng(const fs::path& path, int w, int h, F paint) {
    // RGBA32 is SDL's byte-order alias: the bytes lie in memory as R, G, B, A on little- and
    // big-endian machines alike, so the loop can store the channels by plain index.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Color4B c = paint(x, y);
            // Rows lie pitch bytes apart, which may be more than w * 4, so the row offset has to
            // come from the surface.
            auto* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4;
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    IMG_SavePNG(s, path.string().c_str());
    SDL_FreeSurface(s);
    return path.string();
}

// Each test gets its own renderer, director and scene. The director holds raw pointers to r and
// text. r is declared first and so outlives it, but text is declared after it and would die
// earlier, so TearDown must drop the director before the members are destroyed.
struct SpritePixelTest : ::testing::Test {
    std::unique_ptr<SdlRenderer> r = SdlRenderer::createOffscreen(1024, 768);
    std::unique_ptr<Director> director;
    SdlTextRasterizer text;
    RefPtr<Scene> scene;
    fs::path dir;

    void SetUp() override {
        ASSERT_TRUE(r);
        director = std::make_unique<Director>(r.get());
        director->getMedia().setTextRasterizer(&text);
        director->getMedia().setWarningHandler([](const std::string&) {});
        // Opaque black is the baseline the pixel checks rely on: empty places compare equal to it,
        // and ink is whatever is brighter.
        director->setClearColor({0, 0, 0, 255});
        scene = Scene::create();
        director->runWithScene(scene);
        // The process id keeps test processes that run side by side out of each other's pictures.
        // Within one process the tests run in turn, and TearDown empties the place again.
        dir = fs::temp_directory_path() / ("kv_sprites_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    // The director ends first, while the scene and the rasterizer still exist; then the scene
    // reference goes, then the director itself.
    void TearDown() override {
        director->end();
        scene.reset();
        director.reset();
        fs::remove_all(dir);
    }
    // Runs one step of a sixtieth of a second. A change to a node shows in at() only after another
    // call.
    void frame() { director->mainLoop(1.0f / 60); }
    // The pixel at a design point.
    Color4B at(float x, float y) {
        // The result is truncated to whole pixels. A point that maps to pixel row 0 would read row
        // -1, so sample points have to stay clear of that edge.
        Vec2 p = r->toPixel({x, y});
        return r->pixel(int(p.x), int(p.y) - 1);  // the pixel just above the point's row edge
    }
};

// Text for failure messages only; alpha is left out.
std::string str(Color4B c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

// With its corner at (100, 100) the sprite covers x from 100 to 140 and changes colour at 120, so
// 105 and 135 lie well inside either half. The flip comes after a frame has been drawn, which also
// proves that a later change reaches the screen and that the box itself stays in place.
TEST_F(SpritePixelTest, FlippedSpriteShowsItsPictureMirrored) {
    // Left half red, right half blue, 40 x 20.
    auto file = writePng(dir / "halves.png", 40, 20, [](int x, int) { return x < 20 ? Color4B{255, 0, 0, 255} : Color4B{0, 0, 255, 255}; });
    auto s = Sprite::create(file);
    s->setAnchorPoint({0, 0});
    s->setPosition(100, 100);
    scene->addChild(s);
    frame();
    EXPECT_EQ(at(105, 110), Color4B(255, 0, 0, 255)) << str(at(105, 110));
    EXPECT_EQ(at(135, 110), Color4B(0, 0, 255, 255)) << str(at(135, 110));
    s->setFlippedX(true);
    frame();
    EXPECT_EQ(at(105, 110), Color4B(0, 0, 255, 255)) << str(at(105, 110));
    EXPECT_EQ(at(135, 110), Color4B(255, 0, 0, 255)) << str(at(135, 110));
    EXPECT_EQ(at(145, 110), Color4B(0, 0, 0, 255));  // nothing outside it
}

// Both sprites share one picture and differ only in blend function, so the blend must belong to
// the sprite. The plain one replaces the red layer, giving (0, 100, 0); the additive one sums with
// it, giving (100, 100, 0). The sums stay below 255, so clamping can't hide an error.
TEST_F(SpritePixelTest, AdditiveSpriteAddsToWhatIsBeneath) {
    scene->addChild(LayerColor::create({100, 0, 0, 255}));
    auto file = writePng(dir / "green.png", 32, 32, [](int, int) { return Color4B{0, 100, 0, 255}; });
    auto plain = Sprite::create(file);
    auto added = Sprite::create(file);
    plain->setPosition(200, 200);
    added->setPosition(300, 200);
    added->setBlendFunc(BlendFunc::additive());
    scene->addChild(plain);
    scene->addChild(added);
    frame();
    EXPECT_EQ(at(200, 200), Color4B(0, 100, 0, 255)) << str(at(200, 200));
    EXPECT_EQ(at(300, 200), Color4B(100, 100, 0, 255)) << str(at(300, 200));
}

TEST_F(SpritePixelTest, NineSliceBordersKeepTheirWidthWhenStretched) {
    // 30 x 30: a 10-pixel green border round a white centre.
    auto file = writePng(dir / "box.png", 30, 30, [](int x, int y) {
        // Columns and rows 0 to 9 and 20 to 29 are green, which leaves 10 to 19 white.
        bool border = x < 10 || y < 10 || x >= 20 || y >= 20;
        return border ? Color4B{0, 200, 0, 255} : Color4B{255, 255, 255, 255};
    });
    auto s = NineSliceSprite::create(file, {10, 10, 10, 10});
    s->setAnchorPoint({0, 0});
    s->setPosition(100, 100);
    // The box now spans x 100 to 300 and y 100 to 220. Only the centre stretches, from 10 x 10 to
    // 180 x 100; scaling the whole picture would make the side borders about 67 wide and turn
    // (111, 160) green.
    s->setContentSize({200, 120});
    scene->addChild(s);
    frame();
    const Color4B green{0, 200, 0, 255}, white{255, 255, 255, 255};
    // The points come in pairs on either side of the seams at x 110 and 290 and y 110 and 210,
    // never on a seam, where rounding could decide the colour. The last two are opposite corners.
    struct Case {
        float x, y;
        Color4B want;
    } cases[] = {
        {105, 160, green}, {109.5f, 160, green}, {111, 160, white},  // left border is 10 wide
        {289, 160, white}, {291, 160, green},                        // and so is the right one
        {200, 105, green}, {200, 111, white}, {200, 209, white}, {200, 211, green},
        {200, 160, white}, {102, 102, green}, {298, 218, green},
    };
    for (const auto& c : cases) EXPECT_EQ(at(c.x, c.y), c.want) << c.x << "," << c.y << " got " << str(at(c.x, c.y));
}

// Creating a sprite from a path that doesn't exist still gives a usable node, which draws a
// placeholder.
TEST_F(SpritePixelTest, MissingPictureIsAVisibleMagentaBox) {
    auto s = Sprite::create("no/such/picture.png");
    s->setPosition(512, 384);
    scene->addChild(s);
    frame();
    // The second point is off both middle lines, so it misses the caption and shows the fill
    // alone. The fill's shade is only bounded, but it must have no green at all.
    Color4B border = at(512 - 31, 384), fill = at(512 - 20, 384 - 20);
    EXPECT_EQ(border, Color4B(255, 0, 255, 255)) << str(border);
    EXPECT_GT(fill.r, 60);
    EXPECT_EQ(fill.g, 0);
    EXPECT_GT(fill.b, 60);
    // The caption puts light pixels across the middle row.
    int light = 0;
    // Border and fill have no green, so a green value above 150 can only come from the caption.
    // The count is kept low because glyph shapes depend on the font.
    for (float x = 484; x < 540; x += 1)
        for (float y = 378; y < 392; y += 1)
            if (at(x, y).g > 150) ++light;
    EXPECT_GT(light, 10);
}

TEST_F(SpritePixelTest, LabelsDrawInkInsideTheirBox) {
    auto ttf = Label::createWithSystemFont("Loading...", "Arial", 30);
    ttf->setAnchorPoint({0, 0});
    ttf->setPosition(100, 500);
    scene->addChild(ttf);
    auto bm = LabelBMFont::create("100.00%", std::string(KV_SOURCE_DIR) + "/res/fonts/zibian_fnt.fnt");
    // Stops here if the font file did not load, since the ink and colour checks below would then
    // judge a substitute.
    ASSERT_FALSE(bm->isFallback());
    bm->setAnchorPoint({0, 0});
    bm->setPosition(100, 300);
    scene->addChild(bm);
    frame();
    // Scans the node's box plus a margin of 10 on every side and counts lit points inside and
    // outside it. It takes the position as the box's corner, so the node needs anchor (0, 0), and
    // other nodes must stay out of the margin.
    auto inkIn = [&](const Node& n) {
        int ink = 0, outside = 0;
        const Vec2 o = n.getPosition();
        const Size s = n.getContentSize();
        for (float y = o.y - 10; y < o.y + s.height + 10; y += 1)
            for (float x = o.x - 10; x < o.x + s.width + 10; x += 1) {
                Color4B c = at(x + 0.5f, y + 0.5f);
                bool lit = c.r > 40 || c.g > 40 || c.b > 40;
                // One unit of tolerance lets smoothed glyph edges touch the border of the box.
                bool inside = x >= o.x - 1 && x <= o.x + s.width + 1 && y >= o.y - 1 && y <= o.y + s.height + 1;
                // The conditional picks which of the two counters is incremented.
                if (lit) ++(inside ? ink : outside);
            }
        return std::pair(ink, outside);
    };
    auto [ttfInk, ttfOut] = inkIn(*ttf);
    auto [bmInk, bmOut] = inkIn(*bm);
    EXPECT_GT(ttfInk, 100);
    EXPECT_EQ(ttfOut, 0);
    EXPECT_GT(bmInk, 300);
    EXPECT_EQ(bmOut, 0);
    // The bitmap font's gold survives: warm pixels, red above blue.
    Color4B sample{0, 0, 0, 255};
    // The break leaves only the inner loop; the test on sample.r ends the outer one. If no bright
    // red is found the sample stays black and the check below fails.
    for (float x = 100; x < 100 + bm->getContentSize().width && sample.r == 0; x += 1)
        for (float y = 300; y < 300 + bm->getContentSize().height; y += 1)
            if (at(x, y).r > 200) {
                sample = at(x, y);
                break;
            }
    EXPECT_GT(sample.r, sample.b + 100) << str(sample);
}

}  // namespace
