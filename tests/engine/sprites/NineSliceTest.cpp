// Nine-slice geometry and drawing, and the shape-drawing node.

#include <gtest/gtest.h>

#include <cmath>

#include "MediaFixture.h"
#include "engine/sprites/DrawNode.h"
#include "engine/sprites/NineSliceSprite.h"

using namespace engine;

namespace {

// Checks where nine-slice pieces land and which part of the picture each one shows, first as plain
// rectangles from slices(), then as the quads the null renderer records for a drawn frame.
// Destination rectangles count y upwards from the content's bottom, source rectangles count y
// downwards from the picture's top, and pieces run left to right from the bottom row up. The
// expected numbers depend on the two 60 x 40 frames registered in SetUp, one upright and one
// stored turned. The last test covers shape drawing through the same recorded quads.
struct NineSliceTest : kvtest::MediaFixture {
    Scene* scene = nullptr;
    void SetUp() override {
        scene = runScene();
        png("ui.png", 512, 256);
        dir.put("ui.plist", R"({"format": "kavoria-atlas", "version": 1, "texture": "ui.png",
          "frames": [{"name": "box.png", "rect": [100, 50, 60, 40]},
                     {"name": "turned.png", "rect": [300, 0, 60, 40], "rotated": true}]})");
        ASSERT_TRUE(media().frames().addSpriteFramesWithFile(dir / "ui.plist"));
    }
};

using Slice = NineSliceSprite::Slice;

void expectSlices(const std::vector<Slice>& got, const std::vector<Slice>& want) {
    // The assert ends only this helper, which keeps the loop within both vectors; the calling test
    // goes on after it. Order counts as well as content.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].dest, want[i].dest) << "slice " << i;
        EXPECT_EQ(got[i].src, want[i].src) << "slice " << i;
    }
}

TEST_F(NineSliceTest, StretchingKeepsCornersAndStretchesEdgesAndCentre) {
    // Left 10, centre 40, right 10; top 5, centre 20, bottom 15.
    auto s = NineSliceSprite::createWithSpriteFrameName("box.png", {10, 5, 40, 20});
    EXPECT_EQ(s->getContentSize(), Size(60, 40));
    EXPECT_EQ(s->getOriginalSize(), Size(60, 40));
    // The borders keep their size and the centre takes the rest: 200 - 10 - 10 = 180 wide and 100
    // - 5 - 15 = 80 high.
    s->setPreferredSize({200, 100});
    expectSlices(s->slices(), {
        {{0, 0, 10, 15}, {0, 25, 10, 15}},    {{10, 0, 180, 15}, {10, 25, 40, 15}},  {{190, 0, 10, 15}, {50, 25, 10, 15}},
        {{0, 15, 10, 80}, {0, 5, 10, 20}},    {{10, 15, 180, 80}, {10, 5, 40, 20}},  {{190, 15, 10, 80}, {50, 5, 10, 20}},
        {{0, 95, 10, 5}, {0, 0, 10, 5}},      {{10, 95, 180, 5}, {10, 0, 40, 5}},    {{190, 95, 10, 5}, {50, 0, 10, 5}},
    });
}

// Only the destinations shrink; the sources keep their full border size, so corners are scaled
// down, not cropped. The middle column and row would have no extent and are left out, which leaves
// four pieces instead of nine.
TEST_F(NineSliceTest, ContentSmallerThanTheBordersShrinksThemInProportion) {
    auto s = NineSliceSprite::createWithSpriteFrameName("box.png", {10, 5, 40, 20});
    s->setContentSize({10, 10});
    // Horizontal borders 10 + 10 in 10: halves; vertical 15 + 5 in 10: halves; no centre.
    expectSlices(s->slices(), {
        {{0, 0, 5, 7.5f}, {0, 25, 10, 15}},
        {{5, 0, 5, 7.5f}, {50, 25, 10, 15}},
        {{0, 7.5f, 5, 2.5f}, {0, 0, 10, 5}},
        {{5, 7.5f, 5, 2.5f}, {50, 0, 10, 5}},
    });
}

TEST_F(NineSliceTest, InsetEdgeCases) {
    struct Case {
        Rect insets;
        // Columns times rows after dropping those without extent. Insets of {0, 0, 30, 20} leave a
        // centre and a right column, and a centre and a bottom row, so 2 x 2 = 4.
        size_t pieces;
        Rect centreSrc;  // the slice that stretches both ways
    } cases[] = {
        {{}, 9, {20, 40.0f / 3, 20, 40.0f / 3}},  // zero: thirds
        {{0, 0, 60, 40}, 1, {0, 0, 60, 40}},      // the whole picture is the centre
        {{0, 0, 30, 20}, 4, {0, 0, 30, 20}},      // no left or top border
        {{50, 30, 100, 100}, 4, {50, 30, 10, 10}},  // reaching past the picture: clamped
    };
    for (const auto& c : cases) {
        auto s = NineSliceSprite::createWithSpriteFrameName("box.png", c.insets);
        s->setContentSize({300, 200});
        auto slices = s->slices();
        EXPECT_EQ(slices.size(), c.pieces);
        bool found = false;
        float area = 0;
        for (const auto& sl : slices) {
            area += sl.dest.size.width * sl.dest.size.height;
            // Thirds such as 40 / 3 have no exact float value, so the sources are compared with a
            // tolerance.
            auto near = [](float a, float b) { return std::fabs(a - b) < 1e-4f; };
            if (near(sl.src.origin.x, c.centreSrc.origin.x) && near(sl.src.origin.y, c.centreSrc.origin.y) &&
                near(sl.src.size.width, c.centreSrc.size.width) && near(sl.src.size.height, c.centreSrc.size.height))
                found = true;
        }
        EXPECT_TRUE(found) << c.insets.origin.x << "," << c.insets.origin.y;
        EXPECT_FLOAT_EQ(area, 300 * 200);  // the pieces tile the content exactly
    }
}

TEST_F(NineSliceTest, DrawsOneQuadPerSliceWithAtlasCoordinates) {
    auto s = NineSliceSprite::createWithSpriteFrameName("box.png", {10, 5, 40, 20});
    s->setContentSize({200, 100});
    s->setAnchorPoint({0, 0});
    s->setPosition(50, 60);
    s->setOpacity(100);
    scene->addChild(s);
    // Plain auto copies the recording, so these quads do not depend on what the renderer does in
    // later frames.
    auto drawn = drawFrame();
    ASSERT_EQ(drawn.size(), 9u);
    const Quad& bl = drawn[0].quad;  // bottom-left corner piece
    EXPECT_EQ(bl.pos[0], Vec2(50, 60));
    EXPECT_EQ(bl.pos[3], Vec2(60, 75));
    // Texture coordinates are in texels with y downwards. The piece covers picture rows 25 to 40
    // and the frame starts at (100, 50), so its bottom is 50 + 40 = 90 and its top 50 + 25 = 75.
    EXPECT_EQ(bl.uv[0], Vec2(100, 90));  // the frame's bottom-left texel corner
    EXPECT_EQ(bl.uv[3], Vec2(110, 75));
    EXPECT_EQ(bl.color.a, 100);
    const Quad& tr = drawn[8].quad;
    EXPECT_EQ(tr.pos[3], Vec2(250, 160));
    EXPECT_EQ(tr.uv[3], Vec2(160, 50));
}

TEST_F(NineSliceTest, TurnedFrameAndFlipMapCornersConsistently) {
    auto s = NineSliceSprite::createWithSpriteFrameName("turned.png", {10, 5, 40, 20});
    s->setAnchorPoint({0, 0});
    s->setContentSize({200, 100});
    scene->addChild(s);
    auto drawn = drawFrame();
    ASSERT_EQ(drawn.size(), 9u);
    // Picture (u, v) sits at texture (300 + 40 - v, 0 + u): the picture's bottom-left corner is
    // the stored region's top-left.
    const Quad& bl = drawn[0].quad;
    EXPECT_EQ(bl.uv[0], Vec2(300, 0));
    // With u = 10 and v = 25, the piece's top-right corner maps to (340 - 25, 10) = (315, 10).
    EXPECT_EQ(bl.uv[3], Vec2(315, 10));

    s->setFlippedX(true);
    // The assignment replaces the recorded quads, so the reference bl must not be read after it.
    drawn = drawFrame();
    // The first slice (picture's bottom-left) now lands at the right end, mirrored.
    const Quad& m = drawn[0].quad;
    EXPECT_EQ(m.pos[0], Vec2(190, 0));
    EXPECT_EQ(m.pos[3], Vec2(200, 15));
    // Positions still run from left to right after the flip; it is the texture corners that change
    // sides. The picture's bottom-left texel, at index 0 before, is now at index 1, the
    // bottom-right.
    EXPECT_EQ(m.uv[1], Vec2(300, 0));
}

TEST_F(NineSliceTest, MissingFrameDrawsAPlaceholderOfTheContentSize) {
    auto s = NineSliceSprite::createWithSpriteFrameName("chat_popup_box.png", {30, 30, 6, 6});
    s->setContentSize({120, 80});
    s->setAnchorPoint({0, 0});
    scene->addChild(s);
    EXPECT_TRUE(s->isPlaceholder());
    auto drawn = drawFrame();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn[0].quad.pos[3], Vec2(120, 80));
    // Creating, resizing and drawing the sprite together report the missing name once.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("chat_popup_box.png"), std::string::npos);
}

TEST_F(NineSliceTest, WithoutScale9ThePictureStretchesWhole) {
    auto s = NineSliceSprite::createWithSpriteFrameName("box.png", {10, 5, 40, 20});
    // The insets stay set but are ignored, so the whole 60 x 40 picture fills the content as one
    // piece.
    s->setScale9Enabled(false);
    s->setContentSize({120, 80});
    expectSlices(s->slices(), {{{0, 0, 120, 80}, {0, 0, 60, 40}}});
}

TEST_F(NineSliceTest, DrawNodeShapesBecomeQuadsInWorldSpace) {
    auto d = DrawNode::create();
    d->setPosition(100, 0);
    d->setOpacity(128);
    d->drawLine({0, 0}, {10, 0}, {255, 0, 0, 255}, 4);
    d->drawPolygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {0, 255, 0, 200});
    d->drawRect({0, 0}, {20, 10}, {0, 0, 255, 255});
    d->drawDot({5, 5}, 3, {255, 255, 255, 255});
    d->drawLine({0, 0}, {0, 0}, {255, 0, 0, 255}, 4);  // zero length: nothing
    scene->addChild(d);
    auto drawn = drawFrame();
    // Quads follow the order of the calls: one for the line, two triangles for the four-cornered
    // polygon, four for the rectangle and 24 for the dot. The indices used below, with the dot
    // starting at 1 + 2 + 4 = 7, rely on this.
    ASSERT_EQ(drawn.size(), 1u + 2u + 4u + 24u);
    // The line is 4 wide around its segment.
    const Quad& line = drawn[0].quad;
    EXPECT_EQ(line.pos[0], Vec2(100, -2));
    EXPECT_EQ(line.pos[1], Vec2(110, -2));
    EXPECT_EQ(line.pos[2], Vec2(100, 2));
    EXPECT_EQ(line.pos[3], Vec2(110, 2));
    EXPECT_EQ(line.texture, 0u);
    EXPECT_EQ(line.color.a, 128);
    // A polygon triangle repeats its first corner, so the renderer's second triangle covers it.
    const Quad& tri = drawn[1].quad;
    EXPECT_EQ(tri.pos[0], tri.pos[2]);
    EXPECT_EQ(tri.pos[1], Vec2(110, 0));
    EXPECT_EQ(tri.pos[3], Vec2(110, 10));
    // The node's opacity scales the shape's own alpha, in integers: 200 * 128 / 255 gives 100, and
    // the opaque line above gets 128.
    EXPECT_EQ(tri.color.a, 200 * 128 / 255);
    // Every dot corner lies on or inside its radius.
    for (size_t i = 7; i < drawn.size(); ++i)
        for (const Vec2& p : drawn[i].quad.pos) EXPECT_LE(p.distance({105, 5}), 3.0001f);

    // The node stays in the scene, so an empty frame shows that its shapes are gone, not merely
    // that it was removed.
    d->clear();
    EXPECT_TRUE(drawFrame().empty());
}

}  // namespace
