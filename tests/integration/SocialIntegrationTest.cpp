// Two players against kavoria-server on 127.0.0.1: the game headless (its dialogs, toasts and
// chat panel over the real services) and a second player on a bare protocol client. They become
// friends by code, the second player invites the first from his machine room, the first accepts
// from the lobby and lands in the same room, and they chat there.
//
// Frames run on virtual time; before each frame the harness waits (bounded in real time) until
// every request the codec is waiting on has been answered.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "SocialGame.h"
#include "ServerProcess.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/event_type.h"
#include "app/kavoria/kavoria_cfg.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_friends.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kv_friend.h"
#include "app/model/kvm_slots.h"
#include "app/game/GameScene.h"
#include "app/game/GameTools.h"
#include "app/game/RoomHooks.h"
#include "app/kavoria/kvm_guide.h"
#include "app/ui/dialogs/UserInformation.h"
#include "engine/labels/Label.h"
#include "engine/ui/Widget.h"
#include "app/shell/ShellRig.h"
#include "app/ui/dialogs/AddFriend.h"
#include "app/ui/dialogs/ChatSpeak.h"
#include "app/ui/dialogs/FriendsUI.h"
#include "app/ui/dialogs/InviteFriendTips.h"
#include "app/ui/dialogs/SocialSeams.h"
#include "app/utils/ChatMessage.h"
#include "app/utils/SocketUtil.h"
#include "cpphelper/init.h"
#include "engine/platform/TempDir.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/ListView.h"
#include "main.pb.h"
#include "native/DesktopCoreHelper.h"
#include "server/support/TestClient.h"
#include "update/LoginLayout.h"
#include "update/UpdateApp.h"

namespace {

using engine::Value;
namespace pb = kv::pb;
using kv::Login;

using socialgame::Game;
using socialgame::Player;

std::string row(engine::ListView* list, size_t i) { return list->getItems().at(i)->getName(); }

TEST(SocialIntegration, FriendsByCodeAnInvitationAcceptedFromTheLobbyAndChatInOneRoom) {
    testutil::TempDir dir;
    linktest::ServerProcess server;
    ASSERT_TRUE(server.start(dir / "state.json")) << "kavoria-server did not start";
    struct Listener {} me;
    int joins = 0;
    Game game(server.port(), dir / "data");
    kv::EventCenter().addEventListener(EventType::EVT_LOGIN_SUCCESS, [&](const Value&) {
        const uint32_t uid = kvm::gAccount().getUserId();
        GlobalVar().g_userId = std::to_string(uid);
        kvm::gUser().setUid(uid);
    }, &me);
    kv::EventCenter().addEventListener(EventType::EVT_SLOTS_JOIN, [&](const Value&) { ++joins; }, &me);

    EXPECT_FALSE(kv::gLogin().check(Login::LOGIN_BY_GUEST));
    ASSERT_TRUE(game.runUntil([] { return Login::hasLogin() == Login::LOGIN_BY_GUEST; }, 5));
    const uint32_t a = kvm::gUser().getUid();
    ASSERT_NE(a, 0u);
    Player b(static_cast<uint16_t>(server.port()));
    ASSERT_NE(b.uid, 0u);
    auto idle = [&] { game.run(0.05); };

    // A sends a friend request by B's code from the add-friend dialog of the friends dialog.
    auto friends = kv::FriendsUI::create();
    ovPushLayer(friends);
    friends->press("Button_Add_Friends");
    auto* add = dynamic_cast<kv::AddFriend*>(kv::DialogStackGlobal::find()->top());
    ASSERT_NE(add, nullptr);
    add->editBox()->openKeyboard();
    add->editBox()->insertText(std::to_string(b.uid));
    add->submit();
    ASSERT_TRUE(game.runUntil([&] { return kv::layoutText(add->node("BitmapFontLabel_Tips")) == "FRIEND REQUEST SENT"; }, 5));
    auto applied = b.waitPush([&](const pb::main::Response& p) { return p.friend_().has_push_apply(); }, idle);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->friend_().push_apply().uid(), a);
    // Submitting the own code is refused by the server.
    add->clear();
    add->editBox()->openKeyboard();
    add->editBox()->insertText(std::to_string(a));
    add->submit();
    ASSERT_TRUE(game.runUntil([&] { return kv::layoutText(add->node("BitmapFontLabel_Tips")) != "SEARCHING..."; }, 5));
    EXPECT_EQ(kv::layoutText(add->node("BitmapFontLabel_Tips")), "YOU CAN'T ADD YOURSELF");
    ovPopLayer();

    // B accepts; A's Close of the friends dialog fetches the list, which now holds B.
    pb::main::Request accept;
    accept.mutable_friend_()->mutable_accept()->set_uid(a);
    EXPECT_EQ(b.client.error(accept), "");
    ASSERT_TRUE(game.runUntil([] { return true; }, 1));
    friends->press("Button_Close");
    ASSERT_TRUE(game.runUntil([&] { return kvm::gFriends().getFriend(b.uid) != nullptr; }, 5));
    auto again = kv::FriendsUI::create();
    ovPushLayer(again);
    EXPECT_EQ(again->listedUids(), std::vector<uint32_t>{b.uid});
    ASSERT_TRUE(game.runUntil([&] { return again->cell(1)->getChildByName("Image_Online")->isVisible(); }, 5));
    ovPopLayer();

    // B sits in a machine room and invites A, who is in the lobby with his toast layer.
    pb::main::Request join;
    join.mutable_slots()->mutable_join_by_type()->set_machine_id(1);
    join.mutable_slots()->mutable_join_by_type()->set_grade_id(1);
    ASSERT_EQ(b.client.error(join), "");
    pb::main::Request where;
    where.mutable_info()->mutable_online()->set_uid(b.uid);
    const std::string roomOfB = b.client.call(where).info().online().uuid();
    ASSERT_FALSE(roomOfB.empty());

    auto tips = kv::CreateInviteFriendTips();
    game.scene()->addChild(tips, 3000);
    kvm::gGuide().set_guide_new(4);  // the new-player guide is done: no overlay over the room
    pb::main::Request invite;
    invite.mutable_friend_()->mutable_invite()->set_uid(a);
    EXPECT_EQ(b.client.error(invite), "");
    ASSERT_TRUE(game.runUntil([&] { return !tips->tips().empty(); }, 5));
    EXPECT_EQ(tips->tips()[0]->uid, b.uid);
    tips->accept(*tips->tips()[0]);
    // The game's room entry: its loading scene joins B's room and the room scene follows.
    ASSERT_TRUE(game.runUntil([&] { return joins > 0; }, 5));
    kv::GameScene* room = nullptr;
    ASSERT_TRUE(game.runUntil([&] { return (room = dynamic_cast<kv::GameScene*>(game.scene())) != nullptr; }, 10));
    ASSERT_TRUE(game.runUntil([&] { return kvm::gSlots().getListUser(b.uid) != nullptr; }, 5));
    EXPECT_EQ(GlobalVar().g_betInfos["machine_id"], Value(1));
    where.mutable_info()->mutable_online()->set_uid(a);
    EXPECT_EQ(b.client.call(where).info().online().uuid(), roomOfB);

    // Chat in the room's panel: each side sees the other's message; A's own is drawn once.
    auto* panel = dynamic_cast<kv::ChatSpeak*>(room->chatPanel());
    ASSERT_NE(panel, nullptr);
    panel->show();
    panel->editBox()->openKeyboard();
    panel->editBox()->insertText("hello B");
    panel->submit();
    const std::string sent = kv::chatMessageText(kv::ChatMessage::CHAT_TYPE_TXT, "hello B");
    auto heard = b.waitPush([&](const pb::main::Response& p) { return p.slots().has_push_chat(); }, idle);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->slots().push_chat().from(), a);
    EXPECT_EQ(heard->slots().push_chat().content(), sent);
    pb::main::Request chat;
    chat.mutable_slots()->mutable_chat()->set_content(kv::chatMessageText(kv::ChatMessage::CHAT_TYPE_TXT, "hi A"));
    EXPECT_EQ(b.client.error(chat), "");
    ASSERT_TRUE(game.runUntil([&] { return panel->messages()->getItemCount() >= 2; }, 5));
    game.run(0.5);
    ASSERT_EQ(panel->messages()->getItemCount(), 2u);
    EXPECT_EQ(row(panel->messages(), 0), kv::ChatSpeak::kRowOwnText);
    EXPECT_EQ(row(panel->messages(), 1), kv::ChatSpeak::kRowReceivedText);

    kv::EventCenter().removeEventListener(EventType::EVT_LOGIN_SUCCESS, kv::ListenerKey{}, &me);
    kv::EventCenter().removeEventListener(EventType::EVT_SLOTS_JOIN, kv::ListenerKey{}, &me);
}

// The seated players of the room `p` sits in, as the server lists them.
std::vector<uint32_t> seated(Player& p) {
    pb::main::Request list;
    list.mutable_slots()->mutable_list_users();
    const pb::main::Response r = p.client.call(list);
    std::vector<uint32_t> out;
    for (const auto& u : r.slots().list_users().users()) out.push_back(u.uid());
    return out;
}

std::string roomOf(Player& asker, uint32_t uid) {
    pb::main::Request where;
    where.mutable_info()->mutable_online()->set_uid(uid);
    return asker.client.call(where).info().online().uuid();
}

bool contains(const std::vector<uint32_t>& uids, uint32_t uid) { return std::find(uids.begin(), uids.end(), uid) != uids.end(); }

// The game's own bindings throughout: the profile of a friend in another room, opened from the
// player's room, joins the friend's room after leaving the player's (torn down at the tap, gone
// from the server's seat list); there the chat panel's cool-down refuses a second quick message
// with the game's banner.
TEST(SocialIntegration, JoinFromAProfileLeavesTheOldRoomAndTheChatCoolDownShowsItsNotice) {
    testutil::TempDir dir;
    linktest::ServerProcess server;
    ASSERT_TRUE(server.start(dir / "state.json")) << "kavoria-server did not start";
    Game game(server.port(), dir / "data");
    const uint32_t a = game.signInAsGuest();
    ASSERT_NE(a, 0u);
    kvm::gGuide().set_guide_new(4);  // the new-player guide is done: no overlay over the room

    // B sits in room X, C in room Y (another machine); A enters X through the game's room entry.
    Player b(static_cast<uint16_t>(server.port())), c(static_cast<uint16_t>(server.port()));
    pb::main::Request join;
    join.mutable_slots()->mutable_join_by_type()->set_machine_id(1);
    join.mutable_slots()->mutable_join_by_type()->set_grade_id(1);
    ASSERT_EQ(b.client.error(join), "");
    join.mutable_slots()->mutable_join_by_type()->set_machine_id(2);
    ASSERT_EQ(c.client.error(join), "");
    const std::string x = roomOf(b, b.uid), y = roomOf(c, c.uid);
    ASSERT_FALSE(x.empty());
    ASSERT_FALSE(y.empty());
    ASSERT_NE(x, y);
    kv::socialSeams().enterMachineRoom(1, 1, x);
    kv::GameScene* first = nullptr;
    ASSERT_TRUE(game.runUntil([&] { return (first = dynamic_cast<kv::GameScene*>(game.scene())) != nullptr; }, 10));
    engine::RefPtr<kv::GameScene> oldRoom(first);
    ASSERT_TRUE(game.runUntil([&] { return roomOf(b, a) == x; }, 5));
    EXPECT_TRUE(contains(seated(b), a));

    // C and A become friends.
    pb::main::Request apply;
    apply.mutable_friend_()->mutable_apply()->set_uid(a);
    ASSERT_EQ(c.client.error(apply), "");
    std::string accepted = "none";
    kvm::gFriend().accept(c.uid, [&](const std::string& error) { accepted = error; });
    ASSERT_TRUE(game.runUntil([&] { return accepted != "none"; }, 5));
    ASSERT_EQ(accepted, "");
    kvm::gFriend().getListFriends();
    ASSERT_TRUE(game.runUntil([&] { return kvm::gFriends().getFriend(c.uid) != nullptr; }, 5));

    // A opens C's profile from his room, as a seat does, and joins C.
    auto profileNode = kv::roomHooks().userInformation(c.uid, x);
    auto* profile = dynamic_cast<kv::UserInformation*>(profileNode.get());
    ASSERT_NE(profile, nullptr);
    ovPushLayer(profileNode);
    auto* joinButton = dynamic_cast<engine::Widget*>(profile->panelNode("Image_Slots/Button_Join"));
    ASSERT_TRUE(game.runUntil([&] { return joinButton->isVisible() && joinButton->isEnabled(); }, 5));
    Game::tap(joinButton);
    EXPECT_TRUE(oldRoom->released()) << "the old room was not left before the new one was entered";
    kv::GameScene* second = nullptr;
    ASSERT_TRUE(game.runUntil([&] {
        second = dynamic_cast<kv::GameScene*>(game.scene());
        return second && second != oldRoom.get();
    }, 10));
    ASSERT_TRUE(game.runUntil([&] { return roomOf(c, a) == y; }, 5));
    EXPECT_FALSE(contains(seated(b), a)) << "A still sits in the old room";
    EXPECT_TRUE(contains(seated(c), a));
    EXPECT_EQ(GlobalVar().g_betInfos["machine_id"], Value(2));

    // The room's chat panel: a second message within two seconds is refused with the banner.
    auto* panel = dynamic_cast<kv::ChatSpeak*>(second->chatPanel());
    ASSERT_NE(panel, nullptr);
    panel->show();
    panel->editBox()->openKeyboard();
    panel->editBox()->insertText("hello C");
    panel->submit();
    panel->editBox()->openKeyboard();
    panel->editBox()->insertText("again");
    panel->submit();
    std::vector<std::string> banners;
    for (const auto& strip : game.scene()->getChildren())
        if (strip->getName() == kTipsBanner)
            for (const auto& l : strip->getChildren())
                if (auto* label = dynamic_cast<engine::Label*>(l.get())) banners.push_back(label->getString());
    EXPECT_EQ(banners, std::vector<std::string>{"Can only send one message every 2 seconds."});
    EXPECT_EQ(panel->editBox()->getText(), "again");
    // C hears the first message only.
    std::vector<std::string> heard;
    auto listen = [&] {
        for (const auto& p : c.client.pushes())
            if (p.slots().has_push_chat()) heard.push_back(p.slots().push_chat().content());
    };
    ASSERT_TRUE(game.runUntil([&] {
        listen();
        return !heard.empty();
    }, 5));
    game.run(0.5);
    listen();
    EXPECT_EQ(heard, std::vector<std::string>{kv::chatMessageText(kv::ChatMessage::CHAT_TYPE_TXT, "hello C")});
}

}  // namespace
