#include <gtest/gtest.h>

#include <string>

#include "engine/support/EngineFixture.h"
#include "engine/ui/Button.h"
#include "engine/ui/TableView.h"

using namespace engine;
using kvtest::Log;

namespace {

// A vertical table of 200 x 100 at (100, 100) whose rows are 40 high; each cell carries the row
// it was last filled for in its user data, as a data source that reuses cells does.
struct Table : kvtest::EngineFixture {
    Scene* scene = nullptr;
    EventDispatcher& events = director.getEventDispatcher();
    RefPtr<TableView> table;
    ssize_t rows = 100;
    int created = 0;
    Log log;

    void SetUp() override {
        scene = runScene();
        table = TableView::create({200, 100});
        table->setAnchorPoint({0, 0});
        table->setPosition(100, 100);
        table->setInertiaScrollEnabled(false);
        table->setBounceEnabled(false);
        table->setNumberOfCellsHandler([this](TableView*) { return rows; });
        table->setCellSizeHandler([](TableView*, ssize_t) { return Size(200, 40); });
        table->setCellAtIndexHandler([this](TableView* t, ssize_t idx) {
            RefPtr<TableViewCell> cell = t->dequeueCell();
            if (!cell) {
                cell = TableViewCell::create();
                cell->setContentSize({200, 40});
                ++created;
            }
            cell->setUserData(Value(static_cast<int64_t>(idx)));
            return cell;
        });
        scene->addChild(table);
        table->reloadData();
    }
    // Every cell in sight shows its own row and stands where that row belongs.
    void expectCellsConsistent() {
        const float innerH = table->getInnerContainerSize().height;
        for (auto& c : table->getInnerContainer()->getChildren()) {
            auto* cell = dynamic_cast<TableViewCell*>(c.get());
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->getUserData().asInt(), cell->getIdx());
            EXPECT_FLOAT_EQ(cell->getPositionY(), innerH - 40 * (cell->getIdx() + 1));
            EXPECT_EQ(table->cellAtIndex(cell->getIdx()), cell);
        }
    }
    std::vector<ssize_t> shown() {
        std::vector<ssize_t> out;
        for (ssize_t i = 0; i < rows; ++i)
            if (table->cellAtIndex(i)) out.push_back(i);
        return out;
    }
};

}  // namespace

TEST_F(Table, OnlyCellsInSightExistAndScrollingReusesThem) {
    EXPECT_EQ(table->getInnerContainerSize(), Size(200, 4000));
    EXPECT_EQ(shown(), (std::vector<ssize_t>{0, 1, 2}));  // 100 points show rows 0..2 (0-40-80-120)
    EXPECT_EQ(created, 3);

    // Step through the whole table, one point at a time at first, then in larger jumps.
    for (int y = 1; y <= 60; ++y) {
        table->setContentOffset({0, table->minContainerOffset().y + y});
        expectCellsConsistent();
        ASSERT_LE(table->usedCellCount(), 4u);
    }
    EXPECT_EQ(shown(), (std::vector<ssize_t>{1, 2, 3}));  // 60 down: 60..160 shows rows 1..3 exactly
    table->setContentOffset({0, table->minContainerOffset().y + 61});
    EXPECT_EQ(shown(), (std::vector<ssize_t>{1, 2, 3, 4}));
    for (float y = table->getContentOffset().y; y < 0; y += 37) {
        table->setContentOffset({0, y});
        expectCellsConsistent();
    }
    table->jumpToBottom();
    expectCellsConsistent();
    EXPECT_EQ(shown(), (std::vector<ssize_t>{97, 98, 99}));
    // Four rows at most are ever in sight at once, so four cells plus at most one more.
    EXPECT_LE(created, 5);
    EXPECT_EQ(table->usedCellCount() + table->freeCellCount(), static_cast<size_t>(created));

    // Dragging scrolls the same way.
    table->jumpToTop();
    events.touchBegan(1, {150, 110});
    for (int i = 1; i <= 20; ++i) {
        events.touchMoved(1, {150, 110.0f + 15 * i});
        clock.advance(1);
    }
    events.touchEnded(1, {150, 410});
    expectCellsConsistent();
    EXPECT_FLOAT_EQ(table->getContentOffset().y, table->minContainerOffset().y + 300);  // the first 15 already pass the threshold
    EXPECT_LE(created, 5);
}

TEST_F(Table, ReloadFollowsTheDataSource) {
    table->jumpToBottom();
    rows = 2;
    table->reloadData();
    EXPECT_EQ(table->getInnerContainerSize(), Size(200, 100));  // never smaller than the view
    EXPECT_EQ(shown(), (std::vector<ssize_t>{0, 1}));
    expectCellsConsistent();
    EXPECT_FLOAT_EQ(table->cellAtIndex(0)->getPositionY(), 60);  // row 0 at the top
    rows = 0;
    table->reloadData();
    EXPECT_EQ(table->usedCellCount(), 0u);
    EXPECT_EQ(table->getInnerContainer()->getChildrenCount(), 0u);
    EXPECT_EQ(table->cellAtIndex(0), nullptr);
}

TEST_F(Table, ATapReportsTheCellUnderTheFingerADragDoesNot) {
    table->setCellTouchedHandler([this](TableView*, TableViewCell* cell) { log.push_back("touched:" + std::to_string(cell->getIdx())); });
    // Row 1 lies 40..80 below the top of the view (y 200): screen y 120..160.
    events.touchBegan(1, {150, 140});
    events.touchMoved(1, {152, 143});  // a small wobble is still a tap
    events.touchEnded(1, {152, 143});
    EXPECT_EQ(log, (Log{"touched:1"}));

    log.clear();
    events.touchBegan(1, {150, 140});
    events.touchMoved(1, {150, 170});
    events.touchEnded(1, {150, 170});
    EXPECT_TRUE(log.empty());

    // A touchable button in a cell keeps the touch; an untouchable one lets it reach the table.
    table->jumpToTop();
    TableViewCell* cell0 = table->cellAtIndex(0);
    auto head = Button::create();
    head->ignoreContentAdaptWithSize(false);
    head->setContentSize({200, 40});
    head->setAnchorPoint({0, 0});
    head->addClickEventListener([this](Widget*) { log.push_back("head"); });
    cell0->addChild(head);
    events.touchBegan(2, {150, 180});
    events.touchEnded(2, {150, 180});
    head->setTouchEnabled(false);
    events.touchBegan(3, {150, 180});
    events.touchEnded(3, {150, 180});
    EXPECT_EQ(log, (Log{"head", "touched:0"}));
}

TEST_F(Table, TheScrollHookSeesTheOffsetAfterTheCellsAreUpdated) {
    std::vector<float> offsets;
    table->setScrollHandler([&](TableView* t) {
        offsets.push_back(t->getContentOffset().y);
        // The cells of the new offset are already there.
        EXPECT_NE(t->cellAtIndex(t->indexFromOffset(t->getInnerContainer()->convertToNodeSpace({150, 150}))), nullptr);
    });
    table->setContentOffset({0, -3000});
    table->setContentOffset({0, -10});
    EXPECT_EQ(offsets, (std::vector<float>{-3000, -10}));
    // An animated offset gets there over time, reporting each step.
    table->setContentOffset({0, -500}, true);
    clock.advance(30);
    EXPECT_FLOAT_EQ(table->getContentOffset().y, -500);
    EXPECT_GT(offsets.size(), 10u);
}

TEST_F(Table, BottomUpPutsTheFirstCellAtTheBottom) {
    table->setVerticalFillOrder(TableView::VerticalFillOrder::BOTTOM_UP);
    table->jumpToBottom();
    ASSERT_NE(table->cellAtIndex(0), nullptr);
    EXPECT_FLOAT_EQ(table->cellAtIndex(0)->getPositionY(), 0);
    EXPECT_FLOAT_EQ(table->cellAtIndex(1)->getPositionY(), 40);
    EXPECT_EQ(table->indexFromOffset({10, 45}), 1);
}
