// A message box drawn through the SDL backend offscreen after its open animation: the dim layer
// darkens the whole scene behind it, and the box shows its board and its button from the shared
// atlas, at the opened scale.

#include <gtest/gtest.h>

#include <optional>

#include <string>

#include "app/ui/dialogs/MessageUI.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/render/sdl/SdlTextRasterizer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "update/UpdateApp.h"

using namespace engine;

namespace {

std::string str(Color4B c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

TEST(DialogPixelTest, OpenedMessageBoxDimsTheSceneAndShowsItsBoardAndButton) {
    auto r = SdlRenderer::createOffscreen(1024, 768);
    ASSERT_TRUE(r);
    FileUtils files;
    files.setNoticeHandler([](const std::string&) {});
    files.setDefaultResourceRootPath(KV_SOURCE_DIR);
    for (const char* f : kv::UpdateApp::searchFolders()) files.addSearchPath(f);
    std::optional<FileUtilsGlobal::Install> filesInstall(std::in_place, files);
    {
        Director director(r.get());
        SdlTextRasterizer text;
        director.getMedia().setTextRasterizer(&text);
        ASSERT_TRUE(director.getMedia().frames().addSpriteFramesWithFile("common_ui.plist"));
        auto scene = Scene::create();
        scene->addChild(LayerColor::create({255, 255, 255, 255}));
        director.runWithScene(scene);
        auto at = [&](float x, float y) {
            Vec2 p = r->toPixel({x, y});
            return r->pixel(int(p.x), int(p.y) - 1);
        };
        director.mainLoop(1.0f / 60);
        EXPECT_EQ(at(20, 20), Color4B(255, 255, 255, 255));

        auto box = kv::MessageUI::create(1, "Login failed.");
        scene->addChild(box, 1, 1800);
        box->runAnim("open1", {});
        for (int i = 0; i < 10; ++i) director.mainLoop(1.0f / 60);
        EXPECT_NEAR(box->root()->getScale(), 0.731f, 1e-4);

        // Black at 128 of 255 over white.
        const Color4B dim = at(20, 20);
        EXPECT_NEAR(dim.r, 127, 2) << str(dim);
        EXPECT_EQ(dim.r, dim.g);
        EXPECT_EQ(dim.g, dim.b);
        EXPECT_EQ(at(1000, 740), dim);
        // The board, a dark blue, left of the texts.
        const Color4B board = at(330, 420);
        EXPECT_LT(board.r, 80) << str(board);
        EXPECT_GT(board.b, board.r) << str(board);
        // The green button beneath the message, beside its caption.
        const Color4B button = at(460, 300);
        EXPECT_GT(button.g, button.r + 40) << str(button);
        EXPECT_GT(button.g, button.b + 40) << str(button);
        director.end();
    }
    filesInstall.reset();
}

}  // namespace
