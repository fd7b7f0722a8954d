/*
 * Tests for buttons, check boxes, loading bars, image views, text and the cloning of a panel with
 * children. A shared fixture makes a scene and pictures of known size. Tests put widgets in that
 * scene, send touches through its dispatcher, and then read the widgets' state, the calls logged
 * by listeners, or the quads of a freshly drawn frame. Expected numbers follow from the picture
 * sizes and positions chosen in each test, so changing one of those means working out the checks
 * again.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/sprites/MediaFixture.h"
#include "engine/ui/Button.h"
#include "engine/ui/CheckBox.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Text.h"

using namespace engine;
using kvtest::Log;

namespace {

// The scene is null and the picture paths are empty until SetUp runs, so button() works only from
// a test body or later. GoogleTest builds a new fixture for each test, so no widget or touch
// carries over.
struct Widgets : kvtest::MediaFixture {
    Scene* scene = nullptr;
    EventDispatcher& events = director.getEventDispatcher();
    std::string normal, pressed, disabled;
    void SetUp() override {
        scene = runScene();
        normal = png("btn_normal.png", 100, 40);
        pressed = png("btn_pressed.png", 100, 40);
        disabled = png("btn_disabled.png", 100, 40);
    }
    // The new button goes on top of those added before it, which decides both its place in the
    // draw order and who gets a touch first.
    RefPtr<Button> button(const std::string& name, Vec2 at) {
        auto b = Button::create(normal, pressed, disabled);
        b->setName(name);
        b->setPosition(at);
        scene->addChild(b);
        return b;
    }
    // A press and release at one point, with no move between them. Touch id 1 is free again
    // afterwards, so taps can follow one another.
    void tap(Vec2 p) {
        events.touchBegan(1, p);
        events.touchEnded(1, p);
    }
    // The textures drawn this frame, by file name.
    Log drawnTextures() {
        // Each quad becomes its texture's width and height, such as "30x30", in draw order.
        // Pictures can be told apart only when their sizes differ; the three button pictures are
        // all 100x40 and look the same here. A quad whose texture the renderer does not find is
        // logged as "plain".
        Log out;
        for (auto& d : drawFrame()) {
            const TextureInfo* t = renderer.texture(d.quad.texture);
            out.push_back(t ? std::to_string(t->width) + "x" + std::to_string(t->height) : "plain");
        }
        return out;
    }
    // Draws a new frame on each call and measures the quad at index i in draw order. EXPECT_GT
    // records a failure but does not stop, so the early return is what keeps a bad index from
    // being read.
    float drawnWidth(size_t i = 0) {
        auto& r = drawFrame();
        EXPECT_GT(r.size(), i);
        if (r.size() <= i) return -1;
        return r[i].quad.pos[1].x - r[i].quad.pos[0].x;
    }
};

}  // namespace

TEST_F(Widgets, ButtonShowsThePictureOfItsState) {
    auto b = button("b", {200, 200});
    EXPECT_EQ(b->getContentSize(), Size(100, 40));
    EXPECT_TRUE(b->isTouchEnabled());
    EXPECT_STREQ(b->shownState(), "normal");

    events.touchBegan(1, {210, 200});
    EXPECT_STREQ(b->shownState(), "pressed");
    events.touchMoved(1, {400, 200});  // dragged off: normal again
    EXPECT_STREQ(b->shownState(), "normal");
    // Ends the touch so that the bright and enabled checks below start with nothing held down.
    events.touchEnded(1, {400, 200});

    b->setBright(false);
    EXPECT_STREQ(b->shownState(), "disabled");
    // Bright is restored first, so the next "disabled" can come only from setEnabled.
    b->setBright(true);
    b->setEnabled(false);
    EXPECT_STREQ(b->shownState(), "disabled");
    b->setEnabled(true);
    EXPECT_STREQ(b->shownState(), "normal");

    // Without a pressed picture the normal one shows, grown by the zoom scale when asked.
    auto plain = Button::create(normal);
    plain->setPosition(600, 600);
    scene->addChild(plain);
    // Index 1 because the first button is still in the scene and draws as quad 0. While held, the
    // width goes from 100 to 110, a zoom of a tenth, and release brings it back.
    EXPECT_FLOAT_EQ(drawnWidth(1), 100);
    plain->setPressedActionEnabled(true);
    events.touchBegan(2, {600, 600});
    EXPECT_STREQ(plain->shownState(), "normal");
    EXPECT_FLOAT_EQ(drawnWidth(1), 110);
    events.touchEnded(2, {600, 600});
    EXPECT_FLOAT_EQ(drawnWidth(1), 100);
}

TEST_F(Widgets, DisabledUpperButtonDoesNotClaimAndAnEnabledOneSwallows) {
    Log log;
    auto lower = button("lower", {200, 200});
    auto upper = button("upper", {220, 200});
    for (auto* b : {lower.get(), upper.get()})
        b->addClickEventListener([&](Widget* s) { log.push_back(s->getName()); });
    // x 230 lies within both buttons. The first tap logs only "upper", since the button added last
    // is on top and keeps the touch; once that one is disabled, the same tap reaches "lower".
    tap({230, 200});
    upper->setEnabled(false);
    tap({230, 200});
    EXPECT_EQ(log, (Log{"upper", "lower"}));
}

TEST_F(Widgets, ScaleNineButtonKeepsItsSetSizeAndATitleIsDrawnOverIt) {
    auto b = button("b", {300, 300});
    b->setScale9Enabled(true);
    b->setContentSize({240, 60});
    EXPECT_EQ(b->getContentSize(), Size(240, 60));
    b->setTitleText("OK");
    b->setTitleColor({0, 0, 0});
    EXPECT_EQ(b->getTitleText(), "OK");
    // The title colour was given without an alpha, and the renderer reports it as fully opaque,
    // 255.
    EXPECT_EQ(b->getTitleRenderer()->getTextColor(), (Color4B{0, 0, 0, 255}));
    Log drawn = drawnTextures();
    // ASSERT rather than EXPECT, because front() and back() on an empty log are undefined.
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn.front(), "100x40");  // a slice of the normal picture first, the title last
    EXPECT_NE(drawn.back(), "100x40");

    // A clone has the pictures, the size and the title.
    RefPtr<Widget> copy = b->clone();
    // clone() returns a plain Widget, so the cast also proves that the copy is a Button.
    auto* cb = dynamic_cast<Button*>(copy.get());
    ASSERT_NE(cb, nullptr);
    EXPECT_TRUE(cb->isScale9Enabled());
    EXPECT_EQ(cb->getContentSize(), Size(240, 60));
    EXPECT_EQ(cb->getNormalFile(), normal);
    EXPECT_EQ(cb->getTitleText(), "OK");
}

TEST_F(Widgets, ButtonColourAndOpacityReachItsPicture) {
    auto b = button("b", {300, 300});
    b->setColor({145, 145, 145});
    b->setOpacity(100);
    auto& r = drawFrame();
    ASSERT_EQ(r.size(), 1u);
    // Colour and opacity are set separately but arrive in a single quad colour, with the opacity
    // as its alpha.
    EXPECT_EQ(r[0].quad.color, (Color4B{145, 145, 145, 100}));
}

TEST_F(Widgets, CheckBoxTogglesOnReleaseOnly) {
    // The sizes differ so that drawnTextures() can tell the box from the tick.
    std::string bg = png("box.png", 30, 30), cross = png("tick.png", 20, 20);
    auto c = CheckBox::create(bg, cross);
    c->setPosition(100, 100);
    scene->addChild(c);
    Log log;
    c->addEventListener([&](Widget*, CheckBox::EventType t) {
        log.push_back(t == CheckBox::EventType::SELECTED ? "selected" : "unselected");
    });
    EXPECT_EQ(drawnTextures(), (Log{"30x30"}));

    tap({100, 100});
    EXPECT_TRUE(c->isSelected());
    EXPECT_EQ(drawnTextures(), (Log{"30x30", "20x20"}));  // the tick over the box
    events.touchBegan(1, {100, 100});
    events.touchEnded(1, {300, 100});  // lifted outside: no change
    EXPECT_TRUE(c->isSelected());
    tap({100, 100});
    EXPECT_FALSE(c->isSelected());

    // Setting from code reports nothing; a disabled box does not toggle.
    c->setSelected(true);
    c->setEnabled(false);
    tap({100, 100});
    EXPECT_TRUE(c->isSelected());
    // Just the two full taps were reported: neither setSelected(true) nor the tap on the disabled
    // box added an entry.
    EXPECT_EQ(log, (Log{"selected", "unselected"}));
}

TEST_F(Widgets, LoadingBarShowsItsPercentFromEitherSide) {
    std::string image = png("bar.png", 200, 20);
    auto bar = LoadingBar::create(image, 25);
    // With the anchor in the corner, the bar's left edge is exactly at x 100. A quarter of 200 is
    // 50, so the quad runs from 100 to 150, and the texture coordinates count picture pixels.
    bar->setAnchorPoint({0, 0});
    bar->setPosition(100, 100);
    scene->addChild(bar);
    auto& r = drawFrame();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FLOAT_EQ(r[0].quad.pos[0].x, 100);
    EXPECT_FLOAT_EQ(r[0].quad.pos[1].x, 150);
    EXPECT_FLOAT_EQ(r[0].quad.uv[1].x, 50);  // the left quarter of the picture

    // The filled part now sits against the right end: 100 + 200 - 50 = 250 up to 300. It shows the
    // picture from pixel 150 on, so the picture is uncovered in place rather than shifted.
    bar->setDirection(LoadingBar::Direction::RIGHT);
    auto& right = drawFrame();
    ASSERT_EQ(right.size(), 1u);
    EXPECT_FLOAT_EQ(right[0].quad.pos[0].x, 250);
    EXPECT_FLOAT_EQ(right[0].quad.pos[1].x, 300);
    EXPECT_FLOAT_EQ(right[0].quad.uv[0].x, 150);

    struct Case {
        float in, out;
    } cases[] = {{-5, 0}, {0, 0}, {33.5f, 33.5f}, {100, 100}, {250, 100}};
    // Out-of-range percents are clamped to 0..100, and fractions are kept. The input is streamed
    // so that a failure names its case.
    for (auto& c : cases) {
        bar->setPercent(c.in);
        EXPECT_FLOAT_EQ(bar->getPercent(), c.out) << c.in;
    }
    bar->setPercent(0);
    // At 0 percent no quad is drawn at all, not even one of zero width.
    EXPECT_TRUE(drawFrame().empty());
    EXPECT_EQ(bar->getContentSize(), Size(200, 20));  // the size does not follow the percent
}

TEST_F(Widgets, ImageViewTakesThePictureSizeUnlessScaleNine) {
    std::string image = png("pic.png", 64, 32);
    auto v = ImageView::create(image);
    scene->addChild(v);
    EXPECT_EQ(v->getContentSize(), Size(64, 32));
    v->setContentSize({10, 10});  // ignored while the size follows the picture
    EXPECT_EQ(v->getContentSize(), Size(64, 32));
    v->ignoreContentAdaptWithSize(false);
    v->setContentSize({128, 64});
    EXPECT_FLOAT_EQ(drawnWidth(), 128);  // stretched
    // Following the picture again drops the 128x64 set by hand and restores 64x32 at once.
    v->ignoreContentAdaptWithSize(true);
    EXPECT_EQ(v->getContentSize(), Size(64, 32));

    // A missing picture shows the placeholder, not nothing.
    auto missing = ImageView::create("#no_such_frame.png");
    EXPECT_TRUE(missing->isPlaceholder());
    EXPECT_GT(missing->getContentSize().width, 0);
}

TEST_F(Widgets, TextSizesItselfToItsStringAndCountsCharacters) {
    auto t = Text::create("Hi", "Marker Felt", 26);
    Size two = t->getContentSize();
    EXPECT_GT(two.width, 0);
    t->setString("Hi there");
    // Widths are only compared with each other, since exact values depend on the font.
    EXPECT_GT(t->getContentSize().width, two.width);
    t->setString("\xE6\xAD\xA3\xE5\x9C\xA8");  // two CJK characters, six bytes
    EXPECT_EQ(t->getStringLength(), 2u);
    // A set area is the text box.
    t->ignoreContentAdaptWithSize(false);
    t->setContentSize({500, 40});
    EXPECT_EQ(t->getVirtualRenderer()->getDimensions(), Size(500, 40));
    EXPECT_EQ(t->getContentSize(), Size(500, 40));
}

#include "engine/labels/Label.h"
#include "engine/scene/Layer.h"
#include "engine/sprites/NineSliceSprite.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/Panel.h"

// The children get settings unlike the defaults, such as a flip, additive blending or a size other
// than the picture's, so a property that clone() failed to copy would show up. They are found by
// name in the copy, so names must be copied too.
TEST_F(Widgets, ClonesOfATemplateKeepTheirSpritesLabelsAndLayers) {
    auto row = Panel::create();
    auto medal = Sprite::create(png("medal.png", 24, 24));
    medal->setName("rank_tag");
    medal->setFlippedX(true);
    medal->setBlendFunc(BlendFunc::additive());
    row->addChild(medal);
    auto missing = Sprite::create("#not_loaded.png");
    missing->setName("missing");
    row->addChild(missing);
    auto board = NineSliceSprite::create(png("board.png", 30, 30), {10, 10, 10, 10});
    board->setName("board");
    board->setContentSize({200, 48});
    row->addChild(board);
    auto label = Label::createWithSystemFont("Rank 1", "Arial", 22);
    label->setName("label");
    label->setTextColor({1, 2, 3, 255});
    row->addChild(label);
    auto shade = LayerColor::create({0, 0, 0, 128}, 200, 48);
    shade->setName("shade");
    row->addChild(shade);

    RefPtr<Widget> copy = row->clone();
    auto* m = dynamic_cast<Sprite*>(copy->getChildByName("rank_tag"));
    ASSERT_NE(m, nullptr);
    // The copy has its own sprite object but shares the texture with the original.
    EXPECT_NE(m, medal.get());
    EXPECT_EQ(m->getTexture(), medal->getTexture());
    EXPECT_EQ(m->getContentSize(), Size(24, 24));
    EXPECT_TRUE(m->isFlippedX());
    EXPECT_EQ(m->getBlendFunc(), BlendFunc::additive());
    auto* mm = dynamic_cast<Sprite*>(copy->getChildByName("missing"));
    ASSERT_NE(mm, nullptr);
    EXPECT_TRUE(mm->isPlaceholder());
    // The missing name is kept without the leading '#' used to ask for it.
    EXPECT_EQ(mm->getMissingName(), "not_loaded.png");
    auto* b = dynamic_cast<NineSliceSprite*>(copy->getChildByName("board"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getCapInsets(), Rect(10, 10, 10, 10));
    EXPECT_EQ(b->getContentSize(), Size(200, 48));
    auto* l = dynamic_cast<Label*>(copy->getChildByName("label"));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->getString(), "Rank 1");
    EXPECT_EQ(l->getSystemFontSize(), 22);
    EXPECT_EQ(l->getTextColor(), (Color4B{1, 2, 3, 255}));
    auto* s = dynamic_cast<LayerColor*>(copy->getChildByName("shade"));
    ASSERT_NE(s, nullptr);
    // The alpha given in the layer's colour, 128, is reported as its opacity.
    EXPECT_EQ(s->getOpacity(), 128);
    EXPECT_EQ(s->getContentSize(), Size(200, 48));
}
