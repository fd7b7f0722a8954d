// Texture cache, atlas descriptions and the sprite-frame cache, headless.

#include <gtest/gtest.h>

#include <optional>

#include "MediaFixture.h"

using namespace engine;

namespace {

// Pins down how atlas text becomes sprite frames and how long the textures behind them live. The
// format tests work on strings alone; the fixture tests write PNG headers and descriptions to a
// temporary folder, load them through the frame and texture caches, and judge the result by cache
// counts, the renderer's live textures and captured warnings. Warnings add up within a test, so an
// expected count covers its earlier steps too. A shown frame holds its texture, so frames have to
// be released before textures can go.
const char* kAtlas = R"({
  "format": "kavoria-atlas", "version": 1, "texture": "ui.png", "size": [256, 128],
  "frames": [
    {"name": "star.png", "rect": [0, 0, 32, 32]},
    {"name": "bar.png", "rect": [32, 0, 100, 20], "rotated": true, "offset": [1, -2], "sourceSize": [104, 26]},
    {"name": "btn.png", "rect": [140, 0, 60, 40]}
  ]})";

// Writes the description before returning its full path, so a call can stand directly inside a
// load call. The image it names is not created here: a test that needs a texture has to call png()
// itself, and leaving that out is how the missing-image case is built.
struct AtlasTest : kvtest::MediaFixture {
    std::string atlas(const std::string& rel, const std::string& text = kAtlas) {
        dir.put(rel, text);
        return dir / rel;
    }
};

TEST(AtlasFormat, RejectsMalformedDescriptionsWithAReason) {
    struct Case {
        const char* text;
        // A fragment the error text must contain, not the whole message, so the wording around it
        // may change freely.
        const char* reason;
    } cases[] = {
        {"not json", "not a JSON object"},
        {R"({"format": "other", "version": 1, "texture": "a.png", "frames": []})", "format"},
        // A format of another type is refused like a wrong one, not thrown from the JSON library.
        {R"({"format": 7, "version": 1, "texture": "a.png", "frames": []})", "format"},
        {R"({"format": ["kavoria-atlas"], "version": 1, "texture": "a.png", "frames": []})", "format"},
        {R"({"format": "kavoria-atlas", "version": 2, "texture": "a.png", "frames": []})", "version"},
        {R"({"format": "kavoria-atlas", "version": 1, "frames": []})", "texture missing"},
        {R"({"format": "kavoria-atlas", "version": 1, "texture": "a.png"})", "frames missing"},
        {R"({"format": "kavoria-atlas", "version": 1, "texture": "a.png", "frames": [{"rect": [0,0,1,1]}]})", "without a name"},
        {R"({"format": "kavoria-atlas", "version": 1, "texture": "a.png", "frames": [{"name": "a", "rect": [0,0,-1,1]}]})", "bad rect"},
        {R"({"format": "kavoria-atlas", "version": 1, "texture": "a.png", "frames": [{"name": "a", "rect": [0,0,1]}]})", "bad rect"},
        {R"({"format": "kavoria-atlas", "version": 1, "texture": "a.png", "frames": [{"name": "a", "rect": [0,0,"1",1]}]})", "bad rect"},
        {R"({"format": "kavoria-atlas", "version": 1, "texture": "a.png", "frames": [{"name": "a", "rect": [0,0,1,1]}, {"name": "a", "rect": [0,0,1,1]}]})", "duplicate"},
        {R"({"format": "kavoria-atlas", "version": 1, "texture": "a.png", "size": [10, 10], "frames": [{"name": "a", "rect": [5,0,6,1]}]})", "outside"},
        // Turned, a 4 x 8 frame takes 8 x 4 texels: too wide for a 6-wide texture.
        {R"({"format": "kavoria-atlas", "version": 1, "texture": "a.png", "size": [6, 10], "frames": [{"name": "a", "rect": [0,0,4,8], "rotated": true}]})", "outside"},
        {R"({"format": "kavoria-atlas", "version": 1, "texture": "a.png", "frames": [{"name": "a", "rect": [0,0,4,4], "sourceSize": [3, 4]}]})", "sourceSize"},
        {R"({"format": "kavoria-atlas", "version": 1, "texture": "a.png", "frames": [{"name": "a", "rect": [0,0,4,4], "rotated": 1}]})", "rotated"},
        {R"({"format": "kavoria-atlas", "version": 1, "texture": "../../secret.png", "frames": []})", "relative name"},
        {R"({"format": "kavoria-atlas", "version": 1, "texture": "/etc/a.png", "frames": []})", "relative name"},
        {R"({"format": "kavoria-atlas", "version": 1, "texture": "sub/./a.png", "frames": []})", "relative name"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that a reason left by an earlier row cannot satisfy the
        // check for this one.
        std::string error;
        EXPECT_FALSE(parseAtlas(c.text, &error).has_value()) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " gave: " << error;
    }
}

// The rule applies to whole path components: "a..b.png" passes because the dots are part of a
// longer name, while a component that is exactly "." or ".." fails. Empty components, a leading
// slash and backslashes are refused as well.
TEST(AtlasFormat, PlainRelativeNames) {
    for (const char* ok : {"a.png", "sub/a.png", "a..b.png", ".hidden.png"}) EXPECT_TRUE(isPlainRelativeName(ok)) << ok;
    for (const char* bad : {"", "/a.png", "../a.png", "sub/../../a.png", "sub//a.png", "a\\b.png", "sub/..", "./a.png"})
        EXPECT_FALSE(isPlainRelativeName(bad)) << bad;
}

TEST(AtlasFormat, WrittenDescriptionReadsBackTheSameFrames) {
    auto desc = parseAtlas(kAtlas);
    ASSERT_TRUE(desc);
    ASSERT_EQ(desc->frames.size(), 3u);
    // The one frame that sets rotated, offset and sourceSize, so a field lost in reading or
    // writing shows up here. Its rect stays 100 x 20 as written, although the frame is stored
    // turned.
    const auto& bar = desc->frames[1];
    EXPECT_EQ(bar.rect, Rect(32, 0, 100, 20));
    EXPECT_TRUE(bar.rotated);
    EXPECT_EQ(bar.offset, Vec2(1, -2));
    EXPECT_EQ(bar.sourceSize, Size(104, 26));
    EXPECT_EQ(desc->frames[0].sourceSize, Size(32, 32));  // untrimmed by default

    // Read with the older tag, written with the engine's own.
    const std::string written = writeAtlas(*desc);
    EXPECT_NE(written.find(R"("format": "atlas")"), std::string::npos) << written;
    // The text now carries the tag "atlas" instead of "kavoria-atlas", so this second parse also
    // proves that the reader accepts both.
    auto again = parseAtlas(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->texture, "ui.png");
    EXPECT_EQ(again->textureSize, Size(256, 128));
    ASSERT_EQ(again->frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(again->frames[i].name, desc->frames[i].name);
        EXPECT_EQ(again->frames[i].rect, desc->frames[i].rect);
        EXPECT_EQ(again->frames[i].rotated, desc->frames[i].rotated);
        EXPECT_EQ(again->frames[i].offset, desc->frames[i].offset);
        EXPECT_EQ(again->frames[i].sourceSize, desc->frames[i].sourceSize);
    }
}

TEST_F(AtlasTest, TexturesAreSharedPerFileAndMissingOnesWarnOnce) {
    std::string path = png("img/a.png", 40, 30);
    TextureCache& tc = media().textures();
    RefPtr<Texture2D> a = tc.addImage(path);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getPixelsWide(), 40);
    EXPECT_EQ(a->getPixelsHigh(), 30);
    // The key must come from the normalised path, not from the spelling the caller used; otherwise
    // the same image would be uploaded twice.
    EXPECT_EQ(tc.addImage(dir.path() + "img/../img/./a.png").get(), a.get());  // one file, one texture
    EXPECT_EQ(tc.addImage(path).get(), a.get());
    EXPECT_EQ(tc.getTextureForKey(path), a.get());

    // A failed load gives null each time but is reported once per file, so a sprite asking again
    // and again does not flood the log. Two requests for nope.png and one for broken.png make the
    // two warnings expected below.
    EXPECT_FALSE(tc.addImage(dir / "nope.png"));
    EXPECT_FALSE(tc.addImage(dir / "nope.png"));
    dir.put("broken.png", "not a png at all, really");
    EXPECT_FALSE(tc.addImage(dir / "broken.png"));
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("nope.png"), std::string::npos);
    EXPECT_NE(warnings[1].find("broken.png"), std::string::npos);
}

TEST_F(AtlasTest, CompressedTextureNamesFallBackToThePngOfTheSameStem) {
    png("common.png", 16, 16);
    // Both extensions have to come off, ".ccz" and ".pvr", to reach the stem "common". The texture
    // is then keyed by the file actually read, and the substitution counts as normal, without a
    // warning.
    RefPtr<Texture2D> t = media().textures().addImage(dir / "common.pvr.ccz");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getKey(), dir / "common.png");
    EXPECT_TRUE(warnings.empty());
}

TEST_F(AtlasTest, UnusedTexturesAreReleasedFromTheRenderer) {
    TextureCache& tc = media().textures();
    RefPtr<Texture2D> kept = tc.addImage(png("a.png", 8, 8));
    // The returned reference is dropped at once, so only the cache still holds b.png; that is what
    // makes it unused, while a.png survives through kept.
    tc.addImage(png("b.png", 8, 8));
    ASSERT_EQ(renderer.liveTextures(), 2u);
    tc.removeUnusedTextures();
    EXPECT_EQ(tc.count(), 1u);
    EXPECT_EQ(renderer.liveTextures(), 1u);
    EXPECT_EQ(tc.getTextureForKey(dir / "a.png"), kept.get());
    // Removed from the cache but still held: the renderer keeps it until the holder lets go.
    tc.removeAllTextures();
    EXPECT_EQ(renderer.liveTextures(), 1u);
    kept.reset();
    EXPECT_EQ(renderer.liveTextures(), 0u);
}

// The description names just "ui.png", which is resolved against the folder of the plist, giving
// res/common/ui.png.
TEST_F(AtlasTest, AtlasFramesShareTheTextureNextToTheDescription) {
    png("res/common/ui.png", 256, 128);
    std::string plist = atlas("res/common/ui.plist");
    SpriteFrameCache& fc = media().frames();
    ASSERT_TRUE(fc.addSpriteFramesWithFile(plist));
    EXPECT_TRUE(fc.isSpriteFramesWithFileLoaded(plist));
    EXPECT_EQ(fc.count(), 3u);
    SpriteFrame* star = fc.getSpriteFrameByName("star.png");
    SpriteFrame* bar = fc.getSpriteFrameByName("bar.png");
    ASSERT_TRUE(star && bar);
    ASSERT_TRUE(star->getTexture());
    EXPECT_EQ(star->getTexture(), bar->getTexture());
    EXPECT_EQ(star->getTexture()->getKey(), dir / "res/common/ui.png");
    // The original size comes from sourceSize, the picture before trimming, not from the 100 x 20
    // rect.
    EXPECT_EQ(bar->getOriginalSize(), Size(104, 26));
    EXPECT_TRUE(fc.hasSpriteFrame("btn.png"));
    EXPECT_FALSE(fc.hasSpriteFrame("BTN.png"));
    EXPECT_EQ(renderer.liveTextures(), 1u);

    // Loading again adds nothing.
    ASSERT_TRUE(fc.addSpriteFramesWithFile(plist));
    // The same pointer as before: a repeated load must not replace frames that sprites may already
    // be using.
    EXPECT_EQ(fc.getSpriteFrameByName("star.png"), star);
    EXPECT_TRUE(warnings.empty());
}

// Both images exist, so the key tells which one was chosen; a/ui.png would be the result if the
// second argument were ignored.
TEST_F(AtlasTest, CallerNamedTextureWinsOverTheDescriptionsOwn) {
    png("a/ui.png", 256, 128);
    png("b/other.png", 256, 128);
    std::string plist = atlas("a/ui.plist");
    ASSERT_TRUE(media().frames().addSpriteFramesWithFile(plist, dir / "b/other.png"));
    EXPECT_EQ(media().frames().getSpriteFrameByName("star.png")->getTexture()->getKey(), dir / "b/other.png");
}

TEST_F(AtlasTest, TextureLookupGoesThroughTheSearchPaths) {
    FileUtils files;
    files.setNoticeHandler([](const std::string&) {});
    files.setSearchPaths({dir / "res", dir / "res/common"});
    // The optional lets the test end the installation with reset() before its asserts. It is
    // declared after files, so on leaving the scope it is also destroyed before files.
    std::optional<FileUtilsGlobal::Install> filesInstall(std::in_place, files);
    png("res/common/ui.png", 256, 128);
    atlas("res/common/ui.plist");
    // There is no res/ui.plist, so the first search path fails and the second one finds
    // res/common/ui.plist. The name "common/ui.plist" reaches that same file through the first
    // path, so it has to count as loaded too.
    bool loaded = media().frames().addSpriteFramesWithFile("ui.plist");
    bool loadedByPath = media().frames().isSpriteFramesWithFileLoaded("common/ui.plist");
    SpriteFrame* star = media().frames().getSpriteFrameByName("star.png");
    filesInstall.reset();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loadedByPath);  // the same file under another name
    ASSERT_TRUE(star && star->getTexture());
    EXPECT_EQ(star->getTexture()->getPixelsWide(), 256);
}

TEST_F(AtlasTest, MissingOrBrokenDescriptionAddsNothing) {
    SpriteFrameCache& fc = media().frames();
    EXPECT_FALSE(fc.addSpriteFramesWithFile(dir / "none.plist"));
    // This text has the right format tag but no version, texture or frames, so it is refused as a
    // whole. A refused file must not be marked as loaded, or a corrected one would be skipped
    // later.
    EXPECT_FALSE(fc.addSpriteFramesWithFile(atlas("bad.plist", R"({"format": "kavoria-atlas"})")));
    EXPECT_FALSE(fc.isSpriteFramesWithFileLoaded(dir / "bad.plist"));
    EXPECT_EQ(fc.count(), 0u);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[1].find("bad.plist"), std::string::npos);
}

// Sizes come from the description alone, so layout code still gets 60 x 40 for btn.png when there
// is no image to draw.
TEST_F(AtlasTest, MissingAtlasImageStillRegistersFramesWithoutTexture) {
    std::string plist = atlas("ui.plist");  // ui.png is not there
    ASSERT_TRUE(media().frames().addSpriteFramesWithFile(plist));
    SpriteFrame* btn = media().frames().getSpriteFrameByName("btn.png");
    ASSERT_TRUE(btn);
    EXPECT_EQ(btn->getTexture(), nullptr);
    EXPECT_EQ(btn->getOriginalSize(), Size(60, 40));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("ui.png"), std::string::npos);
}

TEST_F(AtlasTest, RemovingAnAtlasLeavesNamesAnotherAtlasReplaced) {
    png("ui.png", 256, 128);
    png("two.png", 64, 64);
    std::string one = atlas("one.plist");
    std::string two = atlas("two.plist", R"({"format": "kavoria-atlas", "version": 1, "texture": "two.png",
        "frames": [{"name": "star.png", "rect": [0, 0, 64, 64]}]})");
    SpriteFrameCache& fc = media().frames();
    ASSERT_TRUE(fc.addSpriteFramesWithFile(one));
    ASSERT_TRUE(fc.addSpriteFramesWithFile(two));
    // The second atlas has taken over star.png, so removal by file may drop only the names that
    // still belong to the first. The 64 x 64 size checked below, against 32 x 32 in the first
    // atlas, shows whose frame is left.
    fc.removeSpriteFramesFromFile(one);
    EXPECT_FALSE(fc.hasSpriteFrame("btn.png"));
    EXPECT_FALSE(fc.hasSpriteFrame("bar.png"));
    ASSERT_TRUE(fc.hasSpriteFrame("star.png"));
    EXPECT_EQ(fc.getSpriteFrameByName("star.png")->getRect().size, Size(64, 64));
    EXPECT_FALSE(fc.isSpriteFramesWithFileLoaded(one));
    EXPECT_EQ(fc.framesOfFile(two), std::vector<std::string>{"star.png"});
    // Unloaded, it can be loaded again.
    ASSERT_TRUE(fc.addSpriteFramesWithFile(one));
    EXPECT_TRUE(fc.hasSpriteFrame("btn.png"));
}

TEST_F(AtlasTest, LeavingAScreenReleasesWhatNoSpriteShows) {
    png("ui.png", 256, 128);
    std::string plist = atlas("ui.plist");
    SpriteFrameCache& fc = media().frames();
    ASSERT_TRUE(fc.addSpriteFramesWithFile(plist));
    // Stands in for a sprite: holding a reference is what marks a frame as in use.
    RefPtr<SpriteFrame> shown = fc.getSpriteFrameByName("btn.png");

    // Frames go first, because each one holds the shared texture. Here one of three survives, and
    // that alone keeps ui.png alive through the texture purge that follows.
    fc.removeUnusedSpriteFrames();
    EXPECT_EQ(fc.count(), 1u);
    EXPECT_TRUE(fc.hasSpriteFrame("btn.png"));
    media().textures().removeUnusedTextures();
    EXPECT_EQ(renderer.liveTextures(), 1u);  // the shown frame holds it

    // With the outside reference gone, the cache is the last holder of btn.png. Removing the
    // file's frames then frees the texture for the purge.
    shown.reset();
    fc.removeSpriteFramesFromFile(plist);
    media().textures().removeUnusedTextures();
    EXPECT_EQ(fc.count(), 0u);
    EXPECT_EQ(media().textures().count(), 0u);
    EXPECT_EQ(renderer.liveTextures(), 0u);
}

TEST_F(AtlasTest, AnAtlasPartlyPurgedIsReadAgainAndTheFramesStillShownStay) {
    png("ui.png", 256, 128);
    std::string plist = atlas("ui.plist");
    SpriteFrameCache& fc = media().frames();
    ASSERT_TRUE(fc.addSpriteFramesWithFile(plist));
    const size_t all = fc.count();
    // With a single frame the purge would leave the atlas whole, and the reload below would prove
    // nothing.
    ASSERT_GT(all, 1u);
    RefPtr<SpriteFrame> shown = fc.getSpriteFrameByName("btn.png");
    fc.removeUnusedSpriteFrames();
    ASSERT_EQ(fc.count(), 1u);
    // Being loaded is not the same as being complete: the file still counts as loaded with one of
    // its three frames left, so the next load has to notice the gaps and not trust this flag
    // alone.
    ASSERT_TRUE(fc.isSpriteFramesWithFileLoaded(plist));  // one frame of it is still shown

    // The next screen asks for the atlas: every frame is there again, the shown one unchanged.
    ASSERT_TRUE(fc.addSpriteFramesWithFile(plist));
    EXPECT_EQ(fc.count(), all);
    // Only the missing frames are added. Replacing btn.png would leave its holder with a frame the
    // cache no longer knows.
    EXPECT_EQ(fc.getSpriteFrameByName("btn.png"), shown.get());
    // Asked again while whole: nothing is read or replaced.
    SpriteFrame* before = fc.getSpriteFrameByName(fc.framesOfFile(plist).back());
    ASSERT_TRUE(fc.addSpriteFramesWithFile(plist));
    EXPECT_EQ(fc.getSpriteFrameByName(fc.framesOfFile(plist).back()), before);
}

}  // namespace
