#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <numbers>

#include "engine/render/sdl/SdlRenderer.h"

using namespace engine;

namespace {

Quad rectQuad(Rect r, Color4B c, BlendMode blend = BlendMode::Alpha, uint32_t tex = 0, int tw = 1, int th = 1) {
    Quad q;
    q.texture = tex;
    q.pos[0] = {r.minX(), r.minY()};
    q.pos[1] = {r.maxX(), r.minY()};
    q.pos[2] = {r.minX(), r.maxY()};
    q.pos[3] = {r.maxX(), r.maxY()};
    // Texture rows are top first, so the bottom corners sample the last row.
    q.uv[0] = {0, float(th)};
    q.uv[1] = {float(tw), float(th)};
    q.uv[2] = {0, 0};
    q.uv[3] = {float(tw), 0};
    q.color = c;
    q.blend = blend;
    return q;
}

TextureInfo solidTexture(SdlRenderer& r, Color4B c, int w = 64, int h = 64) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = c.r, px[i + 1] = c.g, px[i + 2] = c.b, px[i + 3] = c.a;
    return r.createTexture(px.data(), w, h);
}

void expectNear(Color4B got, Color4B want, int tol, const char* where) {
    EXPECT_NEAR(got.r, want.r, tol) << where;
    EXPECT_NEAR(got.g, want.g, tol) << where;
    EXPECT_NEAR(got.b, want.b, tol) << where;
}

const Color4B kBlack{0, 0, 0, 255};
const Color4B kRed{255, 0, 0, 255};

class SdlRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        r = SdlRenderer::createOffscreen(1024, 768, &err);
        ASSERT_TRUE(r) << err;
    }
    std::filesystem::path tempFile(const std::string& name) {
        auto dir = std::filesystem::temp_directory_path() / ("kv_sdl_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return dir / name;
    }
    std::unique_ptr<SdlRenderer> r;
};

// Design (100,100)-(200,150) with y up lands on pixel columns 100..199 and rows 618..667.
TEST_F(SdlRendererTest, QuadLandsOnExpectedPixelsWithYUp) {
    r->beginFrame(kBlack);
    r->drawQuad(rectQuad({100, 100, 100, 50}, kRed));
    TextureInfo green = solidTexture(*r, {0, 255, 0, 255});
    ASSERT_TRUE(green.valid());
    r->drawQuad(rectQuad({600, 600, 64, 64}, {255, 255, 255, 255}, BlendMode::Alpha, green.id, 64, 64));
    r->endFrame();

    struct Case {
        int x, y;
        Color4B want;
    } cases[] = {
        {150, 643, kRed}, {100, 667, kRed}, {199, 618, kRed},         // inside, at both corners
        {99, 650, kBlack}, {200, 650, kBlack}, {150, 668, kBlack}, {150, 617, kBlack},  // just outside
        {632, 136, {0, 255, 0, 255}}, {600, 104, {0, 255, 0, 255}}, {663, 167, {0, 255, 0, 255}},
        {632, 103, kBlack}, {632, 168, kBlack},
    };
    for (const Case& c : cases) {
        Color4B p = r->pixel(c.x, c.y);
        EXPECT_EQ(p, c.want) << "pixel " << c.x << "," << c.y << " got " << int(p.r) << "," << int(p.g) << "," << int(p.b);
    }
    EXPECT_EQ(r->quadsDrawn(), 2u);
}

TEST_F(SdlRendererTest, SmallerSurfaceScalesTheDesignArea) {
    auto half = SdlRenderer::createOffscreen(512, 384);
    ASSERT_TRUE(half);
    half->beginFrame(kBlack);
    half->drawQuad(rectQuad({100, 100, 100, 50}, kRed));
    half->endFrame();
    EXPECT_EQ(half->pixel(75, 384 - 62), kRed);
    EXPECT_EQ(half->pixel(48, 384 - 62), kBlack);
    EXPECT_EQ(half->pixel(102, 384 - 62), kBlack);
    EXPECT_EQ(half->toPixel({1024, 768}), Vec2(512, 0));
}

TEST_F(SdlRendererTest, RotatedQuadCoversItsDiamond) {
    // A 200 x 200 square turned by 45 degrees around (512, 384).
    Quad q = rectQuad({0, 0, 1, 1}, {0, 0, 255, 255});
    const float h = 100 * std::numbers::sqrt2_v<float>;
    q.pos[0] = {512, 384 - h};
    q.pos[1] = {512 + h, 384};
    q.pos[2] = {512 - h, 384};
    q.pos[3] = {512, 384 + h};
    r->beginFrame(kBlack);
    r->drawQuad(q);
    r->endFrame();
    EXPECT_EQ(r->pixel(512, 384), Color4B(0, 0, 255));
    EXPECT_EQ(r->pixel(512, 384 - int(h) + 4), Color4B(0, 0, 255));  // near the top tip
    EXPECT_EQ(r->pixel(512 + 95, 384 - 95), kBlack);                  // corner of the unturned square
    EXPECT_EQ(r->pixel(512 - 95, 384 + 95), kBlack);
}

TEST_F(SdlRendererTest, ColourModulationAndAlpha) {
    TextureInfo tex = solidTexture(*r, {200, 100, 50, 255});
    TextureInfo half = solidTexture(*r, {255, 255, 255, 128});
    r->beginFrame(kBlack);
    r->drawQuad(rectQuad({0, 0, 100, 100}, {255, 128, 255, 255}, BlendMode::Alpha, tex.id, 64, 64));
    r->drawQuad(rectQuad({200, 0, 100, 100}, {255, 255, 255, 128}));                       // vertex alpha
    r->drawQuad(rectQuad({400, 0, 100, 100}, {255, 255, 255, 255}, BlendMode::Alpha, half.id, 64, 64));  // texel alpha
    r->drawQuad(rectQuad({600, 0, 100, 100}, {255, 255, 255, 128}, BlendMode::Alpha, tex.id, 64, 64));   // both
    r->endFrame();
    expectNear(r->pixel(50, 718), {200, 50, 50}, 2, "modulated texture");
    expectNear(r->pixel(250, 718), {128, 128, 128}, 2, "vertex alpha");
    expectNear(r->pixel(450, 718), {128, 128, 128}, 2, "texel alpha");
    expectNear(r->pixel(650, 718), {100, 50, 25}, 2, "alpha on texture");

    // Wide spans are blended four pixels at a time, single pixels one by one: the same numbers.
    std::vector<uint8_t> ramp(64 * 4);
    for (int i = 0; i < 64; ++i) {
        uint8_t* p = &ramp[i * 4];
        p[0] = uint8_t(i * 4), p[1] = uint8_t(255 - i * 3), p[2] = uint8_t(i * 37), p[3] = uint8_t(i * 53 + 11);
    }
    TextureInfo rt = r->createTexture(ramp.data(), 64, 1);
    r->beginFrame({90, 60, 230, 200});
    const Color4B tint{255, 128, 7, 200};
    r->drawQuad(rectQuad({0, 10, 64, 1}, tint, BlendMode::Alpha, rt.id, 64, 1));
    for (int i = 0; i < 64; ++i) {
        Quad q = rectQuad({float(i), 20, 1, 1}, tint, BlendMode::Alpha, rt.id, 64, 1);
        q.uv[0].x = q.uv[2].x = float(i), q.uv[1].x = q.uv[3].x = float(i + 1);
        r->drawQuad(q);
    }
    r->endFrame();
    for (int x = 0; x < 64; ++x) ASSERT_EQ(r->pixel(x, 757), r->pixel(x, 747)) << x;
}

TEST_F(SdlRendererTest, BlendModes) {
    TextureInfo green = solidTexture(*r, {0, 200, 0, 255});
    TextureInfo grey = solidTexture(*r, {100, 100, 100, 255});
    r->beginFrame({100, 100, 200, 255});
    // Additive sums colours and clamps.
    r->drawQuad(rectQuad({0, 0, 100, 100}, {255, 255, 255, 255}, BlendMode::Additive, green.id, 64, 64));
    r->drawQuad(rectQuad({200, 0, 100, 100}, {255, 255, 255, 255}, BlendMode::Additive, grey.id, 64, 64));
    // Multiply scales the destination.
    r->drawQuad(rectQuad({400, 0, 100, 100}, {128, 255, 0, 255}, BlendMode::Multiply));
    // None replaces, alpha included.
    r->drawQuad(rectQuad({600, 0, 100, 100}, {10, 20, 30, 0}, BlendMode::None));
    // Alpha blending with a fully transparent source leaves the destination.
    r->drawQuad(rectQuad({800, 0, 100, 100}, {255, 0, 0, 0}, BlendMode::Alpha));
    r->endFrame();
    expectNear(r->pixel(50, 718), {100, 255, 200}, 1, "additive");
    expectNear(r->pixel(250, 718), {200, 200, 255}, 1, "additive clamps");
    expectNear(r->pixel(450, 718), {50, 100, 0}, 1, "multiply");
    Color4B none = r->pixel(650, 718);
    EXPECT_EQ(none, Color4B(10, 20, 30, 0));
    expectNear(r->pixel(850, 718), {100, 100, 200}, 0, "transparent alpha");
}

TEST_F(SdlRendererTest, NestedClipsIntersectAndPopRestores) {
    r->beginFrame(kBlack);
    r->pushClip({100, 100, 300, 300});   // pixels x 100..399, rows 368..667
    r->pushClip({200, 0, 500, 250});     // intersection: x 200..399, design y 100..250 -> rows 518..667
    r->drawQuad(rectQuad({0, 0, 1024, 768}, kRed));
    r->popClip();
    r->drawQuad(rectQuad({0, 0, 1024, 768}, {0, 0, 255, 255}, BlendMode::Additive));
    r->pushClip({900, 700, 50, 50});
    r->pushClip({0, 0, 50, 50});         // disjoint: nothing may be drawn
    r->drawQuad(rectQuad({0, 0, 1024, 768}, {0, 255, 0, 255}));
    r->drawLine({0, 25}, {1024, 25}, {0, 255, 0, 255}, 4);
    r->popClip();
    r->popClip();
    r->endFrame();
    EXPECT_EQ(r->pixel(300, 600), Color4B(255, 0, 255));  // both clips
    EXPECT_EQ(r->pixel(150, 600), Color4B(0, 0, 255));    // outer only
    EXPECT_EQ(r->pixel(300, 450), Color4B(0, 0, 255));    // outer only (above inner)
    EXPECT_EQ(r->pixel(199, 600), Color4B(0, 0, 255));
    EXPECT_EQ(r->pixel(200, 600), Color4B(255, 0, 255));
    EXPECT_EQ(r->pixel(50, 600), kBlack);                  // outside everything
    EXPECT_EQ(r->pixel(400, 600), kBlack);
    EXPECT_EQ(r->pixel(25, 743), kBlack);                  // disjoint clip drew nothing
    EXPECT_EQ(r->pixel(925, 43), kBlack);
}

// Quads cut by a clip or by the surface edge keep their exact texture mapping, at 1:1 and stretched.
TEST_F(SdlRendererTest, CutQuadsKeepTheirTexels) {
    // 4 x 1 texels: red, green, blue, yellow.
    const uint8_t strip[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
    TextureInfo t = r->createTexture(strip, 4, 1);
    TextureInfo white = solidTexture(*r, {255, 255, 255, 255}, 1, 1);
    const Color4B red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, yellow{255, 255, 0};
    r->beginFrame(kBlack);
    r->pushClip({101, 0, 1000, 768});  // 1:1, cutting the first texel
    r->drawQuad(rectQuad({100, 100, 4, 1}, {255, 255, 255, 255}, BlendMode::Alpha, t.id, 4, 1));
    r->popClip();
    r->drawQuad(rectQuad({-2, 200, 4, 1}, {255, 255, 255, 255}, BlendMode::Alpha, t.id, 4, 1));  // off the left edge
    r->pushClip({120, 0, 1000, 768});  // 16:1, cutting the second texel (x 116..131)
    r->drawQuad(rectQuad({100, 300, 64, 20}, {255, 255, 255, 255}, BlendMode::Alpha, t.id, 4, 1));
    r->popClip();
    r->pushClip({500, 500, 10, 10});   // a stretched single texel cut to a sliver
    r->drawQuad(rectQuad({0, 0, 1024, 768}, {0, 200, 200, 255}, BlendMode::Additive, white.id, 1, 1));
    r->drawQuad(rectQuad({0, 0, 1024, 768}, {0, 0, 55, 255}, BlendMode::Additive));
    r->popClip();
    Quad turned = rectQuad({0, 0, 1, 1}, kRed);  // a turned quad is cut per pixel
    turned.pos[0] = {700, 350}, turned.pos[1] = {800, 400}, turned.pos[2] = {650, 450}, turned.pos[3] = {750, 500};
    r->pushClip({0, 0, 720, 768});
    r->drawQuad(turned);
    r->popClip();
    r->endFrame();

    const int row1 = 768 - 101;
    EXPECT_EQ(r->pixel(100, row1), kBlack);
    EXPECT_EQ(r->pixel(101, row1), green);
    EXPECT_EQ(r->pixel(102, row1), blue);
    EXPECT_EQ(r->pixel(103, row1), yellow);
    EXPECT_EQ(r->pixel(104, row1), kBlack);
    const int row2 = 768 - 201;
    EXPECT_EQ(r->pixel(0, row2), blue);
    EXPECT_EQ(r->pixel(1, row2), yellow);
    EXPECT_EQ(r->pixel(2, row2), kBlack);
    const int row3 = 768 - 310;
    struct {
        int x;
        Color4B want;
    } strip16[] = {{119, kBlack}, {120, green}, {131, green}, {132, blue}, {147, blue}, {148, yellow}, {163, yellow}, {164, kBlack}};
    for (auto& c : strip16) EXPECT_EQ(r->pixel(c.x, row3), c.want) << c.x;
    EXPECT_EQ(r->pixel(505, 768 - 505), Color4B(0, 200, 255));
    EXPECT_EQ(r->pixel(515, 768 - 505), kBlack);
    EXPECT_EQ(r->pixel(710, 768 - 425), kRed);
    EXPECT_EQ(r->pixel(730, 768 - 425), kBlack);
}

// A 2 x 2 texture on a quad turned by 90 degrees: every texel lands in its turned place, none lost.
TEST_F(SdlRendererTest, TurnedQuadSamplesEveryTexel) {
    const uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 255,    // top row: red, green
                            0, 0, 255, 255, 255, 255, 0, 255};  // bottom row: blue, yellow
    TextureInfo t = r->createTexture(px, 2, 2);
    Quad q = rectQuad({0, 0, 0, 0}, {255, 255, 255, 255}, BlendMode::Alpha, t.id, 2, 2);
    // Turned a quarter counter-clockwise: the texture's bottom-left corner goes to the bottom-right.
    q.pos[0] = {300, 100}, q.pos[1] = {300, 140}, q.pos[2] = {260, 100}, q.pos[3] = {260, 140};
    r->beginFrame(kBlack);
    r->drawQuad(q);
    r->endFrame();
    // Design quadrants of (260..300, 100..140); pixel rows 628..667.
    EXPECT_EQ(r->pixel(265, 768 - 105), Color4B(255, 0, 0));    // bottom-left: texture top-left
    EXPECT_EQ(r->pixel(295, 768 - 105), Color4B(0, 0, 255));    // bottom-right: texture bottom-left
    EXPECT_EQ(r->pixel(265, 768 - 135), Color4B(0, 255, 0));    // top-left: texture top-right
    EXPECT_EQ(r->pixel(295, 768 - 135), Color4B(255, 255, 0));  // top-right: texture bottom-right
    EXPECT_EQ(r->pixel(259, 768 - 120), kBlack);
    EXPECT_EQ(r->pixel(300, 768 - 120), kBlack);
    EXPECT_EQ(r->pixel(270, 768 - 140 - 1), kBlack);         // row above the top edge
    EXPECT_EQ(r->pixel(270, 768 - 140), Color4B(0, 255, 0)); // the top row itself
    EXPECT_EQ(r->pixel(270, 768 - 101), Color4B(255, 0, 0)); // the bottom row itself
    EXPECT_EQ(r->pixel(270, 768 - 100), kBlack);
}

TEST_F(SdlRendererTest, LinesHaveTheirWidth) {
    const Color4B green{0, 255, 0};
    r->beginFrame(kBlack);
    r->drawLine({100, 400}, {300, 400}, kRed, 10);        // rows 363..372
    r->drawLine({500, 100}, {500, 300}, green, 1);         // one pixel wide
    r->drawLine({600, 100}, {800, 180}, green, 0.25f);     // thinner than a pixel still shows
    r->drawLine({900, 100}, {900, 100}, green, 5);         // no length: nothing
    r->endFrame();
    EXPECT_EQ(r->pixel(200, 368), kRed);
    EXPECT_EQ(r->pixel(200, 363), kRed);
    EXPECT_EQ(r->pixel(200, 372), kRed);
    EXPECT_EQ(r->pixel(200, 362), kBlack);
    EXPECT_EQ(r->pixel(200, 373), kBlack);
    EXPECT_EQ(r->pixel(99, 368), kBlack);   // square ends, no overshoot
    EXPECT_EQ(r->pixel(100, 368), kRed);
    EXPECT_EQ(r->pixel(299, 368), kRed);
    EXPECT_EQ(r->pixel(300, 368), kBlack);
    auto lit = [&](int x0, int x1, int y) {
        int n = 0;
        for (int x = x0; x < x1; ++x) n += r->pixel(x, y) == green;
        return n;
    };
    for (int y = 468; y < 668; ++y) ASSERT_EQ(lit(495, 505, y), 1) << "row " << y;
    // The shallow line lights one or two pixels in every column it crosses: no gaps.
    for (int x = 601; x < 799; ++x) {
        int n = 0;
        for (int y = 768 - 190; y < 768 - 90; ++y) n += r->pixel(x, y) == green;
        ASSERT_TRUE(n == 1 || n == 2) << "column " << x << ": " << n;
    }
    EXPECT_EQ(r->pixel(900, 668), kBlack);
}

TEST_F(SdlRendererTest, CapturePngWritesTheLastFinishedFrame) {
    auto path = tempFile("capture.png");
    EXPECT_FALSE(r->capturePng(path.string())) << "no frame finished yet";

    r->beginFrame({0, 0, 80, 255});
    r->drawQuad(rectQuad({0, 0, 10, 10}, kRed));
    r->endFrame();
    r->beginFrame({0, 0, 0, 255});  // a frame in progress does not reach the capture
    r->drawQuad(rectQuad({0, 0, 1024, 768}, {0, 255, 0, 255}));
    ASSERT_TRUE(r->capturePng(path.string()));
    r->endFrame();

    SDL_Surface* img = IMG_Load(path.string().c_str());
    ASSERT_NE(img, nullptr) << IMG_GetError();
    EXPECT_EQ(img->w, 1024);
    EXPECT_EQ(img->h, 768);
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(img, SDL_PIXELFORMAT_RGBA32, 0);
    ASSERT_NE(rgba, nullptr);
    auto at = [&](int x, int y) {
        const uint8_t* p = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4;
        return Color4B(p[0], p[1], p[2], p[3]);
    };
    EXPECT_EQ(at(5, 763), kRed);
    EXPECT_EQ(at(500, 300), Color4B(0, 0, 80));
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(img);

    // The capture also loads back as a texture of the same size.
    TextureInfo t = r->loadTexture(path.string());
    EXPECT_TRUE(t.valid());
    EXPECT_EQ(t.width, 1024);
    EXPECT_EQ(t.height, 768);
    std::filesystem::remove_all(path.parent_path());
}

// A picture decoded ahead loads as the same texture as one decoded when asked, and only once; a
// file decoded ahead that is no picture still fails to load.
TEST_F(SdlRendererTest, PicturesDecodedAheadLoadTheSame) {
    const auto path = tempFile("ahead.png");
    r->beginFrame({0, 0, 80, 255});
    r->drawQuad(rectQuad({0, 0, 300, 200}, kRed));
    r->drawQuad(rectQuad({500, 400, 520, 700}, {10, 200, 30, 128}));
    r->endFrame();
    ASSERT_TRUE(r->capturePng(path.string()));
    const std::string missing = (path.parent_path() / "missing.png").string();
    SdlRenderer::decodeAhead({path.string(), missing});

    const auto drawn = [&](const TextureInfo& t) {
        r->beginFrame(kBlack);
        r->drawQuad(rectQuad({0, 0, 1024, 768}, {255, 255, 255, 255}, BlendMode::Alpha, t.id, t.width, t.height));
        r->endFrame();
        return std::vector<uint32_t>(r->framePixels(), r->framePixels() + size_t(r->framePitch()) * 768);
    };
    const TextureInfo ahead = r->loadTexture(path.string());
    const TextureInfo now = r->loadTexture(path.string());
    ASSERT_TRUE(ahead.valid() && now.valid());
    EXPECT_NE(ahead.id, now.id);
    EXPECT_EQ(ahead.width, now.width);
    EXPECT_EQ(ahead.height, now.height);
    EXPECT_EQ(drawn(ahead), drawn(now));
    EXPECT_FALSE(r->loadTexture(missing).valid());
    SdlRenderer::dropDecodedAhead();
    std::filesystem::remove_all(path.parent_path());
}

TEST_F(SdlRendererTest, TextureLifecycleAndBadInput) {
    EXPECT_FALSE(r->loadTexture("/nonexistent/dir/missing.png").valid());
    EXPECT_FALSE(r->loadTexture(std::string(KV_TEST_DATA_DIR) + "/../CMakeLists.txt").valid()) << "not an image";
    uint8_t px[4] = {1, 2, 3, 4};
    EXPECT_FALSE(r->createTexture(nullptr, 4, 4).valid());
    EXPECT_FALSE(r->createTexture(px, 0, 1).valid());
    TextureInfo a = r->createTexture(px, 1, 1);
    TextureInfo b = solidTexture(*r, kRed);
    ASSERT_TRUE(a.valid() && b.valid());
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(r->textureCount(), 2u);
    r->releaseTexture(b.id);
    r->releaseTexture(b.id);  // twice is harmless
    EXPECT_EQ(r->textureCount(), 1u);
    r->beginFrame(kBlack);
    r->drawQuad(rectQuad({0, 0, 100, 100}, {255, 255, 255, 255}, BlendMode::Alpha, b.id, 64, 64));
    r->endFrame();
    EXPECT_EQ(r->pixel(50, 718), kBlack) << "a released texture draws nothing";
    EXPECT_EQ(r->quadsDrawn(), 0u);
}

// Broken geometry from a degenerate transform draws nothing or something bounded, never crashes.
TEST_F(SdlRendererTest, DegenerateAndHugeQuadsAreSafe) {
    TextureInfo t = solidTexture(*r, kRed, 4, 4);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    r->beginFrame(kBlack);
    Quad q = rectQuad({10, 10, 20, 20}, {255, 255, 255, 255}, BlendMode::Alpha, t.id, 4, 4);
    q.pos[1].x = nan;
    r->drawQuad(q);
    q = rectQuad({10, 10, 20, 20}, {255, 255, 255, 255}, BlendMode::Alpha, t.id, 4, 4);
    q.pos[3] = {inf, inf};
    r->drawQuad(q);
    r->drawQuad(rectQuad({100, 100, 0, 50}, kRed));                 // no area
    r->drawQuad(rectQuad({-1e30f, -1e30f, 2e30f, 2e30f}, {0, 0, 255, 255}));  // covers everything
    q = rectQuad({0, 0, 1024, 768}, {255, 255, 255, 128}, BlendMode::Alpha, t.id, 4, 4);
    for (Vec2& uv : q.uv) uv = uv * 1e12f;                          // far outside the texture
    r->drawQuad(q);
    r->drawLine({nan, 0}, {10, 10}, kRed, 3);
    r->drawLine({0, 0}, {1e30f, 1e30f}, kRed, 1e30f);
    r->endFrame();
    EXPECT_EQ(r->pixel(20, 748), Color4B(128, 0, 127)) << "the huge quad, then the clamped texture at half alpha";
}

// The window shows the same surface, so a windowed run captures exactly what an offscreen one does.
TEST(SdlWindowTest, WindowedFramesMatchOffscreenPixels) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string err;
    auto win = SdlRenderer::createWindow("test", 800, 800, &err);
    ASSERT_TRUE(win) << err;
    auto off = SdlRenderer::createOffscreen();
    ASSERT_TRUE(off);
    EXPECT_TRUE(win->hasWindow());
    EXPECT_EQ(win->windowSize(), Size(800, 800));
    EXPECT_FLOAT_EQ(win->viewport().scale(), 800.0f / 1024.0f);  // the whole width shows
    for (SdlRenderer* x : {win.get(), off.get()}) {
        x->beginFrame({20, 40, 60, 255});
        Quad q = rectQuad({300, 200, 200, 100}, {255, 200, 0, 200});
        q.pos[3] = {560, 330};  // not a rectangle
        x->drawQuad(q);
        x->drawLine({0, 0}, {1024, 768}, {255, 255, 255, 255}, 3);
        x->endFrame();
    }
    for (int y = 0; y < 768; y += 7)
        for (int x = 0; x < 1024; x += 7) ASSERT_EQ(win->pixel(x, y), off->pixel(x, y)) << x << "," << y;
}

}  // namespace
