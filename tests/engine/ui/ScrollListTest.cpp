#include <gtest/gtest.h>

#include <string>

#include "engine/support/EngineFixture.h"
#include "engine/ui/Button.h"
#include "engine/ui/ListView.h"
#include "engine/ui/Panel.h"
#include "engine/ui/ScrollView.h"

using namespace engine;
using kvtest::Log;

namespace {

const char* scrollEventName(ScrollView::EventType t) {
    switch (t) {
        case ScrollView::EventType::SCROLL_TO_TOP: return "top";
        case ScrollView::EventType::SCROLL_TO_BOTTOM: return "bottom";
        case ScrollView::EventType::SCROLL_TO_LEFT: return "left";
        case ScrollView::EventType::SCROLL_TO_RIGHT: return "right";
        case ScrollView::EventType::SCROLLING: return "scrolling";
        case ScrollView::EventType::BOUNCE_TOP: return "bounceTop";
        case ScrollView::EventType::BOUNCE_BOTTOM: return "bounceBottom";
        case ScrollView::EventType::BOUNCE_LEFT: return "bounceLeft";
        case ScrollView::EventType::BOUNCE_RIGHT: return "bounceRight";
        case ScrollView::EventType::CONTAINER_MOVED: return "moved";
        case ScrollView::EventType::AUTOSCROLL_ENDED: return "autoEnded";
    }
    return "?";
}

struct Scrolling : kvtest::EngineFixture {
    Scene* scene = nullptr;
    EventDispatcher& events = director.getEventDispatcher();
    Log log;
    void SetUp() override { scene = runScene(); }

    // A vertical view of 200 x 100 at (100, 100) over 200 x 300 of content.
    RefPtr<ScrollView> view() {
        auto v = ScrollView::create();
        v->setAnchorPoint({0, 0});
        v->setPosition(100, 100);
        v->setContentSize({200, 100});
        v->setInnerContainerSize({200, 300});
        v->setInertiaScrollEnabled(false);
        scene->addChild(v);
        return v;
    }
    void logEdges(ScrollView* v) {
        v->addEventListener([this](Widget*, ScrollView::EventType t) {
            if (t != ScrollView::EventType::SCROLLING && t != ScrollView::EventType::CONTAINER_MOVED)
                log.push_back(scrollEventName(t));
        });
    }
    void drag(int id, Vec2 from, Vec2 to, int steps) {
        events.touchBegan(id, from);
        for (int i = 1; i <= steps; ++i) {
            events.touchMoved(id, from + (to - from) * (static_cast<float>(i) / steps));
            clock.advance(1);
        }
        events.touchEnded(id, to);
    }
    // A 180 x 40 panel template with a button inside, logging its phases.
    RefPtr<Panel> rowTemplate() {
        auto row = Panel::create();
        row->setName("Panel_Template");
        row->setContentSize({180, 40});
        row->setTouchEnabled(true);
        auto b = Button::create();
        b->setName("Button_row");
        b->ignoreContentAdaptWithSize(false);
        b->setContentSize({60, 30});
        b->setPosition(150, 20);
        b->addTouchEventListener([this](Widget* s, Widget::TouchEventType t) {
            if (t == Widget::TouchEventType::ENDED) log.push_back(s->getName() + ":ended");
            if (t == Widget::TouchEventType::CANCELED) log.push_back(s->getName() + ":canceled");
        });
        row->addChild(b);
        return row;
    }
};

}  // namespace

TEST_F(Scrolling, ViewStartsAtTheTopAndScrollsOverTime) {
    auto v = view();
    logEdges(v);
    EXPECT_EQ(v->getInnerContainerPosition(), Vec2(0, -200));  // top of the content showing
    EXPECT_FLOAT_EQ(v->getScrolledPercentVertical(), 0);

    v->scrollToBottom(0.3f, false);
    clock.advance(9);
    EXPECT_FLOAT_EQ(v->getInnerContainerPosition().y, -100);  // halfway at half time
    EXPECT_TRUE(v->isAutoScrolling());
    clock.advance(9);
    EXPECT_EQ(v->getInnerContainerPosition(), Vec2(0, 0));  // 18 frames = 0.3 s exactly
    EXPECT_FALSE(v->isAutoScrolling());
    EXPECT_EQ(log, (Log{"bottom", "autoEnded"}));

    // Percent: 0 is the top, 100 the bottom; attenuated scrolls end in the same place.
    v->scrollToPercentVertical(25, 0.2f, true);
    clock.advance(12);
    EXPECT_FLOAT_EQ(v->getInnerContainerPosition().y, -150);
    EXPECT_FLOAT_EQ(v->getScrolledPercentVertical(), 25);
    v->jumpToTop();
    EXPECT_FLOAT_EQ(v->getInnerContainerPosition().y, -200);

    // Growing the content keeps the top where it was.
    v->setInnerContainerSize({200, 500});
    EXPECT_FLOAT_EQ(v->getInnerContainerPosition().y, -400);
    // The container is never smaller than the view.
    v->setInnerContainerSize({50, 50});
    EXPECT_EQ(v->getInnerContainerSize(), Size(200, 100));
}

TEST_F(Scrolling, DragStopsAtTheEdgesWithoutBounceAndSpringsBackWithIt) {
    auto v = view();
    logEdges(v);
    drag(1, {150, 150}, {150, 230}, 4);  // up 80: content moves up
    EXPECT_FLOAT_EQ(v->getInnerContainerPosition().y, -120);
    drag(1, {150, 150}, {150, 450}, 6);  // far past the bottom edge: stops there
    EXPECT_FLOAT_EQ(v->getInnerContainerPosition().y, 0);
    EXPECT_EQ(log, (Log{"bottom"}));

    log.clear();
    v->setBounceEnabled(true);
    drag(1, {150, 150}, {150, 190}, 2);  // 40 past the edge: half of it shows
    EXPECT_FLOAT_EQ(v->getInnerContainerPosition().y, 20);
    clock.advance(17);
    EXPECT_GT(v->getInnerContainerPosition().y, 0);
    clock.advance(1);
    EXPECT_FLOAT_EQ(v->getInnerContainerPosition().y, 0);
    EXPECT_EQ(log, (Log{"bounceBottom", "autoEnded"}));  // it was at the bottom already

    // Horizontal drags do nothing to a vertical view.
    drag(1, {150, 150}, {50, 150}, 2);
    EXPECT_FLOAT_EQ(v->getInnerContainerPosition().x, 0);
}

TEST_F(Scrolling, AFlingCarriesOnAfterRelease) {
    auto v = view();
    v->setInertiaScrollEnabled(true);
    drag(1, {150, 150}, {150, 190}, 4);  // 10 points a frame (600 a second); the first 10 claim the drag
    EXPECT_FLOAT_EQ(v->getInnerContainerPosition().y, -170);
    EXPECT_TRUE(v->isAutoScrolling());
    clock.advance(30);
    EXPECT_FLOAT_EQ(v->getInnerContainerPosition().y, -70);  // 600 * 0.5 / 3 further
    EXPECT_FALSE(v->isAutoScrolling());
}

TEST_F(Scrolling, ADragThatStartsOnAButtonScrollsAndCancelsTheButton) {
    auto v = view();
    auto b = Button::create();
    b->setName("b");
    b->ignoreContentAdaptWithSize(false);
    b->setContentSize({200, 300});
    b->setAnchorPoint({0, 0});
    b->addTouchEventListener([this](Widget*, Widget::TouchEventType t) {
        log.push_back(t == Widget::TouchEventType::ENDED ? "ended" : t == Widget::TouchEventType::CANCELED ? "canceled" : "other");
    });
    b->addClickEventListener([this](Widget*) { log.push_back("click"); });
    v->getInnerContainer()->addChild(b);
    EXPECT_EQ(v->getChildByName("b"), b.get());  // lookups see the content

    // A small wobble stays a click.
    events.touchBegan(1, {150, 150});
    events.touchMoved(1, {150, 155});
    events.touchEnded(1, {150, 155});
    EXPECT_EQ(log, (Log{"other", "other", "ended", "click"}));
    EXPECT_FLOAT_EQ(v->getInnerContainerPosition().y, -200);

    log.clear();
    drag(2, {150, 150}, {150, 200}, 5);
    EXPECT_EQ(log.back(), "canceled");
    EXPECT_EQ(std::count(log.begin(), log.end(), "click"), 0);
    // 50 points of drag: the first 10 only claim the touch, the other 40 move the content.
    EXPECT_FLOAT_EQ(v->getInnerContainerPosition().y, -160);

    // Parts of the content scrolled out of the view cannot be touched.
    log.clear();
    events.touchBegan(3, {150, 90});  // below the view
    events.touchEnded(3, {150, 90});
    EXPECT_TRUE(log.empty());
}

TEST_F(Scrolling, ListViewCopiesItsModelAndStacksTheCopies) {
    auto list = ListView::create();
    list->setContentSize({200, 100});
    list->setAnchorPoint({0, 0});
    list->setPosition(100, 100);
    list->setItemsMargin(10);
    scene->addChild(list);
    // The template comes as an item, becomes the model and leaves the list.
    list->pushBackCustomItem(rowTemplate());
    Widget* tpl = list->getItem(0);
    list->setItemModel(tpl);
    list->removeItem(0);
    EXPECT_EQ(list->getItemCount(), 0u);
    ASSERT_NE(list->getItemModel(), nullptr);

    for (int i = 0; i < 3; ++i) list->pushBackDefaultItem();
    ASSERT_EQ(list->getItemCount(), 3u);
    EXPECT_EQ(list->getInnerContainerSize(), Size(200, 140));  // 3 x 40 + 2 x 10
    // Centred across (gravity), stacked from the top; anchors at the centre.
    EXPECT_EQ(list->getItem(0)->getPosition(), Vec2(100, 120));
    EXPECT_EQ(list->getItem(1)->getPosition(), Vec2(100, 70));
    EXPECT_EQ(list->getItem(2)->getPosition(), Vec2(100, 20));
    EXPECT_NE(list->getItem(0), list->getItem(1));
    EXPECT_NE(list->getItem(0)->getChildByName("Button_row"), list->getItem(1)->getChildByName("Button_row"));
    EXPECT_EQ(list->getItem(2)->getName(), "Panel_Template");

    // Removing one re-stacks the rest; inserting a copy at the front shifts the indexes.
    Widget* last = list->getItem(2);
    list->removeItem(1);
    EXPECT_EQ(list->getItem(1), last);
    EXPECT_EQ(last->getPosition(), Vec2(100, 30));  // 2 x 40 + 10 = 90 fits: stacked from the top
    EXPECT_EQ(list->getInnerContainerSize(), Size(200, 100));
    list->insertDefaultItem(0);
    EXPECT_EQ(list->getIndex(last), 2);
    list->setGravity(ListView::Gravity::LEFT);
    EXPECT_FLOAT_EQ(list->getItem(0)->getPositionX(), 90);
    list->removeLastItem();
    EXPECT_EQ(list->getItemCount(), 2u);
    list->removeAllItems();
    EXPECT_EQ(list->getItemCount(), 0u);
    EXPECT_EQ(list->getInnerContainer()->getChildrenCount(), 0u);

    // An item that grows is laid out again on the next frame.
    list->pushBackDefaultItem();
    list->pushBackDefaultItem();
    list->getItem(0)->setContentSize({180, 80});
    clock.advance(1);
    EXPECT_EQ(list->getInnerContainerSize(), Size(200, 130));
    EXPECT_EQ(list->getItem(1)->getPosition(), Vec2(90, 20));
}

TEST_F(Scrolling, HorizontalListRunsFromTheLeft) {
    auto list = ListView::create();
    list->setDirection(ScrollView::Direction::HORIZONTAL);
    list->setContentSize({100, 60});
    list->setGravity(ListView::Gravity::BOTTOM);
    auto tpl = rowTemplate();
    tpl->setContentSize({80, 40});
    tpl->setAnchorPoint({0, 0});
    list->setItemModel(tpl);
    for (int i = 0; i < 3; ++i) list->pushBackDefaultItem();
    EXPECT_EQ(list->getInnerContainerSize(), Size(240, 60));
    EXPECT_EQ(list->getItem(2)->getPosition(), Vec2(160, 0));
    list->scrollToRight(0, false);
    EXPECT_FLOAT_EQ(list->getInnerContainerPosition().x, -140);
    EXPECT_FLOAT_EQ(list->getScrolledPercentHorizontal(), 100);
}

TEST_F(Scrolling, TappingAnItemSelectsItDraggingDoesNot) {
    auto list = ListView::create();
    list->setContentSize({200, 100});
    list->setAnchorPoint({0, 0});
    list->setPosition(100, 100);
    scene->addChild(list);
    list->setItemModel(rowTemplate());
    for (int i = 0; i < 6; ++i) list->pushBackDefaultItem();
    list->setInertiaScrollEnabled(false);
    list->addEventListener([this](Widget* s, ListView::EventType t) {
        auto* l = static_cast<ListView*>(s);
        log.push_back((t == ListView::EventType::ON_SELECTED_ITEM_START ? "start:" : "end:") +
                      std::to_string(l->getCurSelectedIndex()));
    });

    // Rows are 40 high from the top of the view (y 200): row 1 covers y 120..160.
    events.touchBegan(1, {120, 140});
    events.touchEnded(1, {120, 140});
    EXPECT_EQ(log, (Log{"start:1", "end:1"}));

    // A tap on the row's button selects the row too, and the button gets its release.
    log.clear();
    events.touchBegan(1, {250, 185});
    events.touchEnded(1, {250, 185});
    EXPECT_EQ(log, (Log{"start:0", "end:0", "Button_row:ended"}));

    log.clear();
    drag(2, {120, 140}, {120, 190}, 5);
    EXPECT_EQ(log, (Log{"start:1"}));
    EXPECT_NE(list->getInnerContainerPosition().y, list->minContainerY());
}
