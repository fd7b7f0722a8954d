// Bitmap-font parsing and glyph layout, TrueType label measurement and re-rasterising, fallbacks.

#include <gtest/gtest.h>

#include "engine/labels/BMFont.h"
#include "engine/labels/Label.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/sprites/MediaFixture.h"

using namespace engine;

namespace {

// Glyphs: 'A' advance 20, 'V' advance 18 with kerning A-V -3, 'a' 12, '?' 10, ' ' 8.
const char* kFont = R"(info face="Test Sans" size=32 bold=0 italic=0 charset="" unicode=1 padding=0,0,0,0 spacing=1,1
common lineHeight=40 base=32 scaleW=128 scaleH=64 pages=1 packed=0
page id=0 file="test.png"
chars count=5
char id=65   x=0   y=0  width=22 height=30 xoffset=-1 yoffset=4  xadvance=20 page=0 chnl=15
char id=86   x=24  y=0  width=18 height=30 xoffset=0  yoffset=4  xadvance=18 page=0 chnl=15
char id=97   x=44  y=0  width=12 height=20 xoffset=0  yoffset=14 xadvance=12 page=0 chnl=15
char id=63   x=60  y=0  width=10 height=30 xoffset=0  yoffset=4  xadvance=10 page=0 chnl=15
char id=32   x=0   y=0  width=0  height=0  xoffset=0  yoffset=0  xadvance=8  page=0 chnl=15
kernings count=1
kerning first=65  second=86  amount=-3
)";

// Kerning belongs to an ordered pair: A before V gives -3, V before A has no entry and gives 0. A
// character without a glyph gives a null pointer, which callers must check.
TEST(BMFontFormat, ReadsGlyphsKerningAndPages) {
    auto f = parseBMFont(kFont);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->face, "Test Sans");
    EXPECT_EQ(f->size, 32);
    EXPECT_EQ(f->lineHeight, 40);
    EXPECT_EQ(f->base, 32);
    ASSERT_EQ(f->pages.size(), 1u);
    EXPECT_EQ(f->pages[0], "test.png");
    ASSERT_TRUE(f->glyph('A'));
    EXPECT_EQ(f->glyph('A')->xoffset, -1);
    EXPECT_EQ(f->glyph('V')->x, 24);
    EXPECT_EQ(f->kerning('A', 'V'), -3);
    EXPECT_EQ(f->kerning('V', 'A'), 0);
    EXPECT_EQ(f->glyph('z'), nullptr);
    // Windows line ends and unknown tags change nothing.
    std::string crlf;
    // A carriage return that the parser kept would stick to the last field of a line, such as the
    // kerning amount.
    for (char c : std::string(kFont)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto g = parseBMFont(crlf + "metadata foo=bar\r\n");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->pages[0], "test.png");
    EXPECT_EQ(g->glyphs.size(), 5u);
}

// Most texts join a valid common or page line with one fault, so the reason can be traced to it.
// In the "outside" row the glyph runs from x 120 to 130 on a page 128 wide.
TEST(BMFontFormat, RefusesUnusableFonts) {
    const std::string common = "common lineHeight=40 base=32 scaleW=128 scaleH=64 pages=1\n";
    const std::string page = "page id=0 file=\"a.png\"\n";
    struct Case {
        std::string text;
        const char* reason;
    } cases[] = {
        {"BMF\x03 binary", "binary"},
        {page + "char id=65 x=0 y=0 width=1 height=1\n", "common"},
        {"common lineHeight=0\n" + page, "common"},
        {common, "no page"},
        {common + page + "page id=0 file=\"b.png\"\n", "twice"},
        {common + "page id=1 file=\"b.png\"\n", "page 0 missing"},
        {common + "page id=300 file=\"b.png\"\n", "page id"},
        {common + page + "char id=65 x=0 y=0 width=1 height=1 page=1\n", "missing page"},
        {common + page + "char id=65 x=120 y=0 width=10 height=1\n", "outside"},
        {common + page + "char id=65 x=abc y=0 width=1 height=1\n", "bad char"},
        {common + page + "char id=65 x=0 y=0 width=-4 height=1\n", "bad char"},
        {common + page + "kerning first=65 second=x amount=1\n", "bad kerning"},
        {common + "page id=0 file=\"../../outside.png\"\n", "relative name"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parseBMFont(c.text, &error)) << c.text;
        // Being refused is not enough: the message must name the fault, or a text refused for
        // another reason would pass.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " gave: " << error;
    }
}

struct LabelTest : kvtest::MediaFixture {
    Scene* scene = nullptr;
    void SetUp() override {
        scene = runScene();
        // The page picture has to exist, in the font's scaleW x scaleH; without it the labels
        // would be TrueType fallbacks without glyph quads to check.
        png("fonts/test.png", 128, 64);
        dir.put("fonts/test.fnt", kFont);
    }
    // A width of 0 means no box, so lines break only at line feeds.
    RefPtr<LabelBMFont> bm(const std::string& text, float width = 0, TextAlign align = TextAlign::Left) {
        return LabelBMFont::create(text, dir / "fonts/test.fnt", width, align);
    }
};

// Dest rectangles count y up from the label's bottom, while yoffset counts down from the line top:
// 40 - 4 - 30 = 6 for A and 40 - 14 - 20 = 6 for a.
TEST_F(LabelTest, GlyphLayoutAddsAdvancesAndKerning) {
    auto l = bm("AVa");
    ASSERT_FALSE(l->isFallback());
    // 20 - 3 + 18 + 12.
    EXPECT_EQ(l->getContentSize(), Size(47, 40));
    const auto& q = l->glyphQuads();
    ASSERT_EQ(q.size(), 3u);
    // 'A' at pen 0 with offset -1; its top 4 below the line top (40).
    EXPECT_EQ(q[0].dest, Rect(-1, 6, 22, 30));
    EXPECT_EQ(q[0].src, Rect(0, 0, 22, 30));
    EXPECT_EQ(q[1].dest, Rect(17, 6, 18, 30));  // pen 20, kerned back by 3
    EXPECT_EQ(q[2].dest, Rect(35, 6, 12, 20));  // yoffset 14: top at 26
    EXPECT_EQ(q[2].src, Rect(44, 0, 12, 20));
    EXPECT_FLOAT_EQ(LabelBMFont::measureRun(l->font()->config(), "VA"), 38);  // no kerning this way round
}

// Alignment moves a line within the widest one, and A then lands 1 further left through its
// xoffset: right-aligned, 24 - 20 - 1 = 3. In the wrapped row three words would need 56 + 8 + 24 =
// 88, and the label takes the box width of 60, not the text's 56.
TEST_F(LabelTest, LinesAlignmentWrappingAndMissingCharacters) {
    struct Case {
        const char* text;
        float width;
        TextAlign align;
        Size size;
        std::vector<float> firstGlyphX;  // x of each line's first glyph
    } cases[] = {
        {"A\naa", 0, TextAlign::Left, {24, 80}, {-1, 0}},
        {"A\naa", 0, TextAlign::Center, {24, 80}, {1, 0}},  // line 1 is 20 wide in 24: starts at 2
        {"A\naa", 0, TextAlign::Right, {24, 80}, {3, 0}},
        {"aa aa aa", 60, TextAlign::Left, {60, 80}, {0, 0}},  // "aa aa" is 56; the third word wraps
        {"a\xe2\x82\xac", 0, TextAlign::Left, {22, 40}, {0, 12}},  // the euro sign is drawn as '?'
    };
    for (const auto& c : cases) {
        auto l = bm(c.text, c.width, c.align);
        EXPECT_EQ(l->getContentSize(), c.size) << c.text;
        std::vector<float> firsts;
        float lastTop = 1e9f;
        for (const auto& g : l->glyphQuads()) {
            float top = g.dest.maxY();
            // Tops within one line differ by at most 10, as yoffset is 4 or 14, while the next
            // line's are at least 30 lower, so 20 separates the two.
            bool newLine = top < lastTop - 20;  // a line lower than the last glyph's
            if (firsts.empty() || newLine) firsts.push_back(g.dest.minX());
            lastTop = top;
        }
        // The euro row has both glyphs on one line, so its list is not one x per line; the glyph's
        // code and page position are checked instead.
        if (std::string(c.text).find('\xe2') != std::string::npos) {
            ASSERT_EQ(l->glyphQuads().size(), 2u);
            EXPECT_EQ(l->glyphQuads()[1].code, U'\u20ac');
            EXPECT_EQ(l->glyphQuads()[1].src.origin.x, 60);  // the '?' glyph
            continue;
        }
        EXPECT_EQ(firsts, c.firstGlyphX) << c.text;
    }
}

// With neither '#' nor '?' in the font, the character takes 32 / 2 = 16 of width but adds no quad.
TEST_F(LabelTest, FontWithoutAQuestionMarkLeavesBlankSpace) {
    std::string noQ = kFont;
    // Cuts the whole glyph line with its line feed. The chars count is then one too high, and the
    // font still loads.
    noQ.erase(noQ.find("char id=63"), noQ.find('\n', noQ.find("char id=63")) - noQ.find("char id=63") + 1);
    dir.put("fonts/noq.fnt", noQ);
    auto l = LabelBMFont::create("a#a", dir / "fonts/noq.fnt");
    EXPECT_EQ(l->getContentSize().width, 12 + 16 + 12);  // half the font size for '#'
    ASSERT_EQ(l->glyphQuads().size(), 2u);
    EXPECT_EQ(l->glyphQuads()[1].dest.origin.x, 28);
}

TEST_F(LabelTest, SetStringRelaysAndDrawsGlyphsFromThePage) {
    auto l = bm("a");
    l->setAnchorPoint({0, 0});
    l->setPosition(100, 100);
    l->setOpacity(128);
    scene->addChild(l);
    EXPECT_EQ(l->getContentSize().width, 12);
    // Layout happens at once: the new size is right before a frame is drawn.
    l->setString("aaa");
    EXPECT_EQ(l->getContentSize().width, 36);
    auto drawn = drawFrame();
    ASSERT_EQ(drawn.size(), 3u);
    const Quad& q = drawn[2].quad;
    EXPECT_EQ(q.pos[0], Vec2(124, 106));  // yoffset 14 below the line top at 140
    EXPECT_EQ(q.pos[3], Vec2(136, 126));
    // Texture positions are page pixels with y downwards, so the bottom-left corner has the larger
    // y.
    EXPECT_EQ(q.uv[0], Vec2(44, 20));
    EXPECT_EQ(q.uv[3], Vec2(56, 0));
    EXPECT_EQ(q.texture, l->font()->page(0)->getName());
    EXPECT_EQ(q.color.a, 128);
    // Two labels of one font share its parse and its page.
    auto other = bm("V");
    EXPECT_EQ(other->font(), l->font());
    EXPECT_EQ(media().fonts().count(), 1u);
}

TEST_F(LabelTest, MissingFontOrPageFallsBackToTrueType) {
    auto a = LabelBMFont::create("Loading...", dir / "fonts/none.fnt");
    auto b = LabelBMFont::create("Loading...", dir / "fonts/none.fnt");
    EXPECT_TRUE(a->isFallback());
    EXPECT_GT(a->getContentSize().width, 0);
    // The fallback is set at the default size with null metrics: 1.17 x 24, rounded up.
    EXPECT_EQ(a->getContentSize().height, 29);
    a->setString("Loading...!!");
    EXPECT_GT(a->getContentSize().width, b->getContentSize().width);
    a->setAnchorPoint({0, 0});
    scene->addChild(a);
    EXPECT_EQ(drawFrame().size(), 1u);  // one text picture
    // Two labels failed on the same file, yet the warning comes once.
    EXPECT_EQ(warnings.size(), 1u);

    // This font parses and only its picture is missing, so its size of 32 is known: 37.44, rounded
    // up to 38.
    dir.put("fonts/nopage.fnt", std::string(kFont).replace(std::string(kFont).find("test.png"), 8, "gone.png"));
    auto c = LabelBMFont::create("aa", dir / "fonts/nopage.fnt");
    EXPECT_TRUE(c->isFallback());
    EXPECT_EQ(c->getContentSize().height, std::ceil(32 * 1.17f));  // at the font's own size
}

TEST_F(LabelTest, TrueTypeMeasurementFollowsTextSizeAndBox) {
    auto l = Label::createWithSystemFont("Hi", "Arial", 20);
    const float two = l->getContentSize().width;
    EXPECT_GT(two, 0);
    EXPECT_EQ(l->getContentSize().height, std::ceil(20 * 1.17f));
    l->setString("Hi there");
    EXPECT_GT(l->getContentSize().width, two);
    l->setSystemFontSize(40);
    EXPECT_EQ(l->getContentSize().height, std::ceil(40 * 1.17f));
    // A box: the label takes its size and wraps inside it.
    l->setDimensions(60, 0);
    EXPECT_EQ(l->getContentSize().width, 60);
    EXPECT_GT(l->getStringNumLines(), 1);
    // With both sides given, the label takes the size of the box even if the text fills less.
    l->setDimensions(500, 100);
    EXPECT_EQ(l->getContentSize(), Size(500, 100));
    EXPECT_EQ(l->getStringNumLines(), 1);
    // Unknown font names still measure (the rasterizer maps them to DejaVu).
    auto other = Label::createWithSystemFont("Hi", "Paint Boy", 20);
    EXPECT_EQ(other->getContentSize().width, two);
}

// However many frames pass, a new picture is made only after a change to what it shows; setting
// the same string again is no change.
TEST_F(LabelTest, RasterisesOncePerChangeNotPerFrame) {
    auto l = Label::createWithSystemFont("Enter Game", "Arial", 24);
    l->setTextColor({255, 200, 0, 255});
    l->setColor({128, 255, 255});
    scene->addChild(l);
    auto drawn = drawFrame();
    ASSERT_EQ(drawn.size(), 1u);
    // Text colour and node colour multiply per channel: 255 x 128 / 255 = 128, while 200 and 0
    // stay.
    EXPECT_EQ(drawn[0].quad.color, Color4B(128, 200, 0, 255));
    clock.advance(5);
    EXPECT_EQ(l->rasterizeCount(), 1);
    const uint32_t first = l->getTexture()->getName();
    // Taken once the first picture exists, so a higher count later would mean that the replaced
    // texture was kept.
    const size_t live = renderer.liveTextures();

    l->setString("100.00%");
    clock.advance(3);
    EXPECT_EQ(l->rasterizeCount(), 2);
    EXPECT_NE(l->getTexture()->getName(), first);
    EXPECT_EQ(renderer.liveTextures(), live);  // the old picture was given back
    l->setHorizontalAlignment(TextAlign::Center);
    clock.advance(1);
    EXPECT_EQ(l->rasterizeCount(), 3);
    l->setString("100.00%");  // unchanged
    clock.advance(1);
    EXPECT_EQ(l->rasterizeCount(), 3);

    l->setString("");
    EXPECT_TRUE(drawFrame().empty());
}

// A rasterizer that records what it was asked for.
struct RecordingText : NullTextRasterizer {
    std::vector<std::string> fonts;
    // Notes the font and leaves the result to the null rasterizer, so labels keep the usual test
    // metrics.
    TextMetrics measure(const std::string& t, const TextStyle& s) override {
        fonts.push_back(s.font);
        return NullTextRasterizer::measure(t, s);
    }
};

TEST_F(LabelTest, LabelsUseTheMediasRasterizer) {
    RecordingText text;
    // Has to be in place before the label is made, as no frame is drawn here and the label
    // measures itself on creation.
    media().setTextRasterizer(&text);
    auto l = Label::createWithTTF("x", "res/fonts/FZPangWa-M18T.ttf", 18);
    // The recorder is a local object handed over by pointer, so it is taken out before it goes out
    // of scope.
    media().setTextRasterizer(nullptr);
    ASSERT_FALSE(text.fonts.empty());
    EXPECT_EQ(text.fonts.back(), "res/fonts/FZPangWa-M18T.ttf");
}

}  // namespace
