// Pay lines: segment geometry, showing and hiding the hit cells, and removal.

#include <gtest/gtest.h>

#include <cmath>

#include "ReelRig.h"
#include "engine/scene/Layer.h"
#include "engine/sprites/Sprite.h"

using namespace reeltest;

namespace {

// Checks the pay lines drawn over a set of reel columns. The fixture builds five columns of six
// cells at x = 0, 100 to 400, and line() passes them with the points to CreateLine. A point is a
// row and a hit flag, its index in the list is the column, and row r is list[r + 1] because
// list[0] is the hidden bottom cell. cols owns the columns while vols lends plain pointers to the
// lines, so cols must outlive any line that uses them.
struct PayLineTest : ReelRig {
    engine::RefPtr<engine::Layer> layer;
    std::vector<std::unique_ptr<ItemVol>> cols;
    std::vector<ItemVol*> vols;
    void SetUp() override {
        ReelRig::SetUp();
        layer = engine::Layer::create();
        scene->addChild(layer);
        for (int c = 0; c < 5; ++c)
            cols.push_back(CreateItemVol(1, layer.get(), {100.0f * static_cast<float>(c), 0}, 90, 6, c, 90, 0, 100, 360));
        for (auto& c : cols) vols.push_back(c.get());
    }
    std::unique_ptr<DrawLine> line(std::vector<LinePoint> points) {
        return CreateLine(layer.get(), engine::Rect(0, 0, 100, 90), vols, std::move(points), {255, 0, 0});
    }
};

TEST_F(PayLineTest, FivePointsMakeFourSegmentsFromPointToPoint) {
    auto l = line({{0, 1}, {1, 1}, {2, 1}, {1, 1}, {0, 1}});
    // A point lies at x = column x 100 and y = row x 90 + 45, the middle of the cell's height: row
    // 1 gives 135, row 2 gives 225.
    const std::vector<engine::Vec2> expect{{0, 45}, {100, 135}, {200, 225}, {300, 135}, {400, 45}};
    ASSERT_EQ(l->lineSections.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        auto& s = *l->lineSections[i];
        EXPECT_EQ(s.getPosition(), expect[i]);
        EXPECT_EQ(s.getAnchorPoint(), engine::Vec2(0, 0.5f));
        EXPECT_EQ(s.getOpacity(), 0);
        EXPECT_EQ(s.getLocalZOrder(), kLineZ);
        EXPECT_EQ(s.getColor(), (engine::Color3B{255, 0, 0}));
        // Scaled along to the segment's length (frame width 64), by 2 across.
        const engine::Vec2 d = expect[i + 1] - expect[i];
        // The first segment spans (100, 90), so its length is 134.54 and its scale along is about
        // 2.10.
        EXPECT_NEAR(s.getScaleX() * 64, std::sqrt(d.x * d.x + d.y * d.y), 1e-3);
        EXPECT_FLOAT_EQ(s.getScaleY(), 2);
    }
    // Rising to the right turns counter-clockwise (negative), falling clockwise.
    EXPECT_NEAR(l->lineSections[0]->getRotation(), -41.987f, 1e-2);
    EXPECT_NEAR(l->lineSections[2]->getRotation(), 41.987f, 1e-2);
    auto flat = line({{2, 1}, {2, 1}});
    EXPECT_FLOAT_EQ(flat->lineSections[0]->getRotation(), 0);
}

TEST_F(PayLineTest, ShowingAnimatesTheHitsWithTheFiveFlagFromFiveHitsAndSingleShowsRaiseThem) {
    // The five flag shows as the jackpot badge's coins: make every cell a jackpot symbol.
    for (auto* v : vols)
        for (auto& cell : v->list) cell->setType(KELD_BRIMSA_SYMBOL_JACKPOT);
    // The badge hangs under the symbol as a single backing node, and that node reaches four
    // children only with the coins.
    auto hasCoin = [](Item& cell) {
        return cell.spr->getChildrenCount() == 1 && cell.spr->getChildren()[0]->getChildrenCount() == 4;
    };
    auto three = line({{0, 1}, {0, 1}, {0, 1}, {0, 0}, {0, 0}});
    // With true the hit symbols keep their normal depth; the default form used below lifts them to
    // kItemTopZ.
    three->showLine(true);
    for (int c = 0; c < 5; ++c) {
        Item& cell = *vols[static_cast<size_t>(c)]->list[1];
        EXPECT_EQ(cell.sprAnimate->getOpacity(), c < 3 ? 255 : 0) << c;
        EXPECT_FALSE(hasCoin(cell));
        EXPECT_EQ(cell.spr->getLocalZOrder(), kItemZ);
    }
    three->hideLine();
    for (int c = 0; c < 3; ++c) EXPECT_EQ(vols[static_cast<size_t>(c)]->list[1]->sprAnimate->getOpacity(), 0);
    auto five = line({{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}});
    five->showLine();
    for (auto* v : vols) {
        EXPECT_TRUE(hasCoin(*v->list[2]));
        EXPECT_EQ(v->list[2]->spr->getLocalZOrder(), kItemTopZ);
    }
    five->hideLine();
    for (auto* v : vols) EXPECT_EQ(v->list[2]->spr->getLocalZOrder(), kItemZ);
}

TEST_F(PayLineTest, RemovingTwiceRemovesNothingMoreAndShowingAfterwardsShowsNothing) {
    auto l = line({{0, 1}, {1, 1}, {2, 1}});
    // Counted after the line is built, so its two segments are included and removal must take off
    // exactly those.
    const size_t children = layer->getChildrenCount();
    l->showLine(true);
    l->removeLine();
    EXPECT_EQ(layer->getChildrenCount(), children - 2);
    EXPECT_TRUE(l->line.empty());
    EXPECT_EQ(vols[0]->list[1]->sprAnimate->getOpacity(), 0);
    l->removeLine();
    EXPECT_EQ(layer->getChildrenCount(), children - 2);
    l->showLine();
    EXPECT_EQ(vols[0]->list[1]->sprAnimate->getOpacity(), 0);
}

TEST_F(PayLineTest, PointsOutsideTheVisibleRowsAnimateNothing) {
    // With four visible rows, row 4 would land on the hidden top cell list[5] and row -1 on
    // list[0]. The valid third point must still animate.
    auto l = line({{4, 1}, {-1, 1}, {0, 1}});
    l->showLine();
    EXPECT_EQ(vols[0]->list[5]->sprAnimate->getOpacity(), 0);
    EXPECT_EQ(vols[2]->list[1]->sprAnimate->getOpacity(), 255);
}

}  // namespace
