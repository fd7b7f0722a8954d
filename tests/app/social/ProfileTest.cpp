// The profile dialog over the real bootstrap: own and other profiles, the like and its cool-down,
// the online answer and the room box with its actions, the win lists, the send-gifts rule, and
// the avatar chooser opened from the own profile.
#include <gtest/gtest.h>

#include "SocialRig.h"
#include "app/game/MidLayer.h"
#include "app/GameState.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kvm_players.h"
#include "app/ui/dialogs/AvatarNew.h"
#include "app/ui/dialogs/GiftShop.h"
#include "app/ui/dialogs/LeaderboardNew.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/dialogs/UserInformation.h"
#include "engine/ui/ListView.h"
#include "slots.pb.h"
#include "update/LoginLayout.h"

namespace {

using namespace socialtest;
using kv::UserInformation;

// Fixture for the tests below. A test puts records in place, opens the dialog, picks the requests
// it sent out by path, answers them with the replies built here and advances the rig so that the
// answers reach the dialog. Requests stay queued until they are taken, so a test that counts them
// first drops what earlier steps have sent.
struct Profile : SocialRig {
    void SetUp() override {
        SocialRig::SetUp();
        connect();
    }
    // Stores a whole record under the uid before the dialog opens, so name and counts can be drawn
    // without waiting for a fetch. The like count of 4 is the starting point of the like test,
    // which expects 4 after a refusal and 5 after a success.
    void cacheFull(uint32_t uid, const std::string& name, int avatar = 2) {
        auto info = std::make_shared<pb::info::UserInfo>();
        info->set_name(name);
        info->set_chips(12345678);
        info->set_level(7);
        info->set_friend_num(3);
        info->set_like_num(4);
        info->set_avatar(avatar);
        kv::InfoTools::instance().dealUserInfo(info, uid);
    }
    // The room is the uuid of the room the caller sits in, and leaving it out means he is in none.
    // The returned reference keeps the dialog alive after it has left the stack, so a test can
    // still ask whether the stack contains it.
    engine::RefPtr<UserInformation> open(uint32_t uid, std::optional<std::string> room = std::nullopt) {
        auto d = UserInformation::create(uid, std::move(room));
        ovPushLayer(d);
        rig.advance(10);
        return d;
    }
    static bool shown(engine::Node* n) { return n && n->isVisible(); }
    std::string text(engine::Node* n) { return kv::layoutText(n); }
    // Keeps the difference to the rig's clock and not the time itself, so server time goes on
    // running as the rig advances. With the clock at 5000, a wanted time of 100 gives an offset of
    // -4900.
    void setServerTime(int64_t t) { GlobalVar().g_time_offset = t - rig.clock.nowSeconds(); }
    // Builds the answer to the room question. The fixed gotye of 77 is what the joining test looks
    // for in the room record, and machine 0 without bets plays the room that has emptied.
    pb::main::Response channel(int machine, int grade, std::vector<int64_t> bets) {
        pb::main::Response r;
        auto* c = r.mutable_slots()->mutable_get_info();
        c->set_machine_id(machine);
        c->set_grade_id(grade);
        for (auto b : bets) c->add_bets(b);
        c->set_gotye(77);
        return r;
    }
    // Answers the online question and then the room question, when one follows.
    void online(int on, const std::string& uuid, std::optional<pb::main::Response> room = std::nullopt) {
        // Exactly one online question must be waiting, so callers clear out those of earlier
        // dialogs. A failed ASSERT leaves this helper alone and the calling test runs on.
        auto q = requests("info.online");
        ASSERT_EQ(q.size(), 1u);
        server->answer(q[0], onlineReply(on, uuid));
        rig.advance(1);
        // Taken before the early return, so a room question that gets no answer here does not stay
        // queued for a later count.
        auto info = requests("slots.get_info");
        if (uuid.empty() || !room) return;
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(info[0].envelope.slots().get_info().uuid(), uuid);
        server->answer(info[0], *room);
        rig.advance(1);
    }
    // Each tuple is date, machine and chips. The reply names neither the player nor the kind of
    // list, so the dialog can tell whose wins these are only through the request being answered.
    // An empty list still sets the reply's field and counts as an answer without wins.
    pb::main::Response wins(std::vector<std::tuple<int64_t, int, int64_t>> list) {
        pb::main::Response r;
        auto* w = r.mutable_info()->mutable_list_user_win();
        for (auto [cdate, machine, chips] : list) {
            auto* win = w->add_wins();
            win->set_cdate(cdate);
            win->set_machine_id(machine);
            win->set_chips(chips);
        }
        return r;
    }
};

// The edges are what matter: 60 seconds are still one minute and 61 are already two, while zero or
// less gives no label at all instead of "0MIN".
TEST(ProfileCoolDown, LabelRoundsTheMinutesUp) {
    struct Case {
        int64_t left;
        std::optional<std::string> label;
    } cases[] = {{0, std::nullopt}, {-5, std::nullopt}, {1, "1MIN"}, {60, "1MIN"}, {61, "2MIN"}, {600, "10MIN"}};
    for (const auto& c : cases) EXPECT_EQ(UserInformation::coolDownText(c.left), c.label) << c.left;
}

// Uid 100 is the signed-in player, so the dialog takes the personal panel and reads the user
// model, which has to be filled before the opening.
TEST_F(Profile, OwnProfileShowsTheUserModelAndItsShortcuts) {
    auto info = std::make_shared<pb::info::UserInfo>();
    info->set_name("Annabellee");  // ten bytes
    info->set_chips(1500);
    info->set_level(12);
    info->set_friend_num(2);
    info->set_like_num(9);
    info->set_avatar(13);
    kvm::gUser().init(*info);
    // Empties the queue so that the list of paths checked below holds what the opening itself
    // sends and nothing from the set-up.
    server->take();
    auto d = open(100);
    EXPECT_TRUE(d->isOwn());
    EXPECT_TRUE(shown(d->node("Panel_Personal")));
    EXPECT_FALSE(shown(d->node("Panel_Friend")));
    // The ten-byte name is cut to its first nine letters, with three dots added.
    EXPECT_EQ(text(d->panelNode("Text_Name")), "Annabelle...");
    EXPECT_EQ(text(d->panelNode("BitmapFontLabel_uid")), "100");
    EXPECT_EQ(text(d->node("Image_Chips/BitmapFontLabel_Value")), "1.5K");
    EXPECT_EQ(text(d->node("Image_Level/BitmapFontLabel_Value")), "12");
    EXPECT_EQ(text(d->node("Image_Friends/BitmapFontLabel_Value")), "2");
    EXPECT_EQ(text(d->node("Image_Like/BitmapFontLabel_Value")), "9");
    ASSERT_TRUE(d->person());
    EXPECT_EQ(d->person()->_currentPersonId, 13);
    EXPECT_FLOAT_EQ(d->person()->getScale(), 1.5f);
    // The own record is fetched once, forced; both win lists are asked for, jackpots first; no
    // online question for oneself.
    auto sent = server->take();
    // The paths are compared as one ordered list, so an extra request, a missing one or a changed
    // order fails the test.
    std::vector<std::string> paths;
    for (const auto& r : sent) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"info.get_by_uid", "info.list_user_win", "info.list_user_win"}));
    EXPECT_EQ(sent[1].envelope.info().list_user_win().type(), 1);
    EXPECT_EQ(sent[2].envelope.info().list_user_win().type(), 2);
    EXPECT_EQ(sent[2].envelope.info().list_user_win().uid(), 100u);

    // The chooser beneath: a new avatar reaches the profile's figure before the chooser closes.
    d->press("Button_ChangeAvatar");
    auto* chooser = dynamic_cast<kv::AvatarNew*>(stack().top());
    ASSERT_TRUE(chooser);
    rig.advance(10);
    // The figure is checked before the rig advances again, so the change has to arrive within the
    // press of OK itself. The chooser leaves the stack only during the advance that follows.
    chooser->tapCell(2);
    chooser->pressOk();
    EXPECT_EQ(d->person()->_currentPersonId, 2);
    rig.advance(10);
    EXPECT_EQ(stack().top(), d.get());

    // Nobody likes himself: the like button is dimmed, and a tap on it asks nothing and shows no
    // "Like failed!" box.
    rig.advance(2);
    auto* like = dynamic_cast<engine::Widget*>(d->node("Button_Like"));
    ASSERT_TRUE(like);
    EXPECT_FALSE(like->isEnabled());
    EXPECT_FALSE(shown(d->node("BitmapFontLabel_CD")));
    server->take();
    tap(like);
    rig.advance(2);
    EXPECT_TRUE(requests("info.like").empty());
    // The profile still being on top is the proof that no message box was pushed over it.
    EXPECT_EQ(stack().top(), d.get());

    d->press("Button_Vip");
    auto* box = dynamic_cast<kv::MessageUI*>(stack().top());
    ASSERT_TRUE(box);
    EXPECT_EQ(text(box->node("BitmapFontLabel_title")), "Coming soon!");
    EXPECT_EQ(text(box->node("Text_message")), "Available with one of the next updates! ");
}

// Runs a refusal first and a success after it on the same dialog, so the second part also shows
// that a refused like leaves the button usable.
TEST_F(Profile, ALikeStartsTheSavedCoolDownAndCountsOnce) {
    cacheFull(201, "Bob");
    // The same moment as the create time in the answer below, so the whole 600 seconds are still
    // left when the label is first read.
    setServerTime(100);
    auto d = open(201);
    server->take();
    auto* like = dynamic_cast<engine::Widget*>(d->node("Button_Like"));
    EXPECT_TRUE(like->isEnabled());
    EXPECT_FALSE(shown(d->node("BitmapFontLabel_CD")));

    // Refused: a box, and nothing changes.
    d->press("Button_Like");
    auto q = requests("info.like");
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].envelope.info().like().uid(), 201u);
    server->answer(q[0], errorReply("INFO_LIKE_COOLDOWN"));
    rig.advance(1);
    auto* box = dynamic_cast<kv::MessageUI*>(stack().top());
    ASSERT_TRUE(box);
    EXPECT_EQ(text(box->node("Text_message")), "Like failed!");
    box->press(box->node("Panel_one_buttons/Button_ok"));
    rig.advance(10);
    EXPECT_EQ(text(d->node("Image_Like/BitmapFontLabel_Value")), "4");
    // A deadline of 0 means that no cool-down was saved, so the refusal has not started one.
    EXPECT_EQ(ovGetTimerTab(UserInformation::timerKey(201))->deadLine, 0);

    d->press("Button_Like");
    q = requests("info.like");
    ASSERT_EQ(q.size(), 1u);
    pb::main::Response ok;
    ok.mutable_info()->mutable_like()->set_create_at(100);
    ok.mutable_info()->mutable_like()->set_expire_at(700);
    server->answer(q[0], ok);
    rig.advance(1);
    auto rec = ovGetTimerTab(UserInformation::timerKey(201));
    // The length is the expiry less the creation, 700 - 100 = 600 seconds, while the deadline
    // keeps the server's own expiry time. The label then shows 600 / 60 = 10 minutes.
    EXPECT_EQ(rec->totalTime, 600);
    EXPECT_EQ(rec->deadLine, 700);
    EXPECT_EQ(text(d->node("BitmapFontLabel_CD")), "10MIN");
    EXPECT_TRUE(shown(d->node("BitmapFontLabel_CD")));
    EXPECT_FALSE(like->isEnabled());
    EXPECT_EQ(text(d->node("Image_Like/BitmapFontLabel_Value")), "5");
    // The cached record is raised together with the label. Without that, the profile opened again
    // below would show the old 4.
    EXPECT_EQ(kv::InfoTools::cachedUserInfo(201)->like_num(), 5);

    // Another profile of him later shows the minutes left; at the deadline the button is back.
    d->press("Button_Close");
    rig.advance(10);
    // 700 - 639 leaves 61 seconds, just over a minute, which rounds up to 2MIN. The new dialog can
    // know this only from the saved timer, as the first one is closed.
    setServerTime(639);
    auto again = open(201);
    EXPECT_EQ(text(again->node("BitmapFontLabel_CD")), "2MIN");
    EXPECT_EQ(text(again->node("Image_Like/BitmapFontLabel_Value")), "5");
    // Nothing is left at 700, so there is no label to show. The advance gives the open dialog a
    // tick in which to notice it and enable the button.
    setServerTime(700);
    rig.advance(1);
    EXPECT_FALSE(shown(again->node("BitmapFontLabel_CD")));
    EXPECT_TRUE(dynamic_cast<engine::Widget*>(again->node("Button_Like"))->isEnabled());
}

// The friend's online answer names the same uuid the dialog was opened with, and that match alone
// makes joining pointless: the button is shown but disabled and grey.
TEST_F(Profile, AFriendInTheCallersRoomCannotBeJoinedAndTheRoomRecordStaysTheCallers) {
    addFriend(202, "Cleo");
    // A recognisable record for machine 1. The friend's room answers with machine 4, so an
    // overwritten record would show up in the comparison at the end.
    Value mine = Value::map();
    mine["machine_id"] = 1;
    GlobalVar().g_betInfos = mine;
    auto d = open(202, std::string("room-A"));
    EXPECT_TRUE(d->isFriend());
    // Until the online answer arrives the dialog cannot know which actions apply, so all of them
    // stay hidden, the delete button of a known friend included.
    for (const char* hidden : {"Button_delete_friend", "Image_Slots/Button_Join", "Image_Slots/Button_AddFriend",
                               "Image_Slots/Image_Icon", "Image_Slots/Image_Hall_Icon", "Image_Slots/BitmapFontLabel_Bet"})
        EXPECT_FALSE(shown(d->panelNode(hidden))) << hidden;
    online(1, "room-A", channel(4, 2, {500, 1000}));
    EXPECT_TRUE(shown(d->panelNode("Image_online")));
    EXPECT_FALSE(shown(d->panelNode("Image_offline")));
    EXPECT_TRUE(shown(d->panelNode("Image_Slots/Image_Icon")));
    EXPECT_FALSE(shown(d->panelNode("Image_Slots/Image_Hall_Icon")));
    EXPECT_TRUE(shown(d->panelNode("Image_Slots/BitmapFontLabel_Slot")));
    // The caption uses the lower of the two bets in the room's answer, 500 out of 500 and 1000.
    EXPECT_EQ(text(d->panelNode("Image_Slots/BitmapFontLabel_Bet")), "500 MIN BET");
    auto* join = dynamic_cast<engine::Widget*>(d->panelNode("Image_Slots/Button_Join"));
    EXPECT_TRUE(join->isVisible());
    EXPECT_FALSE(join->isEnabled());
    EXPECT_EQ(join->getColor(), (engine::Color3B{145, 145, 145}));
    EXPECT_TRUE(shown(d->panelNode("Button_delete_friend")));
    EXPECT_FALSE(shown(d->panelNode("Image_Slots/Button_AddFriend")));
    // Looking is not joining: the caller's room record is untouched.
    EXPECT_EQ(GlobalVar().g_betInfos, mine);
    // The friend's room is kept in the dialog itself, apart from the global record, until a join
    // copies it there.
    ASSERT_TRUE(d->viewedRoom());
    EXPECT_EQ(d->viewedRoom()->machine_id, 4);
}

// From the lobby: no room to leave (the room test leaves one); the room's loading scene joins the
// friend's room by its uuid.
TEST_F(Profile, JoiningAFriendsOtherRoomWritesItsRecordEntersItAndCloses) {
    addFriend(203, "Dan");
    auto d = open(203, std::string("room-A"));
    // The uuid differs from the caller's room-A, which is what leaves the join button enabled
    // here.
    online(1, "room-B", channel(1, 3, {100, 200}));
    auto* join = dynamic_cast<engine::Widget*>(d->panelNode("Image_Slots/Button_Join"));
    ASSERT_TRUE(join->isVisible());
    ASSERT_TRUE(join->isEnabled());
    // Drops the requests of looking at the room, so the slots requests read at the end come from
    // the join alone.
    server->take();
    tap(join);
    // The record is written during the tap, before the scene changes, so the loading scene finds
    // machine, grade and gotye already in place.
    EXPECT_EQ(GlobalVar().g_betInfos.get("machine_id").asInt(), 1);
    EXPECT_EQ(GlobalVar().g_betInfos.get("grade_id").asInt(), 3);
    EXPECT_EQ(GlobalVar().g_betInfos.get("gotye").asInt(), 77);
    // The change of scene takes time. Only after it is the new scene running, the join sent and
    // the dialog gone from the stack.
    rig.advanceSeconds(1);
    EXPECT_NE(dynamic_cast<kv::MidLayer*>(rig.director().getRunningScene()), nullptr);
    const linktest::SlotsSent sent = linktest::takeSlots(*server);
    EXPECT_EQ(sent.paths, std::vector<std::string>{"slots.join"});
    EXPECT_EQ(sent.joined, "room-B");
    EXPECT_FALSE(stack().contains(d.get()));
}

// Each row crosses friendship with the online answer. The uuid chooses between machine and hall
// icon, and friendship chooses between the add and delete buttons. Join stays hidden in all four,
// since even the one player in a room is a stranger.
TEST_F(Profile, OnlineStatesDecideTheRoomBoxAndTheActions) {
    struct Case {
        const char* what;
        bool isFriend;
        int online;
        const char* uuid;
        bool hallIcon, machineIcon, join, add, del;
        const char* hallCaption;  // nullptr: the layout's own caption
    } cases[] = {
        {"stranger in a room", false, 1, "room-C", false, true, false, true, false, nullptr},
        {"offline friend", true, 0, "", false, false, false, false, true, "OFFLINE"},
        {"stranger in the lobby", false, 1, "", true, false, false, true, false, nullptr},
        {"friend in the lobby", true, 1, "", true, false, false, false, true, nullptr},
    };
    // Every case gets a uid of its own, 301 to 304, so a friend or cached record from one row
    // cannot affect the next.
    uint32_t uid = 300;
    for (const auto& c : cases) {
        ++uid;
        if (c.isFriend) addFriend(uid, "F");
        else cacheUser(uid, "S");
        auto d = open(uid);
        // Has to be read before the online answer, which may replace the caption. Rows with a null
        // caption are compared with this text.
        const std::string layoutCaption = text(d->panelNode("Image_Slots/BitmapFontLabel_Hall"));
        // The room answer is passed in every row but is used only where the uuid is not empty.
        online(c.online, c.uuid, channel(2, 1, {1500}));
        EXPECT_EQ(shown(d->panelNode("Image_online")), c.online == 1) << c.what;
        EXPECT_EQ(shown(d->panelNode("Image_offline")), c.online != 1) << c.what;
        EXPECT_EQ(shown(d->panelNode("Image_Slots/Image_Hall_Icon")), c.hallIcon) << c.what;
        EXPECT_EQ(shown(d->panelNode("Image_Slots/Image_Icon")), c.machineIcon) << c.what;
        EXPECT_EQ(shown(d->panelNode("Image_Slots/Button_Join")), c.join) << c.what;
        EXPECT_EQ(shown(d->panelNode("Image_Slots/Button_AddFriend")), c.add) << c.what;
        EXPECT_EQ(shown(d->panelNode("Button_delete_friend")), c.del) << c.what;
        if (c.machineIcon) {
            EXPECT_EQ(text(d->panelNode("Image_Slots/BitmapFontLabel_Bet")), "1.5K MIN BET") << c.what;
        } else {
            EXPECT_TRUE(shown(d->panelNode("Image_Slots/BitmapFontLabel_Hall"))) << c.what;
            EXPECT_EQ(text(d->panelNode("Image_Slots/BitmapFontLabel_Hall")), c.hallCaption ? c.hallCaption : layoutCaption)
                << c.what;
        }
        d->press("Button_Close");
        rig.advance(10);
        // Whatever the closed dialog left queued would break the count of one online question in
        // the next round.
        server->take();
    }
}

TEST_F(Profile, ARoomThatIsGoneOrAnAnswerAboutSomeoneElseChangesNothing) {
    addFriend(204, "Eve");
    auto d = open(204);
    // An answer about another uid is not his.
    kvm::gInfo().getFriendOnline(999);
    // The dialog's own question was sent first and is q[0]; the one about uid 999 asked by the
    // test is q[1].
    auto q = requests("info.online");
    ASSERT_EQ(q.size(), 2u);
    server->answer(q[1], onlineReply(1, "room-X"));
    rig.advance(1);
    EXPECT_TRUE(requests("slots.get_info").empty());
    EXPECT_FALSE(shown(d->panelNode("Image_online")));
    // His room has emptied before the room question was answered.
    server->answer(q[0], onlineReply(1, "room-Y"));
    rig.advance(1);
    auto info = requests("slots.get_info");
    ASSERT_EQ(info.size(), 1u);
    // Machine 0 with no bets is taken as no room, so the dialog keeps no viewed room and offers
    // neither icon nor join.
    server->answer(info[0], channel(0, 0, {}));
    rig.advance(1);
    EXPECT_FALSE(d->viewedRoom());
    EXPECT_FALSE(shown(d->panelNode("Image_Slots/Button_Join")));
    EXPECT_FALSE(shown(d->panelNode("Image_Slots/Image_Icon")));
}

TEST_F(Profile, WinListsTakeOnlyTheAnswersAboutTheViewedPlayer) {
    cacheFull(205, "Finn");
    cacheFull(206, "Gus");
    // Own profile, leaderboard, another profile: two profiles are open at once.
    auto first = open(205);
    ovPushLayer(kv::LeaderboardNew::create());
    rig.advance(10);
    auto second = open(206);
    ASSERT_EQ(stack().top(), second.get());
    // Each profile asks for two lists, jackpots before big wins: 0 and 1 are Finn's, 2 and 3 are
    // Gus's. They are answered out of order on purpose, so a dialog that took answers by arrival
    // would fill the wrong list.
    auto asked = requests("info.list_user_win");
    ASSERT_EQ(asked.size(), 4u);
    // Gus's jackpots (two), then Finn's jackpots (none), then both big-win lists.
    const int64_t mar5 = 1425556800;  // 2015-03-05 12:00 UTC
    server->answer(asked[2], wins({{mar5, 4, 12345678}, {mar5, 42, 999}}));
    server->answer(asked[0], wins({}));
    server->answer(asked[1], wins({}));
    server->answer(asked[3], wins({{mar5, 1, 1500}}));
    rig.advance(1);
    engine::ListView* gusJackpots = second->winList(1);
    ASSERT_EQ(gusJackpots->getItemCount(), 2u);
    engine::Node* row = gusJackpots->getItem(0);
    // 12,345,678 is 12.345678 million, rounded to two decimals as 12.35.
    EXPECT_EQ(text(row->getChildByName("BitmapFontLabel_chips")), "$12.35M");
    EXPECT_EQ(text(row->getChildByName("BitmapFontLabel_description")), "Heart of Passion");
    EXPECT_EQ(text(row->getChildByName("BitmapFontLabel_time")), "[Mar.05.2015]");  // noon UTC: the same day in any zone within 11 hours
    // A machine the table does not know keeps the row's own caption.
    EXPECT_EQ(text(gusJackpots->getItem(1)->getChildByName("BitmapFontLabel_description")), "SLOT");
    EXPECT_FALSE(shown(second->node("BitmapFontLabel_Jackpot_NoData")));
    EXPECT_EQ(second->winList(2)->getItemCount(), 1u);
    EXPECT_EQ(text(second->winList(2)->getItem(0)->getChildByName("BitmapFontLabel_description")), "White Tiger");
    // Both profiles were open while Gus's wins came in, so empty lists here show that Finn's
    // dialog passed over them.
    EXPECT_EQ(first->winList(1)->getItemCount(), 0u);
    EXPECT_EQ(first->winList(2)->getItemCount(), 0u);
    for (const char* none : {"BitmapFontLabel_Jackpot_NoData", "BitmapFontLabel_BigWin_NoData"}) {
        EXPECT_TRUE(shown(first->node(none))) << none;
        EXPECT_EQ(text(first->node(none)), "NO DATA");
    }
}

// The rule looks at the player seated at the machine and not at the cached record, so he is added
// to the machine's players first. A gift id other than 0 turns the button off.
TEST_F(Profile, SendGiftsIsOffWhileThePlayerShowsAGiftAndIsTestedAgainWhenTheShopCloses) {
    cacheFull(207, "Hal");
    kvm::Players::RoomUser seat{207, {}};
    auto player = kvm::gMachinePlayers().addNewPlayer(seat, *kv::InfoTools::cachedUserInfo(207));
    ASSERT_TRUE(player);
    player->_gift_id = 5;
    auto d = open(207);
    auto* send = dynamic_cast<engine::Widget*>(d->panelNode("Button_SendGifts"));
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(send->getColor(), (engine::Color3B{145, 145, 145}));
    player->_gift_id = 0;
    // The open dialog tests the rule again on this event, after the gift id has gone back to 0.
    kv::EventCenter().sendEvent(EventType::EVT_GIFT_SEND_FATHER);
    EXPECT_TRUE(send->isEnabled());
    // The shop it opens is for him, without a round.
    d->press("Button_SendGifts");
    auto* shop = dynamic_cast<kv::GiftShop*>(stack().top());
    ASSERT_TRUE(shop);
    EXPECT_FALSE(shop->node("Button_BuyRound")->isVisible());
    // Set while the shop covers the profile. Closing the shop has to bring the new test, since no
    // gift event is sent by hand this time.
    player->_gift_id = 3;
    shop->press("Button_Close");
    rig.advance(10);
    EXPECT_FALSE(send->isEnabled());
    // The machine's players are global and outlive the dialog, so the seat is removed for the
    // tests that follow.
    kvm::gMachinePlayers().clear();
}

TEST_F(Profile, DeletingAFriendAsksFirstAndThenChangesTheDialogAtOnce) {
    addFriend(208, "Ida");
    auto d = open(208);
    // Online without a room. The delete button stays hidden until this answer has come.
    online(1, "", std::nullopt);
    ASSERT_TRUE(shown(d->panelNode("Button_delete_friend")));
    d->press("Button_delete_friend");
    auto* ask = dynamic_cast<kv::MessageUI*>(stack().top());
    ASSERT_TRUE(ask);
    EXPECT_EQ(text(ask->node("Text_message")), "Are you sure you want to delete this friend?");
    // Cancelling must leave both sides alone: no request goes out and the friend stays in the
    // list.
    ask->press(ask->node("Panel_two_buttons/Button_cancel"));
    rig.advance(10);
    EXPECT_TRUE(requests("friend.delete").empty());
    EXPECT_TRUE(kvm::gFriends().getFriend(208));
    d->press("Button_delete_friend");
    ask = dynamic_cast<kv::MessageUI*>(stack().top());
    ask->press(ask->node("Panel_two_buttons/Button_ok"));
    rig.advance(10);
    EXPECT_EQ(uidsOf(requests("friend.delete")), std::vector<uint32_t>{208});
    // The delete request is still unanswered here, so the friend has left the local list without
    // waiting for the server.
    EXPECT_FALSE(kvm::gFriends().getFriend(208));
    EXPECT_FALSE(shown(d->panelNode("Button_delete_friend")));
    EXPECT_TRUE(shown(d->panelNode("Image_Slots/Button_AddFriend")));
    // Add friend: sent once, hidden at once whatever the answer.
    d->press("Button_AddFriend");
    auto apply = requests("friend.apply");
    EXPECT_EQ(uidsOf(apply), std::vector<uint32_t>{208});
    EXPECT_FALSE(shown(d->panelNode("Image_Slots/Button_AddFriend")));
    server->answer(apply[0], errorReply("FRIEND_APPLY_REPE"));
    rig.advance(1);
    EXPECT_FALSE(shown(d->panelNode("Image_Slots/Button_AddFriend")));
}

// The delete shows at once; one the server refuses or never answers reads the friend list back,
// one it takes reads nothing back.
TEST_F(Profile, ARefusedOrUnansweredDeleteReadsTheFriendListBack) {
    struct Case {
        uint32_t uid;
        const char* name;
        const char* error;  // the server's refusal; "" takes the delete, null never answers
        bool readBack;
    };
    for (const Case& c : {Case{208, "Ida", "FRIEND_DELETE_NONE", true}, Case{208, "Ida", nullptr, true},
                          Case{209, "Jo", "", false}}) {
        SCOPED_TRACE(c.error ? c.error : "never answered");
        // The first two rows share uid 208, so the friend deleted in the first has to be added
        // again before the second.
        addFriend(c.uid, c.name);
        auto d = open(c.uid);
        online(1, "", std::nullopt);
        d->press("Button_delete_friend");
        auto* ask = dynamic_cast<kv::MessageUI*>(stack().top());
        ASSERT_TRUE(ask);
        ask->press(ask->node("Panel_two_buttons/Button_ok"));
        rig.advance(10);
        auto sent = requests("friend.delete");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_FALSE(kvm::gFriends().getFriend(c.uid));
        if (!c.error) {
            // Long enough for the request to be given up as unanswered, which is then treated like
            // a refusal.
            rig.advanceSeconds(40);
        } else {
            // Tests the first character of the text: an empty string ends at once and gives an
            // empty reply, which counts as success, while any other text becomes the error.
            server->answer(sent[0], *c.error ? errorReply(c.error) : pb::main::Response());
            rig.advance(1);
        }
        EXPECT_EQ(requests("friend.list_friends").size(), c.readBack ? 1u : 0u);
        // Checked only for the accepted delete. In the other rows the list has been asked for
        // again, but the test gives no answer to it.
        if (!c.readBack) {
            EXPECT_FALSE(kvm::gFriends().getFriend(c.uid));
        }
        d->press("Button_Close");
        rig.advance(10);
    }
}

// Nothing is cached for uid 209, so the opening has to send a fetch, and the dialog already open
// fills itself from the reply.
TEST_F(Profile, ARecordMissingAtOpeningIsShownWhenItArrivesAndAvatarEventsMoveTheFigure) {
    auto d = open(209);
    auto fetch = requests("info.get_by_uid");
    ASSERT_EQ(uidsOf(fetch), std::vector<uint32_t>{209});
    auto reply = std::make_shared<pb::info::UserInfo>();
    reply->set_name("Jo");
    reply->set_chips(999);
    reply->set_avatar(13);
    pb::main::Response r;
    *r.mutable_info()->mutable_get_by_uid() = *reply;
    server->answer(fetch[0], r);
    rig.advance(1);
    EXPECT_EQ(text(d->panelNode("Text_Name")), "Jo");
    EXPECT_EQ(text(d->node("Image_Chips/BitmapFontLabel_Value")), "999");
    EXPECT_EQ(d->person()->_currentPersonId, 13);
    // The same event is sent twice with avatar 5. For uid 1 the figure stays at 13; with the uid
    // changed to 209, the viewed player, it moves to 5.
    Value other = Value::map();
    other["uid"] = 1;
    other["avatar"] = 5;
    kvm::gUser().sendEvent(kvm::User::EVT_USER_UPDATE_AVATAR, other);
    EXPECT_EQ(d->person()->_currentPersonId, 13);
    other["uid"] = 209;
    kvm::gUser().sendEvent(kvm::User::EVT_USER_UPDATE_AVATAR, other);
    EXPECT_EQ(d->person()->_currentPersonId, 5);
}

}  // namespace
