/*
 * Opens the paged pay-table dialog on the dialog stack and turns its pages, by touches on its
 * arrows or by direct calls. The fixture loads the room's sprite sheet and subscribes to
 * EVT_MACHINE_RETIME before a test opens a table, so the events sent by the presses are counted
 * from the start. The tests then read the page number, the picture and the stack size back.
 */
#include "app/game/machine/PayTable.h"

#include "RoomRig.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/ImageView.h"

namespace roomtest {
namespace {

struct PayTableTest : RoomRig {
    int retimes = 0;
    kv::ListenerKey retimeKey;
    void SetUp() override {
        RoomRig::SetUp();
        ASSERT_TRUE(shell.director().getMedia().frames().addSpriteFramesWithFile("game_room.plist"));
        retimeKey = kv::EventCenter().addEventListener(EventType::EVT_MACHINE_RETIME, [this](const Value&) { ++retimes; }, this);
    }
    void TearDown() override {
        // The listener captures this fixture, so it has to go before the fixture does.
        kv::EventCenter().removeEventListener(EventType::EVT_MACHINE_RETIME, retimeKey, this);
        RoomRig::TearDown();
    }
    // The local reference ends with the call, so the returned pointer is good only while the
    // dialog stack holds the table; a caller whose table was refused must not use it.
    kv::PayTable* open(int first, int last) {
        auto t = kv::PayTable::create(kv::PayTable::kRoomLayout, kv::PayTable::kRoomPrefix, first, last, true);
        kv::PayTable* raw = t.get();
        ovPushLayer(t);
        shell.advance(20);
        return raw;
    }
};

// The arrows turn the pages in a ring, by touches on the buttons; every press counts as activity.
TEST_F(PayTableTest, ArrowsTurnThePagesInARing) {
    kv::PayTable* t = open(1, 4);
    EXPECT_EQ(t->pageImage(), "radidid_avuv_1.png");
    auto* content = dynamic_cast<engine::ImageView*>(t->node("Image_Content"));
    ASSERT_NE(content, nullptr);
    const engine::Size size = content->getContentSize();
    tap(t->node("Button_MoveLeft"));
    EXPECT_EQ(t->page(), 4);
    EXPECT_EQ(t->pageImage(), "radidid_avuv_4.png");
    EXPECT_EQ(content->getContentSize(), size) << "every page is drawn at the widget's own size";
    tap(t->node("Button_MoveRight"));
    EXPECT_EQ(t->page(), 1);
    tap(t->node("Button_MoveRight"));
    tap(t->node("Button_MoveRight"));
    EXPECT_EQ(t->page(), 3);
    // Four taps so far, with two events each, make 4 * 2 = 8.
    EXPECT_GE(retimes, 8) << "each press sends EVT_MACHINE_RETIME (began and ended)";

    tap(t->node("Button_BackToGome"));
    shell.advance(20);
    EXPECT_EQ(kv::DialogStackGlobal::get().size(), 0u);
}

TEST_F(PayTableTest, OnePageKeepsItsPageAndASecondTableIsNotStacked) {
    kv::PayTable* t = open(2, 2);
    t->moveLeft();
    EXPECT_EQ(t->page(), 2);
    t->moveRight();
    EXPECT_EQ(t->page(), 2);
    open(1, 4);
    EXPECT_EQ(kv::DialogStackGlobal::get().size(), 1u) << "a dialog named like the visible top is refused";
}

}  // namespace
}  // namespace roomtest
