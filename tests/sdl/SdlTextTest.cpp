/*
 * Checks that text layout and text pixels agree with each other. One TextStyle is changed step by
 * step and passed to measure, which gives size and lines, and to rasterize, which gives an RGBA
 * bitmap. Widths are compared with each other: equal widths stand for the same font face. The
 * expected font paths need the DejaVu fonts installed under /usr/share/fonts.
 */
#include <gtest/gtest.h>

#include "engine/render/sdl/SdlTextRasterizer.h"

using namespace engine;

namespace {

// Counts the columns in x0 up to, but not including, x1 that hold at least one pixel with non-zero
// alpha. The break makes a column count once, however tall its ink is.
int inkColumns(const TextBitmap& bm, int x0, int x1) {
    int n = 0;
    for (int x = x0; x < x1; ++x)
        for (int y = 0; y < bm.height; ++y)
            if (bm.rgba[(static_cast<size_t>(y) * bm.width + x) * 4 + 3] > 0) {
                ++n;
                break;
            }
    return n;
}

TEST(SdlText, MeasurementGrowsWithTextAndWrapsInABox) {
    SdlTextRasterizer r;
    ASSERT_TRUE(r.ready());
    TextStyle st;
    st.font = "Arial";
    st.size = 24;
    TextMetrics a = r.measure("Spin", st), b = r.measure("Spin to win", st), c = r.measure("Spin to win big chips", st);
    EXPECT_GT(a.size.width, 20);
    EXPECT_LT(a.size.width, b.size.width);
    EXPECT_LT(b.size.width, c.size.width);
    EXPECT_EQ(a.size.height, b.size.height);
    EXPECT_GE(a.size.height, 24);
    EXPECT_EQ(a.lines.size(), 1u);

    st.size = 48;
    EXPECT_GT(r.measure("Spin", st).size.width, a.size.width * 1.8f);

    st.size = 24;
    // Half the one-line width forces at least two lines. The measured width is then the box width
    // rounded up, not that of the longest line.
    st.box = {c.size.width / 2, 0};
    TextMetrics w = r.measure("Spin to win big chips", st);
    EXPECT_GE(w.lines.size(), 2u);
    EXPECT_EQ(w.size.width, std::ceil(c.size.width / 2));
    EXPECT_EQ(w.size.height, w.lineHeight * w.lines.size());
    for (const TextLine& l : w.lines) EXPECT_LE(l.width, st.box.width) << l.text;
}

TEST(SdlText, FontNamesResolveToDejaVu) {
    SdlTextRasterizer r;
    TextStyle st;
    st.size = 30;
    auto width = [&](const char* font) {
        st.font = font;
        return r.measure("Jackpot 12345", st).size.width;
    };
    float arial = width("Arial");
    EXPECT_EQ(width("Helvetica"), arial);
    EXPECT_EQ(width("Marker Felt"), arial);
    EXPECT_EQ(width("Paint Boy"), arial);
    EXPECT_EQ(width("No Such Font"), arial);
    EXPECT_EQ(width("/nonexistent/Font.ttf"), arial);
    EXPECT_GT(width("Arial-BoldMT"), arial);  // the bold face is wider
    // A .ttf given by path is loaded as that file.
    EXPECT_NE(width("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"), arial);
}

TEST(SdlText, LocatorFindsGameFontNames) {
    SdlTextRasterizer r([](const std::string& name) {
        return name == "fonts/Mono.ttf" ? std::string("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf") : "";
    });
    EXPECT_EQ(r.fontFile("fonts/Mono.ttf"), "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    EXPECT_EQ(r.fontFile("Arial"), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}

TEST(SdlText, RasterisesWhiteGlyphsPlacedByAlignment) {
    SdlTextRasterizer r;
    TextStyle st;
    st.size = 20;
    TextMetrics m = r.measure("WIN", st);
    // The box is set after measuring, so m holds the width of the text itself.
    st.box = {200, 60};
    for (TextAlign align : {TextAlign::Left, TextAlign::Right}) {
        st.align = align;
        TextBitmap bm = r.rasterize("WIN", st);
        ASSERT_EQ(bm.width, 200);
        ASSERT_EQ(bm.height, 60);
        ASSERT_EQ(bm.rgba.size(), 200u * 60 * 4);
        int left = inkColumns(bm, 0, 100), right = inkColumns(bm, 100, 200);
        if (align == TextAlign::Left) {
            // Gaps between letters have no ink, so only half the measured width is asked for.
            EXPECT_GT(left, m.size.width / 2);
            EXPECT_EQ(right, 0);
        } else {
            EXPECT_EQ(left, 0);
            EXPECT_GT(right, m.size.width / 2);
        }
        // Red is 255 even where nothing is drawn: the glyph shapes are in the alpha channel.
        for (size_t i = 0; i < bm.rgba.size(); i += 4) ASSERT_EQ(bm.rgba[i], 255);
    }
    EXPECT_TRUE(r.rasterize("", st).rgba.size() == 200u * 60 * 4);
}

}  // namespace
