#include "RoomSceneRig.h"
#include "support/NextLevelBox.h"
#include "support/NodeBoxes.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/Button.h"
#include "app/ui/dialogs/SettingNew.h"
#include "app/kavoria/kvm_friends.h"
#include "app/ui/dialogs/InviteFriendTips.h"
#include "app/ui/dialogs/UserInformation.h"
#include "app/utils/InfoTools.h"

namespace roomtest {
namespace {

using RoomScene = RoomSceneRig;

TEST_F(RoomScene, APaidSpinDeductsCountsUpTheLineWinAndCreditsItWhenTheCountEnds) {
    ASSERT_NE(console(), nullptr);
    const int64_t start = chips();
    EXPECT_EQ(scene->seat(7)._uid, kUid);
    EXPECT_EQ(scene->seat(1)._uid, 100002u) << "server seat 2 with oneself at 1 is local seat 1";
    EXPECT_EQ(scene->seat(2)._uid, 100003u);
    EXPECT_FALSE(scene->seat(3)._uid);
    tap(spinButton());
    EXPECT_EQ(chips(), start - 1 * kLines);
    EXPECT_FALSE(sideEnabled());
    auto sent = spins();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].envelope.slots().spin().bet(), 1);
    EXPECT_EQ(sent[0].envelope.slots().spin().power(), 1);
    EXPECT_FALSE(sent[0].envelope.slots().spin().has_mock());
    server->answer(sent[0], spinReply({Stop().line(10)}));
    ASSERT_TRUE(until([this] { return lastWin() != "0"; }));
    EXPECT_EQ(chips(), start - kLines) << "nothing credited while counting";
    ASSERT_TRUE(until([this] { return lastWin() == "10"; }, 30));
    shell.frame();
    EXPECT_EQ(chips(), start - kLines + 10);
    EXPECT_EQ(liWinMoney(), 0);
    ASSERT_TRUE(until([this] { return sideEnabled(); }));
    EXPECT_TRUE(spinEnabled());
}

// The developer's test button has no action without its debug menu: players never see it.
TEST_F(RoomScene, TheTestButtonShowsOnlyWithTheDevelopersTestMenu) {
    const std::string test = "Panel_Root/Panel_Bottom_Bar/Button_Test";
    ASSERT_TRUE(button(test));
    EXPECT_FALSE(button(test)->isVisible());
    GlobalVar().g_debugModel.debug_main = true;
    GlobalVar().g_debugModel.debug_testspin = true;
    enterRoom({{kUid, 1}});
    EXPECT_TRUE(button(test)->isVisible());
    GlobalVar().g_debugModel.debug_main = false;
    GlobalVar().g_debugModel.debug_testspin = false;
}

// No developer switch makes the settings button add chips the server never gave: it opens the
// settings, and the balance stays the server's.
TEST_F(RoomScene, TheSettingsButtonOpensTheSettingsAndNeverAddsChips) {
    auto& debug = GlobalVar().g_debugModel;
    debug.debug_main = true;
    debug.debug_chipsLableShow = true;
    const int64_t before = chips();
    tap(scene->node("Panel_Root/ProjectNode_Top_Bar/Button_Setting"));
    EXPECT_EQ(chips(), before);
    EXPECT_NE(dynamic_cast<kv::SettingNew*>(kv::DialogStackGlobal::get().top()), nullptr);
    EXPECT_EQ(kv::DialogStackGlobal::get().size(), 1u);
    debug.debug_main = false;
    debug.debug_chipsLableShow = false;
}

// Releasing SPIN in the 70th frame of holding makes one spin; holding into the 71st starts
// automatic spinning, and the release then starts nothing more.
TEST_F(RoomScene, HoldingSpinPastSeventyFramesStartsAutomaticSpinning) {
    struct Case {
        int held;
        int state;
        bool autoShown;
    };
    for (const Case c : {Case{70, 1, false}, Case{71, 3, true}}) {
        SCOPED_TRACE(c.held);
        down(spinButton());
        for (int i = 0; i < c.held; ++i) shell.frame();
        EXPECT_EQ(scene->_autoSpinState, c.state);
        up(spinButton());
        shell.frame();
        auto sent = spins();
        EXPECT_EQ(sent.size(), 1u);
        EXPECT_EQ(scene->_btnAutoSpin->isVisible(), c.autoShown);
        EXPECT_EQ(scene->_btnSpin->isVisible(), !c.autoShown);
        scene->cancelAutoSpin();
        for (auto& r : sent) play(r, spinReply({Stop()}));
        // A spin that automatic spinning started before it was cancelled plays out too.
        shell.advance(120);
        for (auto& r : spins()) play(r, spinReply({Stop()}));
        ASSERT_TRUE(until([this] { return sideEnabled(); }));
    }
}

// Held while the reels still turn: SPIN glows from the 20th frame, the 71st switches to automatic
// spinning; the controller refuses the spin under way (the side buttons stay grey until it ends)
// and goes on with the next one.
TEST_F(RoomScene, HoldingSpinWhileTheReelsTurnSpinsAutomaticallyFromTheNextSpin) {
    tap(spinButton());
    auto first = spins();
    ASSERT_EQ(first.size(), 1u);
    auto glowing = [this] { return spinButton()->getChildByTag(kAutoSpinAniTag) != nullptr; };
    down(spinButton());
    for (int i = 0; i < 19; ++i) shell.frame();
    EXPECT_FALSE(glowing());
    shell.frame();
    EXPECT_TRUE(glowing()) << "the glow comes in the 20th frame";
    for (int i = 20; i < 71; ++i) shell.frame();
    EXPECT_EQ(scene->_autoSpinState, 3);
    EXPECT_FALSE(glowing());
    EXPECT_TRUE(spins().empty()) << "refused while the reels turn";
    EXPECT_FALSE(sideEnabled());
    up(spinButton());
    shell.frame();
    EXPECT_TRUE(spins().empty());
    EXPECT_FALSE(sideEnabled());
    server->answer(first[0], spinReply({Stop()}));
    std::vector<linktest::Request> next;
    ASSERT_TRUE(until([&] {
        for (auto& r : spins()) next.push_back(r);
        return !next.empty();
    }, 900)) << "automatic spinning never went on";
    EXPECT_EQ(next.size(), 1u);
    scene->cancelAutoSpin();
    play(next[0], spinReply({Stop()}));
    EXPECT_TRUE(sideEnabled());
}

TEST_F(RoomScene, AutomaticSpinsFollowOneSecondAfterTheLinesUntilALevelUpEndsThem) {
    down(spinButton());
    shell.advance(72);
    up(spinButton());
    auto first = spins();
    ASSERT_EQ(first.size(), 1u);
    server->answer(first[0], spinReply({Stop().line(5)}));
    std::vector<linktest::Request> next;
    ASSERT_TRUE(until([&] {
        for (auto& q : spins()) next.push_back(q);
        return !next.empty();
    }, 600)) << "the next spin follows by itself";
    EXPECT_FALSE(sideEnabled()) << "the side buttons stay greyed while spinning automatically";
    // A level-up ends automatic spinning at once; SPIN comes back, and the spin under way is the last.
    kvm::gUser().sendEvent(kvm::User::EVT_USER_LEVEL_UP);
    EXPECT_EQ(scene->_autoSpinState, 0);
    EXPECT_TRUE(scene->_btnSpin->isVisible());
    EXPECT_FALSE(scene->_btnAutoSpin->isVisible());
    server->answer(next[0], spinReply({Stop()}));
    ASSERT_TRUE(until([this] { return sideEnabled(); }, 600));
    shell.advance(120);
    EXPECT_TRUE(spins().empty());
}

TEST_F(RoomScene, SlidingOutOfSpinAndBackMakesNoSpin) {
    auto& d = shell.director().getEventDispatcher();
    const engine::Vec2 c = centreOf(spinButton());
    d.touchBegan(0, c);
    shell.advance(5);
    d.touchMoved(0, {c.x, c.y + 300});
    shell.advance(2);
    d.touchMoved(0, c);
    d.touchEnded(0, c);
    shell.advance(80);
    EXPECT_TRUE(spins().empty());
    EXPECT_EQ(scene->_autoSpinState, 0);
}

TEST_F(RoomScene, BetButtonsWrapAroundAndMaxBetSpinsAtTheHighest) {
    const std::string bet = "Panel_Root/Panel_Bottom_Bar/Image_bet_back/";
    EXPECT_EQ(kv::layoutText(scene->node(bet + "BitmapFontLabel_Intro")), "30 Lines X 1 Per line");
    tap(button(bet + "Button_Redu"));
    EXPECT_EQ(betValue(), 10);
    EXPECT_EQ(kv::layoutText(scene->node(bet + "BitmapFontLabel_Bet")), "300");
    tap(button(bet + "Button_Add"));
    EXPECT_EQ(betValue(), 1);
    tap(button(bet + "Button_Add"));
    EXPECT_EQ(betValue(), 2);
    tap(button("Panel_Root/Panel_Bottom_Bar/Button_MaxBet"));
    auto sent = spins();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].envelope.slots().spin().bet(), 10);
}

TEST_F(RoomScene, ARoomWithOneBetStaysOnIt) {
    scene->destroy();
    enterRoom({{kUid, 1}}, {50});
    scene->setBetCirCle(-1);
    EXPECT_EQ(betValue(), 50);
    scene->setBetCirCle(1);
    EXPECT_EQ(betValue(), 50);
}

TEST_F(RoomScene, ASpinWhileTheReelsTurnIsRefusedAndAPendingWinPaysForTheNext) {
    tap(spinButton());
    auto first = spins();
    ASSERT_EQ(first.size(), 1u);
    const int64_t before = chips();
    EXPECT_FALSE(console()->spinStart());
    EXPECT_EQ(chips(), before);
    EXPECT_TRUE(spins().empty());
    server->answer(first[0], spinReply({Stop().line(1000)}));
    // Stop once the count-up runs, with chips below the bet but chips + pending above it.
    ASSERT_TRUE(until([this] { return liWinMoney() > 0; }));
    kvm::gUser().setChips(10);
    ASSERT_TRUE(until([this] { return !console()->machine()->getSpinStatus(); }, 600));
    kvm::gUser().setChips(10);
    liWinMoney() = 1000;
    EXPECT_TRUE(console()->spinStart());
    EXPECT_EQ(chips(), 10 + 1000 - kLines);
    EXPECT_EQ(liWinMoney(), 0);
}

// From a lost connection until the next sign-in nothing spins: SPIN and AUTO SPIN are grey and
// take no touch, a spin asked for (SPIN, MAX BET, the automatic continuation) sends nothing and
// deducts nothing, and automatic spinning ends. Signed in again, SPIN is as the room left it.
TEST_F(RoomScene, NothingSpinsWhileTheLinkIsDown) {
    signIn();
    shell.frame();
    ASSERT_TRUE(spinEnabled());
    const int64_t before = chips();
    shell.doubles.core->fireError(2);  // the connection breaks
    shell.frame();
    EXPECT_FALSE(spinEnabled());
    EXPECT_FALSE(scene->_btnAutoSpin->isTouchEnabled());
    EXPECT_FALSE(startSpin());
    scene->maxBet();
    shell.frame();
    EXPECT_TRUE(spins().empty());
    EXPECT_EQ(chips(), before);
    // Connected and signed in again: SPIN is lit and spins.
    while (kv::DialogStackGlobal::get().size() > 0) kv::DialogStackGlobal::get().pop();
    logIn();
    shell.frame();
    EXPECT_TRUE(spinEnabled());
    EXPECT_TRUE(startSpin());
    EXPECT_EQ(spins().size(), 1u);
}

// A spin waiting for its reply when the link drops can never be answered on that connection: the
// next frame settles it as its time-out would (the reels rest, the bet comes back, the time-out's
// box), and the request's own time-out later gives nothing back a second time.
TEST_F(RoomScene, ASpinInFlightWhenTheLinkDropsIsSettledAtOnce) {
    signIn();
    kvm::gUser().setChips(5000);
    ASSERT_TRUE(startSpin());
    ASSERT_EQ(spins().size(), 1u);
    shell.advance(60);
    ASSERT_TRUE(console()->machine()->getSpinStatus());
    shell.doubles.core->fireError(2);
    shell.advance(2);
    EXPECT_FALSE(console()->machine()->getSpinStatus()) << "the reels still turn";
    EXPECT_FALSE(console()->requestInFlight());
    EXPECT_EQ(chips(), 5000) << "the bet comes back";
    EXPECT_EQ(boxText(topBox()), kv::ConsoleBase::kNoReplyText);
    // The request's sweep time-out comes later and finds the spin settled.
    shell.advance(30 * 60);
    EXPECT_EQ(chips(), 5000);
    EXPECT_FALSE(console()->machine()->getSpinStatus());
    // Signed in again, the room spins.
    while (kv::DialogStackGlobal::get().size() > 0) kv::DialogStackGlobal::get().pop();
    logIn();
    shell.frame();
    EXPECT_TRUE(spinEnabled());
    EXPECT_TRUE(startSpin());
}

// While the link is down the room asks the native part to connect once, and again only after the
// native part gave up (its own retries run meanwhile), not every frame.
TEST_F(RoomScene, TheRoomAsksToConnectOncePerAttemptWhileTheLinkIsDown) {
    signIn();
    shell.frame();
    auto& core = *shell.doubles.core;
    core.log().clear();
    core.fireError(2);
    shell.advance(600);
    EXPECT_EQ(core.log().count("connect"), 1u) << "ten seconds down";
    core.fireError(1);  // the native part's retry time ran out
    shell.advance(600);
    EXPECT_EQ(core.log().count("connect"), 2u);
    core.fireReconnect();  // a kill reconnects by itself
    shell.advance(600);
    EXPECT_EQ(core.log().count("connect"), 2u);
}

// A spin the server refuses, or whose reply never comes, gives the deducted bet back.
TEST_F(RoomScene, AFailedSpinGivesTheBetBack) {
    struct Case {
        bool timeOut;
    };
    signIn();
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.timeOut);
        kvm::gUser().setChips(5000);
        ASSERT_TRUE(startSpin());
        EXPECT_EQ(chips(), 5000 - kLines);
        auto sent = spins();
        ASSERT_EQ(sent.size(), 1u);
        if (c.timeOut) keepAlive(25);
        else server->answer(sent[0], errorReply("SLOTS_NOT_ENOUGH_CHIPS"));
        EXPECT_EQ(chips(), 5000);
        for (const auto& r : server->take()) EXPECT_NE(r.path, "slots.spin");
        ASSERT_NE(topBox(), nullptr);
        // The reels' own time-out (360 frames) comes before the request's: the room's lost-connection box.
        EXPECT_EQ(boxText(topBox()), "You have been disconnected from the server, please return to the previous screen.");
        keepAlive(14);
        while (kv::DialogStackGlobal::get().size() > 0) kv::DialogStackGlobal::get().pop();
        shell.advance(30);
    }
}

// Free spins with a big win: only the free-spin pop-up; Start credits the spin's win; the free
// spins then run without a bet, without mock, counting down, and no paid spin can start beside them.
TEST_F(RoomScene, FreeSpinsRunFromThePopupAndNoPaidSpinStartsBesideThem) {
    kvm::gUser().setChips(1000);
    ASSERT_TRUE(startSpin());
    auto sent = spins();
    Stop won;
    won.line(40).bonus(slots::BONUS_BASE_FREE, 0, {3}).bonus(slots::BONUS_BASE_BIG, 400, {30});
    server->answer(sent[0], spinReply({won}));
    ASSERT_TRUE(until([this] { return host()->getChildByTag(kv::PopupWindow::kTag) != nullptr; }, 600));
    EXPECT_EQ(console()->_freeSpinStatus, 1);
    EXPECT_EQ(awardsShown, 0) << "the big win is never shown";
    EXPECT_FALSE(console()->spinStart());
    shell.advance(60);
    const int64_t beforeStart = chips();
    engine::Node* popup = host()->getChildByTag(kv::PopupWindow::kTag);
    tap(kv::layoutNode(popup, "Sprite_FreeSpin/Button_Start"));
    EXPECT_EQ(chips(), beforeStart + 40) << "Start credits the win of the spin that won them, once";
    std::vector<std::string> labels;
    auto r = spins();
    for (int free = 0; free < 3; ++free) {
        ASSERT_EQ(r.size(), 1u) << "free spin " << free;
        EXPECT_FALSE(r[0].envelope.slots().spin().has_mock());
        labels.push_back(kv::layoutText(scene->_lblFreeSpinNum));
        EXPECT_EQ(console()->_freeSpinStatus, 2);
        EXPECT_FALSE(console()->spinStart()) << "no paid spin beside free spins";
        const int64_t c = chips();
        server->answer(r[0], spinReply({Stop().line(3)}));
        ASSERT_TRUE(until([this, c] { return chips() == c + 3; }, 600)) << "a free spin's win is credited; no bet is taken";
        r.clear();
        until([&] {
            for (auto& q : spins()) r.push_back(q);
            return !r.empty() || console()->_freeSpinStatus == -1;
        }, 200);
    }
    EXPECT_TRUE(r.empty()) << "three free spins, then no more";
    EXPECT_EQ(console()->_freeSpinStatus, -1);
    EXPECT_FALSE(scene->_imgFreeSpin->isVisible());
    ASSERT_TRUE(until([this] { return sideEnabled(); }));
    EXPECT_EQ(labels, (std::vector<std::string>{"3", "2", "1"}));
}

// A sticky chain on the last free spin ends the free spins with the chain's last result: no
// further request, the free-spin marks gone, every line of the chain credited, SPIN back.
TEST_F(RoomScene, AStickyChainOnTheLastFreeSpinEndsTheFreeSpins) {
    ASSERT_TRUE(startSpin());
    Stop won;
    won.bonus(slots::BONUS_BASE_FREE, 0, {1});
    server->answer(spins()[0], spinReply({won}));
    ASSERT_TRUE(until([this] { return host()->getChildByTag(kv::PopupWindow::kTag) != nullptr; }, 600));
    shell.advance(60);
    tap(kv::layoutNode(host()->getChildByTag(kv::PopupWindow::kTag), "Sprite_FreeSpin/Button_Start"));
    auto free = spins();
    ASSERT_EQ(free.size(), 1u);
    EXPECT_EQ(console()->_freeSpinStatus, 2);
    const int64_t before = chips();
    Stop a, b;
    a.line(10).bonus(slots::BONUS_STICKY_RESPIN, 0, {0, 0, 1, 1});
    b.line(20);
    server->answer(free[0], spinReply({a, b}));
    ASSERT_TRUE(until([this] { return console()->_freeSpinStatus == -1; }, 900)) << "free spins still marked running";
    ASSERT_TRUE(until([this] { return sideEnabled() && liWinMoney() == 0; }, 600));
    EXPECT_EQ(chips(), before + 30);
    EXPECT_FALSE(scene->_imgFreeSpin->isVisible());
    EXPECT_TRUE(spinEnabled());
    shell.advance(180);
    EXPECT_TRUE(spins().empty()) << "no free spin after the last";
    EXPECT_TRUE(startSpin()) << "a paid spin may start again";
}

TEST_F(RoomScene, ScattersInColumnsOneAndThreeButNotTwoBreakTheChainAtColumnTwo) {
    ASSERT_TRUE(startSpin());
    Stop s;
    s.symbol(0, 1, 13).symbol(2, 2, 13);
    server->answer(spins()[0], spinReply({s}));
    std::vector<std::optional<std::vector<int>>> chains;
    ASSERT_TRUE(until([&] {
        const auto& c = console()->scatterChain();
        if (chains.empty() || chains.back() != c) chains.push_back(c);
        return !console()->machine()->getSpinStatus() && sideEnabled();
    }, 900));
    // Open and empty, then column 1 joined, then broken at column 2 and never opened again
    // until the last column.
    ASSERT_GE(chains.size(), 3u);
    EXPECT_EQ(chains[1], std::optional<std::vector<int>>(std::vector<int>{1}));
    EXPECT_EQ(chains[2], std::nullopt);
}

TEST_F(RoomScene, AThreeResultStickyChainPlaysFromOneRequestAndCreditsEveryLine) {
    const int64_t start = chips();
    ASSERT_TRUE(startSpin());
    Stop a, b, c;
    a.line(10).bonus(slots::BONUS_STICKY_RESPIN, 0, {0, 0, 1, 1, 2, 2});
    b.line(20).bonus(slots::BONUS_STICKY_RESPIN, 0, {0, 0, 1, 1, 2, 2, 3, 3});
    c.line(30);
    play(spins()[0], spinReply({a, b, c}));
    EXPECT_TRUE(spins().empty()) << "no second request";
    until([this] { return liWinMoney() == 0 && lastWin() == "60"; }, 300);
    EXPECT_EQ(chips(), start - kLines + 60);
}

// The award of a spin is its highest, over every result of the reply: five of a kind with a big
// win shows the big win; a mega win of a respin before a big win of the last result shows the mega win.
TEST_F(RoomScene, OnlyTheHighestAwardOfTheWholeReplyIsShown) {
    struct Case {
        std::vector<Stop> stops;
        std::string kind;
        int64_t amount;
    };
    Stop fiveBig;
    fiveBig.line(500).bonus(slots::BONUS_BASE_FIVE).bonus(slots::BONUS_BASE_BIG, 500, {30});
    Stop megaFirst, bigLast;
    megaFirst.line(100).bonus(slots::BONUS_BASE_MEGA, 900, {90}).bonus(slots::BONUS_STICKY_RESPIN, 0, {0, 0});
    bigLast.line(800).bonus(slots::BONUS_BASE_BIG, 900, {30});
    Stop jackpot;
    jackpot.line(50).bonus(slots::BONUS_BASE_JACKPOT, 7000).bonus(slots::BONUS_BASE_MEGA, 7050, {90});
    const Case cases[] = {
        {{fiveBig}, "effect_bigwin", 500},
        {{megaFirst, bigLast}, "effect_megawin", 900},
        {{jackpot}, "effect_jackpot_ziravazuza", 7000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        awardKinds.clear();
        awardAmounts.clear();
        ASSERT_TRUE(startSpin());
        play(spins()[0], spinReply(c.stops));
        EXPECT_EQ(awardKinds, std::vector<std::string>{c.kind});
        EXPECT_EQ(awardAmounts, std::vector<int64_t>{c.amount});
        shell.advance(200);
        server->take();
    }
}

// The chain moves on only on the close it awaits: a level-up layer closing (with 1) under the award
// changes nothing.
TEST_F(RoomScene, OnlyTheAwaitedCloseMovesTheChainOn) {
    awardsCloseThemselves = false;
    ASSERT_TRUE(startSpin());
    Stop big;
    big.line(500).bonus(slots::BONUS_BASE_BIG, 500, {30});
    server->answer(spins()[0], spinReply({big}));
    ASSERT_TRUE(until([this] { return awardsShown == 1; }, 600));
    shell.advance(60);
    EXPECT_EQ(console()->awaiting(), kv::ZiravAzuza::Awaiting::Award);
    kv::EventCenter().sendEvent(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW, int64_t(1));
    kv::EventCenter().sendEvent(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW);
    shell.advance(120);
    EXPECT_EQ(console()->awaiting(), kv::ZiravAzuza::Awaiting::Award);
    EXPECT_FALSE(sideEnabled()) << "the room still waits for the celebration to close";
    kv::EventCenter().sendEvent(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW, int64_t(kv::ZiravAzuza::kAwardSeat));
    ASSERT_TRUE(until([this] { return sideEnabled(); }, 120));
}

// Without a celebration screen the award counts as closed at once and the room goes on.
TEST_F(RoomScene, WithoutACelebrationTheRoomKeepsWorking) {
    hooks.awardEffect = nullptr;
    ASSERT_TRUE(startSpin());
    Stop big;
    big.line(500).bonus(slots::BONUS_BASE_BIG, 500, {30});
    play(spins()[0], spinReply({big}));
    EXPECT_TRUE(sideEnabled());
}

// The idle guard acts at or after its seconds: a second the frames skip still shows the box, once,
// and still kicks.
TEST_F(RoomScene, TheIdleGuardActsOnSkippedSecondsToo) {
    kvm::gGuide().set_guide_new(4);
    scene->resetIdleTime();
    // The device clock follows the frame count: skipping frames skips seconds.
    shell.frames += 119 * 60;
    shell.frame();
    EXPECT_EQ(topBox(), nullptr);
    shell.frames += 6 * 60;  // 125 s: the 120th second was skipped
    shell.frame();
    shell.frame();
    ASSERT_NE(topBox(), nullptr);
    EXPECT_EQ(kv::DialogStackGlobal::get().size(), 1u);
    shell.frames += 30 * 60;
    shell.frame();
    EXPECT_TRUE(towardsLobby());
    EXPECT_TRUE(scene->released());
}

TEST_F(RoomScene, LeavingWithAWinStillCountingCreditsIt) {
    ASSERT_TRUE(startSpin());
    server->answer(spins()[0], spinReply({Stop().line(100000)}));
    ASSERT_TRUE(until([this] { return liWinMoney() > 0; }, 600));
    const int64_t before = chips();
    scene->destroy();
    EXPECT_EQ(chips(), before + 100000);
}

// The connection messages: with the link up either kind is the "Connection Lost" box whose BACK
// leaves to the lobby.
TEST_F(RoomScene, WithTheLinkUpATimeOutOfEitherKindOffersTheWayBackToTheLobby) {
    signIn();
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        if (kind == 2) {
            enterRoom({{kUid, 1}});
            server->take();
        }
        kv::EventCenter().sendEvent(EventType::EVT_SLOTS_SPIN_TIMEOUT, int64_t(kind));
        kv::MessageUI* box = topBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(boxTitle(box), "Connection Lost");
        EXPECT_EQ(boxText(box), "You have been disconnected from the server, please return to the previous screen.");
        EXPECT_EQ(kv::layoutText(box->node("Panel_one_buttons/Button_ok/BitmapFontLabel_name")), "BACK");
        if (kind == 1) {
            // The give-up event while the box is open: the stack refuses a second one of its name.
            kv::EventCenter().sendEvent(EventType::EVT_SLOTS_SPIN_TIMEOUT, int64_t(2));
            EXPECT_EQ(kv::DialogStackGlobal::get().size(), 1u);
            EXPECT_EQ(topBox(), box);
        }
        pressOk(box);
        const auto sent = paths();
        EXPECT_NE(std::find(sent.begin(), sent.end(), "slots.leave"), sent.end());
        EXPECT_TRUE(towardsLobby());
        EXPECT_TRUE(scene->released());
        while (kv::DialogStackGlobal::get().size() > 0) kv::DialogStackGlobal::get().pop();
    }
}

// The disconnect guard counts the frames without a link: the toast at the 360th, the box that
// offers a new sign-in at the 720th, nothing more after it; a link back in between starts the
// count again. The box's "Yes" signs out to the login screen.
TEST_F(RoomScene, WithTheLinkDownTheGuardWarnsAtSixSecondsAndOffersASignInAgainAtTwelve) {
    ovSetValue("KavoriaFBLogin", true);
    signIn();
    auto toasts = [this](const std::string& text) {
        int n = 0;
        for (auto& c : running()->getChildren()) {
            if (c->getName() != "global_tips") continue;
            engine::Node* t = c->getChildByName("Image_Board");
            t = t ? t->getChildByName("Text_Msg") : nullptr;
            n += t && kv::layoutText(t) == text;
        }
        return n;
    };
    const std::string warning = "Network disconnected, reconnecting\u2026";
    const std::string offer = "Network disconnected, do you want try connecting again?";

    shell.doubles.core->fireClosed();
    shell.advance(300);
    shell.doubles.core->fireConnected();  // back before the warning: the count starts again
    shell.frame();
    shell.doubles.core->fireClosed();
    shell.advance(359);
    EXPECT_EQ(toasts(warning), 0);
    shell.frame();
    EXPECT_EQ(toasts(warning), 1);
    EXPECT_EQ(topBox(), nullptr) << "the first warning is a toast only";
    shell.advance(359);
    EXPECT_EQ(topBox(), nullptr);
    shell.frame();
    kv::MessageUI* box = topBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(boxText(box), offer);
    EXPECT_EQ(boxTitle(box), "");
    EXPECT_EQ(kv::layoutText(box->node("Panel_one_buttons/Button_ok/BitmapFontLabel_name")), "Yes");
    shell.advance(600);
    EXPECT_EQ(kv::DialogStackGlobal::get().size(), 1u) << "nothing more after the 720th frame";
    EXPECT_EQ(toasts(warning), 0);
    EXPECT_FALSE(towardsLogin());
    server->take();
    pressOk(box);
    EXPECT_TRUE(towardsLogin());
    EXPECT_TRUE(scene->released());
    EXPECT_EQ(ovGetValue("KavoriaFBLogin"), Value(false));
    EXPECT_FALSE(GlobalVar().g_fb_login);
}

// The voice room is the room's gotye as decimal text, entered at set-up and left once at the
// release; a room without one runs without voice.
TEST_F(RoomScene, TheVoiceRoomIsTheRoomsNumberEnteredAtSetUpAndLeftOnceAtTheRelease) {
    auto& log = shell.doubles.platform->log();
    ASSERT_EQ(log.count("enterRoomYY"), 1u);
    EXPECT_EQ(log.last("enterRoomYY")->args.at(0).asString(), "1010001");
    EXPECT_EQ(log.count("leaveRoomYY"), 0u);
    scene->destroy();
    scene->destroy();
    EXPECT_EQ(log.count("leaveRoomYY"), 1u);

    roomentry::joined({});
    GlobalVar().g_betInfos["gotye"] = Value();
    sceneRef = kv::GameScene::create();
    scene = sceneRef.get();
    ovEnterScene(sceneRef);
    shell.advance(30);
    EXPECT_EQ(log.count("enterRoomYY"), 1u);
    ASSERT_TRUE(startSpin()) << "the room plays without voice";
    scene->destroy();
    EXPECT_EQ(log.count("leaveRoomYY"), 1u);
}

// The test menu is reachable only with both debug switches on at set-up; an item forces its
// outcome on the next spin (item 5 at the highest bet) and a second tap closes the menu.
TEST_F(RoomScene, TheTestMenuOpensOnlyWithBothDebugSwitchesAndForcesTheChosenOutcome) {
    struct Case {
        bool main, testspin;
    };
    auto& debug = GlobalVar().g_debugModel;
    const std::string path = "Panel_Root/Panel_Bottom_Bar/Button_Test";
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(::testing::Message() << c.main << c.testspin);
        debug.debug_main = c.main;
        debug.debug_testspin = c.testspin;
        scene->destroy();
        enterRoom({{kUid, 1}});
        tap(scene->node(path));
        EXPECT_EQ(scene->getChildByName("testModel"), nullptr);
        EXPECT_TRUE(spins().empty());
    }
    debug.debug_main = true;
    debug.debug_testspin = true;
    scene->destroy();
    enterRoom({{kUid, 1}});
    tap(scene->node(path));
    engine::Node* menu = scene->getChildByName("testModel");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getLocalZOrder(), 4000);
    ASSERT_EQ(menu->getChildrenCount(), 6u);
    tap(scene->node(path));
    EXPECT_EQ(scene->getChildByName("testModel"), nullptr) << "a second tap closes it";
    EXPECT_TRUE(spins().empty());
    struct Pick {
        int item;
        int64_t bet;
    };
    for (const Pick p : {Pick{2, 1}, Pick{5, 10}}) {
        SCOPED_TRACE(p.item);
        tap(scene->node(path));
        menu = scene->getChildByName("testModel");
        ASSERT_NE(menu, nullptr);
        tap(menu->getChildren()[static_cast<std::size_t>(p.item - 1)].get());
        EXPECT_EQ(scene->getChildByName("testModel"), nullptr);
        auto sent = spins();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].envelope.slots().spin().mock(), p.item);
        EXPECT_EQ(sent[0].envelope.slots().spin().bet(), p.bet);
        play(sent[0], spinReply({Stop()}));
    }
    // The next spin is plain again.
    ASSERT_TRUE(startSpin());
    auto plain = spins();
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_FALSE(plain[0].envelope.slots().spin().has_mock());
    play(plain[0], spinReply({Stop()}));
    debug = DebugModel{};
}

}  // namespace
}  // namespace roomtest

namespace roomtest {
namespace {

// The room as it sets its layout up: the bet label at 0.35, every gift button a bare touch area
// ("empty.png" for all three states) under its gift picture, and off an iPad the phone layout: the
// machine frame 69 % of the visible width and 1.1 times the height between the bars, the
// jackpot box 40 % of the frame's height above its centre, the seats one board height apart
// around the middle row at 52 % of the visible height.
TEST_F(RoomScene, TheLayoutSetsTheBetLabelGiftButtonsAndThePhoneRowsAsDesigned) {
    const std::string bottom = "Panel_Root/Panel_Bottom_Bar/";
    EXPECT_FLOAT_EQ(scene->node(bottom + "Image_bet_back/BitmapFontLabel_Bet")->getScaleX(), 0.35f);
    for (int s = 1; s <= 7; ++s) {
        auto* gift = dynamic_cast<engine::Button*>(scene->seat(s)._btnGift);
        ASSERT_NE(gift, nullptr) << s;
        EXPECT_EQ(gift->getNormalFile(), "empty.png") << s;
        EXPECT_EQ(gift->getPressedFile(), "empty.png") << s;
        EXPECT_EQ(gift->getDisabledFile(), "empty.png") << s;
    }
    ASSERT_FALSE(GlobalVar().g_isIPad);
    const engine::Size vis = ovGetVisiableSize();
    engine::Node* board = scene->node("Panel_Root/Panel_Machine/Image_Machine_board");
    engine::Node* topBar = scene->node("Panel_Root/ProjectNode_Top_Bar");
    engine::Node* info = scene->node(bottom + "Image_Info_Board");
    const float top = topBar->getPositionY() - 40;
    const float below = info->getPositionY() + info->getContentSize().height * info->getScaleY() / 2;
    const float w = board->getContentSize().width * board->getScaleX();
    const float h = board->getContentSize().height * board->getScaleY();
    EXPECT_NEAR(w, 0.69f * vis.width, 0.5f);
    EXPECT_NEAR(h, 1.1f * (top - below), 0.5f);
    EXPECT_NEAR(scene->node("Panel_Root/Panel_Machine/Image_zibg")->getPositionY(), board->getPositionY() + 0.4f * h, 0.5f);
    auto seatY = [&](int s) { return scene->node("Panel_Root/Panel_UserInfo/ProjectNode_User_" + std::to_string(s))->getPositionY(); };
    engine::Node* seatBoard = scene->node("Panel_Root/Panel_UserInfo/ProjectNode_User_1/Button_User");
    const float boardH = seatBoard->getContentSize().height * 0.86f * 0.8f;
    for (int s : {2, 5}) EXPECT_NEAR(seatY(s), 0.52f * vis.height, 0.5f) << s;
    for (int s : {1, 4}) EXPECT_NEAR(seatY(s) - seatY(s + 1), boardH, 0.5f) << s;
    for (int s : {3, 6}) EXPECT_NEAR(seatY(s - 1) - seatY(s), boardH, 0.5f) << s;
}

// Every symbol of every column fills the icon size after a spin, whatever the size of its frame
// (the jackpot's is smaller than the others), and the machine's symbol scale is the ordinary one.
TEST_F(RoomScene, EveryCellIsDrawnAtTheIconSizeAfterASpin) {
    Machine* m = dynamic_cast<kv::ZiravAzuza*>(scene->console())->machine();
    ASSERT_NE(m, nullptr);
    auto drawnWidths = [m] {
        std::vector<float> widths;
        for (const auto& vol : m->getVols())
            for (const auto& cell : vol->list) widths.push_back(cell->spr->getContentSize().width * cell->spr->getScaleX());
        return widths;
    };
    const float icon = m->getVols()[0]->list[0]->iconSize;
    for (float wd : drawnWidths()) EXPECT_NEAR(wd, icon, 0.01f) << "as built";
    scene->spinFunction();
    auto sent = spins();
    ASSERT_EQ(sent.size(), 1u);
    Stop s;
    // Jackpot symbols among the ordinary ones, in every column.
    for (int c = 0; c < 5; ++c) s.symbol(c, c % 4, KELD_BRIMSA_SYMBOL_JACKPOT);
    server->answer(sent[0], spinReply({s}));
    ASSERT_TRUE(until([&] { return !m->getSpinStatus() && sideEnabled(); }, 2000));
    const auto widths = drawnWidths();
    for (std::size_t i = 0; i < widths.size(); ++i) EXPECT_NEAR(widths[i], icon, 0.01f) << "cell " << i;
    const float ordinary = engine::SpriteFrameCache::getInstance().getSpriteFrameByName("item1.png")->getOriginalSize().width;
    EXPECT_NEAR(gSlotInfo()._item_scale, icon / ordinary, 1e-4f);
}

// Machine 1's own speeding count-up: 3, 6, 9 ... for a win up to 1,000, then old + win and the
// callback; stopRollMoney cancels it without calling back. The looped rotation sound replaces
// the one before it.
TEST_F(RoomScene, TheConsolesOwnCountUpSpeedsUpAndStopsAndTheRotationSoundLoopsAlone) {
    auto* c = dynamic_cast<kv::ZiravAzuza*>(scene->console());
    ASSERT_NE(c, nullptr);
    auto label = engine::LabelBMFont::create("", "gold_zi.fnt");
    running()->addChild(label);
    int called = 0;
    std::vector<std::string> shown;
    c->rollMoney(label, 100, 10, [&] { ++called; });
    for (int f = 0; f < 10; ++f) {
        shell.frame();
        if (shown.empty() || shown.back() != label->getString()) shown.push_back(label->getString());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"103", "109", "118", "110"}));
    EXPECT_EQ(called, 1);
    EXPECT_FALSE(c->rollMoneyState().running());
    // A win above 1,000 speeds up by 3.
    shown.clear();
    c->rollMoney(label, 0, 5000, [&] { ++called; });
    for (int f = 0; f < 3; ++f) {
        shell.frame();
        shown.push_back(label->getString());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"3", "15", "36"}));
    c->stopRollMoney();
    shell.advance(200);
    EXPECT_EQ(label->getString(), "36");
    EXPECT_EQ(called, 1) << "a stopped count-up never calls back";

    shell.audio->clearCalls();
    c->playRotationEffect("Tiger_rotation.mp3");
    c->playRotationEffect("Tiger_fast_rotation.mp3");
    EXPECT_EQ(c->rotationSound(), "Tiger_fast_rotation.mp3");
    int loops = 0, stops = 0;
    for (const auto& call : shell.audio->calls()) {
        loops += call.op == engine::AudioCall::Op::PlayEffect && call.loop ? 1 : 0;
        stops += call.op == engine::AudioCall::Op::StopEffect ? 1 : 0;
    }
    EXPECT_EQ(loops, 2);
    EXPECT_EQ(stops, 1) << "the first loop stops when the second starts";
}

}  // namespace
}  // namespace roomtest
namespace {

using namespace roomtest;

pb::main::Response onlineIn(const std::string& uuid) {
    pb::main::Response r;
    r.mutable_info()->mutable_online()->set_online(1);
    r.mutable_info()->mutable_online()->set_uuid(uuid);
    return r;
}

pb::main::Response channelOf(int machine, int grade) {
    pb::main::Response r;
    auto* c = r.mutable_slots()->mutable_get_info();
    c->set_machine_id(machine);
    c->set_grade_id(grade);
    c->add_bets(100);
    c->set_gotye(77);
    return r;
}

// A friend's room joined from this room, by the profile's Join and by an invitation's Accept:
// through the game's own seams this room is left ("slots.leave", torn down) at once, before the
// friend's room is entered and joined by its uuid.
TEST_F(RoomScene, JoiningAFriendsRoomLeavesThisRoomFirst) {
    constexpr uint32_t kFriend = 300;
    auto info = std::make_shared<pb::info::UserInfo>();
    info->set_name("Friend");
    kv::InfoTools::instance().dealUserInfo(info, kFriend);
    kvm::gFriends().addNewFriend(kFriend, kv::InfoTools::cachedUserInfo(kFriend).get());
    signIn();
    for (bool byProfile : {true, false}) {
        SCOPED_TRACE(byProfile);
        if (!byProfile) {
            enterRoom({{kUid, 1}});
            server->take();
        }
        engine::RefPtr<kv::GameScene> room(scene);
        if (byProfile) {
            auto d = kv::UserInformation::create(kFriend, std::string("room-here"));
            ovPushLayer(d);
            server->answer(request("info.online"), onlineIn("room-B"));
            shell.advance(6);
            server->answer(request("slots.get_info"), channelOf(2, 3));
            shell.advance(6);
            auto* join = dynamic_cast<engine::Widget*>(d->panelNode("Image_Slots/Button_Join"));
            ASSERT_TRUE(join && join->isVisible() && join->isEnabled());
            server->take();
            tap(join);
        } else {
            auto toasts = kv::CreateInviteFriendTips();
            scene->addChild(toasts, 3000);
            pb::main::Response push;
            push.mutable_friend_()->mutable_push_invite()->set_uid(kFriend);
            server->push(push);
            shell.advance(1);
            for (auto& r : server->take())
                if (r.path == "info.get_by_uid") server->answer(r, userInfoReply(kFriend));
            shell.advance(6);
            ASSERT_EQ(toasts->tips().size(), 1u);
            toasts->accept(*toasts->tips()[0]);
            server->answer(request("info.online"), onlineIn("room-B"));
            shell.advance(1);
            server->answer(request("slots.get_info"), channelOf(2, 3));
            shell.advance(1);
        }
        EXPECT_TRUE(room->released()) << "this room was not left";
        shell.advance(60);
        const linktest::SlotsSent sent = linktest::takeSlots(*server);
        EXPECT_EQ(sent.paths, (std::vector<std::string>{"slots.leave", "slots.join"}));
        EXPECT_EQ(sent.joined, "room-B");
        EXPECT_NE(dynamic_cast<kv::MidLayer*>(running()), nullptr);
        EXPECT_EQ(GlobalVar().g_betInfos["machine_id"].asInt(), 2);
    }
}

}  // namespace

// The next-level box rests wholly behind the experience box; on NEXT it comes out over the top
// bar (drawn above the bar, beneath the experience box) with its figure clear of the experience box.
TEST_F(RoomScene, TheNextLevelBoxComesOutOverTheTopBarReadable) {
    pass(0.1);
    engine::Node* top = scene->node("Panel_Root/ProjectNode_Top_Bar");
    boxtest::expectNextLevelBoxComesOutReadable(top, [&] {
        tap(top->getChildByName("Button_Next"));
        pass(0.5);
    });
}
