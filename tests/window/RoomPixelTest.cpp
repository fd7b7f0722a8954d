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
#include "app/game/machine/Machine.h"
#include "app/game/machine/ZiravAzuza.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_players.h"
#include "app/kavoria/kvm_user.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/scene/Director.h"
#include "WindowGame.h"
#include "WindowPicture.h"
#include "main.pb.h"
#include "support/RoomEntry.h"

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
    windowtest::WindowGame game(r, 5);
    auto& rig = game.rig;
    auto& server = *game.server;
    GlobalVar().g_userId = "100001";
    kvm::gUser().setUid(100001);
    kvm::gUser().setChips(50000);
    roomentry::joined({});
    roomentry::seatPlayers(3, 10000);
    auto scene = kv::GameScene::create();
    rig.director().replaceScene(scene);
    rig.advance(30);
    server.take();
    scene->spinFunction();
    for (const auto& req : server.take())
        if (req.path == "slots.spin") server.answer(req, spinReply());
    rig.advance(400);
    Picture pic = Picture::of(r);
    scene = nullptr;
    return pic;
}

TEST(RoomPixelTest, TheRoomAfterASpinIsTheSamePictureInAWindowAndOffscreen) {
    windowtest::expectSameInWindowAndOffscreen("room", play, 50);
}

}  // namespace
