// Pictures from addresses on image views: placeholder first, the downloaded file later, only
// http(s) addresses, one pending binding per view.
#include "app/AppMacroImage.h"

#include <gtest/gtest.h>

#include <fstream>

#include "ShellRig.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/ImageView.h"

namespace {

// Drives the binding of picture addresses to image views over a booted game whose native side is
// scripted. A test plays the finished download by giving an address a file path, then steps
// virtual time so that the once-a-second poll can find it. Results are read in three places: the
// file the view shows, the log of native calls, and the bindings still pending. An address is
// checked first, then its path is asked for once, and only when there is none does a download with
// polling begin.
struct ImageBindingTest : ::testing::Test {
    shelltest::ShellRig rig;
    engine::Scene* scene = nullptr;
    std::string picture;

    void SetUp() override {
        rig.boot->loadKavoriaCfg();
        rig.director().runWithScene(engine::Scene::create());
        // One frame lets the director take the scene up before it is read back as the running one.
        rig.advance(1);
        scene = rig.director().getRunningScene();
        picture = rig.dir / "downloads/1234abcd.png";
        // The content is no picture. The tests compare the path held by the view and need only a
        // file that opens.
        rig.dir.put("downloads/1234abcd.png", "not really a png");
    }
    // The caller gets its own reference besides the scene's, so a view taken off the scene lives
    // on until the caller lets go as well.
    engine::RefPtr<engine::ImageView> view() {
        auto v = engine::ImageView::create();
        v->setContentSize({80, 80});
        scene->addChild(v);
        return v;
    }
    size_t calls(const char* name) { return rig.doubles.core->log().count(name); }
    kv::ImageBindings& bindings() { return *kv::ImageBindingsGlobal::find(); }
};

TEST_F(ImageBindingTest, AFileAlreadyOnTheDeviceShowsAtOnce) {
    auto v = view();
    rig.doubles.core->setFilePath("https://pics.example/u/1.png", picture);
    ovImageBinding(v, "https://pics.example/u/1.png");
    EXPECT_EQ(v->getTextureFile(), picture);
    // The view keeps its 80 by 80 size and fits the picture into it instead of growing to the
    // picture's size.
    EXPECT_FALSE(v->isIgnoreContentAdaptWithSize());
    EXPECT_EQ(calls("downloadFile"), 0u);
    EXPECT_FALSE(bindings().pending(v));
}

TEST_F(ImageBindingTest, ANewAddressShowsThePlaceholderUntilAPollFindsTheFile) {
    auto v = view();
    ovImageBinding(v, "http://pics.example/u/2.png");
    EXPECT_EQ(v->getTextureFile(), "person_icon_default.png");
    EXPECT_EQ(calls("downloadFile"), 1u);
    // Two polls pass without a path, so the placeholder has to survive them; the third, a second
    // later, finds the file.
    rig.advanceSeconds(2);
    EXPECT_EQ(v->getTextureFile(), "person_icon_default.png");
    rig.doubles.core->setFilePath("http://pics.example/u/2.png", picture);
    rig.advanceSeconds(1);
    EXPECT_EQ(v->getTextureFile(), picture);
    EXPECT_FALSE(bindings().pending(v));
    const size_t asked = calls("getFilePath");
    rig.advanceSeconds(5);
    EXPECT_EQ(calls("getFilePath"), asked);  // polling stopped
}

TEST_F(ImageBindingTest, AnAddressThatNeverDownloadsStopsAfterTwentyPolls) {
    auto v = view();
    ovImageBinding(v, "https://pics.example/never.png");
    rig.advanceSeconds(30);
    // One question at the moment of binding and one a second after it, cut off at twenty: 21 in
    // all, although 30 seconds went by.
    EXPECT_EQ(calls("getFilePath"), 1u + 20u);
    EXPECT_FALSE(bindings().pending(v));
    EXPECT_EQ(v->getTextureFile(), "person_icon_default.png");
}

TEST_F(ImageBindingTest, OnlyHttpAndHttpsAddressesAreFetched) {
    auto v = view();
    // Besides other schemes the list holds near misses: a scheme with no host, a space inside the
    // address, and a scheme without its colon.
    for (const char* bad : {"file:///etc/passwd", "ftp://pics.example/a.png", "javascript:alert(1)", "http://",
                            "/etc/passwd", "https://pics.example/a b.png", "HTTP//x"}) {
        ovImageBinding(v, bad);
        EXPECT_EQ(v->getTextureFile(), "person_icon_default.png") << bad;
    }
    // Not even the path is asked for, so a refused address is turned away before it reaches the
    // native side.
    EXPECT_EQ(calls("getFilePath"), 0u);
    EXPECT_EQ(calls("downloadFile"), 0u);
    EXPECT_EQ(bindings().pendingCount(), 0u);
    ovImageBinding(v, "");  // no address: the placeholder, nothing asked
    EXPECT_EQ(calls("getFilePath"), 0u);
    // The address is a good one here, so it is the null view alone that makes the call do nothing.
    ovImageBinding(nullptr, "https://pics.example/a.png");
    EXPECT_EQ(calls("getFilePath"), 0u);
}

TEST_F(ImageBindingTest, BindingAgainCancelsTheEarlierBinding) {
    auto v = view();
    ovImageBinding(v, "https://pics.example/old.png");
    ovImageBinding(v, "https://pics.example/new.png");
    EXPECT_EQ(bindings().pendingCount(), 1u);
    rig.doubles.core->setFilePath("https://pics.example/old.png", picture);
    // The old address now has a file and three polls go by, so a binding left over from the first
    // call would have shown it.
    rig.advanceSeconds(3);
    EXPECT_EQ(v->getTextureFile(), "person_icon_default.png");  // the old picture never lands
    const std::string newer = rig.dir / "downloads/feed.png";
    rig.dir.put("downloads/feed.png", "x");
    rig.doubles.core->setFilePath("https://pics.example/new.png", newer);
    rig.advanceSeconds(1);
    EXPECT_EQ(v->getTextureFile(), newer);
}

TEST_F(ImageBindingTest, ABindingWhoseViewWasDroppedEndsWithoutTouchingIt) {
    {
        auto v = view();
        ovImageBinding(v, "https://pics.example/late.png");
        // This drops the scene's reference and the end of the block drops the local one.
        v->removeFromParent();
    }
    // Dropping the view does not take its binding off the list; the next poll does, even though
    // the file is ready by then.
    EXPECT_EQ(bindings().pendingCount(), 1u);
    rig.doubles.core->setFilePath("https://pics.example/late.png", picture);
    rig.advanceSeconds(1);
    EXPECT_EQ(bindings().pendingCount(), 0u);
}

TEST_F(ImageBindingTest, AFileThatDoesNotOpenIsLoggedAtEachPoll) {
    auto v = view();
    ovImageBinding(v, "https://pics.example/broken.png");
    // The native side names a path, but no file was put there. It is set after the binding, so the
    // first question still found nothing.
    rig.doubles.core->setFilePath("https://pics.example/broken.png", rig.dir / "downloads/missing.png");
    kv::LogCapture log;
    rig.advanceSeconds(3);
    size_t errors = 0;
    // rfind from position 0 is a test for the prefix, and its result adds 0 or 1.
    for (auto& l : log.lines()) errors += l.rfind("[ERROR]", 0) == 0;
    EXPECT_EQ(errors, 3u);
    // A file that fails to open is no final answer: the binding stays and tries again at the next
    // poll.
    EXPECT_TRUE(bindings().pending(v));
    EXPECT_EQ(v->getTextureFile(), "person_icon_default.png");
}

}  // namespace
