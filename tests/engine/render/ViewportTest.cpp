#include <gtest/gtest.h>

#include "engine/render/Viewport.h"

using namespace engine;

namespace {

// The no-border policy for a few window shapes: the scale is the larger ratio, the design area is
// centred, and window points map back to the design points they show.
TEST(NoBorderViewport, MapsWindowPointsToDesignPoints) {
    struct Case {
        Size window;
        float scale;
        Vec2 offset;
        Rect visible;
        Vec2 windowPoint, designPoint;
    } cases[] = {
        // Same size: identity apart from the y flip.
        {{1024, 768}, 1, {0, 0}, {0, 0, 1024, 768}, {0, 0}, {0, 768}},
        {{1024, 768}, 1, {0, 0}, {0, 0, 1024, 768}, {1024, 768}, {1024, 0}},
        // Twice the size.
        {{2048, 1536}, 2, {0, 0}, {0, 0, 1024, 768}, {1024, 768}, {512, 384}},
        // Wider than 4:3: scaled by the width, top and bottom cropped.
        {{1600, 900}, 1600.0f / 1024, {0, (900 - 768 * 1600.0f / 1024) / 2}, {0, 96, 1024, 576}, {800, 450}, {512, 384}},
        {{1600, 900}, 1600.0f / 1024, {0, -150}, {0, 96, 1024, 576}, {0, 0}, {0, 672}},
        // Taller than 4:3 (a portrait window): scaled by the height, sides cropped.
        {{600, 800}, 800.0f / 768, {(600 - 1024 * 800.0f / 768) / 2, 0}, {224, 0, 576, 768}, {0, 800}, {224, 0}},
        // Smaller than the design size.
        {{512, 384}, 0.5f, {0, 0}, {0, 0, 1024, 768}, {256, 96}, {512, 576}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width << "x" << c.window.height);
        Viewport v = Viewport::make(c.window);
        EXPECT_FLOAT_EQ(v.scale(), c.scale);
        EXPECT_NEAR(v.offset.x, c.offset.x, 1e-3);
        EXPECT_NEAR(v.offset.y, c.offset.y, 1e-3);
        Rect vis = v.visibleRect();
        EXPECT_NEAR(vis.origin.x, c.visible.origin.x, 1e-3);
        EXPECT_NEAR(vis.origin.y, c.visible.origin.y, 1e-3);
        EXPECT_NEAR(vis.size.width, c.visible.size.width, 1e-3);
        EXPECT_NEAR(vis.size.height, c.visible.size.height, 1e-3);
        Vec2 d = v.windowToDesign(c.windowPoint);
        EXPECT_NEAR(d.x, c.designPoint.x, 1e-3);
        EXPECT_NEAR(d.y, c.designPoint.y, 1e-3);
        Vec2 back = v.designToWindow(d);
        EXPECT_NEAR(back.x, c.windowPoint.x, 1e-3);
        EXPECT_NEAR(back.y, c.windowPoint.y, 1e-3);
        // Every window corner shows a point of the design area: nothing outside it is visible.
        for (Vec2 corner : {Vec2(0, 0), Vec2(c.window.width, c.window.height)}) {
            Vec2 p = v.windowToDesign(corner);
            EXPECT_GE(p.x, -1e-3);
            EXPECT_LE(p.x, 1024 + 1e-3);
            EXPECT_GE(p.y, -1e-3);
            EXPECT_LE(p.y, 768 + 1e-3);
        }
    }
}

TEST(NoBorderViewport, DegenerateWindowKeepsUnitScale) {
    Viewport v = Viewport::make({0, 0});
    EXPECT_EQ(v.scale(), 1);
    Vec2 p = v.windowToDesign({10, 10});
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

}  // namespace

namespace {

// The other two policies of the same mapping, as the director offers them.
TEST(Viewport, ShowAllAndExactFit) {
    Viewport all = Viewport::make({1600, 900}, kDesignSize, ResolutionPolicy::ShowAll);
    EXPECT_FLOAT_EQ(all.scaleX, 900.0f / 768);
    EXPECT_FLOAT_EQ(all.scaleY, 900.0f / 768);
    EXPECT_NEAR(all.offset.x, (1600 - 1024 * 900.0f / 768) / 2, 1e-3);  // borders left and right
    EXPECT_NEAR(all.offset.y, 0, 1e-3);
    Rect vis = all.visibleRect();
    EXPECT_EQ(vis.size, kDesignSize);
    Vec2 c = all.windowToDesign({800, 450});
    EXPECT_NEAR(c.x, 512, 1e-3);
    EXPECT_NEAR(c.y, 384, 1e-3);

    Viewport fit = Viewport::make({2048, 768}, kDesignSize, ResolutionPolicy::ExactFit);
    EXPECT_FLOAT_EQ(fit.scaleX, 2);
    EXPECT_FLOAT_EQ(fit.scaleY, 1);
    Vec2 p = fit.windowToDesign({2048, 0});
    EXPECT_NEAR(p.x, 1024, 1e-3);
    EXPECT_NEAR(p.y, 768, 1e-3);
    Rect r = fit.designRectFromBottomLeft();
    EXPECT_EQ(r.size, Size(2048, 768));
    EXPECT_NEAR(r.origin.x, 0, 1e-3);
}

}  // namespace
