// The reel engine: column cadence, the reply wait and time-outs, reply parsing, respins, the
// refused replies, the line display and the column effects.

#include <gtest/gtest.h>

#include <algorithm>

#include "ReelRig.h"
#include "engine/sprites/Sprite.h"

using namespace reeltest;

namespace {

using ReelEngineTest = ReelRig;

// The frame (counted from the call) on which each column enters `state`.
std::vector<int> framesEntering(ReelRig& t, Machine& m, int state, int limit) {
    // -1 stands for "not entered within the limit", and the first entry is kept even if a column
    // enters the state again.
    std::vector<int> at(m._vols.size(), -1);
    std::vector<int> before(m._vols.size());
    // The states before the first frame are recorded so that a column already in the wanted state
    // is not taken for one that has just entered it.
    for (size_t i = 0; i < m._vols.size(); ++i) before[i] = m._vols[i]->state;
    for (int f = 1; f <= limit; ++f) {
        t.frames(m, 1);
        for (size_t i = 0; i < m._vols.size(); ++i) {
            if (at[i] < 0 && m._vols[i]->state == state && before[i] != state) at[i] = f;
            before[i] = m._vols[i]->state;
        }
    }
    return at;
}

TEST_F(ReelEngineTest, ColumnsStartEvery21FramesAndStop20FramesAfterTheLastStartWhenTheReplyIsIn) {
    auto m = machine();
    pb::SpinResponse reply;
    addResult(reply);
    // The reply is handed over before the first column has started, which shows that an early
    // reply does not shorten the starts or the wait after them.
    m->setSpinStart();
    EXPECT_TRUE(m->getSpinStatus());
    EXPECT_TRUE(m->setSpinResult(reply));
    // The starts, then the stop commands (a column runs to its stop in state 2).
    std::vector<int> starts(5, -1), stopsAt(5, -1);
    for (int f = 1; f <= 240; ++f) {
        frames(*m, 1);
        for (size_t i = 0; i < 5; ++i) {
            if (starts[i] < 0 && m->_vols[i]->state == ItemVol::Starting) starts[i] = f;
            if (stopsAt[i] < 0 && m->_vols[i]->state == ItemVol::Running) stopsAt[i] = f;
        }
    }
    // Column i, counted from zero, starts on frame 21 x (i + 1), so the last one starts on 5 x 21
    // = 105.
    EXPECT_EQ(starts, (std::vector<int>{21, 42, 63, 84, 105}));
    // The wait ends 20 frames after the last start, on 125. The stops then use the same spacing as
    // the starts: 125 + 21 = 146, then one every 21 frames up to 230.
    EXPECT_EQ(stopsAt, (std::vector<int>{146, 167, 188, 209, 230}));
    runToRest(*m);
    // Each column reports its rest once, left to right, with the machine's tag.
    ASSERT_EQ(stops.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(stops[i].second["lie"].asInt(), static_cast<int64_t>(i) + 1);
        EXPECT_EQ(stops[i].second["tag"].asInt(), 1);
        // The first member is the step at which the event arrived, so the columns must come to
        // rest one after another and never in the same frame.
        if (i) EXPECT_GT(stops[i].first, stops[i - 1].first);
    }
    EXPECT_EQ(shown(*m), symbolsOf(reply.results(0)));
    EXPECT_TRUE(timeouts.empty());
}

TEST_F(ReelEngineTest, TheWaitAfterTheLastStartLasts20FramesFromTheReplyWhenItComesLate) {
    auto m = machine();
    pb::SpinResponse reply;
    addResult(reply);
    m->setSpinStart();
    frames(*m, 105 + 50);  // last start on 105, then 50 frames of waiting
    EXPECT_EQ(m->_gameStatus, Machine::Waiting);
    EXPECT_TRUE(m->setSpinResult(reply));
    // The 19 and the single frame pin the end of the wait to exactly the twentieth frame after the
    // reply, although 50 frames of waiting had already passed.
    frames(*m, 19);
    EXPECT_EQ(m->_gameStatus, Machine::Waiting);
    frames(*m, 1);
    EXPECT_EQ(m->_gameStatus, Machine::Stopping);
    // The first stop 21 frames later.
    auto at = framesEntering(*this, *m, ItemVol::Running, 30);
    // The stopping stage counts a full column spacing before its first stop, just as the spin does
    // before its first start.
    EXPECT_EQ(at[0], 21);
}

TEST_F(ReelEngineTest, NoReplyWarnsAt360AndGivesUpAt720WithTheColumnsAtRestAndANewSpinPossible) {
    auto m = machine();
    m->setSpinStart();
    const int64_t begin = steps;
    // Both time-outs count from the last start on frame 105 and not from the call, so the spin is
    // given up on frame 825.
    frames(*m, 105 + 720);
    ASSERT_EQ(timeouts.size(), 2u);
    EXPECT_EQ(timeouts[0].second, 1);
    EXPECT_EQ(timeouts[1].second, 2);
    EXPECT_EQ(timeouts[0].first - begin, 105 + 360);
    EXPECT_EQ(timeouts[1].first - begin, 105 + 720);
    // Giving up ends the spin completely: the machine is idle, the columns are put back without a
    // bounce, and listeners get the second time-out event in place of the stop events.
    EXPECT_EQ(m->_gameStatus, Machine::Idle);
    EXPECT_FALSE(m->getSpinStatus());
    for (auto& c : m->_vols) EXPECT_FALSE(c->isTurning());
    // Cells stand at their homes, no stop event went out.
    for (auto& c : m->_vols)
        for (size_t i = 0; i < c->list.size(); ++i)
            EXPECT_FLOAT_EQ(c->list[i]->getPosY(), c->startPosY + static_cast<float>(i) * c->interval);
    EXPECT_TRUE(stops.empty());
    // The reply that comes after the give-up belongs to no spin.
    pb::SpinResponse late;
    addResult(late);
    // A reply is accepted only while a spin waits for one. Keeping this one would let the next
    // spin stop on old symbols.
    EXPECT_FALSE(m->setSpinResult(late));
    EXPECT_TRUE(m->_spinResults.empty());
    // A new spin runs normally.
    m->setSpinStart();
    pb::SpinResponse reply;
    addResult(reply, 5, 4, 7);
    EXPECT_TRUE(m->setSpinResult(reply));
    runToRest(*m);
    EXPECT_EQ(shown(*m), symbolsOf(reply.results(0)));
    EXPECT_EQ(stops.size(), 5u);
}

TEST_F(ReelEngineTest, AShortenedTimingRunsEveryStageOnItsOwnCountsAndNeverGivesUpBeforeItWarns) {
    auto m = machine();
    m->setTiming({0, 3, 6, 2});  // no count below a frame; the give-up after the warning
    // The spacing of 0 is raised to 1, and the give-up of 2, which lies before the warning at 6,
    // is moved to 6 + 1 = 7.
    EXPECT_EQ(m->timing().columnCadence, 1);
    EXPECT_EQ(m->timing().timeoutGiveUp, 7);
    m->setSpinStart();
    const int64_t begin = steps;
    std::vector<int> starts(5, -1);
    for (int f = 1; f <= 10 + 7; ++f) {
        frames(*m, 1);
        for (size_t i = 0; i < 5; ++i)
            if (starts[i] < 0 && m->_vols[i]->state == ItemVol::Starting) starts[i] = f;
    }
    // A spacing count of 1 takes two frames per column, just as the default takes 21 for a count
    // of 20, so the fifth column starts on frame 10.
    EXPECT_EQ(starts, (std::vector<int>{2, 4, 6, 8, 10}));
    ASSERT_EQ(timeouts.size(), 2u);
    EXPECT_EQ(timeouts[0].first - begin, 10 + 6);
    // The warning comes on frame 16 and the give-up on 17, so both events still go out, in that
    // order and in separate frames.
    EXPECT_EQ(timeouts[1].first - begin, 10 + 7);
    EXPECT_EQ(m->_gameStatus, Machine::Idle);
    // With its reply in, the wait lasts 3 frames from the last start; the columns then stop one
    // every 2 frames, on the reply.
    pb::SpinResponse reply;
    addResult(reply, 5, 4, 3);
    m->setSpinStart();
    ASSERT_TRUE(m->setSpinResult(reply));
    // These ten frames cover the five starts, so the counts below begin at the last start.
    frames(*m, 10);
    auto at = framesEntering(*this, *m, ItemVol::Running, 20);
    // Three frames of waiting plus two of spacing give 5 for the first stop, then one follows
    // every two frames.
    EXPECT_EQ(at, (std::vector<int>{5, 7, 9, 11, 13}));
    runToRest(*m);
    EXPECT_EQ(shown(*m), symbolsOf(reply.results(0)));
    EXPECT_EQ(stops.size(), 5u);
}

TEST_F(ReelEngineTest, ASecondReplyForOneSpinIsDroppedAndTheNextSpinWaitsForItsOwn) {
    auto m = machine();
    pb::SpinResponse first, second;
    addResult(first, 5, 4, 1);
    addResult(second, 5, 4, 5);
    EXPECT_FALSE(m->setSpinResult(first)) << "no spin is running";
    m->setSpinStart();
    EXPECT_TRUE(m->setSpinResult(first));
    // The first reply accepted for a spin wins; the second must not replace symbols that the
    // columns may already be stopping on.
    EXPECT_FALSE(m->setSpinResult(second));
    runToRest(*m);
    EXPECT_EQ(shown(*m), symbolsOf(first.results(0)));
    // Showing the lines is what ends a spin whose columns are at rest, so this comes before the
    // next start.
    m->playShowLineAnimate(false);
    // The next spin does not stop on anything until its reply comes.
    m->setSpinStart();
    // The status is cleared by the start. A value left from the previous reply would make the
    // machine stop the columns at once.
    EXPECT_EQ(m->_serverStatus, 0);
    // The 300 frames hold 105 of starts and 195 of waiting, well short of the warning on frame
    // 465.
    frames(*m, 300);
    EXPECT_EQ(m->_gameStatus, Machine::Waiting);
    EXPECT_TRUE(m->setSpinResult(second));
    runToRest(*m);
    EXPECT_EQ(shown(*m), symbolsOf(second.results(0)));
}

TEST_F(ReelEngineTest, AThreeResultReplySumsTheLinesCountsExperienceOnceAndRespinsTwice) {
    auto m = machine();
    pb::SpinResponse reply;
    // Experience belongs to the whole reply while the chips belong to the bonuses of its results,
    // so only the chips are added up.
    reply.set_exp(40);
    for (int i = 0; i < 3; ++i) {
        pb::Result* r = addResult(reply, 5, 4, 1 + i);
        addBonus(r, pb::BONUS_BASE_LINE, {0, 1, 0, 1, 0, 1, 0, 0, 0, 0}, 100 * (i + 1));
    }
    m->setSpinStart();
    ASSERT_TRUE(m->setSpinResult(reply));
    // The sum 100 + 200 + 300 is there as soon as the reply is accepted, before a single column
    // has stopped.
    EXPECT_EQ(m->getChips(), 600);
    EXPECT_EQ(m->getExp(), 40);
    runToRest(*m);
    EXPECT_EQ(shown(*m), symbolsOf(reply.results(0)));
    m->playShowLineAnimate(false);
    // A respin plays the next result of the reply already held, so no setSpinResult call follows
    // it. The index counts from one and is 2 for the second result.
    EXPECT_TRUE(m->setSpinNext());
    EXPECT_TRUE(m->getSpinStatus());
    EXPECT_EQ(m->getSpinIndex(), 2);
    runToRest(*m);
    EXPECT_EQ(shown(*m), symbolsOf(reply.results(1)));
    EXPECT_TRUE(m->setSpinNext("HHSR_rotation.mp3"));
    runToRest(*m);
    EXPECT_EQ(shown(*m), symbolsOf(reply.results(2)));
    // After the last result there is nothing left to play: the call returns false and the index
    // stays at 3.
    EXPECT_FALSE(m->setSpinNext());
    EXPECT_EQ(m->getSpinIndex(), 3);
    // The respins must not add the chips or the experience again.
    EXPECT_EQ(m->getChips(), 600);
    EXPECT_EQ(m->getExp(), 40);
    auto fx = effects();
    // The default sound belongs to the first spin and the first respin; the name passed to the
    // second respin replaces it there.
    EXPECT_EQ(std::count(fx.begin(), fx.end(), "Tiger_rotation.mp3"), 2);
    EXPECT_EQ(std::count(fx.begin(), fx.end(), "HHSR_rotation.mp3"), 1);
}

TEST_F(ReelEngineTest, LineParamsArePairsOfRowAndHitWithATrailingValueDropped) {
    auto m = machine();
    pb::SpinResponse reply;
    pb::Result* r = addResult(reply);
    // Nine values make four points, (1,1), (0,1), (2,1) and (1,0), and the last 3 has no partner.
    addBonus(r, pb::BONUS_BASE_LINE, {1, 1, 0, 1, 2, 1, 1, 0, 3}, 50);
    m->setSpinStart();
    ASSERT_TRUE(m->setSpinResult(reply));
    ASSERT_EQ(m->_spinLines.size(), 1u);
    ASSERT_EQ(m->_spinLines[0].size(), 1u);
    EXPECT_EQ(m->_spinLines[0][0].line, (std::vector<LinePoint>{{1, 1}, {0, 1}, {2, 1}, {1, 0}}));
    // A segment joins two neighbouring points, so four points need three.
    EXPECT_EQ(m->_spinLines[0][0].drawline->lineSections.size(), 3u);
}

TEST_F(ReelEngineTest, PairCollectionsKeepTheLastChipsAndEachResultsOwnHearts) {
    auto m = machine(2, 3, 5);
    pb::SpinResponse reply;
    // The first value is the chips, and pairs of column and row follow: (0, 0) and (2, 1).
    addBonus(addResult(reply, 5, 3), pb::BONUS_PAIR_COLL, {300, 0, 0, 2, 1, 4});  // trailing 4 dropped
    addBonus(addResult(reply, 5, 3), pb::BONUS_PAIR_COLL, {700, 1, 2});
    m->setSpinStart();
    ASSERT_TRUE(m->setSpinResult(reply));
    // The chips of the second result replace those of the first; they are not added up to 1000.
    EXPECT_EQ(m->getHeartChips(), 700);
    EXPECT_EQ(m->_spinHeart[0], (std::vector<Machine::Cell>{{0, 0}, {2, 1}}));
    EXPECT_EQ(m->_spinHeart[1], (std::vector<Machine::Cell>{{1, 2}}));
    // The number is that of the result being played, so it falls to 1 after the respin below.
    EXPECT_EQ(m->getHeartNum(), 2);
    runToRest(*m);
    // The heart rows of each column carry the mark.
    EXPECT_TRUE(m->_vols[0]->list[1]->sprCornerMark);
    // The heart in column 2, row 1 marks list[2], as list[0] is the hidden cell under row 0.
    EXPECT_TRUE(m->_vols[2]->list[2]->sprCornerMark);
    EXPECT_FALSE(m->_vols[1]->list[1]->sprCornerMark);
    EXPECT_EQ(stops.back().second["tag"].asInt(), 2);
    m->playShowLineAnimate(false);
    // The second argument keeps the drawn lines; the empty first one names no sound.
    ASSERT_TRUE(m->setSpinNext({}, false));
    EXPECT_EQ(m->getHeartNum(), 1);
}

// Describes one reply to be refused: what names the case in a failure message, and make spoils a
// fresh reply in that one way.
struct BadReply {
    const char* what;
    std::function<void(pb::SpinResponse&)> make;
};

TEST_F(ReelEngineTest, AReplyThatDoesNotFitTheReelSetFailsTheSpinWithoutReadingOutsideIt) {
    const std::vector<BadReply> cases = {
        {"no results", [](pb::SpinResponse&) {}},
        {"a reel missing", [](pb::SpinResponse& r) { addResult(r, 4, 4); }},
        {"a reel short of rows in the second result", [](pb::SpinResponse& r) {
             addResult(r);
             addResult(r)->mutable_reels(3)->mutable_symbols()->RemoveLast();
         }},
        {"a symbol 0", [](pb::SpinResponse& r) { addResult(r)->mutable_reels(2)->set_symbols(1, 0); }},
        {"a symbol 17", [](pb::SpinResponse& r) { addResult(r)->mutable_reels(4)->set_symbols(3, 17); }},
        {"a line on row 4", [](pb::SpinResponse& r) { addBonus(addResult(r), pb::BONUS_BASE_LINE, {0, 1, 4, 1}, 5); }},
        {"a line on row -1", [](pb::SpinResponse& r) { addBonus(addResult(r), pb::BONUS_BASE_LINE, {-1, 1}, 5); }},
        {"a line of six columns", [](pb::SpinResponse& r) { addBonus(addResult(r), pb::BONUS_BASE_LINE, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, 5); }},
        {"a hit flag of 2", [](pb::SpinResponse& r) { addBonus(addResult(r), pb::BONUS_BASE_LINE, {0, 2}, 5); }},
        {"negative line chips", [](pb::SpinResponse& r) { addBonus(addResult(r), pb::BONUS_BASE_LINE, {0, 1}, -5); }},
        {"a heart in column 5", [](pb::SpinResponse& r) { addBonus(addResult(r), pb::BONUS_PAIR_COLL, {10, 5, 0}); }},
        {"a sticky cell on row 4", [](pb::SpinResponse& r) { addBonus(addResult(r), pb::BONUS_STICKY_RESPIN, {0, 4}); }},
    };
    // One machine goes through the whole table, so a refusal that leaves anything behind also
    // disturbs the cases after it.
    auto m = machine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stops.clear();
        m->setSpinStart();
        frames(*m, 50);  // two columns turning
        pb::SpinResponse reply;
        c.make(reply);
        EXPECT_FALSE(m->setSpinResult(reply));
        EXPECT_FALSE(m->getSpinStatus());
        // A refused reply ends the spin at once, without waiting for a time-out, and the columns
        // already turning are brought to rest.
        EXPECT_EQ(m->_gameStatus, Machine::Idle);
        EXPECT_EQ(m->_serverStatus, 0);
        // In the case with the short second result the first result is well formed, yet it is not
        // kept: the reply is taken whole or not at all.
        EXPECT_TRUE(m->_spinResults.empty());
        EXPECT_EQ(m->getChips(), 0);
        for (auto& col : m->_vols) EXPECT_FALSE(col->isTurning());
        // The idle machine runs on to show that no stop command or time-out count from the failed
        // spin is still pending.
        frames(*m, 300);
        EXPECT_TRUE(stops.empty());
        EXPECT_TRUE(timeouts.empty());
    }
    // A good reply after all of them still plays.
    m->setSpinStart();
    pb::SpinResponse good;
    addResult(good);
    EXPECT_TRUE(m->setSpinResult(good));
    runToRest(*m);
    EXPECT_EQ(shown(*m), symbolsOf(good.results(0)));
}

TEST_F(ReelEngineTest, ANullReplyChangesNothing) {
    auto m = machine();
    m->setSpinStart();
    // A null pointer counts as no reply at all, so the spin goes on waiting. A reply object
    // without results, by contrast, ends the spin.
    EXPECT_FALSE(m->setSpinResult(nullptr));
    EXPECT_TRUE(m->getSpinStatus());
    EXPECT_EQ(m->_gameStatus, Machine::Starting);
}

// Lines: all shown together, then one at a time each second.
struct LineRig : ReelRig {
    std::unique_ptr<Machine> m;
    int calls = 0;
    // Plays a spin to rest with the given number of lines, line i lying on row i % 4 with hits in
    // the first three columns. The recorded sounds are cleared at the end so that the tests see
    // only those of the line display. A failed assertion in here leaves this helper but not the
    // test that called it.
    void spin(int lines) {
        m = machine();
        pb::SpinResponse reply;
        pb::Result* r = addResult(reply);
        for (int i = 0; i < lines; ++i) addBonus(r, pb::BONUS_BASE_LINE, {i % 4, 1, i % 4, 1, i % 4, 1, 0, 0, 0, 0}, 10);
        m->setSpinStart();
        ASSERT_TRUE(m->setSpinResult(reply));
        runToRest(*m);
        audio().clearCalls();
    }
    // A line counts as visible only when no segment is less than fully opaque. A removed line has
    // no segments and would also pass, so removal is checked through lineSections instead.
    bool visible(int line) const {
        for (auto& s : m->_spinLines[0][static_cast<size_t>(line)].drawline->lineSections)
            if (s->getOpacity() != 255) return false;
        return true;
    }
};
using LineDisplayTest = LineRig;

TEST_F(LineDisplayTest, SeveralLinesShowTogetherThenCycleOneASecond) {
    spin(3);
    m->playShowLineAnimate(true, [this] { ++calls; });
    EXPECT_FALSE(m->getSpinStatus());
    EXPECT_TRUE(visible(0) && visible(1) && visible(2));
    // The win sound is played once for the whole group and not once per line.
    EXPECT_EQ(effects(), (std::vector<std::string>{"Tiger_win.mp3"}));
    frames(*m, 60);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(visible(0) && visible(1) && visible(2)) << "until the cycle's first tick";
    std::vector<int> order;
    // Four ticks for three lines, so that the return from the last line to the first is seen too.
    for (int s = 0; s < 4; ++s) {
        frames(*m, 60);
        int only = -1, count = 0;
        for (int i = 0; i < 3; ++i)
            if (visible(i)) only = i, ++count;
        EXPECT_EQ(count, 1);
        order.push_back(only);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0}));
    // The single form raises the hit symbols over the segments.
    auto& cell = *m->_vols[0]->list[1];
    EXPECT_EQ(cell.spr->getLocalZOrder(), kItemTopZ);
    m->removeAllLines();
    // Two more seconds would bring two ticks if the cycle were still scheduled.
    frames(*m, 120);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(m->_spinLines[0][static_cast<size_t>(i)].drawline->lineSections.empty());
    // Removing the lines also has to undo what they did to the cells, both the raised depth and
    // the hit animation.
    EXPECT_EQ(cell.spr->getLocalZOrder(), kItemZ);
    EXPECT_EQ(cell.sprAnimate->getOpacity(), 0);
    EXPECT_EQ(calls, 1);
}

TEST_F(LineDisplayTest, OneLineIsShownAgainAloneAfterASecondAndStays) {
    spin(1);
    m->playShowLineAnimate(true, [this] { ++calls; });
    frames(*m, 60);
    EXPECT_TRUE(visible(0));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(m->_schedulerSingleLine) << "no cycle for a single line";
    frames(*m, 300);
    EXPECT_TRUE(visible(0));
}

TEST_F(LineDisplayTest, NoLineShowsNothingAndStillCallsBackAfterASecond) {
    spin(0);
    m->playShowLineAnimate(true, [this] { ++calls; });
    EXPECT_TRUE(effects().empty());
    // The callback is due after 60 frames even with nothing to show, so a caller that continues
    // from it is not left hanging.
    frames(*m, 59);
    EXPECT_EQ(calls, 0);
    frames(*m, 1);
    EXPECT_EQ(calls, 1);
}

TEST_F(LineDisplayTest, WithoutTheSinglePhaseTheLinesStayTogether) {
    spin(2);
    m->playShowLineAnimate(false, [this] { ++calls; });
    // Four seconds leave time for several ticks of a cycle, and the callback must still have come
    // only once.
    frames(*m, 240);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(visible(0) && visible(1));
}

TEST_F(LineDisplayTest, ARespinWithClearFalseKeepsTheLinesAndWithClearRemovesThem) {
    m = machine();
    pb::SpinResponse reply;
    for (int i = 0; i < 3; ++i) addBonus(addResult(reply), pb::BONUS_BASE_LINE, {0, 1, 0, 1, 0, 1}, 10);
    m->setSpinStart();
    ASSERT_TRUE(m->setSpinResult(reply));
    runToRest(*m);
    m->playShowLineAnimate(false);
    ASSERT_TRUE(m->setSpinNext({}, false));
    for (auto& s : m->_spinLines[0][0].drawline->lineSections) EXPECT_EQ(s->getOpacity(), 255);
    // The lines checked belong to the first result while the second is being played, so clearing
    // reaches back to earlier results as well.
    ASSERT_TRUE(m->setSpinNext());
    EXPECT_TRUE(m->_spinLines[0][0].drawline->lineSections.empty());
}

// Kind 1 reads the first parameter, 500, and kind 2 the chips field, 90. Another kind, a null
// bonus or a bonus without parameters gives 0.
TEST_F(ReelEngineTest, ChipsOfABonusByKind) {
    pb::Bonus b;
    b.add_params(500);
    b.add_params(2);
    b.set_chips(90);
    pb::Bonus empty;
    EXPECT_EQ(Machine::get_Win_or_share_chips(nullptr, 1), 0);
    EXPECT_EQ(Machine::get_Win_or_share_chips(&b, 1), 500);
    EXPECT_EQ(Machine::get_Win_or_share_chips(&b, 2), 90);
    EXPECT_EQ(Machine::get_Win_or_share_chips(&b, 3), 0);
    EXPECT_EQ(Machine::get_Win_or_share_chips(&empty, 1), 0);
    EXPECT_EQ(Machine::get_Win_or_share_chips(&empty, 2), 0);
}

TEST_F(ReelEngineTest, ScatterCheckHighlightsMatchingCellsOnceAndCallsBackAtOnce) {
    auto m = machine();
    pb::SpinResponse reply;
    pb::Result* r = addResult(reply);
    // Rows 1 and 3 of the first reel become list[2] and list[4], so two cells of that column
    // match.
    r->mutable_reels(0)->set_symbols(1, KELD_BRIMSA_SYMBOL_FREE);
    r->mutable_reels(0)->set_symbols(3, KELD_BRIMSA_SYMBOL_FREE);
    m->setSpinStart();
    ASSERT_TRUE(m->setSpinResult(reply));
    runToRest(*m);
    audio().clearCalls();
    std::vector<bool> results;
    // The column is counted from one, so 2 means the second reel, which has no match: it calls
    // back with false and plays no sound.
    m->checkItemType(2, KELD_BRIMSA_SYMBOL_FREE, "waterfall-", 1, 8, 0.1f, 1, [&](bool f) { results.push_back(f); });
    EXPECT_TRUE(effects().empty());
    m->checkItemType(1, KELD_BRIMSA_SYMBOL_FREE, "waterfall-", 1, 8, 0.1f, 1, [&](bool f) { results.push_back(f); });
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    // The sound is played per matching cell, while the callback comes once per call, before the
    // animations have ended.
    EXPECT_EQ(effects(), (std::vector<std::string>{"Tiger_scatter_appear.mp3", "Tiger_scatter_appear.mp3"}));
    auto& hl = *m->_vols[0]->list[2]->sprAnimate;
    EXPECT_EQ(hl.getOpacity(), 255);
    // The highlight uses its own anchor while it plays. It has to be reset afterwards, as the same
    // sprite also shows the cell's other hit animations.
    EXPECT_EQ(hl.getAnchorPoint(), engine::Vec2(0.5f, 0.37f));
    EXPECT_EQ(m->_vols[0]->list[1]->sprAnimate->getOpacity(), 0) << "row 0 is no scatter";
    // The animation takes 0.8 s, or 48 frames, so two more make sure that it has ended.
    frames(*m, 50);  // 8 frames of 0.1 s
    EXPECT_EQ(hl.getOpacity(), 0);
    EXPECT_EQ(hl.getAnchorPoint(), engine::Vec2(0.5f, 0.5f));
}

TEST_F(ReelEngineTest, ColumnAnimationsStartDelayApartAndCallBackWithTheLast) {
    auto m = machine();
    int called = -1;
    const int64_t begin = rig.frames;
    // Columns are counted from one and start 0.3 s apart, so the fifth starts at 4 x 0.3 = 1.2 s,
    // which is frame 72. The callback comes with that start and not with the end of the animation.
    m->playSpecAnimate({1, 2, 3, 4, 5}, 0.3f, "freeze-", 1, 28, 0.04f, 1, [&] { called = static_cast<int>(rig.frames - begin); });
    EXPECT_TRUE(m->_vols[0]->_specSpr);
    // Only the first column starts within the call; the second still waits for its delay.
    EXPECT_FALSE(m->_vols[1]->_specSpr);
    frames(*m, 80);
    EXPECT_EQ(called, 72);  // 1.2 s on the 60 Hz clock
    auto fx = effects();
    EXPECT_EQ(std::count(fx.begin(), fx.end(), "HHSR_fire.mp3"), 5);
    frames(*m, 80);  // 28 frames of 0.04 s after the last start
    // The last animation runs 28 x 0.04 = 1.12 s, about 68 frames from frame 72, so it is over by
    // frame 140 and its sprite is gone before frame 160.
    for (auto& c : m->_vols) EXPECT_FALSE(c->_specSpr);
}

TEST_F(ReelEngineTest, StickyCellsFloatOverTheTurningColumnAndGoBackWithTheirSymbol) {
    auto m = machine();
    // Cells are named by column and row, so {2, 2} is list[3] of the third column. Its symbol is
    // noted before the spin changes it.
    const int sym = m->_vols[2]->list[3]->itemType;
    m->setItemFloat({{2, 2}, {2, 2}, {7, 0}, {0, 9}});  // the repeat and the cells outside change nothing
    Item& cell = *m->_vols[2]->list[3];
    ASSERT_TRUE(cell.itemFloat);
    const engine::Vec2 at = cell.itemFloat->getPosition();
    m->setSpinStart();
    frames(*m, 150);
    // The floating copy does not move with its cell: by now the last column has been started too,
    // yet the copy keeps its place.
    EXPECT_EQ(cell.itemFloat->getPosition(), at);
    m->setItemFloatGone();
    EXPECT_FALSE(cell.itemFloat);
    EXPECT_EQ(cell.itemType, sym);
    int floats = 0;
    for (auto& c : m->_vols)
        for (auto& i : c->list) floats += i->isFloating();
    // Counted over the whole machine, so a float set by mistake for one of the two cells outside
    // would be found as well.
    EXPECT_EQ(floats, 0);
}

}  // namespace
