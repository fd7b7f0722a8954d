// Play invitations: the invite dialog's list, selection order and online count, and the
// incoming toasts with their slide stack, Accept and Decline.
#include <gtest/gtest.h>

#include "SocialRig.h"
#include "app/game/MidLayer.h"
#include "app/event_type.h"
#include "app/model/kvm_slots.h"
#include "app/ui/dialogs/AddFriend.h"
#include "app/ui/dialogs/InviteFriendTips.h"
#include "app/ui/dialogs/InviteFriends.h"
#include "app/ui/dialogs/SocialSeams.h"
#include "engine/figure/Figure.h"
#include "engine/ui/Button.h"
#include "engine/ui/CheckBox.h"
#include "engine/ui/ListView.h"
#include "slots.pb.h"
#include "update/LoginLayout.h"

namespace {

using namespace socialtest;

// Fixture for the invite dialog. Friends and room users are normally set up before open(), because
// a friend added while the dialog is open shows only after search() has built the list again.
struct InviteDialog : SocialRig {
    engine::RefPtr<kv::InviteFriends> d;
    void open() {
        d = kv::InviteFriends::create();
        ovPushLayer(d);
        rig.advance(10);
    }
    bool inviteEnabled() { return dynamic_cast<engine::Widget*>(d->node("Button_Invite"))->isTouchEnabled(); }
    bool allTicked() { return dynamic_cast<engine::CheckBox*>(d->node("CheckBox_Select_All"))->isSelected(); }
};

// Six friends less 203 leave five, and two buttons to a row make three rows. The player is added
// to the friend list on purpose, to show that the own uid is filtered out too.
TEST_F(InviteDialog, FriendsInTheRoomAndThePlayerAreLeftOutAndFiveMakeThreeRows) {
    for (uint32_t u = 201; u <= 206; ++u) addFriend(u, "F" + std::to_string(u));
    addFriend(100, "me");
    // Friend 203 already sits in the room.
    pb::main::Response users;
    for (uint32_t u : {100u, 203u}) users.mutable_slots()->mutable_list_users()->add_users()->set_uid(u);
    kvm::gSlots().requestListUser();
    server->answer(requests("slots.list_users").at(0), users);
    rig.advance(1);
    ASSERT_TRUE(kvm::gSlots().hasListUser());
    // Drops the requests made by the setup, so they cannot mix with what the dialog sends.
    server->take();
    open();
    EXPECT_EQ(d->listedUids(), (std::vector<uint32_t>{201, 202, 204, 205, 206}));
    // The selection holds positions in listedUids() counted from 1, not uids: position 3 is friend
    // 204 here. A fresh dialog starts with everyone selected.
    EXPECT_EQ(d->selection(), (std::vector<size_t>{1, 2, 3, 4, 5}));
    ASSERT_EQ(d->list()->getItemCount(), 3u);
    EXPECT_TRUE(d->list()->getItem(2)->getChildByName("Button_Friend_1")->isVisible());
    // The fifth friend sits alone in the last row, so that row's second button has to be hidden.
    EXPECT_FALSE(d->list()->getItem(2)->getChildByName("Button_Friend_2")->isVisible());
    EXPECT_TRUE(inviteEnabled());
    EXPECT_TRUE(allTicked());
    EXPECT_FALSE(d->node("BitmapFontLabel_23")->isVisible());
    // The figure may be absent or merely hidden while there is someone to invite; both pass.
    EXPECT_TRUE(d->person3D() == nullptr || !d->person3D()->isVisible());
}

TEST_F(InviteDialog, EveryoneHereShowsTheWavingFigureWithInviteOff) {
    open();
    EXPECT_TRUE(d->listedUids().empty());
    EXPECT_FALSE(inviteEnabled());
    EXPECT_FALSE(allTicked());
    EXPECT_TRUE(d->node("BitmapFontLabel_23")->isVisible());
    ASSERT_NE(d->person3D(), nullptr);
    EXPECT_TRUE(d->person3D()->isVisible());
    EXPECT_EQ(d->person3D()->_sprite3d->getCurrentClip(), "huishou");
    // A search that finds nobody shows the same state.
    addFriend(201, "Ann");
    // An empty search matches everyone and reads the friends afresh, which brings in the one added
    // after opening.
    d->search("");
    EXPECT_TRUE(inviteEnabled());
    EXPECT_FALSE(d->person3D()->isVisible());
    d->search("zzz");
    EXPECT_FALSE(inviteEnabled());
    EXPECT_TRUE(d->person3D()->isVisible());
}

// Deselecting removes a position and selecting again appends it, so toggling 1 twice turns {1, 2,
// 3} into {2, 3} and then {2, 3, 1}.
TEST_F(InviteDialog, SelectionKeepsTheOrderOfSelectingAndInviteSendsInThatOrder) {
    for (uint32_t u = 301; u <= 303; ++u) addFriend(u, "F" + std::to_string(u));
    open();
    d->toggle(1);
    EXPECT_FALSE(allTicked());
    EXPECT_TRUE(inviteEnabled());
    EXPECT_FALSE(d->checkBox(1)->isSelected());
    d->toggle(1);
    EXPECT_TRUE(allTicked());
    EXPECT_EQ(d->selection(), (std::vector<size_t>{2, 3, 1}));

    // With everything selected, toggleAll() clears. With nothing selected it selects all in list
    // order, so the earlier {2, 3, 1} is forgotten.
    d->toggleAll();
    EXPECT_EQ(d->selectedCount(), 0u);
    EXPECT_FALSE(inviteEnabled());
    for (size_t p = 1; p <= 3; ++p) EXPECT_FALSE(d->checkBox(p)->isSelected());
    d->invite();  // nothing selected: nothing sent, the dialog stays
    EXPECT_TRUE(requests("friend.invite").empty());
    EXPECT_EQ(stack().top(), d.get());
    d->toggleAll();
    EXPECT_EQ(d->selection(), (std::vector<size_t>{1, 2, 3}));
    EXPECT_TRUE(inviteEnabled());

    d->toggle(1);
    d->toggle(1);
    server->take();
    d->invite();
    // Positions {2, 3, 1} map to uids 302, 303 and 301, and one request goes out for each in that
    // order.
    EXPECT_EQ(uidsOf(requests("friend.invite")), (std::vector<uint32_t>{302, 303, 301}));
}

// Three friends are asked about, then the list shrinks to two. The old answers all say online, so
// counting them blindly would print 3/2; the one about 520 must not count.
TEST_F(InviteDialog, TheCountLineNeverCountsMoreThanIsListed) {
    addFriend(411, "Ann");
    addFriend(412, "Bea");
    addFriend(520, "Cid");
    server->take();
    open();
    auto first = requests("info.online");
    ASSERT_EQ(first.size(), 3u);
    // Typing narrows the list before the first answers arrive.
    d->search("41");
    auto second = requests("info.online");
    for (const auto& r : first) server->answer(r, onlineReply(1));
    rig.advance(1);
    EXPECT_EQ(d->onlineNum(), 2);
    EXPECT_EQ(kv::layoutText(d->node("BitmapFontLabel_Online")), "Online Friends: 2/2");
    // A later answer replaces the earlier one for the same friend, so the count falls from 2 to 0
    // instead of adding up.
    for (const auto& r : second) server->answer(r, onlineReply(0));
    rig.advance(1);
    EXPECT_EQ(kv::layoutText(d->node("BitmapFontLabel_Online")), "Online Friends: 0/2");
}

// ---- toasts

struct Toasts : SocialRig {
    // Toast layer under test, placed in the scene after the base SetUp() has run. Its tips() run
    // from the oldest toast to the newest.
    engine::RefPtr<kv::InviteFriendTips> layer;
    void SetUp() override {
        SocialRig::SetUp();
        layer = kv::CreateInviteFriendTips();
        scene->addChild(layer, 3000);
    }
    // The push carries only the uid. No toast appears until answerUser() has supplied the name, so
    // the tests call the two in pairs.
    void invite(uint32_t uid) {
        pb::main::Response push;
        push.mutable_friend_()->mutable_push_invite()->set_uid(uid);
        server->push(push);
        rig.advance(1);
    }
    void answerUser(uint32_t uid, const std::string& name) {
        for (auto& r : requests("info.get_by_uid")) {
            // Requests about other users are passed over and stay unanswered.
            if (uidOf(r) != uid) continue;
            pb::main::Response u;
            u.mutable_info()->mutable_get_by_uid()->set_name(name);
            server->answer(r, u);
        }
        rig.advance(1);
    }
    float y(size_t i) { return layer->tips().at(i)->tips->getPositionY(); }
};

TEST_F(Toasts, EachInvitationAsksForTheUserEvenWhenCachedAndShowsTheToastOnItsArrival) {
    // The cached name differs from the answered one, so the text below proves that the toast
    // waited for the fresh reply.
    cacheUser(55, "Cached");
    invite(55);
    EXPECT_TRUE(layer->tips().empty());
    EXPECT_EQ(layer->pending(), std::vector<uint32_t>{55});
    answerUser(55, "Dora");
    ASSERT_EQ(layer->tips().size(), 1u);
    EXPECT_EQ(kv::layoutText(layer->tips()[0]->lblTips), "Dora has invited you to play slots together.");
    EXPECT_TRUE(layer->pending().empty());
}

TEST_F(Toasts, TwoInvitationsTwoSecondsApartStackAndLeaveByTheirOwnTime) {
    const float top = ovGetVisiablePosition(0, 1).y;
    invite(61);
    answerUser(61, "Old");
    rig.advanceSeconds(2);
    invite(62);
    answerUser(62, "New");
    rig.advanceSeconds(0.5);
    // Half a second has passed since the newer toast came, so the slide is over and the positions
    // are final.
    ASSERT_EQ(layer->tips().size(), 2u);
    // The step of the stack is the height of the background image. With top at 640 and a height of
    // 100, the newest would stand at 540 and the older at 440.
    const float h = layer->tips()[0]->tips->getChildByName("Image_Tips_Bg")->getContentSize().height;
    EXPECT_FLOAT_EQ(y(1), top - h);      // newest at the top
    EXPECT_FLOAT_EQ(y(0), top - 2 * h);  // the older one a toast height below
    // The older leaves 5.3 s after its own arrival, the newer 5.3 s after its own.
    rig.advanceSeconds(2.75);  // 5.3 s since the first
    ASSERT_EQ(layer->tips().size(), 1u);
    EXPECT_EQ(layer->tips()[0]->uid, 62u);
    // The newer toast was about 3.25 s old at the check above; 2.1 s more takes it past its 5.3 s.
    rig.advanceSeconds(2.1);
    EXPECT_TRUE(layer->tips().empty());
}

// Index 1 is the newer toast and so the upper one. decline() removes it at once, without a frame
// passing, and the other must not slide up into the gap. Only about 2 s go by, so the lower one
// cannot have expired.
TEST_F(Toasts, DecliningTheUpperToastLeavesTheLowerWhereItIs) {
    invite(71);
    answerUser(71, "A");
    rig.advanceSeconds(1);
    invite(72);
    answerUser(72, "B");
    rig.advanceSeconds(0.5);
    const float lower = y(0);
    layer->decline(*layer->tips()[1]);
    ASSERT_EQ(layer->tips().size(), 1u);
    rig.advanceSeconds(0.5);
    EXPECT_FLOAT_EQ(y(0), lower);
}

// From the lobby: no room to leave (the room test leaves one).
TEST_F(Toasts, AcceptJoinsTheFriendsRoomByItsUuid) {
    invite(81);
    answerUser(81, "Host");
    server->take();
    // Accepting runs in steps, each waiting for a reply: info.online gives the room's uuid,
    // slots.get_info gives the room's data, then the scene changes and slots.join goes out.
    layer->accept(*layer->tips()[0]);
    auto asked = requests("info.online");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(uidOf(asked[0]), 81u);
    server->answer(asked[0], onlineReply(1, "room-81"));
    rig.advance(1);
    auto info = requests("slots.get_info");
    ASSERT_EQ(info.size(), 1u);
    pb::main::Response room;
    room.mutable_slots()->mutable_get_info()->set_machine_id(2);
    room.mutable_slots()->mutable_get_info()->set_grade_id(3);
    room.mutable_slots()->mutable_get_info()->add_bets(10);
    room.mutable_slots()->mutable_get_info()->set_gotye(99);
    server->answer(info[0], room);
    rig.advance(1);
    // The room's reply must have reached the global bet info by the time the room scene is built.
    EXPECT_EQ(GlobalVar().g_betInfos.get("machine_id").asInt(), 2);
    EXPECT_EQ(GlobalVar().g_betInfos.get("grade_id").asInt(), 3);
    EXPECT_EQ(GlobalVar().g_betInfos.get("gotye").asInt(), 99);
    rig.advanceSeconds(1);
    EXPECT_NE(dynamic_cast<kv::MidLayer*>(rig.director().getRunningScene()), nullptr);
    const linktest::SlotsSent sent = linktest::takeSlots(*server);
    EXPECT_EQ(sent.paths, std::vector<std::string>{"slots.join"});
    // The uuid joined comes from the online reply, as the room's own reply carries none here.
    EXPECT_EQ(sent.joined, "room-81");
}

// The lobby holds its toast layer inside its main layer, under the dialog stack: a toast that comes
// while a box is open is drawn and tapped above the box, and the box beneath gets nothing.
TEST_F(Toasts, AToastOverAnOpenBoxTakesItsAcceptTap) {
    auto main = engine::Node::create();
    scene->addChild(main, 0);
    // The layer from SetUp() is taken out first, so that just the one inside the main layer is
    // left in the scene.
    layer->removeFromParent();
    layer = kv::CreateInviteFriendTips();
    main->addChild(layer, 3000);
    auto box = kv::AddFriend::create();
    ovPushLayer(box);
    rig.advance(10);
    invite(85);
    answerUser(85, "Host");
    rig.advanceSeconds(0.5);
    ASSERT_EQ(layer->tips().size(), 1u);
    server->take();
    // A tap on the button's place, not a direct accept() call, since the point is which of the
    // overlapping nodes receives it.
    tap(layer->tips()[0]->btnAccept);
    rig.advance(1);
    EXPECT_EQ(uidsOf(requests("info.online")), std::vector<uint32_t>{85}) << "the box beneath took the tap";
    EXPECT_GT(layer->tips()[0]->btnAccept->getGlobalZOrder(), box->getGlobalZOrder());
    EXPECT_EQ(stack().size(), 1u);
}

TEST_F(Toasts, OnlyTheAnswerAboutTheAcceptedFriendActsAndOnlyOnce) {
    invite(91);
    answerUser(91, "A");
    invite(92);
    answerUser(92, "B");
    invite(91);
    answerUser(91, "A");
    // A second invitation from 91 makes a toast of its own; it is not merged with the first.
    ASSERT_EQ(layer->tips().size(), 3u);
    server->take();
    layer->accept(*layer->tips()[0]);  // friend 91
    // Takes away the question sent by accept(), so that at(0) below is the one about 92.
    requests("info.online");
    // Another screen asks about friend 92, who also has a toast and sits in a room: not joined.
    kvm::gInfo().getFriendOnline(92);
    server->answer(requests("info.online").at(0), onlineReply(1, "room-92"));
    rig.advance(1);
    EXPECT_TRUE(requests("slots.get_info").empty());
    // The answer about 92 leaves the wait for 91 in place.
    EXPECT_EQ(layer->acceptedUid(), std::optional<uint32_t>(91));
    // Two answers about 91 (two toasts of his): one room request.
    kvm::gInfo().getFriendOnline(91);
    kvm::gInfo().getFriendOnline(91);
    for (auto& r : requests("info.online")) server->answer(r, onlineReply(1, "room-91"));
    rig.advance(1);
    EXPECT_EQ(requests("slots.get_info").size(), 1u);
    // The first answer about 91 ends the wait, so the second finds nothing to act on.
    EXPECT_FALSE(layer->acceptedUid());
}

TEST_F(Toasts, AFriendInTheLobbyIsNotJoined) {
    invite(93);
    answerUser(93, "L");
    server->take();
    layer->accept(*layer->tips()[0]);
    server->answer(requests("info.online").at(0), onlineReply(1, ""));
    rig.advance(1);
    EXPECT_TRUE(requests("slots.get_info").empty());
    EXPECT_EQ(layer->tips().size(), 1u);  // Accept does not end the toast
    // Longer than the 5.3 s a toast lives, so an accepted one still leaves by its own time.
    rig.advanceSeconds(6);
    EXPECT_TRUE(layer->tips().empty());
}

}  // namespace
