// The chip store with its packages and the special bonus's big wheel drawn in a real window (an X
// server; Xvfb in CI) and offscreen as a headless run draws them: the same frames give the same
// picture, and the picture is the screen's, not the backdrop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WindowGame.h"
#include "WindowPicture.h"
#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/kavoria/kvm_user.h"
#include "app/shell/ShellRig.h"
#include "app/shop/ChipPackage.h"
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

using windowtest::Picture;

using shoptest::package;

Picture draw(engine::SdlRenderer& r, Screen screen) {
    windowtest::DialogStage stage(r);
    auto& rig = stage.rig;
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
    Picture p = Picture::of(r);
    rig.director().end();
    return p;
}

struct ShopWindow : ::testing::TestWithParam<Screen> {};

TEST_P(ShopWindow, WindowedPictureEqualsTheHeadlessOneAndShowsTheScreen) {
    const Screen screen = GetParam();
    const auto headless = windowtest::sameInWindowAndOffscreen("shop", [&](engine::SdlRenderer& r) { return draw(r, screen); });
    if (!headless) return;
    EXPECT_LT(headless->countRgb(40, 90, 60), headless->pixels.size() / 2) << "the screen covers the backdrop";
    EXPECT_GE(headless->colours(1), 16u) << "art, not a flat fill";
}

INSTANTIATE_TEST_SUITE_P(Screens, ShopWindow, ::testing::Values(Screen::Store, Screen::BigWheel),
                         [](const auto& p) { return p.param == Screen::Store ? std::string("Store") : std::string("BigWheel"); });

}  // namespace
