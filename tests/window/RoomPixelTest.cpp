// The machine room after one spin, drawn in a real X11 window and offscreen from the same
// frames: the whole game's objects over the native doubles, the room entered as the entry leaves
// it, one spin answered with a fixed reply and played to its win lines. The two pictures are the
// same pixels, and the picture is the room (its frame, reels and bars), not a blank screen.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/game/GameScene.h"
#include "app/game/GameTools.h"
#include "app/game/MidLayer.h"
#include "app/game/machine/Machine.h"
#include "app/game/machine/ZiravAzuza.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_players.h"
#include "app/kavoria/kvm_user.h"
#include "app/link/FakeServer.h"
#include "app/shell/ShellRig.h"
#include "engine/base/Random.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/render/sdl/SdlTextRasterizer.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Media.h"
#include "WindowPicture.h"
#include "main.pb.h"

namespace {

namespace pb = kv::pb;

using windowtest::Picture;

pb::main::Response spinReply() {
    pb::main::Response r;
    auto* s = r.mutable_slots()->mutable_spin();
    auto* res = s->add_results();
    for (int c = 0; c < 5; ++c) {
        auto* reel = res->add_reels();
        for (int row = 0; row < 4; ++row) reel->add_symbols(1 + (c * 4 + row * 3) % 14);
    }
    auto* b = res->add_bonuses();
    b->set_type(pb::slots::BONUS_BASE_LINE);
    b->set_chips(90);
    for (int c = 0; c < 5; ++c) {
        b->add_params(1);
        b->add_params(c < 3 ? 1 : 0);
    }
    s->set_exp(30);
    return r;
}

Picture play(engine::SdlRenderer& r) {
    Picture pic;
    engine::random().seed(5);
    shelltest::ShellRig rig(false);
    auto o = rig.options();
    o.renderer = &r;
    rig.boot = std::make_unique<kv::Bootstrap>(std::move(o));
    rig.boot->loadKavoriaCfg();
    rig.searchBundle();
    ovInit();
    engine::SdlTextRasterizer text;
    rig.director().getMedia().setTextRasterizer(&text);
    linktest::FakeServer server(*rig.doubles.core);
    rig.director().runWithScene(engine::Scene::create());
    rig.frame();
    auto& g = GlobalVar();
    g.g_userId = "100001";
    kvm::gUser().setUid(100001);
    kvm::gUser().setChips(50000);
    kv::MidLayer::setMachineTables(1);
    engine::Value info = engine::Value::map();
    info["grade_id"] = 1;
    info["machine_id"] = 1;
    info["bets"] = engine::Value::list({1, 2, 3, 5, 10});
    info["gotye"] = 1010001;
    g.g_betInfos = info;
    engine::Value grade = engine::Value::map();
    grade["grade_id"] = 1;
    grade["line_num"] = 30;
    grade["power_num"] = 1;
    g.g_gradeInfos = grade;
    for (int seat = 1; seat <= 3; ++seat) {
        pb::info::UserInfo ui;
        ui.set_name("Player " + std::to_string(seat));
        ui.set_avatar(3);
        ui.set_chips(10000 * seat);
        kvm::gMachinePlayers().addNewPlayer(kvm::Players::RoomUser{100000 + static_cast<uint32_t>(seat), {seat, 0}}, ui);
    }
    auto scene = kv::GameScene::create();
    rig.director().replaceScene(scene);
    rig.advance(30);
    server.take();
    scene->spinFunction();
    for (const auto& req : server.take())
        if (req.path == "slots.spin") server.answer(req, spinReply());
    rig.advance(400);
    pic = Picture::of(r);
    scene = nullptr;
    rig.boot.reset();
    return pic;
}

TEST(RoomPixelTest, TheRoomAfterASpinIsTheSamePictureInAWindowAndOffscreen) {
    windowtest::expectSameInWindowAndOffscreen("room", play, 50);
}

}  // namespace
