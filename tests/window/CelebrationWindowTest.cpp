// A big-win celebration caught mid-count and a lobby figure's head-board, drawn in a real X11
// window (Xvfb in CI) and offscreen: the window shows the same pixels as the headless picture of
// the same frames, and the pictures show what the player should see.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WindowPicture.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvv_awardEffect.h"
#include "app/shell/ShellRig.h"
#include "app/ui/PlayerPerson.h"
#include "engine/base/Random.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/render/sdl/SdlTextRasterizer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Media.h"
#include "engine/ui/Text.h"

namespace {

struct Shot {
    windowtest::Picture picture;
    std::string label;  // the count-up label when the picture was taken
    engine::Color4B at(int x, int yFromBottom) const { return picture.at(x, picture.height - 1 - yFromBottom); }
};

struct FlatMap : kv::PersonMapLayer {
    engine::RefPtr<engine::Node> panel = engine::Node::create();
    engine::Node* panelBuilding() const override { return panel.get(); }
    engine::Vec2 pos2Coords(engine::Vec2 p) const override { return p; }
    bool isOutCoords(engine::Vec2) const override { return false; }
};

// Builds the game's globals over the renderer, lets `build` fill a scene, steps `frames` frames
// of 1/60 s and returns the last frame's pixels.
Shot draw(engine::SdlRenderer& r, int frames, const std::function<std::string(engine::Scene*)>& build) {
    Shot shot;
    {
        shelltest::ShellRig rig(false);
        rig.bootOver(r);
        auto& director = engine::Director::getInstance();
        engine::SdlTextRasterizer text;
        director.getMedia().setTextRasterizer(&text);
        rig.searchBundle();
        GlobalVar().g_gamedata = engine::Value::map();
        engine::random().seed(11);
        auto scene = engine::Scene::create();
        // A room-like backdrop: two bands of colour.
        scene->addChild(engine::LayerColor::create({40, 110, 170, 255}));
        auto band = engine::LayerColor::create({200, 150, 60, 255});
        band->setContentSize({1024, 200});
        scene->addChild(band);
        director.runWithScene(scene);
        director.mainLoop(1.0f / 60);
        const std::string labelName = build(director.getRunningScene());
        for (int i = 0; i < frames; ++i) director.mainLoop(1.0f / 60);
        if (!labelName.empty())
            if (auto* l = dynamic_cast<engine::TextBMFont*>(director.getRunningScene()->findChildByName(labelName)))
                shot.label = l->getString();
        shot.picture = windowtest::Picture::of(r);
        // For a look at the pictures: KV_SHOT_DIR=/some/folder.
        if (const char* keep = std::getenv("KV_SHOT_DIR"); keep && *keep)
            r.capturePng(std::string(keep) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                         "_" + std::to_string(frames) + (r.window() ? "_window.png" : "_offscreen.png"));
        director.end();
        director.getMedia().setTextRasterizer(nullptr);
    }
    return shot;
}

size_t differing(const windowtest::Picture& a, const windowtest::Picture& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) n += !(a.pixels[i] == b.pixels[i]);
    return n;
}

// One run drawn in a window and then offscreen: the offscreen shot, once the two are the same
// pixels; nothing without an X server. What a run makes goes before its renderer does.
std::optional<Shot> sameShot(const std::function<Shot(engine::SdlRenderer&)>& run) {
    std::vector<std::string> labels;
    const auto picture = windowtest::sameInWindowAndOffscreen("kavoria celebration", [&](engine::SdlRenderer& r) {
        Shot shot = run(r);
        labels.push_back(shot.label);
        return shot.picture;
    });
    if (!picture) return std::nullopt;
    EXPECT_EQ(labels.front(), labels.back()) << "the window's count and the headless one";
    return Shot{*picture, labels.back()};
}

std::string rgb(engine::Color4B c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

std::string bigWin(engine::Scene* scene) {
    auto layer = kvv::gAwardEffect().create(kvv::g_AwardEffectType().effect_bigwin, 26100, true, true, nullptr);
    scene->addChild(layer, 3000);
    return "BitmapFontLabel_chips";
}

std::string headBoard(engine::Scene* scene, FlatMap& map) {
    scene->addChild(map.panel);
    GlobalVar().g_userId = "7";
    auto p = kv::PlayerPerson::create(7, &map);
    p->setScale(1.4f);
    p->setPos({512, 250});
    map.panel->addChild(p);
    return "";
}

TEST(CelebrationWindow, BigWinMidCountLooksTheSameInAWindowAsHeadless) {
    // 120 ticks of the count: 12,000 of 26,100, the loop phase running.
    const auto shot = sameShot([](engine::SdlRenderer& r) { return draw(r, 120, bigWin); });
    if (!shot) return;
    const Shot& headless = *shot;
    EXPECT_EQ(headless.label, "12,000");
    std::string err;
    auto off = engine::SdlRenderer::createOffscreen(1024, 768, &err);
    ASSERT_TRUE(off) << err;
    const Shot later = draw(*off, 150, bigWin);
    EXPECT_EQ(later.label, "15,000");
    EXPECT_GT(differing(later.picture, headless.picture), 0u) << "the count moves the picture";

    // The backdrop is dimmed to half outside the panel.
    const engine::Color4B corner = headless.at(5, 760);
    EXPECT_NEAR(corner.b, 170 / 2, 3) << rgb(corner);
    // The panel's board (dark purple) shows between the title and the amount.
    const engine::Color4B board = headless.at(300, 300);
    EXPECT_GT(board.b, board.g) << rgb(board);
    // The amount's gold digits stand in the middle of its box: bright, warm pixels there.
    size_t gold = 0;
    for (int x = 430; x < 600; ++x)
        for (int y = 345; y < 380; ++y) {
            const auto c = headless.at(x, y);
            gold += c.r > 200 && c.g > 150 && c.b < 140;
        }
    EXPECT_GT(gold, 150u) << "gold digits of the amount";
    // The green Close button lower right of the panel.
    const engine::Color4B close = headless.at(622, 244);
    EXPECT_GT(close.g, close.r + 30) << rgb(close);
}

TEST(CelebrationWindow, HeadBoardOfALobbyFigureLooksTheSameInAWindowAsHeadless) {
    const auto shot = sameShot([](engine::SdlRenderer& r) {
        FlatMap map;
        return draw(r, 30, [&](engine::Scene* s) { return headBoard(s, map); });
    });
    if (!shot) return;
    const Shot& headless = *shot;
    // The own player's gold-framed board stands 240 points above the foot point.
    auto count = [&](int x0, int x1, int y0, int y1, auto&& pred) {
        size_t n = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = y0; y < y1; ++y) n += pred(headless.at(x, y));
        return n;
    };
    auto isGold = [](engine::Color4B c) { return c.r > 180 && c.g > 120 && c.b < 100; };
    // The default picture is a face on a blue backdrop.
    auto isBackdrop = [](engine::Color4B c) { return c.b > c.r + 60 && c.b > 120; };
    auto isSkin = [](engine::Color4B c) { return c.r > 200 && c.g > 150 && c.g < 220 && c.b > 110 && c.b < 190; };
    // The frame's sides and its foot, below the picture.
    const size_t goldFrame = count(456, 468, 440, 540, isGold) + count(470, 555, 428, 438, isGold);
    EXPECT_GT(goldFrame, 30u) << "the gold board around the picture";
    EXPECT_GT(count(480, 545, 455, 525, isBackdrop), 100u) << "the default picture's backdrop";
    EXPECT_GT(count(480, 545, 455, 525, isSkin), 30u) << "the default picture's face";
    // The figure below it covers the backdrop at its body.
    const engine::Color4B body = headless.at(512, 320);
    EXPECT_FALSE(body.r == 40 && body.g == 110 && body.b == 170) << rgb(body);
}

}  // namespace
