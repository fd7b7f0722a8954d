// Machine 1's reel set stopped on a known result with two win lines shown, drawn in a real X11
// window and offscreen from the same frames: the two pictures are the same pixels, and the
// picture shows the landed symbols by their colours and the lines over them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WindowPicture.h"
#include "app/game/machine/Machine.h"
#include "app/kavoria/kv_log.h"
#include "engine/base/Random.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "slots.pb.h"
#include "support/ReelStage.h"
#include "update/UpdateApp.h"

using namespace engine;

namespace {

namespace pb = kv::pb::slots;

// Column c, row r of the result (bottom row first).
int symbolAt(int c, int r) { return 1 + (c * 4 + r * 3) % 14; }

pb::SpinResponse reply() {
    pb::SpinResponse s;
    pb::Result* res = s.add_results();
    for (int c = 0; c < 5; ++c) {
        pb::Reel* reel = res->add_reels();
        for (int r = 0; r < 4; ++r) reel->add_symbols(symbolAt(c, r));
    }
    for (const auto& rows : {std::vector<int>{0, 1, 2, 1, 0}, std::vector<int>{3, 3, 3, 3, 3}}) {
        pb::Bonus* b = res->add_bonuses();
        b->set_type(pb::BONUS_BASE_LINE);
        b->set_chips(20);
        for (int c = 0; c < 5; ++c) {
            b->add_params(rows[static_cast<size_t>(c)]);
            b->add_params(c < 3 ? 1 : 0);
        }
    }
    return s;
}

using windowtest::Picture;

// Plays one spin to its lines on `renderer` and keeps the picture of the frame 20 frames after
// the lines appeared.
Picture play(SdlRenderer& r) {
    Picture pic;
    engine::random().seed(11);  // the line colours
    Director director(&r);
    reelstage::ReelStage stage;
    EXPECT_TRUE(director.getMedia().frames().addSpriteFramesWithFile("zirav_azuza_icon.plist"));
    auto scene = Scene::create();
    scene->addChild(LayerColor::create({16, 16, 24, 255}));
    director.runWithScene(scene);
    director.mainLoop(1.0f / 60);
    {
        auto m = Machine::create(1, 4, 5, 120, 130, 480, 0, 10, 0, 1);
        m->addToParent(scene.get());
        m->setPos(512, 384);
        m->setSpinStart();
        const pb::SpinResponse s = reply();
        EXPECT_TRUE(m->setSpinResult(s));
        for (int f = 0; f < 320; ++f) {
            m->update();
            director.mainLoop(1.0f / 60);
        }
        m->playShowLineAnimate(true);
        for (int f = 0; f < 20; ++f) {
            m->update();
            director.mainLoop(1.0f / 60);
        }
        pic = Picture::of(r);
    }
    director.end();
    return pic;
}

TEST(ReelPixelTest, AStoppedReelSetWithTwoLinesIsTheSamePictureInAWindowAndOffscreen) {
    kv::setLogSink([](std::string_view) {});
    FileUtils files;
    files.setNoticeHandler([](const std::string&) {});
    files.setDefaultResourceRootPath(KV_SOURCE_DIR);
    for (const char* f : kv::UpdateApp::searchFolders()) files.addSearchPath(f);
    std::optional<FileUtilsGlobal::Install> filesInstall;
    filesInstall.emplace(files);
    const auto headless = windowtest::sameInWindowAndOffscreen("reels", play);
    filesInstall.reset();
    if (!headless) return;

    // The landed symbols show, each as its own picture: blocks around the cell centres of three
    // different symbols differ in most of their pixels, and none is the backdrop. Cell centres:
    // x = 512 + (c - 2) x 140, row r at y = 384 - 240 + 60 + r x 120 in design points (y up);
    // columns 3 and 4 are no hits.
    constexpr int kHalf = 24;
    auto block = [&](int c, int r) {
        const int x0 = 512 + (c - 2) * 140, y0 = 768 - (384 - 240 + 60 + r * 120);
        std::vector<Color4B> px;
        for (int y = y0 - kHalf; y < y0 + kHalf; ++y)
            for (int x = x0 - kHalf; x < x0 + kHalf; ++x) px.push_back(headless->at(x, y));
        return px;
    };
    auto differing = [](const std::vector<Color4B>& a, const std::vector<Color4B>& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.size(); ++i)
            n += std::abs(a[i].r - b[i].r) + std::abs(a[i].g - b[i].g) + std::abs(a[i].b - b[i].b) > 60;
        return n;
    };
    const auto freeSym = block(3, 0), rune = block(4, 0), stone = block(3, 2);  // symbols 13, 3 and 5
    const size_t quarter = freeSym.size() / 4;
    EXPECT_GT(differing(freeSym, rune), quarter);
    EXPECT_GT(differing(freeSym, stone), quarter);
    EXPECT_GT(differing(rune, stone), quarter);
    const std::vector<Color4B> backdrop(freeSym.size(), Color4B(16, 16, 24, 255));
    for (const auto* b : {&freeSym, &rune, &stone}) EXPECT_GT(differing(*b, backdrop), freeSym.size() / 2);
    // Outside the reel window the backdrop stays.
    EXPECT_EQ(headless->at(20, 20), Color4B(16, 16, 24, 255));
}

}  // namespace
