/*
 * Tests text layout with made-up character widths, so that the expected lines, sizes and positions
 * can be worked out by hand and no font is needed. The helper layout() runs layoutText with a
 * fixed measuring function, and lines() reduces the result to its strings. Later tests cover UTF-8
 * decoding, the rasterizer that draws bars in place of glyphs, and the choice of a font file for a
 * font name.
 */
#include <gtest/gtest.h>

#include "engine/render/NullTextRasterizer.h"

using namespace engine;

namespace {

// Every character 10 wide, lines 20 high: the layout rules without any font.
TextMetrics layout(const std::string& text, float boxWidth, float boxHeight = 0) {
    TextStyle st;
    st.box = {boxWidth, boxHeight};
    return layoutText(text, st, 20, [](std::string_view run) {
        float n = 0;
        // nextCodePoint moves i forward itself, so the loop has no step of its own. Counting code
        // points and not bytes makes a three-byte CJK character 10 wide.
        for (size_t i = 0; i < run.size();) nextCodePoint(run, i), ++n;
        return n * 10;
    });
}

// Keeps only the text of each line, so a failed comparison prints the full list of lines.
std::vector<std::string> lines(const TextMetrics& m) {
    std::vector<std::string> out;
    for (const auto& l : m.lines) out.push_back(l.text);
    return out;
}

using L = std::vector<std::string>;

TEST(TextLayout, BreaksLinesInABox) {
    struct Case {
        const char* text;
        float width;
        L want;
    } cases[] = {
        {"", 100, {}},
        {"hello world", 0, {"hello world"}},            // no box: one line
        {"hello world", 110, {"hello world"}},          // fits exactly
        {"hello world", 100, {"hello", "world"}},       // the space at the break is dropped
        {"a b c d e f", 30, {"a b", "c d", "e f"}},
        {"one\ntwo three", 200, {"one", "two three"}},  // explicit breaks
        {"one\r\n\ntwo", 200, {"one", "", "two"}},      // CRLF and an empty line
        {"  indented", 200, {"  indented"}},            // leading spaces of a paragraph stay
        {"abcdefghij", 40, {"abcd", "efgh", "ij"}},     // a word wider than the box is cut
        {"ab abcdefgh", 40, {"ab", "abcd", "efgh"}},
        {"\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C", 20,  // CJK breaks anywhere
         {"\xE4\xBD\xA0\xE5\xA5\xBD", "\xE4\xB8\x96\xE7\x95\x8C"}},
        {"x", 5, {"x"}},                                // narrower than one character: still one per line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // "hello world" measures 110, so it fits a box of 110 but breaks at 100. In "ab abcdefgh"
        // at 40, the long word starts on a new line and does not fill up the one holding "ab";
        // only then is it cut into pieces of four.
        EXPECT_EQ(lines(layout(c.text, c.width)), c.want);
    }
}

TEST(TextLayout, SizesFollowTheBoxOrTheText) {
    TextMetrics m = layout("hello world", 100);
    // Two lines of five characters: 5 * 10 wide and 2 * 20 high.
    EXPECT_EQ(m.textSize, Size(50, 40));
    EXPECT_EQ(m.size, Size(100, 40));  // box width, text height
    m = layout("hello world", 0);
    EXPECT_EQ(m.size, Size(110, 20));
    m = layout("hi", 100, 70);
    // The text is only 20 by 20, but a box dimension that is set decides the size.
    EXPECT_EQ(m.size, Size(100, 70));
    EXPECT_EQ(layout("", 0).size, Size(0, 0));
}

TEST(TextLayout, LineOriginsFollowAlignment) {
    TextStyle st;
    st.box = {100, 100};
    // Counts bytes as characters, which is right for this ASCII text.
    TextMetrics m = layoutText("ab\nabcd", st, 20, [](std::string_view r) { return r.size() * 10.0f; });
    struct Case {
        TextAlign h;
        TextVAlign v;
        Vec2 first, second;
    } cases[] = {
        {TextAlign::Left, TextVAlign::Top, {0, 0}, {0, 20}},
        {TextAlign::Center, TextVAlign::Center, {40, 30}, {30, 50}},
        {TextAlign::Right, TextVAlign::Bottom, {80, 60}, {60, 80}},
    };
    for (const Case& c : cases) {
        // The alignment changes after layout, so one set of metrics serves all cases. For the
        // centred case the block is 40 high, so it starts at (100 - 40) / 2 = 30; "ab" starts at
        // (100 - 20) / 2 = 40 and "abcd" at 30.
        st.align = c.h, st.valign = c.v;
        EXPECT_EQ(lineOrigin(m, 0, st), c.first);
        EXPECT_EQ(lineOrigin(m, 1, st), c.second);
    }
}

TEST(TextLayout, MalformedUtf8DecodesAsReplacement) {
    // Literals such as "\xFF" "a" are split because "a" is a hex digit and would be read as part
    // of the escape.
    struct Case {
        std::string bytes;
        std::vector<char32_t> want;
    } cases[] = {
        {"a\xC3\xA9", {'a', 0xE9}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xC3", {0xFFFD}},                 // truncated
        {"\xC0\xAF", {0xFFFD}},             // overlong
        {"\xED\xA0\x80", {0xFFFD}},         // surrogate
        {"\xFF" "a", {0xFFFD, 'a'}},
        {"\xE4\xBD" "a", {0xFFFD, 0xFFFD, 'a'}},  // a cut sequence does not swallow the next character
    };
    for (const Case& c : cases) {
        std::vector<char32_t> got;
        // Each call must move i on by at least one byte, even on bad input, or this loop would not
        // end.
        for (size_t i = 0; i < c.bytes.size();) got.push_back(nextCodePoint(c.bytes, i));
        EXPECT_EQ(got, c.want);
    }
}

TEST(NullTextRasterizer, MeasuresDeterministicallyAndDrawsBars) {
    NullTextRasterizer r;
    TextStyle st;
    st.size = 20;
    TextMetrics shortText = r.measure("Chips", st), longText = r.measure("Chips and more chips", st);
    EXPECT_GT(longText.size.width, shortText.size.width);
    EXPECT_EQ(shortText.size.height, NullTextRasterizer::lineHeightFor(20));
    EXPECT_EQ(r.measure("Chips", st).size, shortText.size);
    st.box = {100, 0};
    TextMetrics wrapped = r.measure("Chips and more chips", st);
    EXPECT_GT(wrapped.lines.size(), 1u);
    EXPECT_EQ(wrapped.size.width, 100);

    // Without a box, the bitmap is as wide as the text itself.
    st.box = {};
    TextBitmap bm = r.rasterize("I I", st);
    EXPECT_EQ(bm.width, static_cast<int>(r.measure("I I", st).size.width));
    ASSERT_EQ(bm.rgba.size(), static_cast<size_t>(bm.width) * bm.height * 4);
    // Rows are packed without gaps, four bytes to a pixel, with alpha last.
    auto alphaAt = [&](int x, int y) { return bm.rgba[(static_cast<size_t>(y) * bm.width + x) * 4 + 3]; };
    int mid = bm.height / 2;
    // The advances give the sample points: half an "I" is inside the first bar, and "I" plus space
    // plus half an "I" is inside the second.
    float i = NullTextRasterizer::advance('I', 20), sp = NullTextRasterizer::advance(' ', 20);
    EXPECT_EQ(alphaAt(static_cast<int>(i / 2), mid), 255);           // first glyph
    EXPECT_EQ(alphaAt(static_cast<int>(i + sp / 2), mid), 0);        // the space
    EXPECT_EQ(alphaAt(static_cast<int>(i + sp + i / 2), mid), 255);  // second glyph
    EXPECT_EQ(alphaAt(static_cast<int>(i / 2), 0), 0);               // above the glyphs
}

TEST(FontFile, SystemNamesMapToDejaVuAndExistingFilesAreKept) {
    // Only one file is said to exist, so the result does not depend on installed fonts. The DejaVu
    // paths are expected although this function denies them.
    auto exists = [](const std::string& p) { return p == "res/fonts/Round.ttf"; };
    const std::string sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    struct Case {
        const char* name;
        std::string want;
    } cases[] = {
        {"Arial", sans}, {"Helvetica", sans}, {"Marker Felt", sans}, {"Paint Boy", sans}, {"", sans},
        {"Something Unknown", sans}, {"Arial-BoldMT", bold}, {"Helvetica-Bold", bold},
        {"res/fonts/Round.ttf", "res/fonts/Round.ttf"}, {"res/fonts/Missing.ttf", sans},
    };
    // Names with "Bold" in them get the bold face, and a path to a file that does not exist falls
    // back to the plain one.
    for (const Case& c : cases) EXPECT_EQ(fontFileFor(c.name, exists), c.want) << c.name;
}

}  // namespace
