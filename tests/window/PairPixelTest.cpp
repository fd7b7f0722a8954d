// The pair room with both seats filled, drawn in a real X11 window and offscreen from the same
// frames: the own spin (a line win and hearts) and the other player's replayed spin played to
// their lines, the hearts on their bars. The two pictures are the same pixels.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "WindowGame.h"
#include "WindowPicture.h"
#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/game/GameScene1V1.h"
#include "app/game/machine/Machine.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvm_players.h"
#include "app/kavoria/kvm_user.h"
#include "engine/scene/Director.h"
#include "main.pb.h"
#include "support/RoomEntry.h"

namespace {

namespace pb = kv::pb;
using windowtest::Picture;

// Appends to res five reels of three symbols, then a line bonus and a pair bonus. The modulus
// keeps every symbol within 1..13 for a shift of zero or more, and another shift gives another
// board: shift 0 puts 1, 6, 11 on the first reel, shift 4 puts 5, 10, 2.
void fillResult(pb::slots::Result& res, int shift, int64_t chips) {
    for (int c = 0; c < 5; ++c) {
        auto* reel = res.add_reels();
        for (int row = 0; row < 3; ++row) reel->add_symbols(1 + (c * 3 + row * 5 + shift) % 13);
    }
    auto* line = res.add_bonuses();
    line->set_type(pb::slots::BONUS_BASE_LINE);
    line->set_chips(chips);
    // Two params per reel, ten in all: 1,1 for the first three reels and 1,0 for the last two.
    for (int c = 0; c < 5; ++c) {
        line->add_params(1);
        line->add_params(c < 3 ? 1 : 0);
    }
    auto* hearts = res.add_bonuses();
    hearts->set_type(pb::slots::BONUS_PAIR_COLL);
    for (int64_t p : {int64_t(30), int64_t(1), int64_t(0), int64_t(3), int64_t(2)}) hearts->add_params(p);
}

// Plays one room from sign-in to the end of both spins on the given renderer. The replies are
// built here from fixed values, so each run gets the same input and the pictures can be compared.
Picture play(engine::SdlRenderer& r) {
    windowtest::WindowGame game(r, 5);
    auto& rig = game.rig;
    auto& server = *game.server;
    // Signed in as a guest.
    kvm::gAccount().setLoginType(1);
    rig.doubles.core->fireConnected();
    for (const auto& req : server.take()) {
        if (req.path != "auth.login_by_token") continue;
        pb::main::Response reply;
        reply.mutable_auth()->mutable_login_by_token()->set_uid(100001);
        server.answer(req, reply);
    }
    auto& g = GlobalVar();
    g.g_userId = "100001";
    kvm::gUser().setUid(100001);
    kvm::gGuide().set_guide_new(4);
    roomentry::joined({.machine = 4, .lines = 20, .gotye = 4010001});
    pb::main::Response list;
    auto* users = list.mutable_slots()->mutable_list_users();
    // Seat 1 is the own player, uid 100001, and seat 2 the other, uid 100002. The params are the
    // seat and ten times the seat: 1,10 and 2,20.
    for (int seat = 1; seat <= 2; ++seat) {
        auto* u = users->add_users();
        u->set_uid(100000 + static_cast<uint32_t>(seat));
        u->add_params(seat);
        u->add_params(10 * seat);
    }
    users->add_params(1200);
    users->add_params(50);
    kvm::gMachinePlayers().init(list.slots().list_users());
    // The details requests are answered by the uid they carry, not by their order, so each seat
    // gets its own name, avatar and chips.
    for (const auto& req : server.take()) {
        if (req.path != "info.get_by_uid") continue;
        const uint32_t uid = req.envelope.info().get_by_uid().uid();
        pb::main::Response reply;
        auto* ui = reply.mutable_info()->mutable_get_by_uid();
        ui->set_name(uid == 100001 ? "Ana" : "Bruno");
        ui->set_avatar(uid == 100001 ? 3 : 4);
        ui->set_chips(uid == 100001 ? 40000 : 80000);
        server.answer(req, reply);
    }
    kvm::gUser().setChips(50000);
    auto scene = kv::GameScene1V1::create();
    rig.director().replaceScene(scene);
    rig.advance(30);
    // Takes what the room's opening has sent, so that the loop after the spin deals with later
    // requests.
    server.take();
    scene->spinFunction();
    pb::main::Response own;
    fillResult(*own.mutable_slots()->mutable_spin()->add_results(), 0, 60);
    own.mutable_slots()->mutable_spin()->set_exp(2);
    for (const auto& req : server.take())
        if (req.path == "slots.spin") server.answer(req, own);
    // The other seat's spin arrives as a push, not as an answer. It goes out before the clock
    // moves again, so the one advance below plays both spins.
    pb::main::Response other;
    other.mutable_slots()->mutable_push_bet_detail()->set_uid(100002);
    fillResult(*other.mutable_slots()->mutable_push_bet_detail()->add_results(), 4, 40);
    server.push(other);
    rig.advance(420);
    Picture pic = Picture::of(r);
    scene = nullptr;
    return pic;
}

TEST(PairPixelTest, ThePairRoomWithBothSeatsIsTheSamePictureInAWindowAndOffscreen) {
    windowtest::expectSameInWindowAndOffscreen("pair room", play, 50);
}

}  // namespace
