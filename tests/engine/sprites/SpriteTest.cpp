// Sprites: quads from textures and frames, trim, turn and flips, blend mapping, colour, and the
// placeholder for missing pictures.

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "MediaFixture.h"
#include "engine/base/MissingMedia.h"
#include "engine/scene/Layer.h"
#include "engine/sprites/Sprite.h"

using namespace engine;

namespace {

// Checks what a sprite hands to the renderer: each drawing test builds a sprite, often from the
// small atlas that SetUp writes, adds it to the running scene, steps a frame and compares the
// recorded quads with corners worked out by hand. SetUp must run the scene and load the atlas
// first, because the tests add nodes to the one and name frames of the other. A sprite left out of
// the scene is not drawn, which lets a test tell asking for a picture from drawing it. The last
// test puts one small tree through a chain of changes and compares every frame with freshly built
// quads.
struct SpriteTest : kvtest::MediaFixture {
    Scene* scene = nullptr;
    void SetUp() override {
        scene = runScene();
        png("ui.png", 256, 128);
        dir.put("ui.plist", R"({"format": "kavoria-atlas", "version": 1, "texture": "ui.png", "size": [256, 128],
          "frames": [
            {"name": "plain.png", "rect": [10, 20, 30, 40]},
            {"name": "trim.png", "rect": [50, 0, 20, 10], "offset": [3, -2], "sourceSize": [40, 30]},
            {"name": "turned.png", "rect": [100, 0, 30, 10], "rotated": true}
          ]})");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with an
        // atlas that did not load.
        ASSERT_TRUE(media().frames().addSpriteFramesWithFile(dir / "ui.plist"));
    }
    // The quads of one drawn frame.
    std::vector<Quad> quads() {
        // The quads are copied out, so a test can hold the quads of one frame while it draws the
        // next.
        std::vector<Quad> out;
        for (const auto& d : drawFrame()) out.push_back(d.quad);
        return out;
    }
};

// Corners are ordered bottom-left, bottom-right, top-left, top-right: row by row, not around the
// outline. The corner tables and uv checks below index by this order.
void expectCorners(const Quad& q, Vec2 bl, Vec2 tr) {
    EXPECT_EQ(q.pos[0], bl);
    EXPECT_EQ(q.pos[1], Vec2(tr.x, bl.y));
    EXPECT_EQ(q.pos[2], Vec2(bl.x, tr.y));
    EXPECT_EQ(q.pos[3], tr);
}

TEST_F(SpriteTest, FrameSpriteDrawsItsRectangleAroundTheAnchor) {
    auto s = Sprite::create("#plain.png");
    s->setPosition(100, 200);
    // Half of 30 x 40 is (15, 20), so the box starts at (100 - 15, 200 - 20) = (85, 180) and ends
    // 30 x 40 further on, at (115, 220).
    s->setAnchorPoint({0.5f, 0.5f});
    scene->addChild(s);
    EXPECT_EQ(s->getContentSize(), Size(30, 40));
    auto q = quads();
    ASSERT_EQ(q.size(), 1u);
    expectCorners(q[0], {85, 180}, {115, 220});
    // uv in texture pixels, y down: the bottom-left corner samples the rectangle's lower edge.
    EXPECT_EQ(q[0].uv[0], Vec2(10, 60));
    // The rectangle starts at (10, 20) and is 30 x 40, so its right edge is u = 10 + 30 = 40 and
    // its lower edge v = 20 + 40 = 60.
    EXPECT_EQ(q[0].uv[1], Vec2(40, 60));
    EXPECT_EQ(q[0].uv[2], Vec2(10, 20));
    EXPECT_EQ(q[0].uv[3], Vec2(40, 20));
    EXPECT_EQ(q[0].texture, s->getTexture()->getName());
    EXPECT_EQ(q[0].blend, BlendMode::Alpha);
}

TEST_F(SpriteTest, TrimmedFrameKeepsItsUntrimmedSizeAndSitsAtItsOffset) {
    auto s = Sprite::createWithSpriteFrameName("trim.png");
    s->setAnchorPoint({0, 0});
    scene->addChild(s);
    // The content size is the atlas's sourceSize, not the 20 x 10 rectangle that is drawn, so
    // trimming a picture does not change its layout.
    EXPECT_EQ(s->getContentSize(), Size(40, 30));
    auto q = quads();
    ASSERT_EQ(q.size(), 1u);
    // Centred in 40 x 30 ((10, 10)), moved by (3, -2).
    expectCorners(q[0], {13, 8}, {33, 18});

    // Flipped, the picture mirrors inside the content rectangle, offset included.
    s->setFlippedX(true);
    q = quads();
    // The picture covered x from 13 to 33 of a 40 wide box; mirrored, that is 40 - 33 = 7 to 40 -
    // 13 = 27. The y range stays, as only x is flipped.
    expectCorners(q[0], {7, 8}, {27, 18});
    EXPECT_EQ(q[0].uv[0], Vec2(70, 10));  // the left corner samples the right edge
    EXPECT_EQ(q[0].uv[1], Vec2(50, 10));
}

TEST_F(SpriteTest, FlipsSwapTextureCoordinatesOfEachAxis) {
    auto s = Sprite::create("#plain.png");
    scene->addChild(s);
    // Taken before any flip is set, as the reference for all three cases.
    const Quad base = quads()[0];
    // With corners numbered 0 and 1 below, 2 and 3 above, a flip in x swaps 0 with 1 and 2 with 3,
    // a flip in y swaps 0 with 2 and 1 with 3, and both together reverse the order.
    struct Case {
        bool x, y;
        int from[4];  // which unflipped corner's uv each corner takes
    } cases[] = {{true, false, {1, 0, 3, 2}}, {false, true, {2, 3, 0, 1}}, {true, true, {3, 2, 1, 0}}};
    for (const auto& c : cases) {
        s->setFlippedX(c.x);
        // Both flags are set in every case, so nothing is carried over from the case before.
        s->setFlippedY(c.y);
        Quad q = quads()[0];
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(q.pos[i], base.pos[i]) << c.x << c.y;  // untrimmed: the same place
            EXPECT_EQ(q.uv[i], base.uv[c.from[i]]) << c.x << c.y << " corner " << i;
        }
    }
}

TEST_F(SpriteTest, TurnedFrameSamplesItsRegionTurnedBack) {
    auto s = Sprite::create("#turned.png");
    s->setAnchorPoint({0, 0});
    scene->addChild(s);
    // The atlas gives a turned frame's size as it looks upright, so the sprite is 30 x 10 although
    // the stored pixels are 10 x 30.
    EXPECT_EQ(s->getContentSize(), Size(30, 10));
    Quad q = quads()[0];
    expectCorners(q, {0, 0}, {30, 10});
    // Stored 10 wide and 30 high at (100, 0), turned clockwise.
    EXPECT_EQ(q.uv[0], Vec2(100, 0));
    // Going right along the sprite goes down the texture, v from 0 to 30, and going up the sprite
    // goes right, u from 100 to 110. This is why the two bottom corners share u = 100.
    EXPECT_EQ(q.uv[1], Vec2(100, 30));
    EXPECT_EQ(q.uv[2], Vec2(110, 0));
    EXPECT_EQ(q.uv[3], Vec2(110, 30));
}

TEST_F(SpriteTest, BlendFunctionsMapToRendererModes) {
    using F = BlendFactor;
    // Several factor pairs fall together on one renderer mode, so the mapping loses detail. The
    // last pair, Zero with OneMinusSrcAlpha, has no mode of its own and is expected as Alpha.
    struct Case {
        BlendFunc f;
        BlendMode m;
    } cases[] = {
        {BlendFunc::additive(), BlendMode::Additive},
        {{F::SrcAlpha, F::One}, BlendMode::Additive},
        {BlendFunc::alpha(), BlendMode::Alpha},
        {BlendFunc::alphaPremultiplied(), BlendMode::Alpha},
        {{F::DstColor, F::Zero}, BlendMode::Multiply},
        {{F::Zero, F::SrcColor}, BlendMode::Multiply},
        {BlendFunc::disable(), BlendMode::None},
        {{F::Zero, F::OneMinusSrcAlpha}, BlendMode::Alpha},
    };
    auto s = Sprite::create("#plain.png");
    scene->addChild(s);
    for (const auto& c : cases) {
        s->setBlendFunc(c.f);
        EXPECT_EQ(quads()[0].blend, c.m) << int(c.f.src) << "," << int(c.f.dst);
    }
    // Only this direction gives back what went in. Starting from factors would not: both multiply
    // pairs above end in the same mode, which can turn back into just one pair.
    for (BlendMode m : {BlendMode::Alpha, BlendMode::Additive, BlendMode::Multiply, BlendMode::None})
        EXPECT_EQ(toBlendMode(fromBlendMode(m)), m);
}

TEST_F(SpriteTest, ColourAndOpacityComeFromTheNodeWithCascade) {
    auto parent = Node::create();
    // Cascading is switched on at the parent, whose values are then multiplied into the child's.
    // The sprite itself sets only its own colour and opacity.
    parent->setCascadeOpacityEnabled(true);
    parent->setCascadeColorEnabled(true);
    parent->setOpacity(128);
    parent->setColor({255, 0, 255});
    auto s = Sprite::create("#plain.png");
    s->setColor({145, 145, 145});
    s->setOpacity(200);
    parent->addChild(s);
    scene->addChild(parent);
    Quad q = quads()[0];
    EXPECT_EQ(q.color.r, 145);
    EXPECT_EQ(q.color.g, 0);
    EXPECT_EQ(q.color.b, 145);
    // Integer arithmetic: 200 * 128 / 255 = 25600 / 255 = 100, rounded down. The colour channels
    // work alike, so 145 stays 145 under 255 and becomes 0 under 0.
    EXPECT_EQ(q.color.a, 200 * 128 / 255);
}

TEST_F(SpriteTest, MissingImageDrawsALabelledPlaceholderAndWarnsOncePerName) {
    auto a = Sprite::create(dir / "missing.png");
    auto b = Sprite::create(dir / "missing.png");
    // Only the first of the three sprites is added to the scene; the other two show that a
    // placeholder is set up, and its warning given, at creation and without a draw.
    auto c = Sprite::create("#no_such_frame.png");
    a->setPosition(132, 132);  // centred: the box spans 100 to 164
    scene->addChild(a);
    EXPECT_TRUE(a->isPlaceholder());
    EXPECT_EQ(a->getMissingName(), dir / "missing.png");
    EXPECT_EQ(a->getContentSize(), Size(Sprite::kPlaceholderSide, Sprite::kPlaceholderSide));
    EXPECT_TRUE(c->isPlaceholder());
    // The name is kept without the leading # that marks a frame name.
    EXPECT_EQ(c->getMissingName(), "no_such_frame.png");
    EXPECT_EQ(warnings.size(), 2u);  // one per name, not per sprite

    auto q = quads();
    // Fill, four border bars and the caption, all inside the box at (100, 100).
    ASSERT_EQ(q.size(), 6u);
    // Texture 0 stands for an untextured quad, so the fill is plain colour; the caption below must
    // have a real texture.
    EXPECT_EQ(q[0].texture, 0u);
    EXPECT_EQ(q[0].color.r, 255);
    EXPECT_EQ(q[0].color.b, 255);
    expectCorners(q[0], {100, 100}, {164, 164});
    const Quad& caption = q[5];
    EXPECT_NE(caption.texture, 0u);
    for (const Vec2& p : caption.pos) {
        EXPECT_GE(p.x, 100);
        EXPECT_LE(p.x, 164);
        EXPECT_GE(p.y, 100);
        EXPECT_LE(p.y, 164);
    }
    // Drawing again neither warns nor makes a second caption texture.
    size_t textures = renderer.liveTextures();
    // The texture count was taken after the first draw, when the caption already existed, so an
    // unchanged count means that the caption is reused.
    quads();
    EXPECT_EQ(renderer.liveTextures(), textures);
    EXPECT_EQ(warnings.size(), 2u);
}

TEST_F(SpriteTest, PlaceholderKeepsTheSizeTheSpriteHadAndRecoversWhenGivenAFrame) {
    auto s = Sprite::create("#plain.png");
    s->setSpriteFrame("gone.png");
    EXPECT_TRUE(s->isPlaceholder());
    // The missing frame leaves the 30 x 40 of plain.png in place instead of the default
    // placeholder side, so the layout around the sprite does not jump.
    EXPECT_EQ(s->getContentSize(), Size(30, 40));
    s->setSpriteFrame("trim.png");
    EXPECT_FALSE(s->isPlaceholder());
    EXPECT_EQ(s->getContentSize(), Size(40, 30));
}

TEST_F(SpriteTest, FrameWithoutItsAtlasImageIsAPlaceholderOfTheFrameSize) {
    dir.put("lost.plist", R"({"format": "kavoria-atlas", "version": 1, "texture": "lost.png",
        "frames": [{"name": "lost_btn.png", "rect": [0, 0, 90, 30]}]})");
    // Loading succeeds even though lost.png was never written: the frames and their sizes come
    // from the atlas text alone.
    ASSERT_TRUE(media().frames().addSpriteFramesWithFile(dir / "lost.plist"));
    auto s = Sprite::create("#lost_btn.png");
    scene->addChild(s);
    EXPECT_TRUE(s->isPlaceholder());
    EXPECT_EQ(s->getMissingName(), "lost_btn.png");
    // The size comes from the frame's rectangle, as the frame is known and only its image is
    // missing.
    EXPECT_EQ(s->getContentSize(), Size(90, 30));
    EXPECT_EQ(quads().size(), 6u);
}

TEST_F(SpriteTest, SpriteFrameOfWhatIsShownRestoresIt) {
    auto s = Sprite::create("#trim.png");
    // The RefPtr keeps the frame alive while the sprite shows another one.
    RefPtr<SpriteFrame> before = s->getSpriteFrame();
    s->setSpriteFrame("turned.png");
    EXPECT_FALSE(s->isFrameDisplayed(before));
    s->setSpriteFrame(before);
    // Compares with the frame looked up by name, so restoring must lead back to the frame of the
    // atlas.
    EXPECT_TRUE(s->isFrameDisplayed(media().frames().getSpriteFrameByName("trim.png")));

    // A sprite of a plain texture rectangle gives a frame of that rectangle.
    auto t = Sprite::createWithTexture(s->getTexture(), {5, 6, 7, 8});
    RefPtr<SpriteFrame> rectFrame = t->getSpriteFrame();
    t->setSpriteFrame("plain.png");
    t->setSpriteFrame(rectFrame);
    EXPECT_EQ(t->getTextureRect(), Rect(5, 6, 7, 8));
    EXPECT_EQ(t->getContentSize(), Size(7, 8));

    // A placeholder restores as the same placeholder.
    auto p = Sprite::create("#gone.png");
    // The frame taken from a placeholder has to carry the missing name, because the sprite shows a
    // real picture before it gets the frame back.
    RefPtr<SpriteFrame> missing = p->getSpriteFrame();
    p->setSpriteFrame("plain.png");
    p->setSpriteFrame(missing);
    EXPECT_TRUE(p->isPlaceholder());
    EXPECT_EQ(p->getMissingName(), "gone.png");
}

TEST_F(SpriteTest, ImageFileSpriteUsesTheWholeTexture) {
    auto s = Sprite::create(png("pic.png", 50, 20));
    EXPECT_EQ(s->getAnchorPoint(), Vec2(0.5f, 0.5f));
    s->setAnchorPoint({0, 0});
    scene->addChild(s);
    EXPECT_FALSE(s->isPlaceholder());
    EXPECT_EQ(s->getContentSize(), Size(50, 20));
    Quad q = quads()[0];
    expectCorners(q, {0, 0}, {50, 20});
    // The uv's y runs down, so the top-right corner samples (50, 0), the right end of the image's
    // first row.
    EXPECT_EQ(q.uv[3], Vec2(50, 0));
}

TEST_F(SpriteTest, EmptySpriteDrawsNothing) {
    // A sprite made without a picture is empty, not missing one, so there is neither a placeholder
    // nor a warning.
    scene->addChild(Sprite::create());
    EXPECT_TRUE(quads().empty());
    EXPECT_TRUE(warnings.empty());
}

// The process-wide record counts every ask for a missing frame and every placeholder drawn (the
// warning says a name once); a frame that is found and drawn adds nothing.
TEST_F(SpriteTest, EveryMissingFrameAndPlaceholderDrawnIsCountedWithItsName) {
    // The record outlives each test in the process, so it is emptied first; otherwise misses from
    // earlier tests would be counted here.
    MissingMedia::clear();
    auto found = Sprite::create("#plain.png");
    scene->addChild(found);
    drawFrame();
    EXPECT_EQ(MissingMedia::count(), 0u);

    auto lost = Sprite::create("#gone.png");
    scene->addChild(lost);
    auto again = Sprite::create("#gone.png");
    drawFrame();
    drawFrame();
    const auto r = MissingMedia::reports();
    EXPECT_EQ(r.at("frame: gone.png"), 2u);        // asked twice, warned once
    EXPECT_EQ(r.at("placeholder: gone.png"), 2u);  // drawn on two frames (the second sprite is not in the scene)
    // Two asks and two placeholder draws; the count is the sum over all names and kinds.
    EXPECT_EQ(MissingMedia::count(), 4u);
    MissingMedia::clear();
    EXPECT_EQ(MissingMedia::count(), 0u);
    EXPECT_TRUE(MissingMedia::reports().empty());
}

}  // namespace

// Quads are kept from frame to frame; every change that moves, re-colours or re-pictures a node
// must reach its next draw. Each drawn quad is checked against one built afresh from the node's
// world transform (positions and scales are exact in floats, so the two agree bit for bit).
TEST_F(SpriteTest, KeptQuadsFollowEveryChangeOfTheNodeAndItsAncestors) {
    auto grand = Node::create();
    auto parent = Node::create();
    auto other = Node::create();
    auto s = Sprite::create("#plain.png");
    auto box = LayerColor::create({10, 20, 30, 200}, 8, 4);
    grand->setPosition(100, 50);
    parent->setPosition(20, 10);
    // Placed far from the first branch, so quads kept from there cannot pass as right after the
    // move to this parent.
    other->setPosition(300, 300);
    s->setPosition(5, 6);
    box->setPosition(-4, 2);
    scene->addChild(grand);
    grand->addChild(parent);
    grand->addChild(other);
    parent->addChild(s);
    parent->addChild(box);

    // Reads the sprite's current state on every call, so it gives the expected quad for whichever
    // step has just run.
    auto spriteQuad = [&] {
        Quad q;
        EXPECT_TRUE(s->buildQuad(s->getNodeToWorldTransform(), q));
        return q;
    };
    // The layer is untextured, so its corners, displayed colour and displayed opacity are all
    // there is to expect.
    auto boxQuad = [&] {
        Quad q;
        quadCorners(box->getNodeToWorldTransform(), {{0, 0}, box->getContentSize()}, q.pos);
        q.color = Color4B(box->getDisplayedColor(), box->getDisplayedOpacity());
        return q;
    };
    auto expectSame = [](const Quad& got, const Quad& want) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(got.pos[i], want.pos[i]) << "corner " << i;
            // The uvs of an untextured quad have no effect on the picture, so they are compared
            // only when a texture is expected.
            if (want.texture) EXPECT_EQ(got.uv[i], want.uv[i]) << "corner " << i;
        }
        EXPECT_EQ(got.texture, want.texture);
        EXPECT_EQ(got.color, want.color);
    };
    // The steps add up: each starts from the state the earlier ones left, so their order matters.
    // The flips, for example, act on the trimmed frame set just before them.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"first frame", [] {}},
        {"nothing changed", [] {}},
        {"parent moved", [&] { parent->setPosition(40, 30); }},
        {"grandparent scaled", [&] { grand->setScale(2); }},
        {"own move", [&] { s->setPosition(7, 8); }},
        {"own anchor", [&] { s->setAnchorPoint({0, 1}); }},
        {"colour", [&] { s->setColor({255, 0, 64}); }},
        {"opacity", [&] { s->setOpacity(99); }},
        {"opacity from the parent", [&] {
             parent->setCascadeOpacityEnabled(true);
             parent->setOpacity(128);
         }},
        {"colour from the parent", [&] {
             parent->setCascadeColorEnabled(true);
             parent->setColor({128, 255, 0});
         }},
        {"frame", [&] { s->setSpriteFrame("trim.png"); }},
        {"flip x", [&] { s->setFlippedX(true); }},
        {"flip y", [&] { s->setFlippedY(true); }},
        {"texture rectangle", [&] { s->setTextureRect({0, 0, 16, 16}); }},
        {"content size", [&] {
             s->setContentSize({40, 40});
             box->setContentSize({12, 6});
         }},
        {"re-parented", [&] {
             // The sprite is moved before the box, so it is still drawn first and the quad indexes
             // checked below stay valid.
             s->removeFromParentAndCleanup(false);
             other->addChild(s);
             box->removeFromParentAndCleanup(false);
             other->addChild(box);
         }},
        {"moved while hidden", [&] {
             // Both nodes move while no frame draws them, so the first visible frame must pick up
             // changes that the frames in between passed over. The ASSERT leaves only this lambda;
             // with the node still hidden, the size check in the loop then ends the test.
             other->setVisible(false);
             ASSERT_TRUE(quads().empty());
             other->setPosition(500, 100);
             s->setPosition(1, 2);
             other->setVisible(true);
         }},
    };
    for (const auto& [what, change] : steps) {
        SCOPED_TRACE(what);
        change();
        // The frame is drawn before the expected quads are built, so the kept quads are recorded
        // before this test asks for any world transform.
        const auto q = quads();
        ASSERT_EQ(q.size(), 2u);
        expectSame(q[0], spriteQuad());
        expectSame(q[1], boxQuad());
    }
}
