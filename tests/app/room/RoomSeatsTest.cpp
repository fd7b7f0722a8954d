/*
 * Puts a room scene through seatings, model events, server pushes and sign-ins, then reads the
 * result back from seat widgets, labels and child nodes. The fixture holds the scene, the server
 * double, the shell and the hooks that the tests share. A typical test sends its push or event
 * first, steps the shell by frames or seconds where the effect takes time, and checks afterwards.
 * Requests are read with server->take(), which hands over what has arrived since the previous
 * take, so successive counts don't overlap.
 */
#include "app/kavoria/kvv_levelup.h"
#include "app/ui/PlayerPerson.h"
#include "RoomSceneRig.h"
#include "app/game/PopupBubble.h"
#include "app/game/CelebrationHooks.h"
#include "engine/events/EventDispatcher.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/LoadingBar.h"

namespace roomtest {
namespace {

using RoomSeats = RoomSceneRig;

// The uid is widened to int64_t, which holds the whole uint32_t range without turning negative.
Value chatPush(uint32_t uid, const std::string& msg) {
    Value v = Value::map();
    v["uid"] = int64_t(uid);
    v["msg"] = msg;
    return v;
}

TEST_F(RoomSeats, PlayersSitAtTheirLocalSeatsWithTheirChipsAndComeBackWithANewFigure) {
    // The game's seat figures, counted on the scene.
    std::function<int(engine::Node*)> count = [&](engine::Node* n) {
        // The lambda calls itself through the named std::function captured by reference; an auto
        // lambda could not name itself in its own initializer. A node adds 1 if it is a figure,
        // plus the figures in its subtree.
        int k = dynamic_cast<kv::PlayerPerson*>(n) ? 1 : 0;
        for (const auto& c : n->getChildren()) k += count(c.get());
        return k;
    };
    auto figures = [&] { return count(scene); };
    // The current scene goes first so that the seating below starts from nothing. figures() reads
    // scene at each call, so its counts follow the scene in use.
    scene->destroy();
    // Others at server seats 2, 5 and 6, oneself at 4: local seats 2, 4 and 5; oneself at 7.
    enterRoom({{100002, 2}, {kUid, 4}, {100005, 5}, {100006, 6}});
    // In these numbers a server seat below one's own keeps its place and one above moves down by
    // one, which closes the gap left by oneself: 2 stays 2, 5 becomes 4 and 6 becomes 5.
    EXPECT_EQ(scene->seat(2)._uid, 100002u);
    EXPECT_EQ(scene->seat(4)._uid, 100005u);
    EXPECT_EQ(scene->seat(5)._uid, 100006u);
    EXPECT_EQ(scene->seat(7)._uid, kUid);
    // A uid of 0 marks an empty seat, which shows the invite button in place of the user button.
    EXPECT_FALSE(scene->seat(1)._uid);
    EXPECT_TRUE(scene->seat(1)._btnInvite->isVisible());
    EXPECT_FALSE(scene->seat(1)._btnUser->isVisible());
    EXPECT_TRUE(scene->seat(2)._btnUser->isVisible());
    EXPECT_EQ(figures(), 4);

    // Seat chips: grouped below a million, short from a million.
    for (auto [chips, text] : {std::pair<int64_t, const char*>{999999, "999,999"}, {1000000, "1M"}}) {
        Value e = Value::map();
        e["uid"] = int64_t(100005);
        // The amount travels under the key "avatar" in this event, and the chips label of the seat
        // shows it.
        e["avatar"] = chips;
        kvm::gMachinePlayers().sendEvent(kvm::Players::EVT_PLAYERS_UPDATE_CHIPS, e);
        EXPECT_EQ(kv::layoutText(scene->seat(4)._lblChips), text);
    }

    // Leaving empties the seat; coming back brings a new figure; a repeated seating keeps it.
    kvm::gMachinePlayers().leave(100005);
    EXPECT_FALSE(scene->seat(4)._uid);
    EXPECT_TRUE(scene->seat(4)._btnInvite->isVisible());
    // The uid and the button are checked straight after the leave, the figures only after some
    // stepping, so removing a figure need not be finished inside leave().
    shell.advance(5);
    EXPECT_EQ(figures(), 3);
    pb::main::Response join;
    auto* u = join.mutable_slots()->mutable_push_join();
    u->set_uid(100005);
    // The first param is the server seat. It is the same 5 as at the start, so the player must
    // land on local seat 4 again.
    u->add_params(5);
    u->add_params(0);
    server->push(join);
    answerInfos();
    shell.advance(5);
    EXPECT_EQ(scene->seat(4)._uid, 100005u);
    EXPECT_EQ(figures(), 4);
    scene->setUserInfo(*kvm::gMachinePlayers().getPlayer(100005));
    shell.advance(5);
    EXPECT_EQ(figures(), 4);
}

// The length that counts includes the grouping commas and the sign: 999,999,999,999 is 12 digits
// and 3 commas, 15 characters. From 16 characters on the label is scaled down, in steps that end
// at 0.28.
TEST_F(RoomSeats, TheTopChipsLabelShrinksForLongNumbers) {
    engine::Node* label = scene->seat(7)._lblChips;
    const float before = label->getScaleX();
    kvm::gUser().setChips(999999999999);  // 15 characters: unchanged
    EXPECT_FLOAT_EQ(label->getScaleX(), before);
    // A negative number is needed to hit 16: positive numbers jump from 15 characters (12 digits,
    // 3 commas) to 17 (13 digits, 4 commas).
    kvm::gUser().setChips(-999999999999);  // 16
    // The scale is a float and 0.30 a double without an exact float form, so the comparison needs
    // a tolerance.
    EXPECT_NEAR(label->getScaleX(), 0.30, 1e-6);
    kvm::gUser().setChips(1000000000000);  // 17
    EXPECT_NEAR(label->getScaleX(), 0.28, 1e-6);
    kvm::gUser().setChips(1000000000000000);  // 21: never below 0.28
    EXPECT_NEAR(label->getScaleX(), 0.28, 1e-6);
}

TEST_F(RoomSeats, TheExperienceBarRunsInFrameStepsWithAndWithoutALevelUp) {
    auto* bar = dynamic_cast<engine::LoadingBar*>(scene->node("Panel_Root/ProjectNode_Top_Bar/Image_Exp_Bg/LoadingBar_Exp"));
    ASSERT_NE(bar, nullptr);
    bar->setPercent(30);
    // Without a level-up the distance is split into 20 equal steps: (90 - 30) / 20 = 3 per frame,
    // giving 33, 36 and so on, with 90 on the 20th frame. The loop runs 25 frames so that an
    // overshoot would show.
    scene->setExpPercent(90, false);
    std::vector<float> seen;
    for (int i = 0; i < 25; ++i) {
        shell.frame();
        seen.push_back(bar->getPercent());
    }
    EXPECT_FLOAT_EQ(seen[0], 33);
    EXPECT_FLOAT_EQ(seen[1], 36);
    EXPECT_FLOAT_EQ(seen[19], 90);
    EXPECT_FLOAT_EQ(seen.back(), 90) << "it stops exactly at the target";

    bar->setPercent(80);
    // With a level-up the bar first fills from 80 to 100 and then climbs from 0 to 30, each leg
    // with its own step size.
    scene->setExpPercent(30, true);
    bool wrapped = false;
    float last = 80;
    // The two legs take about 50 frames, so 80 is enough, and a bar that never arrives still ends
    // the loop and fails the checks below.
    for (int i = 0; i < 80; ++i) {
        shell.frame();
        const float p = bar->getPercent();
        // Steps are upwards, so a smaller value than the last one can only be the restart.
        if (p < last) {
            wrapped = true;
            EXPECT_FLOAT_EQ(p, 0) << "past 100 the bar starts again at 0";
        } else {
            EXPECT_FLOAT_EQ(p - last, 1) << "steps of 1 both ways (floor(20/20) and floor(30/20))";
        }
        last = p;
        // The exact comparison with 30 works because the bar moves in whole numbers, which a float
        // holds exactly.
        if (wrapped && p == 30) break;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_FLOAT_EQ(bar->getPercent(), 30);
}

// A level record for the own uid puts the level-up view on the scene at z 3000 and shows the new
// level; one for another uid changes nothing.
TEST_F(RoomSeats, ALevelRecordShowsTheLevelUpOnlyForTheOwnUid) {
    // The game's level-up layer, found on the scene.
    auto views = [&] {
        std::vector<kvv::Levelup*> out;
        // This looks at direct children only, so a level-up view nested deeper in the scene would
        // not be found.
        for (const auto& c : scene->getChildren())
            if (auto* l = dynamic_cast<kvv::Levelup*>(c.get())) out.push_back(l);
        return out;
    };
    const std::string label = "Panel_Root/ProjectNode_Top_Bar/Image_Exp_Bg/BitmapFontLabel_Level";
    auto record = [](uint32_t uid, int level) {
        Value r = Value::map();
        r["uid"] = int64_t(uid);
        r["level"] = level;
        r["chips"] = int64_t(5000);
        r["exp"] = int64_t(100);
        r["exp_min"] = int64_t(0);
        r["exp_max"] = int64_t(1000);
        // The percent agrees with the other fields: exp 100 in a range from 0 to 1000 is 10.
        r["percent"] = 10.0;
        return r;
    };
    const std::string before = kv::layoutText(scene->node(label));
    // The record for the other player has to go first: after the own one a view would already be
    // there and the empty check would mean nothing.
    kvm::gUser().sendEvent(kvm::User::EVT_USER_UPDATE_LEVEL, record(100002, 9));
    EXPECT_TRUE(views().empty());
    EXPECT_EQ(kv::layoutText(scene->node(label)), before);
    kvm::gUser().sendEvent(kvm::User::EVT_USER_UPDATE_LEVEL, record(kUid, 9));
    // A fatal check, because the next line indexes the first view.
    ASSERT_EQ(views().size(), 1u);
    kvv::Levelup* view = views()[0];
    EXPECT_EQ(view->level(), 9);
    EXPECT_EQ(view->getLocalZOrder(), 3000);
    EXPECT_EQ(kv::layoutText(scene->node(label)), "9");
}

TEST_F(RoomSeats, TheJackpotTickerAsksEveryTenSecondsWithOneTimerAndShowsDotGroups) {
    const std::string label = "Panel_Root/Panel_Machine/Image_zibg/BitmapFontLabel_Jackpot";
    shell.frame();
    EXPECT_EQ(kv::layoutText(scene->node(label)), "0");
    scene->loadJackpot();  // a second call (after a jackpot award) restarts the one timer
    // Counts the jackpot requests since the last call and answers each with 1000000. Other
    // requests taken along the way are dropped.
    auto jackpots = [&] {
        int n = 0;
        for (const auto& r : server->take())
            if (r.path == "slots.get_jackpot") {
                ++n;
                pb::main::Response reply;
                reply.mutable_slots()->mutable_get_jackpot()->set_jackpot(1000000);
                server->answer(r, reply);
            }
        return n;
    };
    EXPECT_EQ(jackpots(), 1);
    // The reply reaches the label by the next frame, so the text is read after one.
    shell.frame();
    EXPECT_EQ(kv::layoutText(scene->node(label)), "1.000.000");
    // The extra 0.1 puts the clock just past the ten-second tick. The next advance ends at 20.1,
    // past exactly one more tick, so a second timer left running would make either count 2.
    shell.advanceSeconds(10.1);
    EXPECT_EQ(jackpots(), 1);
    shell.advanceSeconds(10);
    EXPECT_EQ(jackpots(), 1);
    scene->destroy();
    // Thirty seconds would cover three ticks, so a timer that survived the scene could not stay
    // hidden.
    shell.advanceSeconds(30);
    EXPECT_EQ(jackpots(), 0) << "no ticker after leaving";
}

TEST_F(RoomSeats, ChatPushesDrawBubblesAndCountTheUnreadBadge) {
    // The game's bubbles on the room's layer, by tag.
    auto bubbles = [&](int tag) {
        std::vector<kv::PopupBubble*> out;
        // The walk goes through the whole tree, so a bubble is found at whatever depth it hangs,
        // and the tag then picks out one seat's bubbles.
        std::function<void(engine::Node*)> walk = [&](engine::Node* n) {
            for (const auto& c : n->getChildren()) {
                if (auto* b = dynamic_cast<kv::PopupBubble*>(c.get()); b && b->getTag() == tag) out.push_back(b);
                walk(c.get());
            }
        };
        walk(scene);
        return out;
    };
    auto& d = shell.director().getEventDispatcher();
    const std::string badge = "Panel_Root/Panel_Bottom_Bar/Button_ChatSpeak/chat_tag";
    // No player with uid 999 sits in the room, so the message is ignored before the counter is
    // touched.
    d.dispatchCustomEvent(EventType::EVT_SLOTS_CHAT_PUSH, chatPush(999, "x"));
    EXPECT_EQ(scene->messageCount(), 0) << "no seat, nothing counted";
    EXPECT_FALSE(scene->node(badge)->isVisible());
    d.dispatchCustomEvent(EventType::EVT_SLOTS_CHAT_PUSH, chatPush(100002, "a"));
    d.dispatchCustomEvent(EventType::EVT_SLOTS_CHAT_PUSH, chatPush(100002, "b"));
    EXPECT_EQ(bubbles(1001).size(), 1u) << "a second message from a seat replaces its bubble";
    EXPECT_TRUE(scene->node(badge)->isVisible());
    EXPECT_EQ(kv::layoutText(scene->node(badge + "/chat_num")), "2");
    auto* sprite = dynamic_cast<engine::Sprite*>(scene->node(badge));
    ASSERT_NE(sprite, nullptr);
    // The counter stands at 2, so the seven messages for i from 3 to 9 bring it to 9. One's own
    // messages count as unread too.
    for (int i = 3; i <= 9; ++i) d.dispatchCustomEvent(EventType::EVT_SLOTS_CHAT_PUSH, chatPush(kUid, "c"));
    EXPECT_TRUE(sprite->isFrameDisplayed(shell.director().getMedia().frames().getSpriteFrameByName("mail_num_1.png")))
        << "below 10";
    d.dispatchCustomEvent(EventType::EVT_SLOTS_CHAT_PUSH, chatPush(kUid, "c"));
    EXPECT_TRUE(sprite->isFrameDisplayed(shell.director().getMedia().frames().getSpriteFrameByName("mail_num_2.png")))
        << "the 10th";
    // Ninety more messages raise the counter from 10 to 100, where the label stops giving the
    // exact number.
    for (int i = 11; i <= 100; ++i) d.dispatchCustomEvent(EventType::EVT_SLOTS_CHAT_PUSH, chatPush(kUid, "c"));
    EXPECT_EQ(kv::layoutText(scene->node(badge + "/chat_num")), "99+");
    // A tap on the chat button resets the counter and hides the badge with it.
    tap(button("Panel_Root/Panel_Bottom_Bar/Button_ChatSpeak"));
    EXPECT_EQ(scene->messageCount(), 0);
    EXPECT_FALSE(scene->node(badge)->isVisible());
}

// Another player's big win is shared: a gold package flies from his seat to every other seat,
// each gains the share; a jackpot without params only sets his chips.
TEST_F(RoomSeats, AnotherPlayersBigWinIsSharedWithEveryOtherSeat) {
    std::vector<int> notices;
    hooks.bonusTips = [&](engine::Node*, int kind, std::function<void()> done) {
        notices.push_back(kind);
        done();
    };
    // Balances are read before the push, so the shares can be checked as differences, whatever
    // amounts the players start with.
    const int64_t own = chips();
    const int64_t other = kvm::gMachinePlayers().getPlayer(100003)->getChips();
    const int64_t winner = kvm::gMachinePlayers().getPlayer(100002)->getChips();
    pb::main::Response push;
    auto* p = push.mutable_slots()->mutable_push_bet_bonus();
    p->set_uid(100002);
    p->set_chips(777777);
    auto* b = p->add_bonuses();
    b->set_type(slots::BONUS_BASE_BIG);
    b->set_chips(5000);
    // The param is the share for each other seat: they gain 500, not the 5000 of the win itself.
    b->add_params(500);
    server->push(push);
    EXPECT_EQ(notices, std::vector<int>{3});
    // The two advances close in on the landing: nothing is credited at 1.9 seconds, and the share
    // is there by 2.1.
    shell.advanceSeconds(1.9);
    EXPECT_EQ(chips(), own) << "credited when the package lands";
    shell.advanceSeconds(0.2);
    EXPECT_EQ(chips(), own + 500);
    EXPECT_EQ(kvm::gMachinePlayers().getPlayer(100003)->getChips(), other + 500);
    EXPECT_EQ(kvm::gMachinePlayers().getPlayer(100002)->getChips(), winner) << "the winner's seat gets nothing";

    pb::main::Response jp;
    auto* q = jp.mutable_slots()->mutable_push_bet_bonus();
    q->set_uid(100002);
    q->set_chips(777777);
    q->add_bonuses()->set_type(slots::BONUS_BASE_JACKPOT);
    server->push(jp);
    EXPECT_EQ(notices, (std::vector<int>{3, 1}));
    EXPECT_EQ(kvm::gMachinePlayers().getPlayer(100002)->getChips(), 777777);
    // Three seconds is longer than the flight of a package, so a late credit would show here.
    shell.advanceSeconds(3);
    EXPECT_EQ(chips(), own + 500) << "nothing flies for a jackpot";
}

TEST_F(RoomSeats, AGiftForSomebodyWithoutASeatFliesNowhere) {
    auto p = std::make_shared<kvm::Player>();
    p->setUid(424242);
    p->_gift_id = 3;
    p->_gift_sender = 100002;
    p->isPlayedAnimation = 0;
    // The package is a direct child of the scene, so comparing child counts is enough to detect
    // one.
    const size_t before = scene->getChildrenCount();
    kvm::gMachinePlayers().sendEvent(kvm::Players::EVT_PLAYERS_GIFT_ANI, Value::object(p));
    EXPECT_EQ(scene->getChildrenCount(), before) << "no package for an unseated receiver";
    // Only the uid changes between the two events, so the receiver's seat alone decides whether a
    // package flies.
    p->setUid(100003);
    kvm::gMachinePlayers().sendEvent(kvm::Players::EVT_PLAYERS_GIFT_ANI, Value::object(p));
    EXPECT_EQ(scene->getChildrenCount(), before + 1) << "a package flies to a seated one";
}

TEST_F(RoomSeats, ANewSignInRejoinsTheListedRoomOnce) {
    logIn("m1-g1-r7");
    int joins = 0, infos = 0;
    // Joins and infos are tallied in one pass because the requests can be taken just once.
    for (const auto& r : server->take()) {
        if (r.path == "slots.join") {
            ++joins;
            EXPECT_EQ(r.envelope.slots().join().uuid(), "m1-g1-r7");
        }
        infos += r.path == "slots.get_info";
    }
    EXPECT_EQ(joins, 1);
    EXPECT_EQ(infos, 0) << "the login object finds no listed room left to join";
}

}  // namespace
}  // namespace roomtest

namespace roomtest {
namespace {

// A seat's chat bubble, drawn by the game's own bubble (the bootstrap's binding), lies on the
// game layer at z 0: under the chat panel (z 3000) when that is open.
TEST_F(RoomSeats, ASeatsChatBubbleLiesUnderTheOpenChatPanel) {
    kv::bindCelebrationHooks(hooks);
    shell.director().getEventDispatcher().dispatchCustomEvent(EventType::EVT_SLOTS_CHAT_PUSH, chatPush(100002, "hello"));
    // getChildByTag searches direct children only, so finding the bubble also proves that it hangs
    // on the game layer itself.
    engine::Node* bubble = scene->gameLayer()->getChildByTag(1001);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->getLocalZOrder(), 0);
}

}  // namespace
}  // namespace roomtest
