// The update scene: what the player sees first, and its reaction to the updater's progress.
#include "update/UpdateScene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "ShellRig.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/LoadingBar.h"
#include "update/LoginLayout.h"
#include "update/UpdateProgress.h"

namespace {

using engine::Value;

// SetUp creates the engine before each test body, so a test can build a scene straight away. One
// that needs frames must hand its scene to the director itself.
struct UpdateSceneTest : ::testing::Test {
    // The view outlives the rig: the director the rig owns still holds the scene, whose destructor
    // lets go of its view.
    kv::UpdateSceneView view;
    // Members are destroyed in reverse order of declaration, so the rig has to stay below the
    // view. Swapped, the scene's destructor would reach a view that is already gone.
    shelltest::ShellRig rig;
    void SetUp() override { rig.boot->createEngine(); }
};

TEST_F(UpdateSceneTest, ShowsTheLoginLayoutWithLoadingTextAndNothingElse) {
    auto scene = kv::UpdateScene::create(view, 1);
    EXPECT_EQ(scene->getName(), "updateScene");
    ASSERT_TRUE(scene->layer());
    ASSERT_TRUE(scene->spinner());
    EXPECT_EQ(kv::layoutText(scene->statusLabel()), "Loading...");
    for (const char* hidden : {"Panel_down/Panel_Process/BitmapFontLabel_Tips", "Panel_down/Panel_Button",
                               "Panel_down/Panel_Process/Image_LoadingBar_Bg",
                               "Panel_down/Panel_Process/LoadingBar_Loading"})
        EXPECT_FALSE(kv::layoutNode(scene->layer(), hidden)->isVisible()) << hidden;
    EXPECT_TRUE(kv::layoutNode(scene->layer(), "Panel_down/Panel_Process/BitmapFontLabel_Percent")->isVisible());
    for (const char* light : {"Panel_down/Sprite_light_down", "Image_kavoria/Sprite_light_up"}) {
        auto* s = dynamic_cast<engine::Sprite*>(kv::layoutNode(scene->layer(), light));
        ASSERT_TRUE(s) << light;
        EXPECT_EQ(s->getOpacity(), 75);
        EXPECT_EQ(s->getLocalZOrder(), -1);
        EXPECT_EQ(s->getBlendFunc(), engine::BlendFunc::additive());
    }
    EXPECT_EQ(scene->spinner()->getParent(), scene.get());
    // 512, 384 is the middle of a 1024 by 768 design, and the anchor of one half makes the picture
    // turn about its own centre.
    EXPECT_EQ(scene->spinner()->getPosition(), engine::Vec2(512, 384));
    EXPECT_EQ(scene->spinner()->getAnchorPoint(), engine::Vec2(0.5f, 0.5f));
}

// The pictures the start-up decodes ahead are the ones the scene draws, no more and no fewer.
TEST(UpdateScenePictures, AreTheFilesTheSceneLoads) {
    // Passes every call on to a NullRenderer and notes only the paths given to loadTexture. The
    // set folds repeated loads into one entry, and textures made from pixels are left out because
    // they have no file.
    struct Recording : engine::Renderer {
        engine::NullRenderer null;
        std::set<std::string> loaded;
        engine::TextureInfo loadTexture(const std::string& path) override {
            // Both sides of the comparison are normalised, so a path that reaches a file through
            // ".." still equals the plain one.
            loaded.insert(std::filesystem::path(path).lexically_normal().string());
            return null.loadTexture(path);
        }
        void beginFrame(engine::Color4B c) override { null.beginFrame(c); }
        void endFrame() override { null.endFrame(); }
        engine::TextureInfo createTexture(const uint8_t* rgba, int w, int h) override { return null.createTexture(rgba, w, h); }
        void releaseTexture(uint32_t id) override { null.releaseTexture(id); }
        void drawQuad(const engine::Quad& q) override { null.drawQuad(q); }
        void drawLine(engine::Vec2 a, engine::Vec2 b, engine::Color4B c, float w) override { null.drawLine(a, b, c, w); }
        void pushClip(const engine::Rect& r) override { null.pushClip(r); }
        void popClip() override { null.popClip(); }
    } renderer;
    kv::UpdateSceneView view;
    // The bootstrap is built by hand because the recording renderer has to be in its options
    // before createEngine. The renderer and the view are declared first so that they outlive the
    // rig that uses them.
    shelltest::ShellRig rig(false);
    auto o = rig.options();
    o.renderer = &renderer;
    rig.boot = std::make_unique<kv::Bootstrap>(std::move(o));
    rig.boot->createEngine();
    rig.director().runWithScene(kv::UpdateScene::create(view, 1));
    // Two frames let the scene enter and draw, so pictures loaded at those moments are recorded as
    // well.
    rig.advance(2);
    std::set<std::string> expected;
    for (const std::string& f : kv::UpdateScene::pictureFiles())
        expected.insert((std::filesystem::path(KV_SOURCE_DIR) / f).lexically_normal().string());
    EXPECT_EQ(renderer.loaded, expected);
}

TEST_F(UpdateSceneTest, TheSpinnerTurnsInStepsOfFifteenDegreesOnceASecond) {
    auto scene = kv::UpdateScene::create(view, 1);
    rig.director().runWithScene(scene);
    rig.advance(1);
    std::vector<float> angles;
    // Sampling each frame must show either no change or one whole step of 15 degrees; a smooth
    // turn would give small fractions and fail.
    for (int i = 0; i < 60; ++i) {
        rig.advance(1);
        angles.push_back(scene->spinner()->getRotation());
    }
    for (size_t i = 1; i < angles.size(); ++i) {
        const float step = angles[i] - angles[i - 1];
        EXPECT_TRUE(step == 0 || std::abs(step - 15) < 1e-3) << step;
    }
    // Sixty samples span 59 frames, just short of the full turn of 24 steps. The difference is
    // therefore about 345 degrees, and one step either way is allowed for where the first sample
    // fell.
    EXPECT_NEAR(angles.back() - angles.front(), 360 - 15, 15.01);
}

TEST_F(UpdateSceneTest, LayoutIsScaledAndPlacedOffAnIPadAndKeptOnOne) {
    auto phone = kv::UpdateScene::create(view, 1);
    // A view refers to a single scene, so two scenes alive together need a view each.
    kv::UpdateSceneView other;
    auto pad = kv::UpdateScene::create(other, 5);
    EXPECT_FLOAT_EQ(phone->uiScale(), 0.86f);
    EXPECT_FLOAT_EQ(pad->uiScale(), 1.0f);
    auto* logo = kv::layoutNode(phone->layer(), "Image_kavoria");
    auto* down = kv::layoutNode(phone->layer(), "Panel_down");
    EXPECT_FLOAT_EQ(logo->getScale(), 0.86f);
    EXPECT_FLOAT_EQ(down->getScale(), 0.86f);
    // 768 * 0.58 puts the logo at a height of 445.44.
    EXPECT_EQ(logo->getPosition(), engine::Vec2(512, 768 * 0.58f));
    EXPECT_FLOAT_EQ(down->getPositionX(), 512);
    // The bounding boxes already include the 0.86 scale, so the factors apply to the heights as
    // shown. With a logo 200 high and a panel 300 high, the panel would stand at 445.44 - 80 - 135
    // = 230.44.
    EXPECT_FLOAT_EQ(down->getPositionY(), logo->getPositionY() - logo->getBoundingBox().size.height * 0.4f -
                                              down->getBoundingBox().size.height * 0.45f);
    // A layout loaded without a scene keeps its authored positions, which gives the iPad case
    // something to compare with.
    auto fresh = kv::loadLoginLayout();
    EXPECT_FLOAT_EQ(kv::layoutNode(pad->layer(), "Image_kavoria")->getScale(), 1);
    EXPECT_EQ(kv::layoutNode(pad->layer(), "Image_kavoria")->getPosition(),
              kv::layoutNode(fresh, "Image_kavoria")->getPosition());
}

TEST_F(UpdateSceneTest, ProgressShowsTheBarAtTheFirstProgressOnly) {
    auto scene = kv::UpdateScene::create(view, 1);
    kv::UpdateProgress progress(nullptr, &view);
    int finished = 0;
    progress.addListener([&] { ++finished; });
    // A state message changes only the text; the bar stays hidden until a progress message
    // arrives.
    progress.updateHandler("state", "Check File");
    EXPECT_EQ(kv::layoutText(scene->statusLabel()), "Check File");
    EXPECT_FALSE(scene->bar()->isVisible());
    EXPECT_FALSE(scene->barBackground()->isVisible());
    // The pair is the amount done and the total, so 1 of 2 reads as 50.00%.
    progress.updateHandler("progress", Value::list({1, 2}));
    EXPECT_EQ(kv::layoutText(scene->statusLabel()), "50.00%");
    EXPECT_TRUE(scene->bar()->isVisible());
    EXPECT_TRUE(scene->barBackground()->isVisible());
    auto* bar = dynamic_cast<engine::LoadingBar*>(scene->bar());
    ASSERT_TRUE(bar);
    EXPECT_FLOAT_EQ(bar->getPercent(), 50);
    // 5 of 3 would be 166.67%, so this shows that label and bar both stop at 100.
    progress.updateHandler("progress", Value::list({5, 3}));
    EXPECT_EQ(kv::layoutText(scene->statusLabel()), "100.00%");
    EXPECT_FLOAT_EQ(bar->getPercent(), 100);

    // Once the scene is gone the view does nothing.
    scene.reset();
    // The scene never went to the director, so dropping the test's reference destroyed it and its
    // destructor detached the view.
    EXPECT_EQ(view.scene(), nullptr);
    progress.updateHandler("state", "late");
    // Neither the state messages nor progress beyond the total count as finishing, so the listener
    // has not run.
    EXPECT_EQ(finished, 0);
}

}  // namespace

#include "engine/labels/Label.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/TempDir.h"

namespace {

// A copy of the login layout that the loader refuses (a text area of 1e39), where the updater
// keeps its downloads and ahead of the bundle.
struct DamagedLoginLayout {
    testutil::TempDir downloads;
    engine::FileUtils& files = kv::shortCode().fileUtils;
    // Read by the member initialiser, before the constructor body replaces the paths, and after
    // files, which it depends on.
    std::vector<std::string> saved = files.getSearchPaths();
    explicit DamagedLoginLayout(bool bundleToo) {
        // 1e39 is valid JSON but larger than a float can hold (about 3.4e38), so the file parses
        // and is refused for its value.
        downloads.put(kv::kLoginLayoutPath, R"({"root": {"type": "Node", "name": "Root", "children": [
            {"type": "Text", "name": "T", "text": "x", "areaSize": [1e39, 10]}]}})");
        // The search goes through the paths in order, so the damaged copy is met before the
        // bundled one. Without bundleToo there is no good copy left to fall back on.
        std::vector<std::string> paths{downloads.path()};
        if (bundleToo) paths.insert(paths.end(), saved.begin(), saved.end());
        files.setSearchPaths(paths);
    }
    // The file utilities are shared, so the old paths must come back or later lookups would still
    // go to the temporary folder.
    ~DamagedLoginLayout() { files.setSearchPaths(saved); }
};

}  // namespace

TEST_F(UpdateSceneTest, ADamagedLoginLayoutGivesWayToTheBundledCopyOrSaysWhatHelps) {
    {
        // The inner block restores the search paths before the second case saves and replaces
        // them.
        DamagedLoginLayout damaged(true);
        auto scene = kv::UpdateScene::create(view, 1);
        EXPECT_NE(kv::layoutNode(scene->layer(), "Panel_down/Panel_Button/Button_Guest"), nullptr);
    }
    kv::UpdateSceneView other;
    DamagedLoginLayout damaged(false);
    auto scene = kv::UpdateScene::create(other, 1);
    ASSERT_TRUE(scene->layer());
    // With no usable layout the scene still has a layer, and the notice on it is found by name.
    auto* notice = dynamic_cast<engine::Label*>(scene->layer()->getChildByName("Text_notice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_NE(notice->getString().find("res/common/LoginScene.csb"), std::string::npos) << notice->getString();
    EXPECT_NE(notice->getString().find("Reinstalling the game helps"), std::string::npos);
    EXPECT_NE(notice->getString().find("cached_res"), std::string::npos);
    // The scene must also run with the substitute layer, and the notice must still be showing
    // after some frames.
    rig.director().runWithScene(scene);
    rig.advance(3);
    EXPECT_TRUE(notice->isVisible());
}
