// A message box drawn through the SDL backend offscreen after its open animation: the dim layer
// darkens the whole scene behind it, and the box shows its board and its button from the shared
// atlas, at the opened scale.

#include <gtest/gtest.h>

#include <algorithm>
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
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "update/UpdateApp.h"

using namespace engine;

namespace {

std::string str(Color4B c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

// An offscreen SDL renderer of the design size over the game's resource folders, with a director
// that draws text; it ends before the folders go.
struct Offscreen {
    std::unique_ptr<SdlRenderer> r = SdlRenderer::createOffscreen(1024, 768);
    FileUtils files;
    std::optional<FileUtilsGlobal::Install> install;
    SdlTextRasterizer text;
    std::optional<Director> director;
    Offscreen() {
        files.setNoticeHandler([](const std::string&) {});
        files.setDefaultResourceRootPath(KV_SOURCE_DIR);
        for (const char* f : kv::UpdateApp::searchFolders()) files.addSearchPath(f);
        install.emplace(files);
        if (!r) return;
        director.emplace(r.get());
        director->getMedia().setTextRasterizer(&text);
    }
    ~Offscreen() {
        if (director) director->end();
        director.reset();
    }
    // The atlas frame `name` added to `scene` with its lower left corner at `at`; null when missing.
    static Sprite* put(Scene* scene, const std::string& name, Vec2 at) {
        auto s = Sprite::createWithSpriteFrameName(name);
        if (!s || s->getContentSize().width <= 0) return nullptr;
        s->setAnchorPoint({0, 0});
        s->setPosition(at);
        scene->addChild(s);
        return s.get();
    }
    // `scene` runs and is drawn twice.
    void show(RefPtr<Scene> scene) {
        if (director->getRunningScene()) director->replaceScene(scene);
        else director->runWithScene(scene);
        director->mainLoop(1.0f / 60);
        director->mainLoop(1.0f / 60);
    }
};

TEST(DialogPixelTest, OpenedMessageBoxDimsTheSceneAndShowsItsBoardAndButton) {
    Offscreen o;
    ASSERT_TRUE(o.r);
    {
        auto& r = o.r;
        Director& director = *o.director;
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
    }
}

// The chosen leaderboard tab lays its title picture beside its icon: the picture is the caption
// alone (no disc or board behind it that reads as a second icon), so its top and bottom rows
// show the backdrop.
TEST(DialogPixelTest, TheLeaderboardsTabTitlesAreTheirCaptionsAlone) {
    Offscreen o;
    ASSERT_TRUE(o.r);
    {
        auto& r = o.r;
        ASSERT_TRUE(o.director->getMedia().frames().addSpriteFramesWithFile("leaderboardNew.plist"));
        const Color4B backdrop{255, 0, 255, 255};
        auto scene = Scene::create();
        scene->addChild(LayerColor::create(backdrop));
        const char* titles[] = {"leaderboard_title_chips.png", "leaderboard_title_lv.png", "leaderboard_title_like.png",
                                "leaderboard_title_friend.png"};
        std::vector<Sprite*> shown;
        for (int i = 0; i < 4; ++i) {
            shown.push_back(Offscreen::put(scene.get(), titles[i], {100.0f, 100.0f + 100.0f * i}));
            ASSERT_TRUE(shown.back()) << titles[i];
        }
        o.show(scene);
        for (int i = 0; i < 4; ++i) {
            const Size size = shown[i]->getContentSize();
            int covered = 0, inked = 0;
            for (float x = 1; x < size.width - 1; ++x) {
                for (float y : {1.5f, size.height - 1.5f}) {
                    const Vec2 p = r->toPixel({100 + x, 100 + 100.0f * i + y});
                    covered += r->pixel(int(p.x), int(p.y)) != backdrop;
                }
                const Vec2 mid = r->toPixel({100 + x, 100 + 100.0f * i + size.height / 2});
                inked += r->pixel(int(mid.x), int(mid.y)) != backdrop;
            }
            EXPECT_EQ(covered, 0) << titles[i] << ": something behind the caption";
            EXPECT_GT(inked, 10) << titles[i] << ": no caption";
        }
    }
}

// The pay tables' headings row: the symbol column and the three pay columns read as four texts,
// with a clear space of at least 20 pixels between any two (no "3 IN A LINE4 IN A LINE").
TEST(DialogPixelTest, ThePayTablesColumnHeadingsStandApart) {
    Offscreen o;
    ASSERT_TRUE(o.r);
    {
        auto& r = o.r;
        struct Page {
            const char* atlas;
            const char* frame;
        };
        const Page pages[] = {{"game_room.plist", "radidid_avuv_1.png"}, {"game_room.plist", "dolphin_pays_1.png"},
                              {"game_room.plist", "volcano_pays_1.png"}, {"lover.plist", "heart_of_passion_1.png"}};
        for (const Page& page : pages) {
            ASSERT_TRUE(o.director->getMedia().frames().addSpriteFramesWithFile(page.atlas)) << page.atlas;
            auto scene = Scene::create();
            Sprite* sprite = Offscreen::put(scene.get(), page.frame, {0, 0});
            ASSERT_TRUE(sprite) << page.frame;
            const Size size = sprite->getContentSize();
            ASSERT_EQ(size, Size(720, 420)) << page.frame;
            o.show(scene);
            // The headings row: the second of eight rows under the title.
            const float rowH = (size.height - 90) / 7, top = 80 + rowH * 0.5f - 22, bottom = top + 44;
            std::vector<bool> inked;
            for (int x = 0; x < int(size.width); ++x) {
                bool ink = false;
                for (float y = top; y < bottom && !ink; ++y) {
                    const Vec2 p = r->toPixel({float(x) + 0.5f, size.height - y});
                    const Color4B c = r->pixel(int(p.x), int(p.y));
                    ink = std::max({c.r, c.g, c.b}) > 150;
                }
                inked.push_back(ink);
            }
            // Texts: runs of inked columns, joined over gaps under 20 pixels.
            int texts = 0, gap = 1000;
            for (int x = 12; x < int(size.width) - 12; ++x) {
                if (!inked[size_t(x)]) {
                    ++gap;
                    continue;
                }
                if (gap >= 20) ++texts;
                gap = 0;
            }
            EXPECT_EQ(texts, 4) << page.frame;
        }
    }
}

}  // namespace
