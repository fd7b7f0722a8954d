// Frames drawn in part (only what changed since the last frame) equal frames drawn whole, pixel for
// pixel: random sequences of changing draws, scenes of nodes with actions, clips, labels and
// cross-fades, and a window shown through its surface while it is resized.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/base/VirtualClock.h"
#include "engine/labels/Label.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/render/sdl/WindowBlit.h"
#include "engine/scene/ClippingRectangleNode.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/Texture.h"

using namespace engine;

namespace {

// Fills w * h pixels of four bytes from the seed, so equal arguments give equal pictures. The
// fourth byte of every fifth pixel, starting with the first, is then set to 255; the others keep
// their random value.
std::vector<uint8_t> noisy(int w, int h, uint32_t seed) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    std::mt19937 rng(seed);
    for (auto& b : px) b = static_cast<uint8_t>(rng());
    for (size_t i = 3; i < px.size(); i += 4 * 5) px[i] = 255;
    return px;
}

// Index of the first differing pixel of the two finished frames, or -1.
long firstDifference(const SdlRenderer& a, const SdlRenderer& b) {
    // The two frames must have the same size, as the loops take theirs from a alone.
    const uint32_t *pa = a.framePixels(), *pb = b.framePixels();
    // A missing frame counts as a difference at pixel 0, so comparing nothing cannot pass for
    // equality.
    if (!pa || !pb) return 0;
    for (int y = 0; y < a.pixelHeight(); ++y) {
        // The pitch is counted in pixels here, since it is added to a uint32_t pointer, and it may
        // differ between the two renderers.
        const uint32_t *ra = pa + size_t(y) * a.framePitch(), *rb = pb + size_t(y) * b.framePitch();
        if (std::memcmp(ra, rb, size_t(a.pixelWidth()) * 4) == 0) continue;
        // Needs no bound: memcmp has just shown that this row differs somewhere within its width.
        for (int x = 0;; ++x)
            if (ra[x] != rb[x]) return long(y) * a.pixelWidth() + x;
    }
    return -1;
}

// Adds up the areas of the damage rectangles, whose x1 and y1 are exclusive: x 10 to 14 and y 0 to
// 3 make 12 pixels. Rectangles that overlapped would be counted twice.
long damagedPixels(const SdlRenderer& r) {
    long n = 0;
    for (const auto& a : r.lastDamage()) n += long(a.x1 - a.x0) * (a.y1 - a.y0);
    return n;
}

// Passes every call to two renderers that were made alike, so that their texture ids agree.
class Tee final : public Renderer {
public:
    Tee(SdlRenderer& a, SdlRenderer& b) : _a(a), _b(b) {}
    void beginFrame(Color4B c) override { _a.beginFrame(c), _b.beginFrame(c); }
    void endFrame() override { _a.endFrame(), _b.endFrame(); }
    // Callers get one id for two textures, so both renderers must create and release textures in
    // the same order; same() fails the test when the ids part.
    TextureInfo loadTexture(const std::string& p) override { return same(_a.loadTexture(p), _b.loadTexture(p)); }
    TextureInfo createTexture(const uint8_t* px, int w, int h) override {
        return same(_a.createTexture(px, w, h), _b.createTexture(px, w, h));
    }
    void releaseTexture(uint32_t id) override { _a.releaseTexture(id), _b.releaseTexture(id); }
    void drawQuad(const Quad& q) override { _a.drawQuad(q), _b.drawQuad(q); }
    void drawLine(Vec2 p, Vec2 q, Color4B c, float w) override { _a.drawLine(p, q, c, w), _b.drawLine(p, q, c, w); }
    void pushClip(const Rect& r) override { _a.pushClip(r), _b.pushClip(r); }
    void popClip() override { _a.popClip(), _b.popClip(); }
    // One renderer asking is enough, because both have to draw the same sequence of frames.
    bool needsFrame() const override { return _a.needsFrame() || _b.needsFrame(); }
    void redrawAll() override { _a.redrawAll(), _b.redrawAll(); }

private:
    TextureInfo same(TextureInfo a, TextureInfo b) {
        EXPECT_EQ(a.id, b.id);
        return a;
    }
    // Held by reference, so both renderers must outlive the tee.
    SdlRenderer& _a;
    SdlRenderer& _b;
};

// A description of one draw that the random test can change between frames. The line flag counts
// only for items that are not clipped; clipped ones are drawn as quads.
struct Item {
    Vec2 centre;
    float w, h, turn, scale;
    int tex;  // index into the textures, -1 for none
    Color4B color;
    BlendMode blend;
    bool line, clipped, whole;  // whole: on whole pixels, upright, 1:1
};

// Corners come in the order low x low y, high x low y, low x high y, high x high y for an unturned
// item.
Quad quadOf(const Item& it, const std::vector<TextureInfo>& texs) {
    Quad q;
    const TextureInfo t = it.tex >= 0 ? texs[size_t(it.tex)] : TextureInfo{};
    q.texture = t.id;
    const float tw = float(t.width), th = float(t.height);
    // Here the rounded-down centre serves as the lowest corner and the size is the texture's own,
    // so w, h, turn and scale have no effect.
    if (it.whole) {
        const float x = std::floor(it.centre.x), y = std::floor(it.centre.y);
        q.pos[0] = {x, y}, q.pos[1] = {x + tw, y}, q.pos[2] = {x, y + th}, q.pos[3] = {x + tw, y + th};
    } else {
        // ux and uy are half the width and half the height as turned vectors, and the corners are
        // the centre plus or minus each. With w = 20, h = 10, a quarter turn and scale 1, ux is
        // about (0, 10) and uy about (-5, 0).
        const float a = it.turn * std::numbers::pi_v<float> / 180;
        const Vec2 ux{std::cos(a) * it.w / 2 * it.scale, std::sin(a) * it.w / 2 * it.scale};
        const Vec2 uy{-std::sin(a) * it.h / 2 * it.scale, std::cos(a) * it.h / 2 * it.scale};
        q.pos[0] = it.centre - ux - uy, q.pos[1] = it.centre + ux - uy;
        q.pos[2] = it.centre - ux + uy, q.pos[3] = it.centre + ux + uy;
    }
    // Texture coordinates are in texels, and v runs against y: the corners with the lower y take v
    // = th.
    q.uv[0] = {0, th}, q.uv[1] = {tw, th}, q.uv[2] = {0, 0}, q.uv[3] = {tw, 0};
    q.color = it.color;
    q.blend = it.blend;
    return q;
}

TEST(DamageTest, RandomChangingFramesEqualWholeFrames) {
    auto part = SdlRenderer::createOffscreen();
    auto whole = SdlRenderer::createOffscreen();
    ASSERT_TRUE(part && whole);
    // With tracking off this renderer paints the full frame each time and serves as the reference.
    whole->setDamageTracking(false);
    // Different thread counts on the two sides also make the comparison cover how drawing is split
    // among threads.
    part->setDrawThreads(3);
    whole->setDrawThreads(1);
    Tee tee(*part, *whole);

    std::mt19937 rng(20261228);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    // n must be above zero because of the modulo; callers draw from lists that are not empty at
    // that point.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    std::vector<TextureInfo> texs;
    auto newTexture = [&] {
        const int w = 8 + pick(90), h = 8 + pick(70);
        std::vector<uint8_t> px = noisy(w, h, rng());
        return tee.createTexture(px.data(), w, h);
    };
    for (int i = 0; i < 6; ++i) texs.push_back(newTexture());
    const BlendMode modes[] = {BlendMode::Alpha, BlendMode::Additive, BlendMode::Multiply, BlendMode::None};
    auto randomItem = [&] {
        Item it;
        // The range reaches past the 1024 by 768 frame on all sides, so some items are cut by its
        // edge or lie outside.
        it.centre = {uni(-40, 1064), uni(-40, 808)};
        it.w = uni(2, 220), it.h = uni(2, 160), it.turn = pick(3) ? 0 : uni(0, 360), it.scale = pick(2) ? 1 : uni(0.5f, 2);
        it.tex = pick(4) ? pick(int(texs.size())) : -1;
        it.color = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(pick(3) ? 255 : rng())};
        // Two in three items are Alpha outright and the rest choose among four modes, so about
        // three in four end up as Alpha.
        it.blend = pick(3) ? BlendMode::Alpha : modes[pick(4)];
        // Needs a texture, since the quad takes its size from it.
        it.line = pick(10) == 0, it.clipped = pick(4) == 0, it.whole = it.tex >= 0 && pick(3) == 0;
        return it;
    };
    std::vector<Item> items;
    for (int i = 0; i < 60; ++i) items.push_back(randomItem());
    Rect clip{200, 150, 500, 400};
    Color4B clear{10, 20, 30, 255};
    bool nested = true;

    int partial = 0;
    const int frames = 400;
    for (int f = 0; f < frames; ++f) {
        // One to a few changes a frame, now and then none or a burst.
        const int changes = pick(8) == 0 ? 0 : pick(10) == 0 ? 12 : 1 + pick(3);
        // Emptiness is tested before every change, because a removal may have taken the last item
        // and the pick below needs one.
        for (int c = 0; c < changes && !items.empty(); ++c) {
            // Erasing or inserting makes this reference invalid, so those cases must not use it
            // afterwards; it is taken anew for the next change.
            Item& it = items[size_t(pick(int(items.size())))];
            switch (pick(12)) {
                case 0: it.centre += Vec2{uni(-30, 30), uni(-30, 30)}; break;                // moved
                // Worked out as int and held at zero, as a byte would wrap: 10 - 1 - 20 gives 0,
                // not 245.
                case 1: it.color.a = uint8_t(std::max(0, int(it.color.a) - 1 - pick(40))); break;  // fading
                case 2: it.color.r = uint8_t(rng()); break;                                  // re-coloured
                case 3: {                                                                    // re-texted
                    const int k = pick(int(texs.size()));
                    // Items refer to textures by index, so those using slot k pick up the new id
                    // and size in their next quad, though nothing in the item itself has changed.
                    tee.releaseTexture(texs[size_t(k)].id);
                    texs[size_t(k)] = newTexture();
                    break;
                }
                case 4: items.erase(items.begin() + pick(int(items.size()))); break;  // removed
                case 5: items.insert(items.begin() + pick(int(items.size()) + 1), randomItem()); break;
                case 6: std::swap(it, items[size_t(pick(int(items.size())))]); break;  // reordered
                // A quad on whole pixels ignores its turn, so the flag has to go for the turn to
                // show.
                case 7: it.turn += uni(-20, 20), it.whole = false; break;
                case 8: it.clipped = !it.clipped; break;
                case 9: clip.origin += Vec2{uni(-20, 20), uni(-20, 20)}, nested = !nested; break;  // the clips changed
                case 10: it.centre.x += 1; break;                               // a pixel aside
                case 11:
                    if (pick(6) == 0) clear = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255};
                    break;
            }
        }
        tee.beginFrame(clear);
        // The header has no increment: the inner loop moves i past a run of clipped neighbours,
        // which share one clip, and the other branch moves it by one.
        for (size_t i = 0; i < items.size();) {
            if (items[i].clipped) {
                tee.pushClip(clip);
                if (nested) tee.pushClip({clip.origin.x + 40, clip.origin.y - 60, 150, 200});
                for (; i < items.size() && items[i].clipped; ++i) tee.drawQuad(quadOf(items[i], texs));
                tee.popClip();
                tee.popClip();
                continue;
            }
            const Item& it = items[i++];
            if (it.line) tee.drawLine(it.centre, it.centre + Vec2{it.w, it.h}, it.color, it.scale * 3);
            else tee.drawQuad(quadOf(it, texs));
        }
        // Frames 50, 147, 244 and 341 ask for a full redraw after their draws were queued and
        // before the frame ends.
        if (f % 97 == 50) tee.redrawAll();
        tee.endFrame();
        ASSERT_EQ(firstDifference(*part, *whole), -1) << "frame " << f;
        // Counts as partial below half the frame, that is under 393216 pixels.
        if (damagedPixels(*part) < 1024 * 768 / 2) ++partial;
        // Without changes nothing may be repainted. The first frame has none before it to match,
        // and the forced redraws are exempt.
        if (changes == 0 && f % 97 != 50 && f > 0) EXPECT_EQ(damagedPixels(*part), 0) << "frame " << f;
    }
    // The test means something only if most frames were drawn in part.
    EXPECT_GT(partial, frames * 3 / 4);
    // Confirms that the reference really painted whole frames; otherwise both sides could share
    // one error.
    EXPECT_EQ(damagedPixels(*whole), 1024 * 768);
}

// A scene of nodes stepped by the director, drawn through both renderers frame after frame.
struct SceneDamageTest : ::testing::Test {
    // The order of these members matters: the tee refers to the two renderers, the director to the
    // tee, and the clock's callback to the director, and they are destroyed in reverse.
    std::unique_ptr<SdlRenderer> part = SdlRenderer::createOffscreen();
    std::unique_ptr<SdlRenderer> whole = SdlRenderer::createOffscreen();
    Tee tee{*part, *whole};
    Director director{&tee};
    VirtualClock clock{[this](float dt) { director.mainLoop(dt); }};
    int partial = 0, drawn = 0;

    SceneDamageTest() { whole->setDamageTracking(false); }
    // Runs before any member is destroyed, so the director shuts down while the tee and the
    // renderers still exist.
    ~SceneDamageTest() override { director.end(); }

    RefPtr<Texture2D> texture(const std::string& key, int w, int h) {
        // The pixels depend on the key through its hash, so the same key and size give the same
        // picture within a run.
        std::vector<uint8_t> px = noisy(w, h, uint32_t(std::hash<std::string>()(key)));
        return director.getMedia().textures().addImage(px.data(), w, h, key);
    }
    // Steps n frames, comparing the two renderers after each frame that was drawn.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            // A step that draws nothing leaves the counter as it was and is left out of both
            // totals.
            const uint64_t before = part->framesDrawn();
            clock.advance(1);
            if (part->framesDrawn() == before) continue;
            ++drawn;
            // A failure here ends this helper, not the test that called it.
            ASSERT_EQ(firstDifference(*part, *whole), -1) << "frame " << director.getTotalFrames();
            if (damagedPixels(*part) < 1024 * 768 / 2) ++partial;
        }
    }
    // The seed affects just the positions; names, sizes and the split between scene and clip node
    // are the same for any seed.
    RefPtr<Scene> makeScene(uint32_t seed) {
        std::mt19937 rng(seed);
        auto scene = Scene::create();
        scene->addChild(LayerColor::create({40, 30, 90, 255}));
        auto clipNode = ClippingRectangleNode::create({300, 200, 300, 250});
        scene->addChild(clipNode);
        // Every third sprite, s0, s3, s6 and so on, goes under the clip node; the others are
        // direct children of the scene.
        for (int i = 0; i < 30; ++i) {
            auto s = Sprite::createWithTexture(texture("t" + std::to_string(i % 7), 20 + i * 3, 16 + i * 2).get());
            s->setPosition(float(rng() % 1024), float(rng() % 768));
            (i % 3 == 0 ? static_cast<Node*>(clipNode.get()) : scene.get())->addChild(s);
            s->setName("s" + std::to_string(i));
        }
        auto label = Label::createWithSystemFont("0", "Arial", 30);
        label->setPosition(500, 600);
        label->setName("label");
        scene->addChild(label);
        return scene;
    }
};

TEST_F(SceneDamageTest, MovingFadingRetextedRemovedClippedAndCrossFadedNodes) {
    ASSERT_TRUE(part && whole);
    auto scene = makeScene(1);
    director.runWithScene(scene);
    frames(5);
    auto* s0 = scene->getChildByName("s1");
    // s3 sits under the clip node, one level below the scene's own children, hence the search by
    // findChildByName.
    auto* clipped = scene->findChildByName("s3");
    s0->runAction(MoveBy::create(1, {300, -120}));                                 // moving
    scene->getChildByName("s2")->runAction(FadeTo::create(1, 20));                 // fading
    clipped->runAction(MoveBy::create(1, {250, 200}));                             // across its clip's edge
    scene->getChildByName("s4")->runAction(RepeatForever::create(RotateBy::create(1, 90)));  // turning
    scene->getChildByName("s5")->runAction(ScaleTo::create(1, 0.9f));              // scaled
    scene->getChildByName("s7")->runAction(Sequence::create(DelayTime::create(0.3f), RemoveSelf::create()));
    auto* label = scene->getChildByName<Label>("label");
    int count = 0;
    // The number rises with each call, so no two texts in a row are equal.
    scene->schedule([&](float) { label->setString(std::to_string(++count)); }, 0.1f, "count");  // re-texted
    frames(70);
    scene->getChildByName("s8")->setVisible(false);
    scene->getChildByName("s10")->setLocalZOrder(-1);
    frames(3);
    // Asked before the cross-fade and the resize, which may repaint large areas and would lower
    // the share of partial frames.
    EXPECT_GT(partial, drawn * 3 / 4) << "most frames changed a small part";

    director.replaceScene(makeScene(2), 0.3f);  // a cross-fade
    frames(30);
    director.setFrameSize({800, 800});  // a resize draws the next frame whole
    frames(5);
    // The calls above step 5 + 70 + 3 + 30 + 5 = 113 frames, and more than 80 of them must have
    // drawn something to compare.
    EXPECT_GT(drawn, 80);
}

// The window's surface gets only the changed rectangles, scaled; it equals the whole frame
// scaled into the window, also across resizes.
TEST(WindowDamageTest, SurfacePresenterShowsWhatAWholeCopyWould) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string err;
    auto win = SdlRenderer::createWindow("damage", 1024, 768, &err);
    ASSERT_TRUE(win) << err;
    // The test reads its pixels from the window surface, so it needs the presenter that writes
    // there.
    ASSERT_EQ(win->presenter(), SdlRenderer::Presenter::Surface) << "the dummy driver renders in software";
    std::mt19937 rng(7);
    std::vector<uint8_t> px = noisy(40, 30, 3);
    const TextureInfo t = win->createTexture(px.data(), 40, 30);
    // Covers the picture's own size, smaller, larger and upright windows, then a return to the
    // first size.
    const Size sizes[] = {{1024, 768}, {1000, 700}, {1333, 777}, {640, 960}, {1024, 768}};
    for (Size size : sizes) {
        SDL_SetWindowSize(win->window(), int(size.width), int(size.height));
        for (int f = 0; f < 12; ++f) {
            const uint64_t presented = win->framesPresented();
            win->beginFrame({0, 50, 0, 255});
            for (int i = 0; i < 5; ++i) {
                Quad q;
                q.texture = t.id;
                // The integer division comes first, so f = 0 and 1 shift by 0, f = 2 and 3 by 7, f
                // = 4 and 5 by 14.
                const float x = float(100 * i + f / 2 * 7), y = float(80 * i + 3);  // odd frames repeat the one before
                // The 40 texels are stretched over 40.5 pixels, so the right edge falls between
                // whole pixels.
                q.pos[0] = {x, y}, q.pos[1] = {x + 40.5f, y}, q.pos[2] = {x, y + 30}, q.pos[3] = {x + 40.5f, y + 30};
                q.uv[0] = {0, 30}, q.uv[1] = {40, 30}, q.uv[2] = {0, 0}, q.uv[3] = {40, 0};
                q.color = {255, 255, 255, 255};
                win->drawQuad(q);
            }
            win->endFrame();
            // Fetched again in each frame, because SDL invalidates the window surface when the
            // window is resized.
            SDL_Surface* s = SDL_GetWindowSurface(win->window());
            ASSERT_TRUE(s);
            ASSERT_EQ(s->w, int(size.width));
            if (f % 2 == 1) EXPECT_EQ(win->framesPresented(), presented) << "nothing changed, nothing shown";
            else EXPECT_EQ(win->framesPresented(), presented + 1);
            // The whole frame scaled the same way into a window of its own.
            const Viewport v = windowViewport(size);
            // Starts as zeros, while the surface pixels get their top byte forced to 255 below.
            // They can match only if the copy writes opaque pixels over the full window, including
            // any part outside the picture.
            std::vector<uint32_t> want(size_t(s->w) * s->h);
            // The cast is needed because the image type holds a plain pointer; the frame is the
            // source here.
            soft::blitScaled({want.data(), s->w, s->h, s->w}, {const_cast<uint32_t*>(win->framePixels()), 1024, 768, win->framePitch()},
                             {v.scale(), v.offset.x, v.offset.y}, {0, 0, s->w, s->h});
            for (int y = 0; y < s->h; ++y) {
                // SDL gives the pitch in bytes, so a quarter of it is the row length in 32-bit
                // pixels.
                const auto* row = static_cast<const uint32_t*>(s->pixels) + size_t(y) * (s->pitch / 4);
                for (int x = 0; x < s->w; ++x)
                    ASSERT_EQ(row[x] | 0xFF000000u, want[size_t(y) * s->w + x]) << x << "," << y << " frame " << f << " in " << s->w << "x" << s->h;
            }
        }
    }
}

// Pieces of the picture copied one by one give the window a whole copy gives.
TEST(WindowDamageTest, ScaledPiecesEqualAWholeScaledCopy) {
    std::vector<uint8_t> bytes = noisy(1024, 768, 11);
    std::vector<uint32_t> pic(1024 * 768);
    std::memcpy(pic.data(), bytes.data(), bytes.size());
    // Refers to the memory of pic, so edits made below are seen at once; pic must not be resized
    // while this is in use.
    const soft::Image from{pic.data(), 1024, 768, 1024};
    std::mt19937 rng(5);
    // Unscaled, enlarged and shrunk to other proportions, and one pixel larger each way, where the
    // scale is barely above one.
    for (Size size : {Size{1024, 768}, Size{1280, 1024}, Size{900, 500}, Size{1025, 769}}) {
        const Viewport v = Viewport::make(size);
        const soft::Placement place{v.scale(), v.offset.x, v.offset.y};
        const int w = int(size.width), h = int(size.height);
        std::vector<uint32_t> full(size_t(w) * h), pieces(size_t(w) * h, 0x12345678u), before(size_t(w) * h);
        soft::blitScaled({full.data(), w, h, w}, from, place, {0, 0, w, h});
        // Both windows start equal, so a later difference can come only from the copying of
        // pieces.
        pieces = full;
        // Change pieces of the picture, copy only their window areas, compare with a whole copy.
        for (int round = 0; round < 20; ++round) {
            // The rectangle is half-open and may reach past the picture: x0 = 999 with 80 added
            // ends at 1079 and is cut to 1024 below.
            const int x0 = int(rng() % 1000), y0 = int(rng() % 740), x1 = x0 + 1 + int(rng() % 80), y1 = y0 + 1 + int(rng() % 60);
            for (int y = y0; y < std::min(y1, 768); ++y)
                for (int x = x0; x < std::min(x1, 1024); ++x) pic[size_t(y) * 1024 + x] = rng();
            // The area has to take in every window pixel that the changed part influences; one
            // column too few would leave old pixels in pieces.
            const soft::Clip area = soft::windowArea(place, {x0, y0, std::min(x1, 1024), std::min(y1, 768)}, w, h);
            soft::blitScaled({pieces.data(), w, h, w}, from, place, area);
            soft::blitScaled({full.data(), w, h, w}, from, place, {0, 0, w, h});
            // pieces is not refreshed between rounds, so a pixel missed in one round stays wrong
            // until a later piece covers it.
            ASSERT_EQ(pieces, full) << w << "x" << h << " round " << round;
        }
    }
}

}  // namespace
