// The chip store with its packages and the special bonus's big wheel drawn in a real window (an X
// server; Xvfb in CI) and offscreen as a headless run draws them: the same frames give the same
// picture, and the picture is the screen's, not the backdrop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/kavoria/kvm_user.h"
#include "app/shell/ShellRig.h"
#include "app/ui/dialogs/SuperSale.h"
#include "app/ui/scenes/SpecialBonusNew.h"
#include "bonus.pb.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/render/sdl/SdlTextRasterizer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Media.h"

namespace {

enum class Screen { Store, BigWheel };

struct Picture {
    std::vector<engine::Color4B> px;
    int w = 0, h = 0;
};

engine::Value package(const std::string& id, int64_t chips, int64_t usd, int64_t progress) {
    engine::Value v = engine::Value::map();
    v["item_id"] = id;
    v["old_chips"] = chips / 2;
    v["new_chips"] = chips;
    v["discount"] = "MORE20%";
    v["usd"] = usd;
    v["progress"] = progress;
    return v;
}

Picture draw(engine::SdlRenderer& r, Screen screen) {
    engine::SdlTextRasterizer text;
    shelltest::ShellRig rig(false);
    auto o = rig.options();
    o.renderer = &r;
    rig.boot = std::make_unique<kv::Bootstrap>(std::move(o));
    rig.boot->loadKavoriaCfg();
    rig.boot->loadAppMacro();
    rig.searchBundle();
    rig.director().getMedia().setTextRasterizer(&text);
    GlobalVar().g_gamedata = engine::Value::map();
    auto scene = engine::Scene::create();
    scene->addChild(engine::LayerColor::create({40, 90, 60, 255}));
    rig.director().runWithScene(scene);
    rig.advance(1);
    GlobalVar().g_userId = "100";
    kvm::gUser().setUid(100);
    if (screen == Screen::Store) {
        GlobalVar().g_chipInfos = engine::Value::list({package("kavoria.chips.pack1", 20000, 499, 0),
                                                       package("kavoria.chips.pack2", 45000, 999, 1),
                                                       package("kavoria.chips.pack3", 100000, 1999, 3)});
        GlobalVar().g_couponInfos = engine::Value::list();
        ovPushLayer(kv::SuperSale::create());
    } else {
        kv::pb::bonus::BigBonusResponse reply;
        for (int64_t s : {2000, 5000, 3000, 10000, 2500, 20000, 4000, 7500, 2000, 50000, 3000, 15000, 2500, 6000, 4000, 3500})
            reply.add_sectors(s);
        reply.set_spin_bonus(50000);  // one sector: the same stop in both runs
        reply.set_level(3);
        reply.set_level_factor(100);
        reply.set_friend_num(2);
        reply.set_friend_factor(1);
        reply.set_num(50300);
        rig.director().replaceScene(kv::SpecialBonusNew::create(reply));
    }
    rig.advance(40);
    Picture p;
    p.w = r.pixelWidth();
    p.h = r.pixelHeight();
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) p.px.push_back(r.pixel(x, y));
    rig.director().end();
    return p;
}

struct ShopWindow : ::testing::TestWithParam<Screen> {
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
        ::unsetenv("SDL_VIDEODRIVER");
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
};

TEST_P(ShopWindow, WindowedPictureEqualsTheHeadlessOneAndShowsTheScreen) {
    std::string err;
    auto window = engine::SdlRenderer::createWindow("shop", 1024, 768, &err);
    ASSERT_TRUE(window) << err;
    const Picture windowed = draw(*window, GetParam());
    window.reset();
    auto off = engine::SdlRenderer::createOffscreen(1024, 768, &err);
    ASSERT_TRUE(off) << err;
    const Picture headless = draw(*off, GetParam());
    ASSERT_EQ(windowed.w, headless.w);
    ASSERT_EQ(windowed.h, headless.h);
    size_t differ = 0;
    for (size_t i = 0; i < windowed.px.size(); ++i) differ += !(windowed.px[i] == headless.px[i]);
    EXPECT_EQ(differ, 0u);
    size_t backdrop = 0, distinct = 0;
    std::vector<uint32_t> seen;
    for (const auto& c : headless.px) {
        backdrop += c.r == 40 && c.g == 90 && c.b == 60;
        const uint32_t key = (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
        if (seen.size() < 64 && std::find(seen.begin(), seen.end(), key) == seen.end()) seen.push_back(key), ++distinct;
    }
    EXPECT_LT(backdrop, headless.px.size() / 2) << "the screen covers the backdrop";
    EXPECT_GE(distinct, 16u) << "art, not a flat fill";
}

INSTANTIATE_TEST_SUITE_P(Screens, ShopWindow, ::testing::Values(Screen::Store, Screen::BigWheel),
                         [](const auto& p) { return p.param == Screen::Store ? std::string("Store") : std::string("BigWheel"); });

}  // namespace
