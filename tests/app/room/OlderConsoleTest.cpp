#include "OlderRoomRig.h"

#include <algorithm>
#include <array>
#include <functional>

#include "app/game/machine/FineLine.h"
#include "app/game/machine/ItemVol.h"
#include "app/game/machine/Levelup.h"
#include "app/kavoria/kvv_levelup.h"
#include "app/game/machine/OlderPickGames.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "support/NodeBoxes.h"

namespace roomtest {
namespace {

using DolphinRoom = OlderRoomRig<2>;
using VolcanoRoom = OlderRoomRig<3>;

// The volcano's pick games lie on the machine panel, under the room's seat columns: their cards,
// tiles and level marks stay clear of the seats' invite buttons on both sides.
TEST_F(VolcanoRoom, ThePickGamesStayClearOfTheSeatsButtons) {
    engine::Node* panel = scene->node("Panel_Root/Panel_Machine");
    ASSERT_TRUE(panel);
    std::vector<engine::Rect> seats;
    for (int n = 1; n <= 6; ++n)
        if (engine::Widget* invite = scene->seat(n)._btnInvite; invite && invite->isVisible()) seats.push_back(boxtest::worldBox(invite));
    // The empty seats show their invite buttons, on both sides of the machine.
    ASSERT_TRUE(std::any_of(seats.begin(), seats.end(), [](const engine::Rect& r) { return r.maxX() < 512; }));
    ASSERT_TRUE(std::any_of(seats.begin(), seats.end(), [](const engine::Rect& r) { return r.minX() > 512; }));
    auto pick = kv::BonusPick::create(1);
    auto big = kv::BigBonusGame::create(1);
    panel->addChild(pick, 3000);
    panel->addChild(big, 3001);
    shell.advance(2);
    size_t looked = 0;
    std::function<void(engine::Node*)> look = [&](engine::Node* n) {
        const std::string& name = n->getName();
        if (name.rfind("Sprite_Card_", 0) == 0 || name.rfind("Sprite_Select_", 0) == 0 || name.rfind("fireM_icon_level", 0) == 0) {
            ++looked;
            const engine::Rect box = boxtest::worldBox(n);
            for (const auto& seat : seats)
                EXPECT_EQ(boxtest::overlapArea(box, seat), 0.0f)
                    << name << " at x " << box.minX() << ".." << box.maxX() << ", y " << box.minY() << ".." << box.maxY()
                    << " over a seat at x " << seat.minX() << ".." << seat.maxX() << ", y " << seat.minY() << ".." << seat.maxY();
        }
        for (const auto& c : n->getChildren()) look(c.get());
    };
    look(pick.get());
    look(big.get());
    EXPECT_EQ(looked, 6u + 15u + 15u);
    pick->removeFromParent();
    big->removeFromParent();
}

TEST(OlderConsoles, TheFactoryGivesEachMachineItsConsole) {
    EXPECT_NE(dynamic_cast<kv::Dolphin*>(kv::CreateMachineType(1, 2).get()), nullptr);
    EXPECT_NE(dynamic_cast<kv::Volcano*>(kv::CreateMachineType(1, 3).get()), nullptr);
    EXPECT_EQ(kv::CreateMachineType(1, 9), nullptr);
}

TEST(OlderConsoles, ThePayLineTableReadsAsTwentyFiveLinesAndFindsLinesByTheirRows) {
    // Lines 1, 4, 8, 25 of the table (rows from the bottom, 1 to 3) as rows from 0.
    struct Case {
        int idx;
        std::vector<int> rows;
    };
    for (const Case& c : {Case{0, {1, 1, 1, 1, 1}}, Case{3, {2, 1, 0, 1, 2}}, Case{7, {2, 2, 1, 0, 0}}, Case{24, {0, 2, 0, 2, 0}}}) {
        EXPECT_EQ(kv::OlderConsole::lineRows(c.idx), c.rows) << c.idx;
        EXPECT_EQ(kv::OlderConsole::lineIndexOf(c.rows), c.idx);
    }
    EXPECT_TRUE(kv::OlderConsole::lineRows(25).empty()) << "no geometry past the 25th line";
    EXPECT_EQ(kv::OlderConsole::lineIndexOf({0, 0, 0, 1, 2}), -1);
    std::set<std::vector<int>> distinct;
    for (int i = 0; i < 25; ++i) distinct.insert(kv::OlderConsole::lineRows(i));
    EXPECT_EQ(distinct.size(), 25u);
}

TEST(OlderConsoles, FreeSpinsAndTheDolphinsLandingCellFollowTheirTables) {
    for (auto [cols, spins] : std::vector<std::pair<int, int>>{{2, 0}, {3, 3}, {4, 7}, {5, 10}})
        EXPECT_EQ(kv::Dolphin::freeSpinsFor(cols), spins) << cols;
    using Cell = std::pair<int, int>;
    EXPECT_EQ(kv::Dolphin::landingCell(7), Cell(3, 3)) << "column 3, the middle row";
    EXPECT_EQ(kv::Dolphin::landingCell(0), Cell(1, 2));
    EXPECT_EQ(kv::Dolphin::landingCell(14), Cell(5, 4));
    EXPECT_EQ(kv::Dolphin::landingCell(99), Cell(5, 4)) << "outside the reels: the nearest cell";
    for (auto [param, level] : std::vector<std::pair<int64_t, int>>{{0, 1}, {1, 1}, {4, 4}, {5, 5}, {12, 5}, {-3, 1}})
        EXPECT_EQ(kv::Volcano::bigBonusLevel(param), level) << param;
}

// The balance: a paid spin takes the bet per line times the room's 25 lines from the user model,
// and the win, counted up, is credited to it.
TEST_F(DolphinRoom, APaidSpinChargesTheRoomsLinesAndCreditsTheWinToThePlayer) {
    ASSERT_NE(older(), nullptr);
    scene->setBetCirCle(1);  // bet 2
    const int64_t start = chips();
    ASSERT_TRUE((scene->spinFunction(), turning()));
    EXPECT_EQ(chips(), start - 2 * 25);
    auto sent = spins();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].envelope.slots().spin().bet(), 2);
    Stop s = stop3();
    line3(s, 64, {1, 1, 1, 1, 1}, 3);
    ASSERT_TRUE(playUntil(sent[0], spinReply({s}), [this] { return idle(); }));
    shell.advance(60);
    EXPECT_EQ(chips(), start - 50 + 64);
    EXPECT_EQ(liWinMoney(), 0);
    EXPECT_EQ(lastWin(), "64");
}

TEST_F(DolphinRoom, WinningLinesMarkTheirCellsAndALineWithoutGeometryPaysUndrawn) {
    const int64_t start = chips();
    scene->spinFunction();
    auto sent = spins();
    ASSERT_EQ(sent.size(), 1u);
    Stop s = stop3();
    line3(s, 30, {0, 1, 2, 1, 0}, 3);   // pay line 5 (index 4)
    line3(s, 20, {0, 0, 0, 1, 2}, 3);   // rows of no pay line
    server->answer(sent[0], spinReply({s}));
    ASSERT_TRUE(until([this] { return !older()->showLines().empty(); }));
    EXPECT_EQ(older()->showLines(), std::vector<int>{4});
    const std::vector<std::pair<int, int>> cells = {{1, 2}, {2, 3}, {3, 4}};
    EXPECT_EQ(older()->finItems(), cells) << "line 5 marks cells 2, 3 and 4 of columns 1, 2 and 3";
    EXPECT_EQ(older()->drawline(4)->state, 1);
    EXPECT_EQ(older()->drawline(4)->_bingoItems, cells);
    ASSERT_TRUE(until([this] { return idle(); }));
    shell.advance(60);
    EXPECT_EQ(chips(), start - 25 + 50) << "both lines pay";
}

TEST_F(DolphinRoom, TheLineCycleShowsOneLineAfterAnotherEverySecond) {
    scene->spinFunction();
    auto sent = spins();
    Stop s = stop3();
    line3(s, 1, {1, 1, 1, 1, 1}, 3);  // line 1
    line3(s, 1, {2, 2, 2, 2, 2}, 3);  // line 2
    line3(s, 1, {0, 0, 0, 0, 0}, 3);  // line 3
    server->answer(sent[0], spinReply({s}));
    ASSERT_TRUE(until([this] { return older()->lineCycleRunning(); }));
    auto shown = [this] {
        std::vector<int> v;
        for (int i = 0; i < 3; ++i) v.push_back(older()->drawline(i)->state);
        return v;
    };
    EXPECT_EQ(shown(), (std::vector<int>{0, 0, 0}));
    shell.advance(61);
    EXPECT_EQ(shown(), (std::vector<int>{1, 0, 0})) << "the first tick shows line 1 and hides line 3";
    shell.advance(60);
    EXPECT_EQ(shown(), (std::vector<int>{0, 1, 0})) << "the second shows line 2 and hides line 1";
    // A new spin stops the cycle.
    scene->spinFunction();
    EXPECT_FALSE(older()->lineCycleRunning());
    EXPECT_EQ(shown(), (std::vector<int>{0, 0, 0}));
}

// Scatters on columns 1 and 2: columns 3 to 5 turn faster and column 3 stops 201 frames after
// column 2, columns 4 and 5 11 frames apart.
TEST_F(DolphinRoom, ScattersOnTheFirstTwoColumnsBringTheAnticipation) {
    scene->spinFunction();
    auto sent = spins();
    Stop s = stop3();
    scatters(s, {{0, 1}, {1, 0}});
    server->answer(sent[0], spinReply({s}));
    std::vector<int> stopOrders;  // frame on which each column was told to stop
    const auto& vols = older()->machine()->getVols();
    std::vector<bool> seen(5, false);
    bool fast = false;
    for (int f = 0; f < 900 && !idle(); ++f) {
        shell.frame();
        for (std::size_t c = 0; c < 5; ++c)
            if (!seen[c] && vols[c]->state == ItemVol::Running) {
                seen[c] = true;
                stopOrders.push_back(f);
            }
        fast = fast || (vols[2]->speedFactor == 2 && vols[4]->speedFactor == 2 && vols[0]->speedFactor == 1);
    }
    ASSERT_EQ(stopOrders.size(), 5u);
    std::vector<int> gaps;
    for (std::size_t i = 1; i < 5; ++i) gaps.push_back(stopOrders[i] - stopOrders[i - 1]);
    EXPECT_EQ(gaps, (std::vector<int>{21, 201, 11, 11}));
    EXPECT_TRUE(fast) << "the preheated columns turned twice as fast";
    EXPECT_EQ(vols[2]->speedFactor, 1) << "back to normal after the last stop";
    // Without the pair of scatters the columns stop 21 frames apart.
    scene->spinFunction();
    sent = spins();
    Stop plain = stop3();
    scatters(plain, {{0, 1}, {3, 0}});
    server->answer(sent[0], spinReply({plain}));
    ASSERT_TRUE(until([this] { return !older()->machine()->stopDelays().empty(); }));
    EXPECT_EQ(older()->machine()->stopDelays(), (std::vector<int>{20, 20, 20, 20, 20}));
    ASSERT_TRUE(until([this] { return idle(); }));
}

// A free kind with three scatter columns gives three free spins, none charged; the free-spin-over
// pop-up then ends the chain once: its close starts no second spin, also with automatic spinning.
TEST_F(DolphinRoom, FreeSpinsAreFreeAndTheirEndRunsOnce) {
    for (bool automatic : {false, true}) {
        SCOPED_TRACE(automatic);
        scene->_autoSpinState = automatic ? 3 : 0;
        const int64_t start = chips();
        scene->spinFunction();
        auto sent = spins();
        ASSERT_EQ(sent.size(), 1u);
        Stop won = stop3();
        scatters(won, {{0, 0}, {1, 1}, {2, 2}});
        won.bonus(slots::BONUS_BASE_FREE, 0, {3});
        line3(won, 5, {1, 1, 1, 1, 1}, 3);
        server->answer(sent[0], spinReply({won}));
        ASSERT_TRUE(until([this] { return older()->awaiting() == kv::OlderConsole::Awaiting::FreeSpinStart && popup(); }));
        EXPECT_EQ(older()->freeSpinNum(), 3);
        EXPECT_EQ(older()->_freeSpinStatus, 2) << "the idle guard sees free spins running";
        ASSERT_TRUE(pressPopup());
        int64_t freeWins = 0;
        for (int i = 0; i < 3; ++i) {
            std::vector<linktest::Request> next;
            ASSERT_TRUE(until([&] {
                for (auto& q : spins()) next.push_back(q);
                return !next.empty();
            })) << "free spin " << i;
            ASSERT_EQ(next.size(), 1u);
            EXPECT_EQ(chips() + liWinMoney(), start - 25 + 5 + freeWins) << "free spin " << i << " is not charged";
            Stop s = stop3();
            line3(s, 10, {2, 2, 2, 2, 2}, 3);
            freeWins += 10;
            server->answer(next[0], spinReply({s}));
        }
        ASSERT_TRUE(until([this] { return older()->awaiting() == kv::OlderConsole::Awaiting::FreeSpinOver && popup(); }));
        EXPECT_EQ(older()->freeSpinTotal(), 30);
        EXPECT_EQ(kv::layoutText(kv::layoutNode(popup(), "Sprite_FreeSpin/BitmapFontLabel_Won")), "30");
        ASSERT_TRUE(pressPopup());
        shell.advance(120);
        auto after = spins();
        EXPECT_EQ(after.size(), automatic ? 1u : 0u) << "one automatic spin follows, never two";
        EXPECT_EQ(older()->_freeSpinStatus, -1);
        EXPECT_EQ(chips() + liWinMoney(), start - 25 + 5 + 30 - (automatic ? 25 : 0));
        scene->cancelAutoSpin();
        for (auto& r : after) ASSERT_TRUE(playUntil(r, spinReply({stop3()}), [this] { return idle(); }));
        ASSERT_TRUE(until([this] { return idle(); }));
    }
}

// A free kind with fewer than three scatter columns counts none: its pop-up is followed by the
// free-spin-over pop-up once, and the chain ends there instead of opening the first again.
TEST_F(DolphinRoom, AFreeKindWithoutFreeSpinsEndsAfterOneOverPopup) {
    scene->spinFunction();
    auto sent = spins();
    Stop s = stop3();
    scatters(s, {{0, 0}});
    s.bonus(slots::BONUS_BASE_FREE, 0, {3});
    int starts = 0, overs = 0;
    server->answer(sent[0], spinReply({s}));
    ASSERT_TRUE(until([&] {
        if (older()->awaiting() == kv::OlderConsole::Awaiting::FreeSpinStart && popup()) ++starts;
        if (older()->awaiting() == kv::OlderConsole::Awaiting::FreeSpinOver && popup()) ++overs;
        pressPopup();
        return idle();
    }));
    shell.advance(300);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(overs, 1);
    EXPECT_FALSE(popup());
    EXPECT_TRUE(spins().empty());
    EXPECT_FALSE(older()->freeSpinMode());
}

// Three results whose first two carry the dolphin: two respins with no request and no charge, each
// landing where its bonus says; every result's win is credited and the award is the third's.
TEST_F(DolphinRoom, DolphinResultsRespinWithoutARequestAndTheLastResultsAwardShows) {
    const int64_t start = chips();
    scene->spinFunction();
    auto sent = spins();
    Stop a = stop3(), b = stop3(), c = stop3();
    a.bonus(slots::BONUS_DOLPHIN_STICK, 0, {7});
    line3(a, 3, {1, 1, 1, 1, 1}, 3);
    b.bonus(slots::BONUS_DOLPHIN_STICK, 0, {14});
    b.symbol(2, 1, KELD_BRIMSA_SYMBOL_WILD_A);
    line3(b, 4, {1, 1, 1, 1, 1}, 3);
    c.symbol(2, 1, KELD_BRIMSA_SYMBOL_WILD_A).symbol(4, 2, KELD_BRIMSA_SYMBOL_WILD_A);
    line3(c, 500, {1, 1, 1, 1, 1}, 5);
    c.bonus(slots::BONUS_BASE_BIG, 507, {25});
    server->answer(sent[0], spinReply({a, b, c}));
    std::vector<std::pair<int, int>> bound;
    int maxSpec = 0;
    ASSERT_TRUE(until([&] {
        const auto d = dynamic_cast<kv::Dolphin*>(older())->dolphinBound();
        if (d.first != 0 && (bound.empty() || bound.back() != d)) bound.push_back(d);
        maxSpec = std::max(maxSpec, older()->specNum());
        return idle();
    }, 4000));
    EXPECT_EQ(bound, (std::vector<std::pair<int, int>>{{3, 3}, {5, 4}}));
    EXPECT_EQ(maxSpec, 2);
    EXPECT_TRUE(spins().empty()) << "the respins send nothing";
    ASSERT_EQ(awardKinds, std::vector<std::string>{"effect_bigwin"});
    EXPECT_EQ(awardAmounts, std::vector<int64_t>{500});
    shell.advance(60);
    EXPECT_EQ(chips(), start - 25 + 3 + 4 + 500);
    // A second reply with fewer results leaves nothing of the first's later results.
    scene->spinFunction();
    sent = spins();
    server->answer(sent[0], spinReply({stop3()}));
    ASSERT_TRUE(until([this] { return idle(); }));
    EXPECT_EQ(older()->results().size(), 1u);
}

TEST_F(DolphinRoom, OnlyTheHighestAwardOfAResultShows) {
    struct Case {
        std::vector<slots::BonusType> kinds;
        std::string award;     // celebration shown
        bool jackpotPopup;
        bool fivePopup;
    };
    const std::vector<Case> cases = {
        {{slots::BONUS_BASE_JACKPOT, slots::BONUS_BASE_MEGA}, "", true, false},
        {{slots::BONUS_BASE_MEGA, slots::BONUS_BASE_FIVE}, "effect_megawin", false, false},
        {{slots::BONUS_BASE_BIG}, "effect_bigwin", false, false},
        {{slots::BONUS_BASE_FIVE}, "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.award + (c.jackpotPopup ? " jackpot" : "") + (c.fivePopup ? " five" : ""));
        awardKinds.clear();
        const int64_t start = chips();
        scene->spinFunction();
        auto sent = spins();
        ASSERT_EQ(sent.size(), 1u);
        Stop s = stop3();
        line3(s, 40, {1, 1, 1, 1, 1}, 5);
        for (auto k : c.kinds) s.bonus(k, k == slots::BONUS_BASE_JACKPOT ? 1000 : 40, {0});
        bool sawJackpot = false, sawFive = false;
        server->answer(sent[0], spinReply({s}));
        ASSERT_TRUE(until([&] {
            if (engine::Node* p = popup()) {
                sawJackpot = sawJackpot || kv::layoutNode(p, "jack_pot_dlg") != nullptr;
                sawFive = sawFive || kv::layoutNode(p, "Sprite_Five") != nullptr;
            }
            pressPopup();
            return idle();
        }));
        shell.advance(60);
        EXPECT_EQ(sawJackpot, c.jackpotPopup);
        EXPECT_EQ(sawFive, c.fivePopup);
        EXPECT_EQ(awardKinds, c.award.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.award});
        const bool jackpot = c.jackpotPopup;
        EXPECT_EQ(chips(), start - 25 + 40 + (jackpot ? 1000 : 0)) << "the jackpot's chips once, with its pop-up";
    }
}

TEST_F(DolphinRoom, ARefusedSpinGivesTheSideButtonsBackAndEndsAutomaticSpinning) {
    kvm::gUser().setChips(24);
    scene->_autoSpinState = 3;
    scene->spinFunction();
    EXPECT_FALSE(turning());
    EXPECT_TRUE(spins().empty());
    EXPECT_EQ(chips(), 24);
    EXPECT_TRUE(sideEnabled());
    EXPECT_EQ(scene->_autoSpinState, 0);
}

TEST_F(DolphinRoom, AFailedSpinGivesItsBetBack) {
    const int64_t start = chips();
    scene->spinFunction();
    auto sent = spins();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(chips(), start - 25);
    server->answer(sent[0], errorReply("SLOTS_NOT_ENOUGH_CHIPS"));
    shell.advance(10);
    EXPECT_EQ(chips(), start);
    EXPECT_FALSE(older()->chainRunning());
    EXPECT_TRUE(sideEnabled());
}

// The older consoles settle a spin in flight the frame after the link drops, as its time-out
// would: the reels rest, the chain ends and the bet comes back.
TEST_F(DolphinRoom, ASpinInFlightWhenTheLinkDropsIsSettledAtOnce) {
    signIn();
    const int64_t start = chips();
    scene->spinFunction();
    ASSERT_EQ(spins().size(), 1u);
    shell.advance(60);
    ASSERT_TRUE(turning());
    shell.doubles.core->fireError(2);
    shell.advance(2);
    EXPECT_FALSE(turning());
    EXPECT_FALSE(older()->chainRunning());
    EXPECT_FALSE(older()->requestInFlight());
    EXPECT_EQ(chips(), start);
    EXPECT_EQ(older()->rotationSound(), "") << "the rotation sound stops with the reels";
}

// ---- machine 3 ------------------------------------------------------------------------------

TEST_F(VolcanoRoom, TheNormalKindOpensTheCardPickWithItsFirstParamAndTheBigKindTheBigBonusOnly) {
    struct Case {
        std::vector<std::pair<slots::BonusType, std::vector<int64_t>>> bonuses;
        bool pick;
        int level;
    };
    const std::vector<Case> cases = {
        {{{slots::BONUS_VOLCANO_NORMAL, {2}}}, true, 2},
        {{{slots::BONUS_VOLCANO_NORMAL, {}}}, true, 0},
        {{{slots::BONUS_VOLCANO_NORMAL, {1}}, {slots::BONUS_VOLCANO_BIG, {4}}}, false, 4},
        {{{slots::BONUS_VOLCANO_NORMAL, {3}}, {slots::BONUS_BASE_MEGA, {0}}}, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        awardKinds.clear();
        scene->spinFunction();
        auto sent = spins();
        ASSERT_EQ(sent.size(), 1u);
        Stop s = stop3();
        for (const auto& [type, params] : c.bonuses) s.bonus(type, 0, params);
        server->answer(sent[0], spinReply({s}));
        ASSERT_TRUE(until([this] { return older()->awaiting() == kv::OlderConsole::Awaiting::Pick; }));
        engine::Node* panel = scene->node("Panel_Root/Panel_Machine");
        kv::BonusPick* pick = nullptr;
        kv::BigBonusGame* big = nullptr;
        for (const auto& ref : panel->getChildren()) {
            pick = pick ? pick : dynamic_cast<kv::BonusPick*>(ref.get());
            big = big ? big : dynamic_cast<kv::BigBonusGame*>(ref.get());
        }
        if (c.pick) {
            ASSERT_NE(pick, nullptr);
            EXPECT_EQ(big, nullptr);
            EXPECT_EQ(pick->level(), c.level);
            EXPECT_EQ(pick->getLocalZOrder(), kv::Volcano::kPickZOrder);
            EXPECT_EQ(dynamic_cast<kv::Volcano*>(older())->bigBonusBet(), c.level);
        } else {
            ASSERT_NE(big, nullptr);
            EXPECT_EQ(pick, nullptr);
            EXPECT_EQ(big->level(), c.level);
            EXPECT_EQ(big->getLocalZOrder(), kv::Volcano::kBigBonusZOrder);
        }
        // Played out: a card pick of a level opens its big bonus; one of level 0 ends on free games.
        // Held here: the pick can leave its panel (and be freed) while the cards are played.
        engine::RefPtr<kv::BonusPick> held(pick);
        for (int card = 1; card <= 6 && held && held->getParent(); ++card) {
            held->pickCard(card);
            shell.advance(30);
        }
        ASSERT_TRUE(until([&] {
            for (const auto& ref : panel->getChildren())
                if (auto* g = dynamic_cast<kv::BigBonusGame*>(ref.get()))
                    for (int t = 1; t <= 15; ++t) g->pickTile(t);
            return idle();
        }, 3000));
        EXPECT_TRUE(awardKinds.empty()) << "a pick game shows no award";
        for (const auto& ref : panel->getChildren()) {
            EXPECT_EQ(dynamic_cast<kv::BonusPick*>(ref.get()), nullptr);
            EXPECT_EQ(dynamic_cast<kv::BigBonusGame*>(ref.get()), nullptr);
        }
    }
}

// While a bonus game is up, SPIN (and AUTO SPIN) look grey and take no tap; they come back with
// the end of the spin.
TEST_F(VolcanoRoom, SpinIsGreyAndDeadWhileABonusGameIsUp) {
    const engine::Color3B grey{145, 145, 145}, lit{255, 255, 255};
    const bool bigBonus[] = {true, false};  // the big bonus, or the card pick that leads to it
    for (bool big : bigBonus) {
        SCOPED_TRACE(big ? "big bonus" : "card pick");
        scene->spinFunction();
        auto sent = spins();
        ASSERT_EQ(sent.size(), 1u);
        Stop s = stop3();
        s.bonus(slots::BONUS_VOLCANO_NORMAL, 0, {2, 0});
        if (big) s.bonus(slots::BONUS_VOLCANO_BIG, 150, {3});
        server->answer(sent[0], spinReply({s}));
        ASSERT_TRUE(until([this] { return older()->awaiting() == kv::OlderConsole::Awaiting::Pick; }));
        shell.advance(30);
        EXPECT_FALSE(spinEnabled());
        EXPECT_EQ(spinButton()->getColor(), grey);
        EXPECT_EQ(button("Panel_Root/Panel_Bottom_Bar/Button_AutoSpin")->getColor(), grey);
        tap(spinButton());
        scene->onClickButtonSpin();
        EXPECT_TRUE(spins().empty()) << "a spin went out under the bonus game";
        engine::RefPtr<kv::BonusPick> pick(dynamic_cast<kv::BonusPick*>(dynamic_cast<kv::Volcano*>(older())->pickGame()));
        for (int card = 1; card <= 6 && pick && pick->getParent(); ++card) {
            pick->pickCard(card);
            shell.advance(30);
        }
        ASSERT_TRUE(until([&] {
            for (const auto& ref : scene->node("Panel_Root/Panel_Machine")->getChildren())
                if (auto* game = dynamic_cast<kv::BigBonusGame*>(ref.get()))
                    for (int t = 1; t <= 15; ++t) game->pickTile(t);
            pressPopup();
            return idle();
        }, 6000));
        EXPECT_TRUE(spinEnabled());
        EXPECT_EQ(spinButton()->getColor(), lit);
    }
}

TEST_F(VolcanoRoom, ScattersOfColumnsOneAndThreeSplashAndLoopTogether) {
    scene->spinFunction();
    auto sent = spins();
    Stop s = stop3();
    scatters(s, {{0, 2}, {1, 0}, {2, 1}, {3, 0}});
    server->answer(sent[0], spinReply({s}));
    ASSERT_TRUE(until([this] { return idle(); }));
    auto* v = dynamic_cast<kv::Volcano*>(older());
    EXPECT_EQ(v->splashed(1), std::vector<int>{4});
    EXPECT_EQ(v->splashed(3), std::vector<int>{3});
    EXPECT_TRUE(v->splashed(2).empty());
    EXPECT_TRUE(v->splashed(4).empty());
    shell.advance(120);
    EXPECT_GT(older()->cell(1, 4)->sprAnimate->getNumberOfRunningActions(), 0u) << "the pair loops until the next spin";
    EXPECT_GT(older()->cell(3, 3)->sprAnimate->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(older()->cell(2, 2)->sprAnimate->getNumberOfRunningActions(), 0u);
    scene->spinFunction();
    EXPECT_EQ(older()->cell(1, 4)->sprAnimate->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(older()->cell(1, 4)->sprAnimate->getOpacity(), 0);
}

TEST_F(VolcanoRoom, EverySpinIsChargedAndSendsNoTestOption) {
    const int64_t start = chips();
    testOption() = 4;
    for (int i = 0; i < 2; ++i) {
        scene->spinFunction();
        auto sent = spins();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_FALSE(sent[0].envelope.slots().spin().has_mock());
        EXPECT_EQ(chips(), start - 25 * (i + 1)) << "spin " << i;
        Stop s = stop3();
        if (i == 0) s.bonus(slots::BONUS_VOLCANO_FREE);
        ASSERT_TRUE(playUntil(sent[0], spinReply({s}), [this] { return idle(); }));
    }
    EXPECT_EQ(testOption(), 4) << "neither sent nor cleared";
    testOption().reset();
}

// The level record the user model sends when a level-up push has been booked.
Value levelRecord(int level, int64_t chips) {
    Value r = Value::map();
    r["uid"] = int64_t(RoomRig::kUid);
    r["level"] = level;
    r["chips"] = chips;
    r["exp"] = 1600;
    r["exp_max"] = 3000;
    r["percent"] = 10.0;
    return r;
}

// The game's level-up celebrations on the scene (the rooms' own, not the older board).
size_t celebrationsOn(engine::Node* scene) {
    size_t n = 0;
    for (const auto& c : scene->getChildren()) n += dynamic_cast<kvv::Levelup*>(c.get()) != nullptr;
    return n;
}

TEST_F(VolcanoRoom, ALevelUpShowsTheOlderBoardWhoseCollectCreditsTheRewardOnce) {
    const int64_t start = chips();
    kvm::gUser().sendEvent(kvm::User::EVT_USER_UPDATE_LEVEL, levelRecord(6, 6000));
    shell.advance(40);  // the star flies into the badge first
    engine::RefPtr<kv::Levelup> board(dynamic_cast<kv::Levelup*>(scene->getChildByName(kv::Levelup::kName)));
    ASSERT_TRUE(board);
    EXPECT_EQ(celebrationsOn(scene), 0u) << "in place of the celebration";
    EXPECT_EQ(board->level(), 6);
    ASSERT_TRUE(until([&] { return !board->counting(); }, 600));
    EXPECT_EQ(kv::layoutText(board->chipsLabel()), "6,000");
    tap(board->collectButton());
    EXPECT_EQ(chips(), start + 6000);
    EXPECT_EQ(scene->getChildByName(kv::Levelup::kName), nullptr);
}

TEST_F(DolphinRoom, ALevelUpShowsTheRoomsCelebration) {
    kvm::gUser().sendEvent(kvm::User::EVT_USER_UPDATE_LEVEL, levelRecord(6, 6000));
    shell.advance(40);
    EXPECT_EQ(celebrationsOn(scene), 1u);
    EXPECT_EQ(scene->getChildByName(kv::Levelup::kName), nullptr);
}

// ---- both machines: the column-stop sound, the symbols' win animations, a level-up in the chain

// Each machine's columns play its own stop sound at rest, once a column, through the shared key.
template <class Rig>
void stopSoundsAre(Rig& rig, const std::string& file) {
    EXPECT_EQ(SoundConfig().SOUND_ROTATION_STOP, file) << "the shared key takes the machine's file";
    rig.shell.audio->clearCalls();
    rig.scene->spinFunction();
    auto sent = rig.spins();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(rig.playUntil(sent[0], spinReply({stop3()}), [&] { return rig.idle(); }));
    int stops = 0;
    for (const auto& e : rig.shell.audio->effectsPlayed()) {
        EXPECT_NE(e, "Tiger_rotation_stop.mp3");
        stops += e == file ? 1 : 0;
    }
    EXPECT_EQ(stops, 5);
}

TEST_F(DolphinRoom, TheColumnsStopWithTheDolphinsOwnSound) { stopSoundsAre(*this, SoundConfig().SOUND_DOLPHIN_STOP); }
TEST_F(VolcanoRoom, TheColumnsStopWithTheVolcanosOwnSound) { stopSoundsAre(*this, SoundConfig().SOUND_VOLCANO_STOP); }

// A winning cell plays its symbol's frames when its machine's symbol settings give them: machine
// 2's wild and jackpot symbols animate, machine 3's keep still; the next spin puts the symbol back.
template <class Rig>
void winAnimationsAre(Rig& rig, const std::string& wildBase, const std::string& jackBase) {
    rig.scene->spinFunction();
    auto sent = rig.spins();
    ASSERT_EQ(sent.size(), 1u);
    Stop s = stop3();
    s.symbol(0, 1, KELD_BRIMSA_SYMBOL_WILD_A).symbol(1, 1, KELD_BRIMSA_SYMBOL_JACKPOT);
    line3(s, 20, {1, 1, 1, 1, 1}, 3);
    rig.server->answer(sent[0], spinReply({s}));
    ASSERT_TRUE(rig.until([&] { return !rig.older()->finItems().empty(); }));
    rig.shell.advance(50);  // some frames into the animations
    auto frameOf = [&](int column) {
        const auto f = rig.older()->cell(column, 3)->spr->getSpriteFrame();
        return f ? f->getName() : std::string();
    };
    struct Case {
        int column;
        const std::string& base;
    };
    for (const Case& c : {Case{1, wildBase}, Case{2, jackBase}}) {
        SCOPED_TRACE(c.column);
        if (c.base.empty()) {
            EXPECT_EQ(rig.older()->cell(c.column, 3)->spr->getNumberOfRunningActions(), 0u);
        } else {
            EXPECT_EQ(frameOf(c.column).rfind(c.base, 0), 0u) << frameOf(c.column);
        }
    }
    EXPECT_EQ(rig.older()->cell(3, 3)->spr->getNumberOfRunningActions(), 0u) << "an ordinary symbol keeps still";
    ASSERT_TRUE(rig.until([&] { return rig.idle(); }));
    rig.scene->spinFunction();
    EXPECT_EQ(frameOf(1), getFileNameByType(KELD_BRIMSA_SYMBOL_WILD_A));
    EXPECT_EQ(rig.older()->cell(1, 3)->spr->getNumberOfRunningActions(), 0u);
    sent = rig.spins();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(rig.playUntil(sent[0], spinReply({stop3()}), [&] { return rig.idle(); }));
}

TEST_F(DolphinRoom, WinningWildAndJackpotSymbolsPlayTheirFrames) {
    EXPECT_TRUE(gSlotInfo().anim_wild);
    winAnimationsAre(*this, "gold_dolPhin_aniWildII_", "item_jack");
}
TEST_F(VolcanoRoom, WinningSymbolsKeepStill) {
    EXPECT_FALSE(gSlotInfo().anim_wild);
    winAnimationsAre(*this, "", "");
}

// A spin whose experience passes the level's maximum waits, after its last column, for the level
// record and its celebration; only the celebration's own close moves it on to the award.
TEST_F(DolphinRoom, ALevelUpOfTheSpinHoldsItsAwardUntilTheCelebrationCloses) {
    const int64_t start = chips();
    scene->spinFunction();
    auto sent = spins();
    ASSERT_EQ(sent.size(), 1u);
    Stop s = stop3();
    line3(s, 500, {1, 1, 1, 1, 1}, 5);
    s.bonus(slots::BONUS_BASE_BIG, 500, {25});
    server->answer(sent[0], spinReply({s}, 2000));  // 1600 + 2000 is past the level's 3000
    ASSERT_TRUE(until([this] { return older()->awaiting() == kv::OlderConsole::Awaiting::LevelUp; }));
    EXPECT_TRUE(older()->isBingoLevelUp());
    bool asked = false;
    for (const auto& r : server->take()) asked = asked || r.path == "info.levelup";
    EXPECT_TRUE(asked);
    shell.advance(120);
    EXPECT_TRUE(awardKinds.empty()) << "the award waits for the level-up";
    kvm::gUser().sendEvent(kvm::User::EVT_USER_UPDATE_LEVEL, levelRecord(4, 4000));
    ASSERT_EQ(celebrationsOn(scene), 1u);
    engine::RefPtr<engine::Node> layer;
    for (const auto& c : scene->getChildren())
        if (dynamic_cast<kvv::Levelup*>(c.get())) layer = c;
    shell.advance(60 * 8);  // longer than the wait for a level record: the celebration shows
    EXPECT_EQ(older()->awaiting(), kv::OlderConsole::Awaiting::LevelUp);
    for (const Value& other : {Value(int64_t(7)), Value()}) kv::EventCenter().sendEvent(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW, other);
    shell.advance(10);
    EXPECT_EQ(older()->awaiting(), kv::OlderConsole::Awaiting::LevelUp) << "another layer's close is not the level-up's";
    layer->removeFromParent();
    kv::EventCenter().sendEvent(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW, int64_t(1));
    ASSERT_TRUE(until([this] { return idle(); }));
    EXPECT_EQ(awardKinds, std::vector<std::string>{"effect_bigwin"});
    EXPECT_FALSE(older()->isBingoLevelUp());
    shell.advance(60);
    // The celebration credits the level's reward as it goes.
    EXPECT_EQ(chips(), start - 25 + 500 + 4000);
}

// A level record that never comes holds the chain for a while only; a late one shows its
// celebration without holding anything, and a spin without a level-up never waits.
TEST_F(DolphinRoom, ALevelRecordThatDoesNotComeHoldsTheChainForAWhileOnly) {
    scene->spinFunction();
    auto sent = spins();
    Stop s = stop3();
    line3(s, 40, {1, 1, 1, 1, 1}, 3);
    server->answer(sent[0], spinReply({s}, 2000));
    ASSERT_TRUE(until([this] { return older()->awaiting() == kv::OlderConsole::Awaiting::LevelUp; }));
    shell.advance(static_cast<int>(60 * kv::OlderConsole::kLevelUpWait) - 30);
    EXPECT_EQ(older()->awaiting(), kv::OlderConsole::Awaiting::LevelUp);
    EXPECT_TRUE(older()->showLines().empty());
    ASSERT_TRUE(until([this] { return !older()->showLines().empty(); }, 60)) << "then the lines show";
    ASSERT_TRUE(until([this] { return idle(); }));
    kvm::gUser().sendEvent(kvm::User::EVT_USER_UPDATE_LEVEL, levelRecord(4, 4000));
    EXPECT_EQ(celebrationsOn(scene), 1u);
    EXPECT_EQ(older()->awaiting(), kv::OlderConsole::Awaiting::Nothing);
    // The model asks once per level: the next spin's experience finds nothing new to wait for.
    scene->spinFunction();
    sent = spins();
    ASSERT_EQ(sent.size(), 1u);
    server->answer(sent[0], spinReply({stop3()}, 10));
    ASSERT_TRUE(until([this] { return idle(); }));
    EXPECT_FALSE(older()->isBingoLevelUp());
}

// Machine 3: the older board comes between the reels' stop and the card pick, whose game opens
// when Collect has credited the reward.
TEST_F(VolcanoRoom, ALevelUpOfTheSpinComesBeforeItsCardPick) {
    const int64_t start = chips();
    scene->spinFunction();
    auto sent = spins();
    Stop s = stop3();
    s.bonus(slots::BONUS_VOLCANO_NORMAL, 0, {2, 0});
    server->answer(sent[0], spinReply({s}, 2000));
    ASSERT_TRUE(until([this] { return older()->awaiting() == kv::OlderConsole::Awaiting::LevelUp; }));
    kvm::gUser().sendEvent(kvm::User::EVT_USER_UPDATE_LEVEL, levelRecord(4, 4000));
    shell.advance(40);
    auto* board = dynamic_cast<kv::Levelup*>(scene->getChildByName(kv::Levelup::kName));
    ASSERT_NE(board, nullptr);
    engine::RefPtr<kv::Levelup> held(board);
    ASSERT_TRUE(until([&] { return !held->counting(); }, 600));
    shell.advance(120);
    EXPECT_EQ(older()->awaiting(), kv::OlderConsole::Awaiting::LevelUp);
    EXPECT_EQ(dynamic_cast<kv::Volcano*>(older())->pickGame(), nullptr) << "the pick waits for Collect";
    tap(held->collectButton());
    EXPECT_EQ(chips(), start - 25 + 4000);
    ASSERT_TRUE(until([this] { return older()->awaiting() == kv::OlderConsole::Awaiting::Pick; }, 10));
    EXPECT_NE(dynamic_cast<kv::BonusPick*>(dynamic_cast<kv::Volcano*>(older())->pickGame()), nullptr);
}

// A card pick of level 0 ends on free games: the pick goes and the normal kind's free games play,
// uncharged, then the free-spin-over pop-up shows their total and the next spin is paid again.
TEST_F(VolcanoRoom, AFreeGamesCardStartsTheCardPicksFreeGames) {
    const int64_t start = chips();
    scene->spinFunction();
    auto sent = spins();
    ASSERT_EQ(sent.size(), 1u);
    Stop s = stop3();
    s.bonus(slots::BONUS_VOLCANO_NORMAL, 0, {0, 3});
    server->answer(sent[0], spinReply({s}));
    ASSERT_TRUE(until([this] { return older()->awaiting() == kv::OlderConsole::Awaiting::Pick; }));
    auto* volcano = dynamic_cast<kv::Volcano*>(older());
    engine::RefPtr<kv::BonusPick> pick(dynamic_cast<kv::BonusPick*>(volcano->pickGame()));
    ASSERT_TRUE(pick);
    for (int card = 1; card <= 6 && !pick->freeGamesShown(); ++card) {
        pick->pickCard(card);
        shell.advance(40);
    }
    ASSERT_TRUE(pick->freeGamesShown());
    EXPECT_NE(pick->getParent(), nullptr) << "the free-games card shows a while";
    EXPECT_TRUE(spins().empty());
    int64_t wins = 0;
    for (int i = 0; i < 3; ++i) {
        std::vector<linktest::Request> next;
        ASSERT_TRUE(until([&] {
            for (auto& q : spins()) next.push_back(q);
            return !next.empty();
        }, 400)) << "free game " << i;
        ASSERT_EQ(next.size(), 1u);
        if (i == 0) {
            EXPECT_EQ(pick->getParent(), nullptr) << "the pick has gone";
            EXPECT_EQ(volcano->pickGame(), nullptr);
        }
        EXPECT_TRUE(older()->freeSpinMode());
        EXPECT_EQ(older()->_freeSpinStatus, 2);
        EXPECT_EQ(older()->freeSpinNum(), 2 - i);
        EXPECT_EQ(chips() + liWinMoney(), start - 25 + wins) << "free game " << i << " is not charged";
        Stop g = stop3();
        line3(g, 7, {2, 2, 2, 2, 2}, 3);
        wins += 7;
        server->answer(next[0], spinReply({g}));
    }
    ASSERT_TRUE(until([this] { return older()->awaiting() == kv::OlderConsole::Awaiting::FreeSpinOver && popup(); }));
    EXPECT_EQ(kv::layoutText(kv::layoutNode(popup(), "Sprite_FreeSpin/BitmapFontLabel_Won")), "21");
    ASSERT_TRUE(pressPopup());
    ASSERT_TRUE(until([this] { return idle(); }));
    EXPECT_FALSE(older()->freeSpinMode());
    EXPECT_TRUE(spins().empty());
    shell.advance(60);
    EXPECT_EQ(chips(), start - 25 + 21);
    scene->spinFunction();
    EXPECT_EQ(chips(), start - 50 + 21) << "paid again";
    sent = spins();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(playUntil(sent[0], spinReply({stop3()}), [this] { return idle(); }));
}

// The reply's bonus types read as the older consoles' kinds, each machine its own.
TEST(OlderConsoles, TheBonusTypesMapOntoTheKindsOfEachMachine) {
    using C = kv::OlderConsole;
    struct Case {
        slots::BonusType type;
        C::BonusKind two, three;
    };
    const Case cases[] = {
        {slots::BONUS_BASE_LINE, C::BONUS_NONE, C::BONUS_NONE},
        {slots::BONUS_STICKY_RESPIN, C::BONUS_SPEC, C::BONUS_SPEC},
        {slots::BONUS_BASE_FREE, C::BONUS_FREE, C::BONUS_FREE},
        {slots::BONUS_BASE_BIG, C::BONUS_BIGWIN, C::BONUS_BIGWIN},
        {slots::BONUS_BASE_MEGA, C::BONUS_MEGA, C::BONUS_MEGAWIN},
        {slots::BONUS_BASE_FIVE, C::BONUS_FIVE, C::BONUS_FIVE},
        {slots::BONUS_BASE_JACKPOT, C::BONUS_JACKPOT, C::BONUS_JACKPOT},
        {slots::BONUS_DOLPHIN_FREE, C::BONUS_FREE, C::BONUS_NONE},
        {slots::BONUS_DOLPHIN_STICK, C::BONUS_DOLPHIN, C::BONUS_NONE},
        {slots::BONUS_VOLCANO_FREE, C::BONUS_NONE, C::BONUS_FREE},
        {slots::BONUS_VOLCANO_NORMAL, C::BONUS_NONE, C::BONUS_NORMAL},
        {slots::BONUS_VOLCANO_BIG, C::BONUS_NONE, C::BONUS_BIGBONUS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(C::bonusKindOf(c.type, 2), c.two) << c.type;
        EXPECT_EQ(C::bonusKindOf(c.type, 3), c.three) << c.type;
    }
}

// A reply's flags: the scatter columns of each result, its kinds, and the dolphin's landing cell
// before each result that follows a dolphin result.
TEST_F(DolphinRoom, AReplysFlagsGiveTheScatterColumnsKindsAndLandingCells) {
    scene->spinFunction();
    auto sent = spins();
    Stop a = stop3(), b = stop3();
    scatters(a, {{0, 1}, {2, 0}});
    a.bonus(slots::BONUS_DOLPHIN_STICK, 0, {7});
    b.bonus(slots::BONUS_BASE_FIVE);
    server->answer(sent[0], spinReply({a, b}));
    ASSERT_TRUE(until([this] { return older()->results().size() == 2; }));
    const auto& r = older()->results();
    EXPECT_EQ(r[0].freeSpin, (std::array<bool, 5>{true, false, true, false, false}));
    EXPECT_TRUE(r[0].kinds.isBingoDolphin);
    EXPECT_FALSE(r[0].kinds.isBingoFive);
    EXPECT_TRUE(r[1].kinds.isBingoFive);
    EXPECT_EQ(r[1].scatterColumns(), 0);
    const auto& poss = dynamic_cast<kv::Dolphin*>(older())->dolphinSpecPoss();
    ASSERT_EQ(poss.size(), 1u);
    EXPECT_EQ(poss.at(1), (std::pair<int, int>{3, 3}));
    ASSERT_TRUE(until([this] { return idle(); }, 4000));
}

// The dolphin's float: 1 s after the last stop, column 1 floats its special and wild symbols
// 0.3 s later and column 5 1.5 s later; the columns between float nothing (the dolphin's landing
// column floats its wild when it arrives).
TEST_F(DolphinRoom, TheDolphinsFloatRunsOnColumnsOneAndFiveAtTheirTimes) {
    scene->spinFunction();
    auto sent = spins();
    Stop a = stop3(), b = stop3();
    for (int c = 0; c < 5; ++c) a.symbol(c, 1, KELD_BRIMSA_SYMBOL_WILD_A);
    a.bonus(slots::BONUS_DOLPHIN_STICK, 0, {7});  // lands on column 3
    server->answer(sent[0], spinReply({a, b}));
    ASSERT_TRUE(until([this] { return older()->machine()->getVols()[4]->state == ItemVol::AtRest && !turning(); }, 2000));
    const auto& vols = older()->machine()->getVols();
    std::array<int, 5> firstFloat{-1, -1, -1, -1, -1};
    for (int f = 0; f < 240; ++f) {
        shell.frame();
        for (std::size_t c = 0; c < 5; ++c)
            for (const auto& cell : vols[c]->list)
                if (cell->isFloating() && firstFloat[c] < 0) firstFloat[c] = f + 1;
    }
    EXPECT_NEAR(firstFloat[0], 78, 2) << "column 1 at 1.3 s";
    EXPECT_NEAR(firstFloat[4], 150, 2) << "column 5 at 2.5 s";
    EXPECT_EQ(firstFloat[1], -1);
    EXPECT_EQ(firstFloat[3], -1);
    ASSERT_TRUE(until([this] { return idle(); }, 4000));
}

// Each splashed scatter cell plays the scatter sound: two in column 1 and one in column 2 play it
// three times.
TEST_F(DolphinRoom, EverySplashedScatterCellPlaysTheScatterSound) {
    scene->spinFunction();
    auto sent = spins();
    Stop s = stop3();
    scatters(s, {{0, 0}, {0, 2}, {1, 1}});
    shell.audio->clearCalls();
    server->answer(sent[0], spinReply({s}));
    ASSERT_TRUE(until([this] { return idle(); }, 2000));
    const auto played = shell.audio->effectsPlayed();
    EXPECT_EQ(std::count(played.begin(), played.end(), SoundConfig().SOUND_DOLPHIN_SCATTER), 3);
}

// The big bonus says what it gives and pays it: its result counts the prize up coin by coin and,
// when it closes, the prize counts up on LAST WIN and is credited once; a card pick of level 0
// says how many free games its free-games card gives.
TEST_F(VolcanoRoom, TheBigBonusShowsAndPaysItsPrizeAndTheFreeGamesCardSaysHowMany) {
    const int64_t start = chips();
    scene->spinFunction();
    auto sent = spins();
    Stop s = stop3();
    s.bonus(slots::BONUS_VOLCANO_NORMAL, 0, {2, 0});
    s.bonus(slots::BONUS_VOLCANO_BIG, 150, {3});
    server->answer(sent[0], spinReply({s}));
    ASSERT_TRUE(until([this] { return older()->awaiting() == kv::OlderConsole::Awaiting::Pick; }));
    engine::RefPtr<kv::BigBonusGame> big(dynamic_cast<kv::BigBonusGame*>(dynamic_cast<kv::Volcano*>(older())->pickGame()));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->prize(), 150);
    std::vector<std::string> shown;
    ASSERT_TRUE(until([&] {
        for (int t = 1; t <= 15; ++t) big->pickTile(t);
        const std::string text = kv::layoutText(big->layout()->findChildByName("BitmapFontLabel_Win"));
        if (big->layout()->findChildByName("Node_Over")->isVisible() && (shown.empty() || shown.back() != text)) shown.push_back(text);
        return idle();
    }, 3000));
    EXPECT_EQ(shown, (std::vector<std::string>{"0", "50", "100", "150"}));
    shell.advance(120);
    EXPECT_EQ(chips(), start - 25 + 150);
    EXPECT_EQ(lastWin(), "150");

    scene->spinFunction();
    sent = spins();
    Stop f = stop3();
    f.bonus(slots::BONUS_VOLCANO_NORMAL, 0, {0, 5});
    server->answer(sent[0], spinReply({f}));
    ASSERT_TRUE(until([this] { return older()->awaiting() == kv::OlderConsole::Awaiting::Pick; }));
    engine::RefPtr<kv::BonusPick> pick(dynamic_cast<kv::BonusPick*>(dynamic_cast<kv::Volcano*>(older())->pickGame()));
    ASSERT_TRUE(pick);
    engine::Node* text = pick->layout()->findChildByName("Text_FreeGames");
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->isVisible());
    for (int card = 1; card <= 6 && !pick->freeGamesShown(); ++card) {
        pick->pickCard(card);
        shell.advance(40);
    }
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(kv::layoutText(text), "5 FREE GAMES");
}

}  // namespace
}  // namespace roomtest
