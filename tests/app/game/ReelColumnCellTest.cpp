// Reel columns and cells: the motion to the stop, the bounce, the stop event, bar switching,
// heart marks, wrapping and symbol choice, freezing and the win decorations.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "ReelRig.h"
#include "app/game/machine/GameStatus.h"
#include "engine/scene/Layer.h"
#include "engine/sprites/Sprite.h"

using namespace reeltest;

namespace {

// Drives single reel columns and single cells by hand, without a machine around them. A column
// goes from setStartSpin through the wind-up to full speed, takes its symbols from setOverSpin,
// runs to the stop, bounces and comes to rest. step() advances the column before the engine frame,
// and toRest() repeats that until the column rests or 400 steps have passed. The cell tests build
// cells directly on the same layer and change the shared item table where they need a symbol
// without a frame. Row r of a result belongs to list[r + 1], as list[0] is the hidden cell below
// the window.
struct ColumnRig : ReelRig {
    engine::RefPtr<engine::Layer> layer;
    void SetUp() override {
        ReelRig::SetUp();
        layer = engine::Layer::create();
        scene->addChild(layer);
    }
    std::unique_ptr<ItemVol> column(int lie = 0, int rows = 4) {
        gSlotInfo()._mode_h = rows;
        // The column gets two cells more than the visible rows, one hidden at either end. The row
        // count goes into the shared slot info before the column is created.
        return CreateItemVol(3, layer.get(), {200, 144}, 126, rows + 2, lie, 120, 6, 130, 480);
    }
    void step(ItemVol& c, int n) {
        for (int i = 0; i < n; ++i) {
            c.update();
            rig.frame();
        }
    }
    int toRest(ItemVol& c) {
        int n = 0;
        while (c.state != ItemVol::AtRest && n < 400) step(c, 1), ++n;
        return n;
    }
};
using ReelColumnTest = ColumnRig;

TEST_F(ReelColumnTest, CellsStandOnePitchApartFromTheHiddenBottomCellAndTheBarCentresTheLayer) {
    auto c = column();
    ASSERT_EQ(c->list.size(), 6u);
    // The lowest cell's home is the column's y less half the 120 icon less 6, which is 78.
    EXPECT_FLOAT_EQ(c->startPosY, 144 - 60 - 6);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(c->list[i]->lie, static_cast<int>(i));
        EXPECT_FLOAT_EQ(c->list[i]->getPosY(), c->startPosY + 126.0f * static_cast<float>(i));
    }
    // The bar's centre is half the 480 height above the column's y: 144 + 240 = 384.
    EXPECT_EQ(c->sprItemBar->getPosition(), engine::Vec2(200, 384));
    EXPECT_EQ(c->sprItemBar->getLocalZOrder(), kItemBarZ);
    EXPECT_FLOAT_EQ(gSlotInfo()._itemBar_scale, 480.0f / 600.0f);
    EXPECT_FLOAT_EQ(gSlotInfo()._item_scale, 120.0f / 150.0f);
    // Default symbols: cell i of column c takes entry i x 5 + c of the machine's list (1..12 cycling).
    auto c2 = column(2);
    // For column 2, cell 0 shows (0 + 2) % 12 + 1 = 3, and cell 2 shows (10 + 2) % 12 + 1 = 1,
    // where the cycle starts over.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(c2->list[i]->itemType, static_cast<int>((i * 5 + 2) % 12 + 1));
}

TEST_F(ReelColumnTest, WindUpRisesSixFramesThenRunsAt45PixelsAFrame) {
    auto c = column();
    c->setStartSpin();
    const float y0 = c->list[3]->getPosY();  // a visible cell that does not wrap early
    step(*c, 6);
    // The column first moves up against its rolling direction, so the difference is positive here.
    EXPECT_NEAR(c->list[3]->getPosY() - y0, 17.1f, 0.01f);
    step(*c, 51);  // frame 57
    EXPECT_FLOAT_EQ(c->rollingSpeed, 15);
    // Reaching full speed does not change the state: without a result the column keeps turning in
    // Starting.
    EXPECT_EQ(c->state, ItemVol::Starting);
}

TEST_F(ReelColumnTest, AStopDuringTheWindUpJumpsToFullSpeedAndLandsTheSymbolsOnRowsFromTheBottom) {
    auto c = column();
    c->setStartSpin();
    step(*c, 2);
    // A negative speed means the column is still rising, so the stop below really arrives in the
    // middle of the wind-up.
    EXPECT_LT(c->rollingSpeed, 0);
    c->setOverSpin(0, {13, 14, 12, 1});
    EXPECT_FLOAT_EQ(c->rollingSpeed, 15);
    // Cell 2 has its home at 78 + 2 x 126 = 330, high enough to drop 45 pixels without wrapping,
    // which would spoil the difference.
    const float before = c->list[2]->getPosY();
    step(*c, 1);
    EXPECT_FLOAT_EQ(before - c->list[2]->getPosY(), 45);
    toRest(*c);
    std::vector<int> rows;
    for (size_t k = 1; k <= 4; ++k) rows.push_back(c->list[k]->itemType);
    // The first symbol given to setOverSpin ends in list[1], the bottom visible row, and the last
    // in list[4].
    EXPECT_EQ(rows, (std::vector<int>{13, 14, 12, 1}));
    // Cells wrap while rolling, so this also proves that the list is again in order from bottom to
    // top, hidden cells included.
    for (size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(c->list[i]->getPosY(), c->startPosY + 126.0f * static_cast<float>(i));
}

TEST_F(ReelColumnTest, TheBounceRisesHalfTheScaledBaseWidthThenTheStopIsAnnouncedWithTheColumnFromOne) {
    auto c = column(0);
    c->setStartSpin();
    step(*c, 60);
    c->setOverSpin(0, {1, 2, 3, 4});
    // top doubles as the "not seen yet" mark: while it equals startPosY, the first frame found in
    // Settling replaces it, and later frames of the fall are ignored.
    float top = c->startPosY;
    int n = 0;
    while (c->state != ItemVol::AtRest && n++ < 400) {
        step(*c, 1);
        if (c->state == ItemVol::Settling && top == c->startPosY) top = c->list[0]->getPosY();
    }
    // The icon is 120 on a base width of 150, a factor of 0.8, so the peak is 75 x 0.8 = 60 pixels
    // above home.
    EXPECT_FLOAT_EQ(top - c->startPosY, 150 * 0.8f / 2);  // 75 x icon / frame width
    ASSERT_EQ(stops.size(), 1u);
    // The event counts columns from one, so the column created with lie 0 reports 1. The tag is
    // the first argument of CreateItemVol.
    EXPECT_EQ(stops[0].second["lie"].asInt(), 1);
    EXPECT_EQ(stops[0].second["tag"].asInt(), 3);
    auto fx = effects();
    EXPECT_EQ(std::count(fx.begin(), fx.end(), "Tiger_rotation_stop.mp3"), 1);
}

TEST_F(ReelColumnTest, HeartRowsMarkTheirCellsAndRowsOutsideMarkNone) {
    auto c = column();
    c->setStartSpin();
    // Rows 0 and 3 are the lowest and highest visible ones. Rows 4 and -1 would fall on the hidden
    // cells list[5] and list[0], which must stay unmarked. No frame runs before the checks, so the
    // marks come from this call itself.
    c->setOverSpin(0, {1, 2, 3, 4}, {0, 3, 4, -1});
    EXPECT_TRUE(c->list[1]->sprCornerMark);
    EXPECT_TRUE(c->list[4]->sprCornerMark);
    EXPECT_FALSE(c->list[2]->sprCornerMark);
    EXPECT_FALSE(c->list[0]->sprCornerMark);
    EXPECT_FALSE(c->list[5]->sprCornerMark);
    EXPECT_FLOAT_EQ(c->list[1]->sprCornerMark->getScale(), 0.4f);
}

TEST_F(ReelColumnTest, BarSwitchingFadesUnlessTheBarAlreadyNamesTheFrame) {
    struct Case {
        bool startFirst;  // a start sets the name to the normal bar
        bool free;
        bool animate;
        bool fades;
    };
    const std::vector<Case> cases = {
        {false, true, false, true},   // never started: no name yet, so it fades
        {true, false, false, false},  // normal onto normal, no animation: at once
        {true, false, true, true},    // asked to animate: fades even then
        {true, true, false, true},    // the other frame: fades
    };
    for (const auto& k : cases) {
        auto c = column();
        if (k.startFirst) c->setStartSpin();
        if (k.free)
            c->setItemBarFree(k.animate);
        else
            c->setItemBarNormal(k.animate);
        const std::string target = k.free ? kItemBarFree : kItemBarNormal;
        // A fade shows up as a running action on the bar right after the call; an immediate change
        // leaves none.
        EXPECT_EQ(c->sprItemBar->getNumberOfRunningActions() > 0, k.fades);
        // Thirty frames outlast the fade, so from here both ways must have reached the same frame,
        // name and full opacity.
        step(*c, 30);
        EXPECT_EQ(c->sprItemBar->getSpriteFrame()->getName(), target);
        EXPECT_EQ(c->sprItemBar->getOpacity(), 255);
        // _curName holds nothing until a start or a switch sets it, hence value_or.
        EXPECT_EQ(c->_curName.value_or(""), target);
    }
    // Free onto free without animation changes at once.
    auto c = column();
    c->setItemBarFree(false);
    // The first switch fades because no name was set yet. It has to finish before the next call,
    // or its action would still be counted below.
    step(*c, 30);
    c->setItemBarFree(false);
    EXPECT_EQ(c->sprItemBar->getNumberOfRunningActions(), 0u);
}

using ReelCellTest = ColumnRig;

TEST_F(ReelCellTest, RollingCellsShowOnlyOneToTwelveAndResultsBringTheRest) {
    auto c = column();
    std::set<int> seen;
    c->setStartSpin();
    // No result is given for 600 frames, so whatever appears was chosen by the column itself.
    for (int f = 0; f < 600; ++f) {
        step(*c, 1);
        for (auto& i : c->list) seen.insert(i->itemType);
    }
    for (int id : seen) EXPECT_TRUE(id >= 1 && id <= 12) << id;
    // Two of the twelve symbols may be absent, so the check does not hang on full coverage.
    EXPECT_GE(seen.size(), 10u);
    // Symbols 13 to 16 lie outside the rolling range and can therefore only come from this result.
    c->setOverSpin(0, {13, 14, 15, 16});
    toRest(*c);
    EXPECT_EQ(c->list[1]->itemType, 13);
    EXPECT_EQ(c->list[4]->itemType, 16);
    EXPECT_EQ(c->list[4]->spr->getSpriteFrame()->getName(), "2048_bigs2.png");
}

TEST_F(ReelCellTest, TypeZeroIsRandomAndAMissingFrameShowsTheBoat) {
    std::set<int> ids;
    for (int i = 0; i < 60; ++i) {
        auto cell = CreateItem(layer.get(), {0, 0}, 126, {0, 0}, 0, 120, 6);
        ids.insert(cell->itemType);
        EXPECT_TRUE(cell->itemType >= 1 && cell->itemType <= 12);
    }
    // Sixty random draws must give at least eight different symbols, which rules out a fixed
    // choice while leaving room for chance.
    EXPECT_GE(ids.size(), 8u);
    // Without its table entry symbol 13 has no frame of its own, so the cell falls back to
    // item9.png, a real frame and not the engine's placeholder.
    GlobalVar().gItemTable.erase(13);
    auto cell = CreateItem(layer.get(), {0, 0}, 126, {0, 0}, 13, 120, 6);
    EXPECT_EQ(cell->spr->getSpriteFrame()->getName(), "item9.png");
    EXPECT_FALSE(cell->spr->isPlaceholder());
}

TEST_F(ReelCellTest, WrappingMovesACellUpByTheColumnLength) {
    auto cell = CreateItem(layer.get(), {200, 78}, 126, {200, 78}, 5, 120, 6);
    // A wrap lifts the cell by wrapCells x pitch, here 6 x 126 = 756 pixels, so the cell lands on
    // top of the column without leaving a gap.
    cell->wrapCells = 6;
    // A positive amount moves the cell down: 78 - 74 = 4, one pixel above the wrap line at 3.
    cell->setPosAdd(74);  // above the line (78 - 75)
    EXPECT_FLOAT_EQ(cell->getPosY(), 4);
    EXPECT_EQ(cell->itemType, 5);
    cell->setPosAdd(1);  // on it: wraps
    // The cell reaches 3 and is lifted from there, to 759, so the distance it had travelled is
    // kept and the pitch to its neighbours stays exact.
    EXPECT_FLOAT_EQ(cell->getPosY(), 3 + 6 * 126);
    cell->setPosAdd(-10);  // upwards never wraps
    EXPECT_FLOAT_EQ(cell->getPosY(), 13 + 6 * 126);
}

TEST_F(ReelCellTest, FreezingIsOncePerCellAndUnfreezingAnUnfrozenCellChangesNothing) {
    auto cell = CreateItem(layer.get(), {0, 0}, 126, {50, 60}, 7, 120, 6);
    const size_t children = layer->getChildrenCount();
    cell->setFloat();
    cell->setFloat();
    // Freezing adds two nodes to the layer, the floating symbol and its glow; the second call adds
    // neither.
    EXPECT_EQ(layer->getChildrenCount(), children + 2);
    EXPECT_EQ(cell->itemFloat->getLocalZOrder(), kItemFloatZ);
    EXPECT_EQ(cell->itemFloatBg->getLocalZOrder(), kItemFloatGlowZ);
    // The symbol under the frozen one changes, as it does while the column turns. Unfreezing must
    // bring back 7, the symbol held when the cell was frozen.
    cell->setType(3);
    cell->removeFloat();
    EXPECT_EQ(cell->itemType, 7);
    EXPECT_EQ(layer->getChildrenCount(), children);
    cell->removeFloat();
    EXPECT_EQ(cell->itemType, 7);
    EXPECT_EQ(layer->getChildrenCount(), children);
}

TEST_F(ReelCellTest, TheJackpotBadgeGetsItsCoinsOnlyWithFive) {
    auto count = [](engine::Node* n, const std::string& frame) {
        int k = 0;
        // The walk goes down the whole tree because the badge's parts are grandchildren of the
        // symbol. It is a std::function so that the lambda can call itself.
        std::function<void(engine::Node*)> walk = [&](engine::Node* x) {
            if (auto* s = dynamic_cast<engine::Sprite*>(x); s && s->getSpriteFrame() && s->getSpriteFrame()->getName() == frame) ++k;
            for (auto& ch : x->getChildren()) walk(ch.get());
        };
        walk(n);
        return k;
    };
    auto four = CreateItem(layer.get(), {0, 0}, 126, {0, 0}, KELD_BRIMSA_SYMBOL_JACKPOT, 120, 6);
    four->lie = 2;
    four->playAnimate(false);
    EXPECT_EQ(count(four->spr.get(), "item_jack2.png"), 1);
    EXPECT_EQ(count(four->spr.get(), "coin_0001.png"), 0);
    auto five = CreateItem(layer.get(), {0, 0}, 126, {0, 0}, KELD_BRIMSA_SYMBOL_JACKPOT, 120, 6);
    five->lie = 2;
    five->playAnimate(true);
    EXPECT_EQ(count(five->spr.get(), "coin_0001.png"), 1);
    ASSERT_EQ(five->spr->getChildrenCount(), 1u);
    engine::Node* backing = five->spr->getChildren()[0].get();
    EXPECT_EQ(backing->getChildrenCount(), 4u);  // ring, caption, frame, coin
    // Fifteen frames of 0.1 s are 1.5 s, or 90 frames at 60 Hz; the other five are margin.
    rig.advance(95);                              // 15 frames of 0.1 s: the looping coin joins
    EXPECT_EQ(backing->getChildrenCount(), 5u);
    five->stopAnimate();
    // Taking off the backing node removes its five children with it, the looping coin included.
    EXPECT_EQ(five->spr->getChildrenCount(), 0u);
    EXPECT_EQ(five->sprAnimate->getOpacity(), 0);
}

TEST_F(ReelCellTest, OwnAnimationsSkipTheLowestCellAndTheMachinesLastRowAndOtherNames) {
    auto cell = CreateItem(layer.get(), {0, 0}, 126, {0, 0}, KELD_BRIMSA_SYMBOL_WILD_A, 120, 6);
    for (int lie : {0, 5}) {  // row 6 of the description: lie 5 is skipped
        cell->lie = lie;
        cell->playItemAnimationLoop("wild", true);
        EXPECT_EQ(cell->spr->getNumberOfRunningActions(), 0u) << lie;
    }
    cell->lie = 2;
    cell->playItemAnimationLoop("scatter", true);
    EXPECT_EQ(cell->spr->getNumberOfRunningActions(), 0u);
    // The same cell and name now do start an action, so the zeros above come from the row and the
    // name and not from a missing animation.
    cell->playItemAnimationLoop("wild", true);
    EXPECT_EQ(cell->spr->getNumberOfRunningActions(), 1u);
}

TEST_F(ReelCellTest, EndingASpecialAnimationPutsBackTheSymbolTheCellShowsNow) {
    auto cell = CreateItem(layer.get(), {0, 0}, 126, {0, 0}, 4, 120, 6);
    cell->playSpecialAnimate(4, "2048_gs_bk", 1, 5, 0.05f);
    // Eight frames are 0.13 s of an animation that lasts 5 x 0.05 = 0.25 s, so it is stopped
    // halfway and cannot have restored the symbol itself.
    for (int f = 0; f < 8; ++f) rig.frame();
    ASSERT_NE(cell->spr->getSpriteFrame()->getName(), "item5.png") << "the animation shows its own frames";
    cell->stopSpecialAnimate();
    EXPECT_EQ(cell->spr->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(cell->spr->getSpriteFrame()->getName(), "item5.png");
    // A frame left behind (as an animation that does not restore leaves its last) goes too, and
    // after the cell changed symbol it is that symbol that comes back.
    for (auto [id, own] : {std::pair{4, "item5.png"}, std::pair{7, "item6.png"}}) {
        cell->setType(id);
        // The foreign frame is set straight on the sprite, past setType, so the cell's itemType
        // still names the symbol to restore.
        cell->spr->setSpriteFrame("2048_gs_bk3.png");
        cell->stopSpecialAnimate();
        EXPECT_EQ(cell->spr->getSpriteFrame()->getName(), own) << id;
    }
    // A symbol without a frame of its own has nothing to put back.
    GlobalVar().gItemTable.erase(13);
    cell->setType(13);
    EXPECT_EQ(cell->spr->getSpriteFrame()->getName(), "item9.png");
    cell->spr->setSpriteFrame("2048_gs_bk3.png");
    // The item9.png fallback belongs to setType only; stopping an animation does not apply it, so
    // the foreign frame stays.
    cell->stopSpecialAnimate();
    EXPECT_EQ(cell->spr->getSpriteFrame()->getName(), "2048_gs_bk3.png");
}

TEST_F(ReelCellTest, StopAnimateForgetsTheCornerMark) {
    auto cell = CreateItem(layer.get(), {0, 0}, 126, {0, 0}, 4, 120, 6);
    cell->setCornerMarkIcon("item_heart.png", {0.5f, 0.5f}, 0.4f, true);
    ASSERT_TRUE(cell->sprCornerMark);
    // The mark sits in the symbol's bottom right corner.
    EXPECT_EQ(cell->sprCornerMark->getPosition(), engine::Vec2(150 - 48 * 0.4f / 2, 48 * 0.4f / 2));
    cell->stopAnimate();
    // The cell's own pointer must go as well as the child node; otherwise the cell would still
    // hold a mark that is no longer shown.
    EXPECT_FALSE(cell->sprCornerMark);
    EXPECT_EQ(cell->spr->getChildrenCount(), 0u);
}

}  // namespace
