// The profile, avatar chooser, gift shop and leaderboard against kavoria-server on 127.0.0.1:
// the game headless in this process, two more players on bare protocol clients. A like and its
// cool-down outlive a restart of both; an avatar change is seen by another client; a gift bought
// in a room is charged to the buyer and shows on the receiver's seat; the leaderboard ranks the
// server's accounts as the server does.
//
// The server's clock is frozen at the game's virtual clock, so the minutes a cool-down shows are
// those of the frames the test runs, not of the real time its steps take.
#include <gtest/gtest.h>

#include "SocialGame.h"
#include "TestModeServer.h"
#include "app/DialogStack.h"
#include "app/GameState.h"
#include "app/kavoria/kvm_players.h"
#include "app/kavoria/kvv_loading.h"
#include "app/model/kvm_gift.h"
#include "app/model/kvm_slots.h"
#include "app/ui/dialogs/AvatarNew.h"
#include "app/ui/dialogs/GiftShop.h"
#include "app/ui/dialogs/LeaderboardNew.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/dialogs/UserInformation.h"
#include "app/utils/InfoTools.h"
#include "engine/platform/TempDir.h"
#include "update/LoginLayout.h"

namespace {

using socialgame::Game;
using socialgame::Player;
using engine::Value;
namespace pb = kv::pb;

pb::main::Response userOf(Player& p, uint32_t uid) {
    pb::main::Request r;
    r.mutable_info()->mutable_get_by_uid()->set_uid(uid);
    return p.client.call(r);
}

std::string likeAs(Player& p, uint32_t uid) {
    pb::main::Request r;
    r.mutable_info()->mutable_like()->set_uid(uid);
    return p.client.error(r);
}

kv::DialogStack& stack() { return *kv::DialogStackGlobal::find(); }

bool freezeAt(linktest::TestModeServer& server, int64_t seconds) {
    return server.ok("time freeze " + std::to_string(seconds * 1000));
}

TEST(ProfileIntegration, LikesAvatarsGiftsAndRanksAgainstTheServer) {
    testutil::TempDir dir;
    const std::string state = dir / "state.json";
    const std::string data = dir / "data";
    uint32_t a = 0, bUid = 0;
    {
        linktest::TestModeServer server;
        ASSERT_TRUE(server.start(state)) << "kavoria-server did not start";
        ASSERT_TRUE(freezeAt(server, Game::kClockBase));
        Game game(server.port(), data);
        a = game.signInAsGuest();
        ASSERT_NE(a, 0u);
        // The server clock, as the login screen takes it.
        kv::InfoTools::instance().syncTime();
        ASSERT_TRUE(game.runUntil([] { return GlobalVar().g_time_offset.has_value(); }, 5));
        Player b(static_cast<uint16_t>(server.port()));
        Player c(static_cast<uint16_t>(server.port()));
        bUid = b.uid;
        auto idle = [&] { game.idle(); };

        // A likes B from B's profile; C likes B; B likes C. Likes: B 2, C 1, A 0.
        auto profile = kv::UserInformation::create(b.uid);
        ovPushLayer(profile);
        ASSERT_TRUE(game.runUntil([&] { return kv::InfoTools::cachedUserInfo(b.uid) != nullptr; }, 5));
        profile->press("Button_Like");
        ASSERT_TRUE(game.runUntil([&] { return profile->node("BitmapFontLabel_CD")->isVisible(); }, 5));
        EXPECT_EQ(kv::layoutText(profile->node("BitmapFontLabel_CD")), "60MIN");
        EXPECT_EQ(userOf(b, b.uid).info().get_by_uid().like_num(), 1);
        EXPECT_EQ(likeAs(c, b.uid), "");
        EXPECT_EQ(likeAs(b, c.uid), "");
        profile->press("Button_Close");
        game.idle(0.5);

        // A changes his avatar; B reads it from the server.
        auto chooser = kv::AvatarNew::create();
        ovPushLayer(chooser);
        game.idle(0.2);
        chooser->tapCell(2);
        chooser->pressOk();
        game.idle(0.5);
        EXPECT_EQ(kvm::gUser().getAvatar(), 2);
        EXPECT_EQ(userOf(b, a).info().get_by_uid().avatar(), 2);

        // A sits in a machine room, B joins him there; A buys B a gift from the room's shop.
        int joined = 0;
        struct Listener {
        } me;
        kv::EventCenter().addEventListener(EventType::EVT_SLOTS_JOIN, [&](const Value&) { ++joined; }, &me);
        kvm::gSlots().joinByType(1, 1);
        ASSERT_TRUE(game.runUntil([&] { return joined > 0; }, 5));
        pb::main::Request where;
        where.mutable_info()->mutable_online()->set_uid(a);
        const std::string room = b.client.call(where).info().online().uuid();
        ASSERT_FALSE(room.empty());
        pb::main::Request join;
        join.mutable_slots()->mutable_join()->set_uuid(room);
        ASSERT_EQ(b.client.error(join), "");
        ASSERT_TRUE(game.runUntil([&] { return kvm::gMachinePlayers().getPlayer(b.uid) != nullptr; }, 5));
        ASSERT_TRUE(game.runUntil([] { return kvm::gGift().getGiftItems().size() == 11; }, 5));
        const int64_t before = kvm::gUser().getChips();
        const int64_t receiverBefore = userOf(b, b.uid).info().get_by_uid().chips();
        auto shop = kv::GiftShop::create(b.uid, std::vector<uint32_t>{b.uid, a});
        ovPushLayer(shop);
        game.idle(0.2);
        const kvm::GiftItemRecord gift = *shop->selectedRecord();
        shop->press("Button_BuyOne");
        ASSERT_TRUE(game.runUntil([&] { return kvm::gUser().getChips() != before; }, 5));
        EXPECT_EQ(kvm::gUser().getChips(), before - gift.price);
        EXPECT_EQ(userOf(b, a).info().get_by_uid().chips(), before - gift.price);
        EXPECT_EQ(userOf(b, b.uid).info().get_by_uid().chips(), receiverBefore);
        auto pushed = b.waitPush([&](const pb::main::Response& p) { return p.gift().has_push_gift(); }, idle);
        ASSERT_TRUE(pushed);
        EXPECT_EQ(pushed->gift().push_gift().receiver(), b.uid);
        EXPECT_EQ(pushed->gift().push_gift().sender(), a);
        EXPECT_EQ(pushed->gift().push_gift().item_id(), gift.item_id);
        ASSERT_TRUE(game.runUntil([&] { return kvm::gMachinePlayers().getPlayer(b.uid)->_gift_id == gift.item_id; }, 5));
        EXPECT_EQ(kvm::gMachinePlayers().getPlayer(b.uid)->_gift_sender, a);
        game.idle(0.2);
        auto* box = dynamic_cast<kv::MessageUI*>(stack().top());
        ASSERT_TRUE(box);
        box->press(box->node("Panel_one_buttons/Button_ok"));
        game.idle(0.5);
        EXPECT_FALSE(stack().contains(shop.get()));
        kv::EventCenter().removeEventListener(EventType::EVT_SLOTS_JOIN, kv::ListenerKey{}, &me);

        // The leaderboard by likes: the server's order, the own place from the server.
        auto board = kv::LeaderboardNew::create();
        ovPushLayer(board);
        ASSERT_TRUE(game.runUntil([] { return kvv::gLoading::current() == nullptr; }, 10));
        board->press("btn_like");
        ASSERT_TRUE(game.runUntil([&] { return kvv::gLoading::current() == nullptr && !board->data().empty(); }, 10));
        pb::main::Request range;
        range.mutable_info()->mutable_get_range()->set_type(3);
        range.mutable_info()->mutable_get_range()->set_start(0);
        range.mutable_info()->mutable_get_range()->set_stop(49);
        const auto ranks = c.client.call(range).info().get_range().ranks();
        ASSERT_EQ(board->data().size(), static_cast<size_t>(ranks.size()));
        for (int i = 0; i < ranks.size(); ++i) EXPECT_EQ(board->data()[static_cast<size_t>(i)]->_uid, ranks[i].uid()) << i;
        ASSERT_GE(ranks.size(), 3);
        EXPECT_EQ(ranks[0].uid(), b.uid);
        EXPECT_EQ(ranks[1].uid(), c.uid);
        EXPECT_EQ(board->data()[0]->_like_num, 2);
        pb::main::Request own;
        own.mutable_info()->mutable_get_rank()->set_type(3);
        own.mutable_info()->mutable_get_rank()->set_uid(a);
        EXPECT_EQ(kv::layoutText(board->node("panel_userInfo/font_rank")),
                  std::to_string(c.client.call(own).info().get_rank().rank() + 1));
    }

    // Both restarted half an hour later: the same guest, and B's profile shows the half hour left.
    linktest::TestModeServer server;
    ASSERT_TRUE(server.start(state)) << "kavoria-server did not start again";
    ASSERT_TRUE(freezeAt(server, Game::kClockBase + 30 * 60));
    Game game(server.port(), data);
    kv::loadGameState();  // what the start-up does: the saved state of the first run
    ASSERT_EQ(game.signInAsGuest(), a);
    kv::InfoTools::instance().syncTime();
    ASSERT_TRUE(game.runUntil([] { return GlobalVar().g_time_offset.has_value(); }, 5));
    auto profile = kv::UserInformation::create(bUid);
    ovPushLayer(profile);
    game.idle(0.2);
    ASSERT_TRUE(profile->node("BitmapFontLabel_CD")->isVisible());
    const std::string left = kv::layoutText(profile->node("BitmapFontLabel_CD"));
    EXPECT_EQ(left, "30MIN");
    EXPECT_FALSE(dynamic_cast<engine::Widget*>(profile->node("Button_Like"))->isEnabled());
    // The server agrees: another like of B within the hour is refused.
    profile->onClickLike();
    ASSERT_TRUE(game.runUntil([] { return dynamic_cast<kv::MessageUI*>(stack().top()) != nullptr; }, 10));
    EXPECT_EQ(kv::layoutText(dynamic_cast<kv::MessageUI*>(stack().top())->node("Text_message")), "Like failed!");
}

}  // namespace
