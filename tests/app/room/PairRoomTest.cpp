// The pair room: its bets, the own spin and its credits, the other player's replays, the award
// chain, seats and experience, hearts and the shared prize, the box bonus, and the guards.
#include "PairRoomRig.h"
#include <map>
#include "app/game/PopupBubble.h"
#include "app/shop/ChipPackage.h"
#include "app/ui/dialogs/SuperSale.h"

#include <algorithm>

#include "app/AppMacro.h"
#include "app/game/machine/PopupWindow.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/utils/ChatMessage.h"
#include "app/model/kvm_Info.h"
#include "app/utils/InfoTools.h"
#include "engine/layout/Timeline.h"
#include "support/NextLevelBox.h"
#include "support/NodeBoxes.h"
#include "engine/ui/ImageView.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/sprites/Sprite.h"

namespace roomtest {
namespace {

using PairRoom = PairRoomRig;
const std::string kBet = "Panel_root/Panel_Bottom/Image_Bet_Bg/";

TEST_F(PairRoom, BuildsBothMachinesAndSeatsAndShowsTheRoomsPrize) {
    ASSERT_NE(scene->machine(1), nullptr);
    ASSERT_NE(scene->machine(2), nullptr);
    EXPECT_EQ(scene->machine(1)->getTag(), 1);
    EXPECT_EQ(scene->machine(2)->getTag(), 2);
    EXPECT_EQ(scene->table(1)._player, 1);
    EXPECT_EQ(scene->table(2)._player, 2);
    ASSERT_TRUE(scene->seat(1)._player);
    ASSERT_TRUE(scene->seat(2)._player);
    EXPECT_EQ(scene->seat(1)._player->getUid(), kUid);
    EXPECT_EQ(scene->seat(2)._player->getUid(), kOther);
    EXPECT_EQ(figuresMade, 2);
    EXPECT_EQ(prize(), "1,000");
    EXPECT_EQ(scene->prizeCoin(), 1000);
    EXPECT_EQ(scene->heartMax(), 50);
    EXPECT_EQ(text(kBet + "BitmapFontLabel_Des"), "20 Lines X 1 Per line");
    EXPECT_EQ(text(kBet + "BitmapFontLabel_Total_Bet"), "20");
    EXPECT_EQ(text("Panel_root/ProjectNode_Top/Image_Chips_Bg/BitmapFontLabel_Chips"), "100,000");
    EXPECT_FALSE(widget("Panel_root/Panel_Bottom/Button_AutoSpin")->isVisible());
    EXPECT_FALSE(scene->node("Panel_root/Panel_Bonus")->isVisible());
    EXPECT_EQ(shell.doubles.platform->log().count("enterRoomYY"), 1u);
}

// Both machines as drawn: each golden frame surrounds its machine's holder with the same margin
// on every side, and no symbol cell is cut by its holder's edge (a cell is wholly in or wholly out).
TEST_F(PairRoom, EachMachineSitsInTheMiddleOfItsFrameWithWholeCells) {
    struct Side {
        const char* holder;
        const char* frame;
        int seat;
    };
    for (const Side& side : {Side{"Panel_root/Panel_Machine/Panel_Black_Bg_Right", "Panel_root/Panel_Table/Image_Golden_Edge_2", 1},
                             Side{"Panel_root/Panel_Machine/Panel_Black_Bg_Left", "Panel_root/Panel_Table/Image_Golden_Edge_1", 2}}) {
        SCOPED_TRACE(side.holder);
        engine::Node* holderNode = scene->node(side.holder);
        engine::Node* frameNode = scene->node(side.frame);
        ASSERT_TRUE(holderNode && frameNode);
        const engine::Rect holder = boxtest::worldBox(holderNode), frame = boxtest::worldBox(frameNode);
        const float left = holder.minX() - frame.minX(), right = frame.maxX() - holder.maxX();
        const float bottom = holder.minY() - frame.minY(), top = frame.maxY() - holder.maxY();
        EXPECT_GE(std::min({left, right, bottom, top}), 0.0f) << "the holder sticks out of its frame";
        EXPECT_NEAR(left, right, 2.0f);
        EXPECT_NEAR(top, bottom, 2.0f);
        int whole = 0;
        for (const auto& column : scene->machine(side.seat)->_vols)
            for (const auto& item : column->list) {
                const engine::Rect cell = boxtest::worldBox(item->spr.get());
                if (boxtest::overlapArea(cell, holder) == 0) continue;  // off the window, above or below it
                EXPECT_TRUE(boxtest::within(cell, holder, 1.0f)) << "a cell cut by the holder's edge";
                ++whole;
            }
        EXPECT_EQ(whole, 15) << "three rows of five";
    }
}

// The next-level box rests behind the experience box and comes out over the top bar, its figure
// clear of the experience box.
TEST_F(PairRoom, TheNextLevelBoxComesOutOverTheTopBarReadable) {
    pass(0.1);
    engine::Node* top = scene->node("Panel_root/ProjectNode_Top");
    boxtest::expectNextLevelBoxComesOutReadable(top, [&] {
        tap(top->getChildByName("Button_Next"));
        pass(0.5);
    });
}

TEST_F(PairRoom, BetButtonsWrapBothWaysAndMaxBetSpinsAtTheLast) {
    tap(widget(kBet + "Button_Redu"));
    EXPECT_EQ(betValue(), 10) << "down from the first wraps to the last";
    EXPECT_EQ(text(kBet + "BitmapFontLabel_Total_Bet"), "200");
    tap(widget(kBet + "Button_Add"));
    EXPECT_EQ(betValue(), 1) << "up from the last wraps to the first";
    tap(widget("Panel_root/Panel_Bottom/Button_MaxBet"));
    auto sent = requests("slots.spin");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].envelope.slots().spin().bet(), 10);

    // One bet: every button stays on it.
    scene->destroy();
    enter({{kUid, 1, 0}}, 0, 50, {50});
    for (int step : {1, -1}) {
        scene->setBetCirCle(step);
        EXPECT_EQ(betValue(), 50);
    }
    scene->maxBet();
    EXPECT_EQ(betValue(), 50);
}

TEST_F(PairRoom, AnOwnSpinDeductsCreditsItsWinOnceAndEndsWithTheLines) {
    const int64_t start = chips();
    scene->spinFunction();
    EXPECT_EQ(chips(), start - 20);
    EXPECT_FALSE(sideEnabled());
    scene->spinFunction();  // the machine turns: nothing happens
    auto sent = requests("slots.spin");
    ASSERT_EQ(sent.size(), 1u);
    server->answer(sent[0], pairSpin(PairStop().line(60), 40));
    const int64_t expBefore = kvm::gUser().getExp();
    ASSERT_TRUE(until([this] { return !scene->spinStatus() && sideEnabled(); }, 2000));
    ASSERT_TRUE(until([this] { return liWinMoney() == 0; }, 120));
    EXPECT_EQ(chips(), start - 20 + 60);
    EXPECT_EQ(lastWin(), "60");
    EXPECT_EQ(kvm::gUser().getExp(), expBefore + 40);
    EXPECT_EQ(shell.doubles.platform->log().count("logSpin"), 1u);
    frames(300);
    EXPECT_EQ(chips(), start - 20 + 60) << "credited once";
}

// A new spin started while the chips still count up, then the room left while the next win
// counts up: each win is credited once.
TEST_F(PairRoom, WinsStillCountingUpAreCreditedOnceWhateverStopsThem) {
    const int64_t start = chips();
    playOwn(pairSpin(PairStop().line(500)));
    ASSERT_GT(liWinMoney(), 0) << "the chips count-up of the first win is still running";
    playOwn(pairSpin(PairStop().line(700)));
    EXPECT_EQ(chips() + liWinMoney(), start - 40 + 500 + 700);
    scene->destroy();
    EXPECT_EQ(chips(), start - 40 + 500 + 700);
    scene->destroy();
    EXPECT_EQ(chips(), start - 40 + 500 + 700) << "a second teardown credits nothing";
    EXPECT_EQ(shell.doubles.platform->log().count("leaveRoomYY"), 1u);
}

TEST_F(PairRoom, ARefusedSpinGivesTheBetBackAndWarns) {
    const int64_t start = chips();
    scene->spinFunction();
    EXPECT_EQ(chips(), start - 20);
    auto sent = requests("slots.spin");
    ASSERT_EQ(sent.size(), 1u);
    server->answer(sent[0], errorReply("SLOTS_NOT_ENOUGH_CHIPS"));
    shell.frame();
    EXPECT_EQ(chips(), start) << "the bet comes back";
    EXPECT_EQ(scene->queuedOwn(), 0u);
    EXPECT_EQ(boxTitle(topBox()), "Connection Lost");
    // The balance is asked for again; the server's answer is what shows.
    auto info = requests("info.get_by_uid");
    ASSERT_FALSE(info.empty());
    server->answer(info.back(), userInfoReply(kUid, 123456));
    shell.frame();
    EXPECT_EQ(chips(), 123456);
}

// The own spin waiting for its reply when the link drops is settled the next frame as its
// time-out would settle it: the reels rest and the bet comes back; its late time-out gives
// nothing back again, and signed in again the room spins.
TEST_F(PairRoom, AnOwnSpinInFlightWhenTheLinkDropsIsSettledAtOnce) {
    const int64_t start = chips();
    scene->spinFunction();
    ASSERT_EQ(requests("slots.spin").size(), 1u);
    shell.advance(60);
    ASSERT_TRUE(scene->machine(1)->getSpinStatus());
    shell.doubles.core->log().clear();
    shell.doubles.core->fireError(2);
    shell.advance(2);
    EXPECT_FALSE(scene->machine(1)->getSpinStatus()) << "the reels still turn";
    EXPECT_EQ(chips(), start) << "the bet comes back";
    EXPECT_EQ(boxText(topBox()), "Please check your internet connection.");
    shell.advance(30 * 60);
    EXPECT_EQ(chips(), start);
    EXPECT_EQ(shell.doubles.core->log().count("connect"), 1u) << "asked once in 30 s down, not every frame";
    while (kv::DialogStackGlobal::get().size() > 0) kv::DialogStackGlobal::get().pop();
    signIn();
    shell.frame();
    EXPECT_TRUE(scene->_btnSpin->isTouchEnabled());
    scene->spinFunction();
    EXPECT_EQ(requests("slots.spin").size(), 1u);
}

// The automatic spin's next spin finds the player short of chips: nothing is deducted or sent,
// the automatic spin ends (SPIN back), and the chip store opens with its hint; while the store has
// no chip list, the lists are asked for again under the "正在下载iap信息" box instead.
TEST_F(PairRoom, ShortOfChipsNothingIsDeductedAndAutomaticSpinEnds) {
    for (bool listed : {false, true}) {
        SCOPED_TRACE(listed);
        GlobalVar().g_chipInfos = listed ? Value::list({shoptest::package("chips.small", 12000, 199, 0)}) : Value::list({});
        kvm::gUser().setChips(100000);
        ASSERT_NO_FATAL_FAILURE(autoSpinOnce());
        ASSERT_TRUE(scene->_btnAutoSpin->isVisible());
        kvm::gUser().setChips(10);
        frames(90);  // the next automatic spin was due a second after the end step
        EXPECT_EQ(chips(), 10);
        std::vector<std::string> paths;
        for (const auto& r : takeAll()) paths.push_back(r.path);
        EXPECT_EQ(std::count(paths.begin(), paths.end(), "slots.spin"), 0);
        EXPECT_EQ(scene->hold().state, 0);
        EXPECT_TRUE(spinButton()->isVisible());
        EXPECT_FALSE(scene->_btnAutoSpin->isVisible());
        engine::Node* top = kv::DialogStackGlobal::get().top();
        if (listed) {
            EXPECT_NE(dynamic_cast<kv::SuperSale*>(top), nullptr);
            EXPECT_EQ(std::count(paths.begin(), paths.end(), "payment.list_items"), 0);
        } else {
            EXPECT_EQ(boxText(topBox()), "正在下载iap信息");
            EXPECT_EQ(std::count(paths.begin(), paths.end(), "payment.list_items"), 1);
            EXPECT_EQ(std::count(paths.begin(), paths.end(), "payment.list_coupons"), 1);
        }
        ASSERT_NE(top, nullptr);
        kv::DialogStackGlobal::get().close(top);
        frames(30);
    }
}

// Only the highest award of a result is shown, whatever the order of its bonuses.
TEST_F(PairRoom, FiveAndMegaInEitherOrderShowOnlyTheMegaWin) {
    for (bool fiveFirst : {true, false}) {
        SCOPED_TRACE(fiveFirst);
        awards.clear();
        PairStop s;
        s.line(900);
        if (fiveFirst) s.bonus(slots::BONUS_BASE_FIVE).bonus(slots::BONUS_BASE_MEGA, 900, {60});
        else s.bonus(slots::BONUS_BASE_MEGA, 900, {60}).bonus(slots::BONUS_BASE_FIVE);
        playOwn(pairSpin(s));
        ASSERT_EQ(awards.size(), 1u);
        EXPECT_EQ(awards[0].kind, "effect_megawin");
        EXPECT_EQ(awards[0].amount, 900);
        EXPECT_TRUE(awards[0].own);
        EXPECT_EQ(awards[0].seat, 1);
    }
}

TEST_F(PairRoom, AnOwnJackpotIsCreditedOnceAndItsPopupOnlyShowsIt) {
    const int64_t start = chips();
    scene->spinFunction();
    server->answer(requests("slots.spin")[0], pairSpin(PairStop().line(10).bonus(slots::BONUS_BASE_JACKPOT, 5000, {0})));
    engine::Node* popup = nullptr;
    ASSERT_TRUE(until([&] { return (popup = scene->gameLayer()->getChildByTag(kv::PopupWindow::kTag)) != nullptr; }, 2000));
    ASSERT_TRUE(until([this] { return liWinMoney() == 0; }, 200));
    EXPECT_EQ(chips(), start - 20 + 5010);
    auto* collect = dynamic_cast<engine::Widget*>(kv::layoutNode(popup, "jack_pot_dlg/collectBtn"));
    ASSERT_NE(collect, nullptr);
    frames(60);
    tap(collect);
    ASSERT_TRUE(until([this] { return !scene->spinStatus(); }, 600)) << "the pop-up's close ends the chain";
    EXPECT_EQ(chips(), start - 20 + 5010) << "the collect credits nothing more";
}

// The other player's spins replay one after another in arrival order; his jackpot shows nothing,
// his big win shows a layer that is not his own; nothing is credited here.
TEST_F(PairRoom, TheOtherPlayersSpinsReplayInOrderAndMoveNoChips) {
    const int64_t start = chips();
    server->push(betDetail(kOther, PairStop().line(30).bonus(slots::BONUS_BASE_BIG, 300, {20})));
    server->push(betDetail(kOther, PairStop().bonus(slots::BONUS_BASE_JACKPOT, 7000, {0})));
    PairStop third;
    third.reels[0] = {7, 7, 7};
    server->push(betDetail(kOther, third));
    shell.frame();
    EXPECT_EQ(scene->queuedOther(), 2u) << "one replay started, two wait";
    EXPECT_TRUE(scene->machine(2)->getSpinStatus());
    ASSERT_TRUE(until([this] { return !awards.empty(); }, 1500));
    EXPECT_EQ(awards[0].kind, "effect_bigwin");
    EXPECT_FALSE(awards[0].own);
    EXPECT_EQ(awards[0].seat, 2);
    EXPECT_EQ(scene->queuedOther(), 2u) << "the next waits for the award's close";
    ASSERT_TRUE(until([this] { return otherIdle(); }, 4000));
    EXPECT_EQ(awards.size(), 1u) << "the jackpot of the other player shows nothing";
    EXPECT_EQ(scene->gameLayer()->getChildByTag(kv::PopupWindow::kTag), nullptr);
    ASSERT_NE(scene->machine(2)->currentResult(), nullptr);
    EXPECT_EQ(scene->machine(2)->currentResult()->reels(0).symbols(0), 7) << "the last push was replayed last";
    EXPECT_EQ(chips(), start);
    // Own pushes never reach the replay.
    server->push(betDetail(kUid, PairStop()));
    shell.frame();
    EXPECT_EQ(scene->queuedOther(), 0u);
    EXPECT_FALSE(scene->machine(2)->getSpinStatus());
}

TEST_F(PairRoom, ALevelUpClosingAfterTheEndStepChangesNothing) {
    playOwn(pairSpin(PairStop().line(5), 25));
    const int64_t exp = kvm::gUser().getExp();
    const size_t spins = shell.doubles.platform->log().count("logSpin");
    kv::EventCenter().sendEvent(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW, int64_t(1));
    frames(120);
    EXPECT_EQ(kvm::gUser().getExp(), exp);
    EXPECT_EQ(shell.doubles.platform->log().count("logSpin"), spins);
}

TEST_F(PairRoom, ALeaveEmptiesSeatTwoOnlyForItsPlayerAndANewArrivalTakesIt) {
    kvm::gMachinePlayers().leave(100099);
    EXPECT_TRUE(scene->seat(2)._player) << "a leave for someone else leaves seat 2 alone";
    kvm::gMachinePlayers().leave(kOther);
    EXPECT_FALSE(scene->seat(2)._player);
    EXPECT_EQ(scene->figure(kOther), nullptr);
    EXPECT_FALSE(scene->seat(2)._nickName->isVisible());
    slots::User u;
    u.set_uid(100003);
    u.add_params(2);
    u.add_params(20);
    kvm::gMachinePlayers().addPlayer(u);
    answerInfos();
    shell.frame();
    ASSERT_TRUE(scene->seat(2)._player);
    EXPECT_EQ(scene->seat(2)._player->getUid(), 100003u);
    EXPECT_EQ(scene->heartNum(2), 20);
    EXPECT_FLOAT_EQ(bar(2), 40);
    EXPECT_NE(scene->figure(100003), nullptr);
}

// A gift to the other seat flies there and shows after 2 s; one bought for oneself shows at once;
// one for somebody outside the room flies nowhere.
TEST_F(PairRoom, GiftsFlyBetweenTheSeatsAndShowWhereTheyLand) {
    struct Case {
        uint32_t sender, receiver;
        int item;
        bool shownAtOnce;
        int seat;  // 0: no seat shows it
    };
    for (const Case c : {Case{kUid, kOther, 3, false, 2}, Case{kUid, kUid, 12, true, 1}, Case{kOther, 100077, 5, false, 0}}) {
        SCOPED_TRACE(c.item);
        auto record = std::make_shared<kvm::Player>();
        record->setUid(c.receiver);
        record->setGift(c.item, c.sender, 3600, 0);
        record->isPlayedAnimation = 0;
        record->receiver = c.receiver;
        scene->evtPlaySendGiftAni(Value::object(record));
        auto shows = [&](int s) { return scene->seat(s)._btnGift->isVisible() && scene->seat(s)._giftPlayer &&
                                         scene->seat(s)._giftPlayer->getGift() == c.item; };
        if (c.seat) EXPECT_EQ(shows(c.seat), c.shownAtOnce);
        frames(125);
        if (c.seat) {
            EXPECT_TRUE(shows(c.seat));
        } else {
            EXPECT_FALSE(shows(1) || shows(2));
        }
    }
}

TEST_F(PairRoom, TheChatBadgeCountsUnreadMessages) {
    auto chat = [](uint32_t uid, const std::string& msg) {
        Value v = Value::map();
        v["uid"] = int64_t(uid);
        v["msg"] = msg;
        kv::shortCode().eventDispatcher.dispatchCustomEvent(EventType::EVT_SLOTS_CHAT_PUSH, v);
    };
    const std::string good = kv::chatMessageText("CHAT_TYPE_TXT", "hi");
    chat(kOther, "not a chat record");
    chat(100077, good);
    EXPECT_EQ(scene->messageNum(), 0) << "a bad record and a sender without a figure count nothing";
    const std::string tag = "Panel_root/Panel_Bottom/Button_Speak/chat_tag";
    struct Case {
        int count;
        const char* frame;
        const char* label;
    };
    int sent = 0;
    for (const Case c : {Case{9, "mail_num_1.png", "9"}, Case{10, "mail_num_2.png", "10"}, Case{100, "mail_num_2.png", "99+"}}) {
        while (sent < c.count) {
            chat(kOther, good);
            ++sent;
        }
        EXPECT_EQ(scene->messageNum(), c.count);
        engine::Node* badge = scene->node(tag);
        EXPECT_TRUE(badge->isVisible());
        std::string frame;
        if (auto* sprite = dynamic_cast<engine::Sprite*>(badge))
            frame = sprite->getSpriteFrame() ? sprite->getSpriteFrame()->getName() : "";
        else if (auto* image = dynamic_cast<engine::ImageView*>(badge))
            frame = image->getTextureFile();
        EXPECT_EQ(frame, c.frame) << c.count;
        EXPECT_EQ(text(tag + "/chat_num"), c.label);
    }
}

// A chat message draws its seat's bubble 50 points above the seat's figure, replacing that seat's
// earlier bubble; the other seat's bubble stays.
TEST_F(PairRoom, ChatBubblesOneAtEachSeatAboveItsFigure) {
    auto chat = [](uint32_t uid) {
        Value v = Value::map();
        v["uid"] = int64_t(uid);
        v["msg"] = kv::chatMessageText("CHAT_TYPE_TXT", "hi");
        kv::shortCode().eventDispatcher.dispatchCustomEvent(EventType::EVT_SLOTS_CHAT_PUSH, v);
    };
    const int tag1 = kv::GameScene1V1::kChatBubbleTag + 1, tag2 = kv::GameScene1V1::kChatBubbleTag + 2;
    chat(kOther);
    chat(kUid);
    chat(kOther);
    std::map<int, std::vector<kv::PopupBubble*>> at;
    for (const auto& c : scene->gameLayer()->getChildren())
        if (auto* b = dynamic_cast<kv::PopupBubble*>(c.get())) at[b->getTag()].push_back(b);
    ASSERT_EQ(at[tag1].size(), 1u);
    ASSERT_EQ(at[tag2].size(), 1u) << "the other seat's first bubble made way for its second";
    for (int s : {1, 2}) {
        const engine::Vec2 model = scene->seat(s)._nodeModel->convertToWorldSpace({0, 0});
        engine::Node* box = at[s == 1 ? tag1 : tag2][0]->box();
        ASSERT_NE(box, nullptr);
        const engine::Vec2 corner = box->getParent()->convertToWorldSpace(box->getPosition());
        EXPECT_FLOAT_EQ(corner.x, model.x) << s;
        EXPECT_FLOAT_EQ(corner.y, model.y + 50) << s;
    }
}

TEST_F(PairRoom, ExperienceRunsToALevelUpThenToItsNewPercent) {
    auto* bar = dynamic_cast<engine::LoadingBar*>(scene->node("Panel_root/ProjectNode_Top/Image_Exp_Bg/LoadingBar_Exp"));
    ASSERT_NE(bar, nullptr);
    bar->setPercent(90);
    Value r = Value::map();
    r["uid"] = int64_t(kUid);
    r["level"] = 4;
    r["chips"] = 4000;
    r["exp"] = 3450;
    r["exp_min"] = 3000;
    r["exp_max"] = 5000;
    r["percent"] = 30.0;
    kvm::gUser().sendEvent(kvm::User::EVT_USER_UPDATE_LEVEL, r);
    std::vector<float> seen;
    for (int i = 0; i < 60; ++i) {
        shell.frame();
        seen.push_back(bar->getPercent());
    }
    EXPECT_EQ(seen.front(), 91) << "steps of at least 1";
    EXPECT_NE(std::find(seen.begin(), seen.end(), 0.0f), seen.end()) << "the bar empties at the level";
    EXPECT_FLOAT_EQ(seen.back(), 30);
    EXPECT_EQ(text("Panel_root/ProjectNode_Top/Image_Exp_Bg/BitmapFontLabel_Level"), "4");
}

// Hearts fly to the seat's bar; the bar steps one point a frame; a full bar opens the boxes only
// while the bonus has started.
TEST_F(PairRoom, HeartsFillTheBarAndFeedThePrize) {
    playOwn(pairSpin(PairStop().hearts(12, {{0, 0}, {2, 1}})));
    ASSERT_TRUE(until([this] { return scene->heartNum(1) == 2; }, 200)) << "the hearts arrive after their flight";
    EXPECT_EQ(scene->prizeCoin(), 1012);
    // 2 hearts of 50: the bar steps 1, 2, 3, then settles on 4.
    std::vector<float> steps;
    for (int i = 0; i < 6; ++i) {
        steps.push_back(bar(1));
        shell.frame();
    }
    EXPECT_EQ(steps, (std::vector<float>{0, 1, 2, 3, 4, 4}));
    EXPECT_FLOAT_EQ(bar(1), 4);
    ASSERT_TRUE(until([this] { return prize() == "1,012"; }, 60));
    EXPECT_EQ(scene->heartNum(2), 0);
}

TEST_F(PairRoom, ThePrizeCountsUpInAcceleratingSteps) {
    struct Case {
        int64_t add;
        std::vector<std::string> shown;
    };
    for (const Case& c : {Case{12, {"1,003", "1,009", "1,018", "1,012"}}, Case{2000, {"1,003", "1,015", "1,036"}}}) {
        SCOPED_TRACE(c.add);
        scene->rollMoney(scene->_lblBonus, 1000, c.add);
        for (const auto& want : c.shown) {
            shell.frame();
            EXPECT_EQ(prize(), want);
        }
    }
}

TEST_F(PairRoom, ABarFillingWithoutTheStartStopsAtFullAndOpensNothing) {
    scene->setHeartInfo(1, 50, 0);
    ASSERT_TRUE(until([this] { return bar(1) >= 100; }, 200));
    shell.frame();
    EXPECT_EQ(effects("heart_half"), 1u);
    EXPECT_FALSE(scene->panelBonusShown());
}

TEST_F(PairRoom, TheStartBeforeOrAfterTheFillOpensTheBoxes) {
    for (bool startFirst : {true, false}) {
        SCOPED_TRACE(startFirst);
        if (startFirst) server->push(bonusStart());
        scene->setHeartInfo(2, 50, 0);
        ASSERT_TRUE(until([this] { return bar(2) >= 100; }, 200));
        shell.frame();
        if (!startFirst) {
            EXPECT_FALSE(scene->panelBonusShown());
            server->push(bonusStart());
        }
        EXPECT_TRUE(scene->panelBonusShown()) << "a full bar opens the boxes at once";
        EXPECT_FALSE(scene->_btnSpin->isTouchEnabled());
        EXPECT_EQ(scene->node("Panel_root/Panel_bonus_zhezhao")->getPositionX(), 0);
        scene->resetBonus();
    }
}

// The three bonus pushes come in any order; the result shows once the last is in, credits the
// win once, and five seconds later everything is back to the start.
TEST_F(PairRoom, TheBonusResultWaitsForAllThreePushesInAnyOrderAndResets) {
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order[0] * 100 + order[1] * 10 + order[2]);
        server->push(bonusStart());
        scene->setHeartInfo(1, 60, 30);
        ASSERT_TRUE(until([this] { return scene->panelBonusShown(); }, 200));
        ASSERT_TRUE(scene->bonusStarted());
        tap(widget("Panel_root/Panel_Bonus/Image_Bonus_Bg_Right/Button_Bonus_2"));
        tap(widget("Panel_root/Panel_Bonus/Image_Bonus_Bg_Right/Button_Bonus_3"));
        auto picks = requests("slots.play_bonus");
        ASSERT_EQ(picks.size(), 1u) << "one pick per bonus";
        EXPECT_EQ(picks[0].envelope.slots().play_bonus().params(), 2);
        const int64_t before = chips();
        const pb::main::Response pushes[] = {bonusDetail(kUid, 2, 2), bonusDetail(kOther, 1, 4), bonusEnd(600)};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_FALSE(scene->node("Panel_root/Panel_Bonus_Result")->isVisible());
            server->push(pushes[order[i]]);
        }
        shell.frame();
        ASSERT_TRUE(scene->node("Panel_root/Panel_Bonus_Result")->isVisible());
        const std::string board = "Panel_root/Panel_Bonus_Result/Image_Bonus_Account/";
        EXPECT_EQ(text(board + "BitmapFontLabel_Bonus_WIN"), "600");
        EXPECT_EQ(text(board + "BitmapFontLabel_Mutiple"), "6");
        EXPECT_EQ(text(board + "BitmapFontLabel_Bonus"), "100");
        // Each number says what it is.
        EXPECT_EQ(text(board + "Text_Bonus_WIN"), "YOU WIN");
        EXPECT_EQ(text(board + "Text_Mutiple"), "MULTIPLIERS ADDED");
        EXPECT_EQ(text(board + "Text_Bonus"), "CHIPS PER MULTIPLIER");
        EXPECT_EQ(chips(), before + 600);
        server->push(bonusEnd(600));
        shell.frame();
        EXPECT_EQ(chips(), before + 600) << "credited once";
        frames(static_cast<int64_t>((5.1) * 60));
        EXPECT_FALSE(scene->node("Panel_root/Panel_Bonus_Result")->isVisible());
        EXPECT_FALSE(scene->panelBonusShown());
        EXPECT_EQ(prize(), "0");
        EXPECT_FLOAT_EQ(bar(1), 0);
        EXPECT_EQ(scene->heartNum(1), 0);
        EXPECT_TRUE(scene->_btnSpin->isTouchEnabled());
        EXPECT_FALSE(scene->machine(1)->getSpinStatus());
        EXPECT_FALSE(scene->bonusRunning());
    }
}

// A box before the start sends nothing. A bonus whose end push is lost holds the room only while
// the server may still be at it: once no bonus push has come for the server's pick time and a
// request's wait, the room reads the room list back. A prize still standing keeps the bonus (with
// the server's hearts and prize shown); a spent one frees the room with the server's balance.
TEST_F(PairRoom, ABoxBeforeTheStartSendsNothingAndASilentServersBonusIsReadBack) {
    scene->touchBoxuu(1);
    EXPECT_TRUE(requests("slots.play_bonus").empty());
    server->push(bonusStart());
    scene->setHeartInfo(1, 50, 0);
    ASSERT_TRUE(until([this] { return scene->panelBonusShown(); }, 200));
    scene->touchBoxuu(1);
    frames(20 * 60);
    server->push(bonusDetail(kUid, 1, 5));
    server->push(bonusDetail(kOther, 3, 1));
    shell.frame();
    EXPECT_TRUE(scene->bonusRunning()) << "the end push never comes";
    scene->spinFunction();
    EXPECT_TRUE(requests("slots.spin").empty()) << "no spin while the bonus runs";
    // Counted from the last push: 20 s after the start nothing is given up yet.
    frames(static_cast<int64_t>((kv::GameScene1V1::kBonusSilence - 1) * 60));
    EXPECT_TRUE(requests("slots.list_users").empty());
    EXPECT_TRUE(scene->panelBonusShown());
    EXPECT_EQ(scene->heartNum(1), 50) << "nothing wiped";
    frames(2 * 60);
    auto asked = requests("slots.list_users");
    ASSERT_EQ(asked.size(), 1u);
    auto list = [](int64_t prize, int own, int other) {
        pb::main::Response r;
        auto* l = r.mutable_slots()->mutable_list_users();
        for (auto [uid, hearts] : {std::pair{kUid, own}, std::pair{kOther, other}}) {
            auto* u = l->add_users();
            u->set_uid(uid);
            u->add_params(uid == kUid ? 1 : 2);
            u->add_params(hearts);
        }
        l->add_params(prize);
        l->add_params(50);
        return r;
    };
    server->answer(asked[0], list(1800, 50, 20));
    frames(2);
    EXPECT_TRUE(scene->bonusRunning()) << "the server's prize still stands";
    EXPECT_EQ(prize(), "1,800");
    EXPECT_FLOAT_EQ(bar(2), 40);
    EXPECT_FALSE(scene->_btnSpin->isTouchEnabled());
    frames(static_cast<int64_t>((kv::GameScene1V1::kBonusSilence + 1) * 60));
    asked = requests("slots.list_users");
    ASSERT_EQ(asked.size(), 1u) << "asked again after another silence";
    server->answer(asked[0], list(0, 0, 0));
    frames(2);
    for (const auto& r : takeAll())
        if (r.path == "info.get_by_uid") server->answer(r, roomtest::userInfoReply(kUid, 64321));
    frames(2);
    EXPECT_FALSE(scene->bonusRunning());
    EXPECT_FALSE(scene->panelBonusShown());
    EXPECT_EQ(prize(), "0");
    EXPECT_TRUE(scene->_btnSpin->isTouchEnabled());
    EXPECT_EQ(chips(), 64321) << "the server's balance, with the win of the lost end push";
    scene->spinFunction();
    EXPECT_EQ(requests("slots.spin").size(), 1u);
}

// The server refuses every spin while its box bonus runs, so the room starts none from the start
// push to the reset: neither the automatic spin already due a second after the last one, nor MAX
// BET on a machine that the own pick left free. Nothing is sent and nothing deducted.
TEST_F(PairRoom, NoSpinStartsFromTheBonusStartToTheReset) {
    autoSpinOnce();
    ASSERT_EQ(scene->hold().state, 3) << "automatic: the next spin is due in a second";
    server->push(bonusStart());
    const int64_t before = chips();
    frames(120);
    EXPECT_TRUE(requests("slots.spin").empty()) << "the due automatic spin";
    EXPECT_EQ(chips(), before);
    scene->resetBonus();
    // A spin turning when the bonus starts; the own pick before its end step leaves it free.
    scene->spinFunction();
    auto sent = requests("slots.spin");
    ASSERT_EQ(sent.size(), 1u);
    server->push(bonusStart());
    scene->setHeartInfo(1, 50, 0);
    ASSERT_TRUE(until([this] { return scene->panelBonusShown(); }, 200));
    scene->touchBoxuu(2);
    server->answer(sent[0], pairSpin(PairStop()));
    ASSERT_TRUE(until([this] { return scene->spinStatus(); }, 60));
    ASSERT_TRUE(until([this] { return !scene->spinStatus(); }, 2000));
    ASSERT_FALSE(scene->machine(1)->getSpinStatus()) << "the ordinary end step: the machine is free";
    const int64_t held = chips();
    tap(widget("Panel_root/Panel_Bottom/Button_MaxBet"));
    frames(2);
    EXPECT_TRUE(requests("slots.spin").empty()) << "MAX BET";
    EXPECT_EQ(chips(), held);
}

TEST_F(PairRoom, AnOwnEndStepAfterTheStartHoldsTheMachine) {
    scene->spinFunction();
    auto sent = requests("slots.spin");
    ASSERT_EQ(sent.size(), 1u);
    server->push(bonusStart());
    const size_t spinsLogged = shell.doubles.platform->log().count("logSpin");
    const int64_t exp = kvm::gUser().getExp();
    server->answer(sent[0], pairSpin(PairStop().line(5), 30));
    ASSERT_TRUE(until([this] { return scene->spinStatus(); }, 60));
    ASSERT_TRUE(until([this] { return !scene->spinStatus(); }, 2000));
    EXPECT_TRUE(scene->machine(1)->getSpinStatus()) << "held busy until the reset";
    EXPECT_FALSE(scene->_btnSpin->isTouchEnabled());
    EXPECT_TRUE(sideEnabled());
    EXPECT_EQ(kvm::gUser().getExp(), exp) << "no experience";
    EXPECT_EQ(shell.doubles.platform->log().count("logSpin"), spinsLogged) << "no spin report";
    scene->resetBonus();
    EXPECT_FALSE(scene->machine(1)->getSpinStatus());
}

// Tap: one spin on release, no glow before the 20th frame. Hold: automatic spinning from the 71st.
TEST_F(PairRoom, HoldingSpinCountsFramesIntoAutomaticSpinning) {
    struct Case {
        int held;
        int state;
    };
    for (const Case c : {Case{19, 1}, Case{70, 1}, Case{71, 3}}) {
        SCOPED_TRACE(c.held);
        down(spinButton());
        frames(c.held);
        EXPECT_EQ(scene->hold().state, c.state);
        EXPECT_EQ(spinButton()->getChildByTag(kAutoSpinAniTag) != nullptr, c.held >= 20 && c.held <= 70);
        up(spinButton());
        shell.frame();
        auto sent = requests("slots.spin");
        EXPECT_EQ(sent.size(), 1u);
        scene->cancelAutoSpin();
        for (auto& r : sent) server->answer(r, pairSpin(PairStop()));
        ASSERT_TRUE(until([this] { return !scene->spinStatus() && !scene->machine(1)->getSpinStatus(); }, 2000));
        frames(90);
        for (auto& r : requests("slots.spin")) server->answer(r, pairSpin(PairStop()));
        ASSERT_TRUE(until([this] { return !scene->spinStatus() && !scene->machine(1)->getSpinStatus(); }, 2000));
    }
    // Held and slid off the button: nothing.
    auto& d = shell.director().getEventDispatcher();
    const engine::Vec2 c = centreOf(spinButton());
    d.touchBegan(0, c);
    frames(10);
    d.touchMoved(0, {c.x, c.y + 300});
    frames(80);
    d.touchEnded(0, {c.x, c.y + 300});
    shell.frame();
    EXPECT_TRUE(requests("slots.spin").empty());
    EXPECT_EQ(scene->hold().state, 0);
}

// The idle box comes at or after 120 s, once; the removal at or after 150 s, even while the chat
// panel is open.
TEST_F(PairRoom, TheIdleGuardActsAtOrAfterItsSeconds) {
    scene->destroy();
    enter({{kUid, 1, 0}, {kOther, 2, 0}});
    ASSERT_NE(scene->chatPanel(), nullptr);
    scene->resetIdleTime();
    shell.frames += 119 * 60;
    shell.frame();
    EXPECT_EQ(topBox(), nullptr);
    shell.frames += 3 * 60;  // the 120th second was skipped
    shell.frame();
    ASSERT_NE(topBox(), nullptr);
    pressOk(topBox());
    scene->resetIdleTime();
    hooks.showChat(scene->chatPanel());  // the room's own chat panel opens
    ASSERT_TRUE(hooks.isChatShow(scene->chatPanel()));
    shell.frames += 125 * 60;
    shell.frame();
    EXPECT_EQ(topBox(), nullptr) << "no box while the chat shows";
    shell.frames += 30 * 60;
    shell.frame();
    EXPECT_TRUE(towardsLobby());
    EXPECT_TRUE(scene->released());
}

// In automatic spin each end step schedules the next spin 1 s later; AUTO SPIN tapped in that
// pause brings SPIN back at once, the scheduled spin still runs once and ends the chain.
TEST_F(PairRoom, AutoSpinTappedInThePauseLetsTheScheduledSpinRunOnce) {
    ASSERT_NO_FATAL_FAILURE(autoSpinOnce());
    EXPECT_TRUE(requests("slots.spin").empty()) << "the next spin waits a second";
    EXPECT_TRUE(scene->_btnAutoSpin->isVisible());
    tap(scene->_btnAutoSpin);
    EXPECT_EQ(scene->hold().state, 0);
    EXPECT_TRUE(spinButton()->isVisible());
    EXPECT_FALSE(scene->_btnAutoSpin->isVisible());
    frames(60);
    auto sent = requests("slots.spin");
    ASSERT_EQ(sent.size(), 1u) << "the scheduled spin runs once";
    server->answer(sent[0], pairSpin(PairStop()));
    ASSERT_TRUE(until([this] { return scene->spinStatus(); }, 60));
    ASSERT_TRUE(until([this] { return !scene->spinStatus(); }, 2000));
    frames(120);
    EXPECT_TRUE(requests("slots.spin").empty()) << "and the chain ends there";
    EXPECT_TRUE(sideEnabled());
}

// The idle box comes once in an idle stretch, whether it is left open or closed without an answer;
// the removal at 150 s comes either way.
TEST_F(PairRoom, TheIdleBoxComesOnceAndTheRemovalFollowsWithTheBoxOpenOrClosed) {
    for (bool keepOpen : {true, false}) {
        SCOPED_TRACE(keepOpen);
        scene->resetIdleTime();
        shell.frames += 120 * 60;
        shell.frame();
        engine::RefPtr<kv::MessageUI> box(topBox());
        ASSERT_TRUE(box);
        EXPECT_EQ(boxText(box.get()), "Hey! Are you still awake?\nYou need to spin or you'll be removed for inactivity.");
        if (!keepOpen) kv::DialogStackGlobal::get().pop();
        shell.frames += 10 * 60;
        shell.frame();
        EXPECT_EQ(kv::DialogStackGlobal::get().size(), keepOpen ? 1u : 0u) << "no second box";
        shell.frames += 19 * 60;
        shell.frame();
        EXPECT_FALSE(towardsLobby());
        shell.frames += 60;
        shell.frame();
        EXPECT_TRUE(towardsLobby());
        EXPECT_TRUE(scene->released());
        while (kv::DialogStackGlobal::get().size() > 0) kv::DialogStackGlobal::get().pop();
        shell.advance(30);
        enter({{kUid, 1, 0}, {kOther, 2, 0}});
    }
}

// The own record that comes after the scene was built fills seat 1, the top bar, the room's prize
// and the heart maximum.
TEST_F(PairRoom, ALateOwnRecordFillsSeatOneTheTopBarAndThePrize) {
    scene->destroy();
    roomentry::joined({.machine = 4, .lines = kLines, .gotye = 4010001, .bets = {1, 2, 3, 5, 10}});
    pb::main::Response list;
    auto* l = list.mutable_slots()->mutable_list_users();
    for (auto [uid, seat] : {std::pair<uint32_t, int>{kUid, 1}, {kOther, 2}}) {
        auto* u = l->add_users();
        u->set_uid(uid);
        u->add_params(seat);
        u->add_params(10);
    }
    l->add_params(2500);
    l->add_params(40);
    takeAll();
    kv::InfoTools::instance().getUserInfoWithUid(kUid, true);  // the own record is asked again
    kvm::gMachinePlayers().init(list.slots().list_users());
    std::vector<linktest::Request> own;
    for (auto& r : takeAll()) {
        if (r.path != "info.get_by_uid") continue;
        if (r.envelope.info().get_by_uid().uid() == kUid) own.push_back(r);
        else server->answer(r, userInfoReply(r.envelope.info().get_by_uid().uid()));
    }
    sceneRef = kv::GameScene1V1::create();
    scene = sceneRef.get();
    ovEnterScene(sceneRef);
    shell.advance(30);
    answerInfos();
    for (auto& r : takeAll())
        if (r.path == "info.get_by_uid" && r.envelope.info().get_by_uid().uid() == kUid) own.push_back(r);
    EXPECT_FALSE(scene->seat(1)._player);
    ASSERT_FALSE(own.empty()) << "the own record is asked for";
    server->answer(own.back(), userInfoReply(kUid, 54321));
    shell.frame();
    answerInfos();
    shell.frame();
    ASSERT_TRUE(scene->seat(1)._player);
    EXPECT_EQ(scene->seat(1)._player->getUid(), kUid);
    EXPECT_EQ(text("Panel_root/ProjectNode_Top/Image_Chips_Bg/BitmapFontLabel_Chips"), "54,321");
    EXPECT_EQ(text("Panel_root/ProjectNode_Top/Image_Exp_Bg/BitmapFontLabel_Level"), "3");
    EXPECT_EQ(prize(), "2,500");
    EXPECT_EQ(scene->prizeCoin(), 2500);
    EXPECT_EQ(scene->heartMax(), 40);
    EXPECT_EQ(scene->heartNum(1), 10);
    EXPECT_FLOAT_EQ(bar(1), 25);
    ASSERT_TRUE(scene->seat(2)._player);
    EXPECT_EQ(scene->seat(2)._player->getUid(), kOther);
}

// Without a connection the frames are counted: the reconnecting toast at the 360th, the "try
// again" box at the 720th, nothing after; a connected frame in between starts the count again.
TEST_F(PairRoom, FramesWithoutAConnectionWarnAtTheirCountsOnce) {
    std::vector<int64_t> kinds;
    auto key = kv::EventCenter().addEventListener(
        EventType::EVT_SLOTS_SPIN_TIMEOUT, [&](const Value& v) { kinds.push_back(v.asInt()); }, this);
    auto toasts = [this] {
        int n = 0;
        for (const auto& c : running()->getChildren())
            if (c->getName() == "global_tips") ++n;
        return n;
    };
    shell.doubles.core->fireClosed();
    for (int i = 0; i < 200; ++i) shell.frame();
    EXPECT_EQ(scene->connectionFrames(), 200);
    shell.doubles.core->fireConnected();  // back: the count starts again
    shell.frame();
    EXPECT_EQ(scene->connectionFrames(), 0);
    shell.doubles.core->fireClosed();
    for (int i = 0; i < 359; ++i) shell.frame();
    EXPECT_TRUE(kinds.empty());
    EXPECT_EQ(toasts(), 0);
    shell.frame();
    EXPECT_EQ(kinds, std::vector<int64_t>{1});
    EXPECT_EQ(toasts(), 1) << "not connected: the reconnecting toast";
    EXPECT_EQ(topBox(), nullptr);
    for (int i = 0; i < 360; ++i) shell.frame();
    EXPECT_EQ(kinds, (std::vector<int64_t>{1, 2}));
    kv::MessageUI* box = topBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(boxText(box), "Network disconnected, do you want try connecting again?");
    for (int i = 0; i < 600; ++i) shell.frame();
    EXPECT_EQ(kinds.size(), 2u) << "nothing more after the 720th frame";
    box->press(box->node("Panel_one_buttons/Button_ok"));
    shell.advance(30);
    EXPECT_TRUE(towardsLogin()) << "Yes signs out to the login screen";
    EXPECT_TRUE(scene->released());
    kv::EventCenter().removeEventListener(EventType::EVT_SLOTS_SPIN_TIMEOUT, key, this);
}

// Connected and signed in, either time-out kind shows the "Connection Lost" box; BACK leaves.
TEST_F(PairRoom, ATimeOutWhileConnectedShowsConnectionLostAndBackLeaves) {
    for (int64_t kind : {1, 2}) {
        SCOPED_TRACE(kind);
        kv::EventCenter().sendEvent(EventType::EVT_SLOTS_SPIN_TIMEOUT, kind);
        kv::MessageUI* box = topBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(boxTitle(box), "Connection Lost");
        EXPECT_EQ(boxText(box), "You have been disconnected from the server, please return to the previous screen.");
        pressOk(box);
        EXPECT_TRUE(towardsLobby());
        EXPECT_TRUE(scene->released());
        scene->destroy();
        enter({{kUid, 1, 0}, {kOther, 2, 0}});
    }
}

// The sign-in lost while a result is shown: one box for the room, whose buttons leave.
TEST_F(PairRoom, TheSignInLostDuringAResultShowsOneBoxThatLeaves) {
    scene->spinFunction();
    auto sent = requests("slots.spin");
    ASSERT_EQ(sent.size(), 1u);
    server->answer(sent[0], pairSpin(PairStop().line(60)));
    ASSERT_TRUE(until([this] { return scene->spinStatus(); }, 60));
    shell.doubles.core->fireClosed();
    shell.frame();
    engine::RefPtr<kv::MessageUI> box(topBox());
    ASSERT_TRUE(box);
    EXPECT_EQ(boxTitle(box.get()), "Internet Connection Required");
    EXPECT_EQ(boxText(box.get()), "Cannot connect to server. Please check your internet connection.");
    kv::DialogStackGlobal::get().pop();
    shell.advance(30);
    EXPECT_EQ(topBox(), nullptr) << "once per room";
    EXPECT_FALSE(towardsLobby());
    box->press(box->node("Panel_two_buttons/Button_cancel"));
    shell.advance(30);
    EXPECT_TRUE(towardsLobby());
    EXPECT_TRUE(scene->released());
}

// The scene asks for the own online state once it is built; the own answer's room becomes its
// room uuid, an answer about somebody else (another screen asked) changes nothing.
TEST_F(PairRoom, OnlyTheOwnOnlineAnswerNamesTheRoom) {
    scene->destroy();
    takeAll();
    sceneRef = kv::GameScene1V1::create();
    scene = sceneRef.get();
    ovEnterScene(sceneRef);
    shell.advance(30);
    std::vector<linktest::Request> asked;
    for (auto& r : takeAll())
        if (r.path == "info.online") asked.push_back(r);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].envelope.info().online().uid(), kUid);
    auto onlineReply = [](const std::string& uuid) {
        pb::main::Response r;
        r.mutable_info()->mutable_online()->set_online(1);
        r.mutable_info()->mutable_online()->set_uuid(uuid);
        return r;
    };
    kvm::gInfo().getFriendOnline(kOther);
    auto friendAsk = requests("info.online");
    ASSERT_EQ(friendAsk.size(), 1u);
    server->answer(friendAsk[0], onlineReply("m4-g1-r9"));
    shell.frame();
    EXPECT_FALSE(scene->userUUID()) << "an answer about a friend";
    server->answer(asked[0], onlineReply("m4-g1-r1"));
    shell.frame();
    ASSERT_TRUE(scene->userUUID());
    EXPECT_EQ(*scene->userUUID(), "m4-g1-r1");
    EXPECT_EQ(kvm::gAccount().getCurSlotsUUID(), std::optional<std::string>("m4-g1-r1"));
}

TEST_F(PairRoom, ANewLoginListingTheRoomJoinsItOnce) {
    pb::main::Response reply;
    auto* l = reply.mutable_auth()->mutable_login_by_token();
    l->set_uid(kUid);
    auto* ch = l->add_channels();
    ch->set_type("slots");
    ch->set_uuid("m4-g1-r1");
    kvm::gAccount().init(1, reply.auth().login_by_token());
    kv::EventCenter().sendEvent(EventType::EVT_LOGIN_SUCCESS);
    auto joins = requests("slots.join");
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].envelope.slots().join().uuid(), "m4-g1-r1");
    kv::EventCenter().sendEvent(EventType::EVT_LOGIN_SUCCESS);
    EXPECT_TRUE(requests("slots.join").empty());
}

}  // namespace
}  // namespace roomtest
