// Two players against kavoria-server on 127.0.0.1: the game headless (its dialogs, toasts and
// chat panel over the real services) and a second player on a bare protocol client. They become
// friends by code, the second player invites the first from his machine room, the first accepts
// from the lobby and lands in the same room, and they chat there.
//
// Frames run on virtual time; before each frame the harness waits (bounded in real time) until
// every request the codec is waiting on has been answered.
#include <gtest/gtest.h>

#include <asio.hpp>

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
    auto idle = [&] { game.runUntil([] { return false; }, 0.05); };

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
    ASSERT_TRUE(game.runUntil([] { return false; }, 0.5) || true);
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
    int leaves = 0;
    kv::socialSeams().leaveCurrentRoom = [&] {
        ++leaves;
        return false;
    };
    kv::socialSeams().enterMachineRoom = [](int64_t, int64_t, const std::string& uuid) { kvm::gSlots().join(uuid); };
    pb::main::Request invite;
    invite.mutable_friend_()->mutable_invite()->set_uid(a);
    EXPECT_EQ(b.client.error(invite), "");
    ASSERT_TRUE(game.runUntil([&] { return !tips->tips().empty(); }, 5));
    EXPECT_EQ(tips->tips()[0]->uid, b.uid);
    tips->accept(*tips->tips()[0]);
    ASSERT_TRUE(game.runUntil([&] { return joins > 0; }, 5));
    EXPECT_EQ(leaves, 1);
    ASSERT_TRUE(game.runUntil([&] { return kvm::gSlots().getListUser(b.uid) != nullptr; }, 5));
    EXPECT_EQ(GlobalVar().g_betInfos["machine_id"], Value(1));
    where.mutable_info()->mutable_online()->set_uid(a);
    EXPECT_EQ(b.client.call(where).info().online().uuid(), roomOfB);

    // Chat in the room: each side sees the other's message; A's own is drawn once.
    auto panel = kv::ChatSpeak::create();
    game.scene()->addChild(panel, 3000);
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
    game.runUntil([] { return false; }, 0.5);
    ASSERT_EQ(panel->messages()->getItemCount(), 2u);
    EXPECT_EQ(row(panel->messages(), 0), kv::ChatSpeak::kRowOwnText);
    EXPECT_EQ(row(panel->messages(), 1), kv::ChatSpeak::kRowReceivedText);

    kv::socialSeams().leaveCurrentRoom = nullptr;
    kv::socialSeams().enterMachineRoom = nullptr;
    kv::EventCenter().removeEventListener(EventType::EVT_LOGIN_SUCCESS, kv::ListenerKey{}, &me);
    kv::EventCenter().removeEventListener(EventType::EVT_SLOTS_JOIN, kv::ListenerKey{}, &me);
}

}  // namespace
