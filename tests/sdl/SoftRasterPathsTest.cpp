// Every way of drawing a frame gives the same pixels: plain C++, SSE2 and AVX2 blend loops, the
// row-by-row path of upright sprites, and frames split into bands over several threads.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/render/sdl/SdlRenderer.h"
#include "engine/render/sdl/SoftRaster.h"

using namespace engine;

namespace {

// A texture where neighbouring texels differ in every channel, alpha included.
std::vector<uint8_t> noisyTexture(int w, int h, uint32_t seed) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    uint32_t x = seed;
    for (auto& b : px) {
        // A linear congruential generator, wrapping at 32 bits. The top byte is taken because the
        // low bits of such a generator repeat after short periods. The same seed gives the same
        // texture for each frame that is compared.
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    // Some fully opaque and fully clear texels: the blend loops take shortcuts there.
    for (size_t i = 3; i < px.size(); i += 4 * 7) px[i] = 255;
    // Texels 3, 14, 25 and so on become clear. Texel 14 was made opaque by the loop above and ends
    // up clear, so the order of the two loops matters.
    for (size_t i = 3 + 4 * 3; i < px.size(); i += 4 * 11) px[i] = 0;
    return px;
}

// Design coordinates have y up and texture rows run from the top, so the lower corners get v = th.
// tw and th are in texels and need not match w and h: a difference scales the sprite.
Quad rect(float x, float y, float w, float h, uint32_t tex, float tw, float th, Color4B c, BlendMode b) {
    Quad q;
    q.texture = tex;
    q.pos[0] = {x, y}, q.pos[1] = {x + w, y}, q.pos[2] = {x, y + h}, q.pos[3] = {x + w, y + h};
    q.uv[0] = {0, th}, q.uv[1] = {tw, th}, q.uv[2] = {0, 0}, q.uv[3] = {tw, 0};
    q.color = c;
    q.blend = b;
    return q;
}

// Builds the corners from two half axes around the centre, in the same order as rect, whose call
// here supplies only uv, colour and blend. At 0 degrees and scale 1 with 64 x 48 texels, ux is
// (32, 0) and uy is (0, 24), so pos[0] is the centre minus (32, 24). Positive angles turn
// counter-clockwise with y up.
Quad turned(Vec2 centre, float degrees, float scale, uint32_t tex, float tw, float th, Color4B c, BlendMode b) {
    Quad q = rect(0, 0, 0, 0, tex, tw, th, c, b);
    float a = degrees * std::numbers::pi_v<float> / 180;
    Vec2 ux{std::cos(a) * tw / 2 * scale, std::sin(a) * tw / 2 * scale};
    Vec2 uy{-std::sin(a) * th / 2 * scale, std::cos(a) * th / 2 * scale};
    q.pos[0] = centre - ux - uy, q.pos[1] = centre + ux - uy, q.pos[2] = centre - ux + uy, q.pos[3] = centre + ux + uy;
    return q;
}

// draw runs between beginFrame and endFrame and may run many times, so it must issue the same
// calls each time and pop each clip it pushes.
struct Scene {
    const char* name;
    std::function<void(SdlRenderer&, uint32_t tex)> draw;  // tex: 64 x 48 noisy texels
};

const BlendMode kModes[] = {BlendMode::Alpha, BlendMode::Additive, BlendMode::Multiply, BlendMode::None};
// No tint, alpha only, colour only, and both together.
const Color4B kTints[] = {{255, 255, 255, 255}, {255, 255, 255, 140}, {200, 90, 255, 255}, {30, 255, 170, 77}};

const Scene kScenes[] = {
    {"upright 1:1 on whole pixels, every mode and tint",
     [](SdlRenderer& r, uint32_t t) {
         int i = 0;
         for (BlendMode m : kModes)
             for (Color4B c : kTints) {
                 r.drawQuad(rect(float(20 + 70 * i), float(40 + 37 * (i % 5)), 64, 48, t, 64, 48, c, m));
                 // 13 is no multiple of 4 or 8, so a loop that takes several pixels at once has
                 // some left over at the end of each row.
                 r.drawQuad(rect(float(30 + 70 * i), float(300 + 41 * (i % 7)), 13, 5, t, 13, 5, c, m));  // narrow
                 ++i;
             }
     }},
    {"upright at fractional positions, mirrored and off the edges",
     [](SdlRenderer& r, uint32_t t) {
         for (int i = 0; i < 12; ++i) {
             BlendMode m = kModes[i % 4];
             r.drawQuad(rect(100.5f + 77 * i, 200.25f + 13 * i, 64, 48, t, 64, 48, kTints[i % 4], m));
             Quad flipped = rect(60.f + 80 * i, 500, 64, 48, t, 64, 48, kTints[(i + 1) % 4], m);
             // Only the texture coordinates change places: the corners stay, and u now falls as x
             // grows.
             std::swap(flipped.uv[0], flipped.uv[1]), std::swap(flipped.uv[2], flipped.uv[3]);
             r.drawQuad(flipped);
         }
         // Only 34 x 28 pixels of this sprite are on the surface, so sampling has to begin inside
         // the texture. The next one keeps 24 x 28 at the opposite corner.
         r.drawQuad(rect(-30, -20, 64, 48, t, 64, 48, kTints[1], BlendMode::Alpha));
         r.drawQuad(rect(1000, 740, 64, 48, t, 64, 48, kTints[3], BlendMode::Additive));
     }},
    {"turned and scaled quads in every mode",
     [](SdlRenderer& r, uint32_t t) {
         // The tint changes with each quad and the mode after every four, so the first 16 quads
         // cover all pairs of the two. The last eight repeat the first two modes at other angles
         // and places.
         for (int i = 0; i < 24; ++i)
             r.drawQuad(turned({float(60 + 41 * i), float(100 + 27 * (i % 9))}, 17.0f * float(i), 0.4f + 0.17f * float(i % 9),
                               t, 64, 48, kTints[i % 4], kModes[(i / 4) % 4]));
         // About 488 rows high at this angle, from design y 356 to 844, so the top edge of the
         // surface cuts it too.
         r.drawQuad(turned({512, 600}, 33, 6.5f, t, 64, 48, kTints[1], BlendMode::Alpha));  // across many bands
     }},
    {"upright and scaled: shrunk, grown, stretched, mirrored, upside down, off the edges and cut",
     [](SdlRenderer& r, uint32_t t) {
         const float scales[][2] = {{0.95f, 0.95f}, {0.5f, 0.5f}, {1.3f, 1.3f}, {2.0f, 0.75f}, {0.37f, 1.9f}, {3.1f, 3.1f}};
         for (int i = 0; i < 24; ++i) {
             const float* s = scales[i % 6];
             // i % 6 picks the scale and i / 6 the mode, so each scale meets each mode once.
             Quad q = rect(40.25f + 41 * float(i), 60.5f + 29 * float(i % 7), 64 * s[0], 48 * s[1], t, 64, 48, kTints[i % 4],
                           kModes[(i / 6) % 4]);
             // The first swap mirrors left to right, the second turns the picture upside down.
             // Quad 17 gets both.
             if (i % 5 == 2) std::swap(q.uv[0], q.uv[1]), std::swap(q.uv[2], q.uv[3]);
             if (i % 7 == 3) std::swap(q.uv[0], q.uv[2]), std::swap(q.uv[1], q.uv[3]);
             r.drawQuad(q);
         }
         // The corners are on whole pixels, but 64 texels over 61 pixels is a step of about 1.05,
         // so the row cannot be copied one texel per pixel.
         for (int i = 0; i < 8; ++i)  // whole-pixel corners at 0.95x, as a shrunk button
             r.drawQuad(rect(float(100 + 90 * i), 420, 61, 46, t, 64, 48, kTints[i % 4], BlendMode::Alpha));
         r.drawQuad(rect(-50, 700, 200, 150, t, 64, 48, kTints[1], BlendMode::Alpha));
         // The quad covers x 280.5 to 440.5 and y 290 to 410, so this clip cuts all four sides.
         // The first visible column is about 7.8 texels into the texture.
         r.pushClip({300, 300, 123, 77});
         r.drawQuad(rect(280.5f, 290, 64 * 2.5f, 48 * 2.5f, t, 64, 48, kTints[2], BlendMode::Alpha));
         r.popClip();
         Quad part = rect(600, 500, 90, 70, t, 32, 24, kTints[0], BlendMode::Alpha);  // part of the texture
         // Moves the part to u 16..48 and v 12..36, away from the texture's borders. Sampling too
         // far would bring in neighbouring noisy texels and change the pixels.
         for (Vec2& uv : part.uv) uv = {uv.x + 16, uv.y + 12};
         r.drawQuad(part);
     }},
    {"upright and scaled at random: sizes, fractions, mirrors, parts of the texture, clips",
     [](SdlRenderer& r, uint32_t t) {
         // The generator is made anew with a fixed seed on each call. One kept between calls would
         // give each way of drawing different quads, and the frames could not be compared.
         std::mt19937 rng(4242);
         std::uniform_real_distribution<float> pos(-40, 1000), scale(0.3f, 2.6f), part(0, 1);
         for (int i = 0; i < 300; ++i) {
             // Widths and heights off the multiples of eight, positions off whole pixels.
             const float w = 64 * scale(rng), h = 48 * scale(rng);
             Quad q = rect(pos(rng), pos(rng) * 0.75f, w, h, t, 64, 48, kTints[i % 4], kModes[(i / 4) % 4]);
             if (i % 3 == 0) {  // a part of the texture, down to its last row and column
                 // At least 24 x 18 texels remain, since u0 is at most 40 and v0 at most 30.
                 const float u0 = 40 * part(rng), v0 = 30 * part(rng);
                 q.uv[0] = {u0, 48}, q.uv[1] = {64, 48}, q.uv[2] = {u0, v0}, q.uv[3] = {64, v0};
             }
             if (i % 4 == 1) std::swap(q.uv[0], q.uv[1]), std::swap(q.uv[2], q.uv[3]);
             if (i % 6 == 5) std::swap(q.uv[0], q.uv[2]), std::swap(q.uv[1], q.uv[3]);
             const bool clipped = i % 5 == 0;
             // The clip keeps 30 to 75 percent of the width and 20 to 70 percent of the height,
             // cutting all four sides. pos[0] is still the lower left corner here, because the
             // mirroring above swaps only uv.
             if (clipped) r.pushClip({q.pos[0].x + w * 0.3f, q.pos[0].y + h * 0.2f, w * 0.45f, h * 0.5f});
             r.drawQuad(q);
             if (clipped) r.popClip();
         }
     }},
    {"clipping, nested and cutting quads and lines",
     [](SdlRenderer& r, uint32_t t) {
         r.pushClip({101, 57, 403, 331});
         for (int i = 0; i < 8; ++i) r.drawQuad(rect(float(80 + 55 * i), float(40 + 40 * i), 64, 48, t, 64, 48, kTints[i % 4], kModes[i % 4]));
         // Together with the outer clip this leaves x 250..350 and y 57..388. The turned quad is
         // wider than that and is cut on both sides.
         r.pushClip({250, 0, 100, 768});
         r.drawQuad(turned({300, 200}, 45, 3, t, 64, 48, kTints[3], BlendMode::Additive));
         r.drawLine({0, 0}, {1024, 700}, {255, 0, 0, 200}, 3);
         r.popClip();
         r.popClip();
         // Design y 300..301 is pixel row 467, so one row of the sprite remains, from x 600 to
         // 653.
         r.pushClip({600, 300, 200, 1});  // one row
         r.drawQuad(rect(590, 280, 64, 48, t, 64, 48, kTints[0], BlendMode::Alpha));
         r.popClip();
         r.drawLine({10, 760}, {1010, 10}, {0, 255, 90, 120}, 1);
         r.drawQuad(rect(700, 400, 300, 300, 0, 1, 1, {40, 80, 200, 150}, BlendMode::Alpha));  // untextured
     }},
};

struct Way {
    const char* name;
    soft::Simd simd;
    int threads;
    bool fastPath;
};

// Draws one scene in one way and returns its pixels row by row from the top, or an empty vector if
// there is no renderer. The blend level and the fast path are set through free functions, not on
// the renderer, so they stay in force after the return.
std::vector<uint32_t> drawFrame(const Scene& scene, const Way& way) {
    auto r = SdlRenderer::createOffscreen(1024, 768);
    if (!r) return {};
    soft::setSimd(way.simd);
    soft::setUprightFastPath(way.fastPath);
    r->setDrawThreads(way.threads);
    std::vector<uint8_t> px = noisyTexture(64, 48, 77);
    TextureInfo tex = r->createTexture(px.data(), 64, 48);
    r->beginFrame({37, 91, 150, 200});
    scene.draw(*r, tex.id);
    r->endFrame();
    std::vector<uint32_t> out;
    out.reserve(1024 * 768);
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) {
            Color4B c = r->pixel(x, y);
            // Packed as alpha, red, green, blue from the high byte down. The clear colour {37, 91,
            // 150, 200} becomes 0xC8255B96, the value the tests use for background.
            out.push_back(uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
        }
    return out;
}

class SoftRasterPathsTest : public ::testing::Test {
protected:
    // Puts back the settings that outlive a renderer, so that a later test does not run with the
    // last level chosen here.
    void TearDown() override {
        soft::setSimd(soft::bestSimd());
        soft::setUprightFastPath(true);
    }
};

TEST_F(SoftRasterPathsTest, EveryPathDrawsTheSamePixels) {
    const Way reference{"scalar, triangles only, one thread", soft::Simd::Scalar, 1, false};
    std::vector<Way> ways = {
        {"scalar", soft::Simd::Scalar, 1, true},
        {"sse2", soft::Simd::Sse2, 1, true},
        {"sse2, triangles only", soft::Simd::Sse2, 1, false},
        {"scalar on 3 threads", soft::Simd::Scalar, 3, true},
        {"sse2 on 5 threads", soft::Simd::Sse2, 5, true},
    };
    // Asking for a level the machine lacks falls back to a lower one, so without this check the
    // "avx2" entries would compare another loop under the wrong name.
    if (soft::bestSimd() == soft::Simd::Avx2) {
        ways.push_back({"avx2", soft::Simd::Avx2, 1, true});
        ways.push_back({"avx2, triangles only", soft::Simd::Avx2, 1, false});
        ways.push_back({"avx2 on 8 threads", soft::Simd::Avx2, 8, true});
    } else {
        std::cout << "[ note ] no AVX2 on this machine: its loop is not compared\n";
    }
    for (const Scene& scene : kScenes) {
        const std::vector<uint32_t> want = drawFrame(scene, reference);
        ASSERT_EQ(want.size(), 1024u * 768u) << "no offscreen renderer";
        size_t drawn = 0;
        // Counts pixels that differ from the background. An empty scene would come out the same in
        // every way and prove nothing.
        for (uint32_t p : want) drawn += p != 0xC8255B96u;
        EXPECT_GT(drawn, 2000u) << scene.name << ": the scene draws next to nothing";
        for (const Way& way : ways) {
            const std::vector<uint32_t> got = drawFrame(scene, way);
            ASSERT_EQ(got.size(), want.size());
            size_t differ = 0, first = 0;
            // differ is raised only on a mismatch, and first keeps the index of the earliest one.
            // Index 2058 is x 10, y 2.
            for (size_t i = 0; i < got.size(); ++i)
                if (got[i] != want[i] && differ++ == 0) first = i;
            EXPECT_EQ(differ, 0u) << scene.name << " / " << way.name << ": first at x " << first % 1024 << ", y "
                                  << first / 1024 << std::hex << " got " << got[first] << " want " << want[first];
        }
    }
}

TEST_F(SoftRasterPathsTest, LevelsFallBackToWhatTheMachineRuns) {
    EXPECT_EQ(soft::setSimd(soft::Simd::Scalar), soft::Simd::Scalar);
    EXPECT_EQ(soft::currentSimd(), soft::Simd::Scalar);
    // The return value is the level really in force, which may be lower than the one asked for.
    EXPECT_EQ(soft::setSimd(soft::Simd::Avx2), soft::bestSimd());
    EXPECT_EQ(soft::currentSimd(), soft::bestSimd());
}

}  // namespace

namespace {

// A frame drawn in bands (each band walking only the draws that cross it) equals its quads drawn
// straight into one buffer, one after another, unclipped: draws that cross many bands, turned
// ones, and a few that end exactly on a band's edge.
TEST_F(SoftRasterPathsTest, AFrameInBandsEqualsItsQuadsDrawnStraight) {
    std::vector<uint8_t> px = noisyTexture(64, 48, 91);
    std::vector<uint32_t> texels(64 * 48);
    // Reorders the R, G, B, A bytes into the packed form that the direct path reads, so both paths
    // start from the same texels.
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint32_t(px[i * 4 + 3]) << 24 | uint32_t(px[i * 4]) << 16 | uint32_t(px[i * 4 + 1]) << 8 | px[i * 4 + 2];
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> x(-50, 1000), top(-20, 700), height(2, 760), width(3, 400);
    std::vector<Quad> quads;
    for (int i = 0; i < 60; ++i) {
        // For upright quads with i a multiple of ten, i % 5 is 0, so y is 768 - h and the quad
        // fills the pixel rows from 0 to h - 1: 48 rows for i = 0, 144 for i = 30.
        const float y = top(rng), h = i % 10 == 0 ? 48.0f * float(1 + i % 4) : height(rng);  // some on band edges
        Quad q = i % 7 == 3 ? turned({x(rng), y}, 10.0f * float(i), 2.5f, 0, 64, 48, kTints[i % 4], kModes[i % 4])
                            : rect(x(rng), i % 10 == 0 ? 768 - 48.0f * float(i % 5) - h : y, width(rng), h, 0, 64, 48,
                                   kTints[i % 4], kModes[(i / 4) % 4]);
        quads.push_back(q);
    }
    const soft::Texture tex{texels.data(), 64, 48};
    // Filled with the packed clear colour of the frames below, as blending depends on what is
    // already there.
    std::vector<uint32_t> want(1024 * 768, 0xC8255B96u);
    const soft::Target target{want.data(), 1024, 768, 1024};
    for (const Quad& q : quads) {
        soft::Vertex v[4];
        // Turns design y into pixel rows counted from the top: y 100 becomes 668. The corner order
        // stays, so v[0] is still the lower left.
        for (int k = 0; k < 4; ++k) v[k] = {q.pos[k].x, 768 - q.pos[k].y, q.uv[k].x, q.uv[k].y};
        // Drawn in list order, which the banded frame must keep too: where quads overlap, another
        // order gives other colours.
        soft::drawQuad(target, {0, 0, 1024, 768}, tex, v, q.color, q.blend);
    }
    for (int threads : {1, 5}) {
        auto r = SdlRenderer::createOffscreen(1024, 768);
        ASSERT_TRUE(r);
        r->setDrawThreads(threads);
        const TextureInfo t = r->createTexture(px.data(), 64, 48);
        r->beginFrame({37, 91, 150, 200});
        // Copied by value, because the texture id belongs to this renderer and the list is used
        // again for the next thread count.
        for (Quad q : quads) {
            q.texture = t.id;
            r->drawQuad(q);
        }
        r->endFrame();
        size_t differ = 0, first = 0;
        for (int yy = 0; yy < 768; ++yy)
            for (int xx = 0; xx < 1024; ++xx) {
                const Color4B c = r->pixel(xx, yy);
                const uint32_t got = uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
                if (got != want[size_t(yy) * 1024 + xx] && differ++ == 0) first = size_t(yy) * 1024 + xx;
            }
        EXPECT_EQ(differ, 0u) << threads << " threads: first at x " << first % 1024 << ", y " << first / 1024;
    }
}

}  // namespace
