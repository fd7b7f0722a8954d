// The hall map under the lobby: tile geometry and the walkable-tile search on the game's own maps,
// walks and arrivals, taps against pans, the long press, the hall's pushes and treasures, the join
// and its retries, and the guide overlay's steps, over a signed-in guest and a scripted server.
#include <gtest/gtest.h>

#include <functional>

#include "LobbyRig.h"
#include "engine/events/Event.h"
#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/game/GameTools.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvm_players.h"
#include "app/kavoria/kvm_user.h"
#include "app/kavoria/kvv_guide.h"
#include "app/ui/dialogs/BuildingTips.h"
#include "app/ui/dialogs/GuideUI.h"
#include "app/ui/dialogs/InviteFriendTips.h"
#include "app/ui/dialogs/SettingNew.h"
#include "app/ui/scenes/HallScene.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_account.h"
#include "app/AppMacroScene.h"
#include "app/ShortCode.h"
#include "app/ui/scenes/HallMapLayer.h"
#include "engine/audio/NullAudioEngine.h"
#include "engine/figure/Figure.h"
#include "engine/events/EventDispatcher.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Text.h"
#include "hall.pb.h"
#include "support/NodeBoxes.h"

namespace {

using engine::TileCoord;
using engine::Vec2;
using kv::HallMapLayer;
using lobbytest::LobbyRig;
using lobbytest::pb::main::Response;
using lobbytest::Request;
namespace pb = kv::pb;

struct HallMap : ::testing::Test {
    LobbyRig g;
    std::vector<std::optional<std::string>> switches;  // what the map asked the lobby to switch to

    void SetUp() override { startLobby(); }
    void startLobby() {
        ASSERT_TRUE(g.guestInLobby());
        captureSwitches();
    }
    void captureSwitches() {
        map()->setSwitchHall([this](const std::optional<std::string>& c) { switches.push_back(c); });
    }
    HallMapLayer* map() { return g.lobby() ? g.lobby()->_hallMapLayer : nullptr; }
    kv::PlayerPerson* me() { return map()->_my3DPerson; }
    engine::EventDispatcher& touches() { return g.director().getEventDispatcher(); }
    // A map point in window coordinates.
    Vec2 screenOf(Vec2 mapPoint) { return map()->_panelBuilding->convertToWorldSpace(mapPoint); }
    Vec2 screenOfTile(TileCoord t) { return screenOf(map()->coords2Pos(t)); }
    TileCoord myTile() { return map()->tileOf(me()->getPosition()); }
    // Runs until the own figure stands still (at most `limit` seconds).
    void untilStill(double limit = 20) {
        for (int i = 0; i < limit * 60 && me() && me()->_path; ++i) g.frame();
    }
    void push(const Response& r) {
        g.server->push(r);
        g.frame();
    }
    void joinOk() {
        kv::shortCode().eventDispatcher.dispatchCustomEvent(EventType::EVT_HALL_JOIN, engine::Value(true));
        g.frame();
    }
    kv::BuildingTips* tip() {
        auto* n = map()->_panelTips->getChildByTag(HallMapLayer::kTipTag);
        return dynamic_cast<kv::BuildingTips*>(n);
    }
    size_t tips() { return map()->_panelTips->getChildren().size(); }
    engine::Node* treasureAt(size_t slot) { return map()->_treasure.at(slot).treasure.get(); }
};

Response pushMove(uint32_t uid, Vec2 from, Vec2 dest) {
    Response r;
    auto* m = r.mutable_hall()->mutable_push_move();
    m->set_uid(uid);
    m->mutable_move()->mutable_from()->set_x(from.x);
    m->mutable_move()->mutable_from()->set_y(from.y);
    m->mutable_move()->mutable_dest()->set_x(dest.x);
    m->mutable_move()->mutable_dest()->set_y(dest.y);
    return r;
}
Response pushTreasure(int pos) {
    Response r;
    r.mutable_hall()->mutable_push_treasure()->set_pos(pos);
    return r;
}
Response pushPickup(uint32_t uid, int pos, int64_t win) {
    Response r;
    auto* p = r.mutable_hall()->mutable_push_pickup();
    p->set_uid(uid);
    p->set_pos(pos);
    p->set_win(win);
    return r;
}

// ---------------------------------------------------------------- geometry

TEST_F(HallMap, EveryTileComesBackFromItsCentreAndPointsOffTheMapClampEachCoordinateOnItsOwn) {
    HallMapLayer* m = map();
    ASSERT_EQ(m->mapWidth(), 64);
    ASSERT_EQ(m->mapHeight(), 64);
    int wrong = 0;
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 64; ++y)
            if (!(m->tileOf(m->coords2Pos({x, y})) == TileCoord{x, y})) ++wrong;
    EXPECT_EQ(wrong, 0);
    // Tile (0, 0) is the top corner: (W/2 * Mw, H * Mh - H/2); (1, 0) half a tile right and lower.
    EXPECT_EQ(m->coords2Pos({0, 0}), (Vec2{32 * 64, 32 * 64 - 16}));
    EXPECT_EQ(m->coords2Pos({1, 0}), (Vec2{32 * 64 + 32, 32 * 64 - 32}));
    EXPECT_EQ(m->zorderWithCoords({2, 3}), 2 * 64 + 3);
    struct Case {
        Vec2 point;
        TileCoord tile;
    } cases[] = {
        {{-5000, 1024}, {0, 63}},    // far left: x clamps low, y high
        {{99999, 1024}, {63, 0}},     // far right
        {{2048, 99999}, {0, 0}},      // far above the top corner
        {{2048, -99999}, {63, 63}},   // far below the bottom corner
    };
    for (const Case& c : cases) EXPECT_EQ(m->tileOf(c.point), c.tile) << c.point.x << "," << c.point.y;
}

TEST_F(HallMap, TheNearestWalkableTileIsSearchedInItsOrderAndNeverOffTheMap) {
    HallMapLayer* m = map();
    // The casino's footprint is x 30..37, y 40..47; the map's border ring is dead.
    struct Case {
        TileCoord from, found;
    } cases[] = {
        {{40, 50}, {40, 50}},  // walkable: itself
        {{33, 47}, {33, 48}},  // (x, y+1) first although (x+1, y) is dead and (x, y-1) too
        {{30, 43}, {29, 43}},  // left edge of the footprint: only (x-1, y) is walkable
        {{37, 43}, {38, 43}},  // right edge: only (x+1, y)
        {{33, 43}, {33, 39}},  // inside: four passes up reach ground before five down
        {{0, 5}, {1, 5}},      // on the border ring: the tile off the map is not an answer
        {{0, 0}, {1, 1}},      // the corner: both neighbours on the map are dead
    };
    for (const Case& c : cases) {
        const TileCoord t = m->getNearUnDeadCoords(c.from);
        EXPECT_EQ(t, c.found) << c.from.x << "," << c.from.y << " gave " << t.x << "," << t.y;
        EXPECT_FALSE(m->isDeadCoords(t));
    }
}

// ---------------------------------------------------------------- walks

TEST_F(HallMap, ATapOnGroundShowsTheIndicatorWalksThereAndTellsTheHall) {
    const TileCoord start = myTile();
    const TileCoord target{start.x - 4, start.y + 4};  // beside the figure, off its own tap area
    ASSERT_FALSE(map()->isDeadCoords(target));
    const size_t moves = g.count("hall.move");
    const Vec2 p = screenOfTile(target);
    touches().touchBegan(1, p);
    touches().touchEnded(1, p);
    EXPECT_TRUE(map()->_indicator->isVisible());
    EXPECT_LT(map()->_indicator->getPosition().distance(map()->coords2Pos(target)), 1.0f);
    g.frame();
    EXPECT_EQ(g.count("hall.move"), moves + 1);
    const lobbytest::Request sent = g.last("hall.move");  // a copy: last() hands out a temporary
    const auto& move = sent.envelope.hall().move();
    EXPECT_TRUE(move.has_dest());
    EXPECT_NEAR(move.dest().x(), map()->coords2Pos(target).x, 1.0);
    untilStill();
    EXPECT_EQ(myTile(), target);
    EXPECT_FALSE(map()->_indicator->isVisible()) << "arrival hides the indicator";
    EXPECT_TRUE(switches.empty()) << "a plain walk that ends on ground leaves nothing";
}

TEST_F(HallMap, ATapOnADeadTileWalksToTheCentreOfItsReplacement) {
    const Vec2 p = screenOfTile({33, 43});  // inside the casino's footprint, but not on its touch area
    // The casino's touch area covers its picture; go below it, into the footprint's front row.
    const Vec2 front = screenOfTile({33, 47});
    (void)p;
    map()->move(map()->_panelBuilding->convertToNodeSpace(front));
    EXPECT_EQ(map()->_indicator->getPosition(), map()->coords2Pos({33, 48}));
    untilStill();
    EXPECT_EQ(myTile(), (TileCoord{33, 48}));
}

TEST_F(HallMap, AWalkIntoTheCasinoPushesTheWayBackAndAWalkCrossingAnExitStopsThereAndStillEnters) {
    GlobalVarTable& gv = GlobalVar();
    while (!gv.gHallQueue.empty()) gv.gHallQueue.popright();
    // Exit tiles across the figure's way to the casino's door (38, 48): the row y = 51.
    HallMapLayer* m = map();
    const uint32_t exitGid = 3;
    for (int x = 30; x < 50; ++x) m->_metaLayer->setTileGID(exitGid, {x, 51});
    m->prepareData();
    ASSERT_TRUE(m->isOutCoords(TileCoord{41, 51}));
    me()->setPos(m->coords2Pos({40, 56}));
    m->onClickCallback(m->buildingButton("ProjectNode_MGM"), engine::Widget::TouchEventType::ENDED);
    untilStill();
    EXPECT_EQ(myTile().y, 51) << "the walk stops on the exit tile";
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0], std::optional<std::string>("ProjectNode_MGM")) << "and still enters the casino";
    ASSERT_FALSE(gv.gHallQueue.empty());
    engine::Value back = gv.gHallQueue.popright();
    EXPECT_EQ(back["config"], engine::Value("Hall"));
    const engine::Value& pos = back["position"];
    EXPECT_NEAR(pos.at(0).asReal(), me()->getPositionX(), 0.5);
}

TEST_F(HallMap, ASecondTapDuringAWalkReplacesItAndTheFirstBuildingIsNotEntered) {
    HallMapLayer* m = map();
    m->onClickCallback(m->buildingButton("ProjectNode_MGM"), engine::Widget::TouchEventType::ENDED);
    g.seconds(0.7);
    const TileCoord target{44, 56};
    m->move(m->coords2Pos(target));
    untilStill();
    EXPECT_EQ(myTile(), target);
    EXPECT_TRUE(switches.empty());
}

// ---------------------------------------------------------------- touches

TEST_F(HallMap, ATouchThatStaysUnderTwentyPointsIsATapAndOneThatReachesTwentyPans) {
    struct Case {
        float dx;
        bool walks;
    } cases[] = {{19.0f, true}, {20.0f, false}};
    for (const Case& c : cases) {
        untilStill();
        g.lobby()->_btnTrace->setVisible(false);
        const Vec2 from = screenOfTile({myTile().x - 4, myTile().y});
        const Vec2 panelBefore = map()->_panelMap->getPosition();
        touches().touchBegan(1, from);
        touches().touchMoved(1, from + Vec2{c.dx, 0});
        EXPECT_TRUE(map()->_moveMap) << "any move frees the view";
        touches().touchEnded(1, from + Vec2{c.dx, 0});
        g.frame();
        EXPECT_EQ(me()->_path.has_value(), c.walks) << c.dx;
        EXPECT_EQ(g.lobby()->_btnTrace->isVisible(), !c.walks) << "only a pan shows the locator";
        if (!c.walks) {
            EXPECT_NE(map()->_panelMap->getPosition(), panelBefore);
        }
        map()->setTrace();
    }
}

TEST_F(HallMap, APinchNeverScalesBelowHalfOrAboveOne) {
    const Vec2 c{512, 384};
    struct Case {
        float to;
        float scale;
    } cases[] = {{10, 0.5f}, {800, 1.0f}};
    for (const Case& k : cases) {
        touches().touchesBegan({{1, c - Vec2{100, 0}}, {2, c + Vec2{100, 0}}});
        touches().touchesMoved({{1, c - Vec2{k.to / 2, 0}}, {2, c + Vec2{k.to / 2, 0}}});
        EXPECT_FLOAT_EQ(map()->_panelMap->getScaleX(), k.scale);
        touches().touchesEnded({{1, c - Vec2{k.to / 2, 0}}, {2, c + Vec2{k.to / 2, 0}}});
        g.frame();
    }
}

TEST_F(HallMap, HoldingAnOpenBuildingShowsOneTipAtTheThirtiethTickAndItsReleaseOnlyClosesIt) {
    engine::Widget* casino = map()->buildingButton("ProjectNode_MGM");
    ASSERT_TRUE(casino);
    const Vec2 p = casino->convertToWorldSpace({casino->getContentSize().width / 2, casino->getContentSize().height * 0.7f});
    touches().touchBegan(1, p);
    for (int i = 0; i < 29; ++i) g.frame();
    EXPECT_EQ(tips(), 0u);
    g.advance(2);
    ASSERT_TRUE(tip());
    EXPECT_EQ(tips(), 1u);
    g.seconds(1);
    EXPECT_EQ(tips(), 1u) << "once per press";
    touches().touchEnded(1, p);
    g.frame();
    EXPECT_EQ(tips(), 0u) << "the release closes the tip";
    EXPECT_FALSE(me()->_path.has_value()) << "and does not walk";
    // A quick press and release walks into the casino instead.
    touches().touchBegan(1, p);
    g.advance(5);
    touches().touchEnded(1, p);
    EXPECT_TRUE(me()->_path.has_value());
    EXPECT_EQ(tips(), 0u);
}

TEST_F(HallMap, AClosedBuildingShowsComingSoonOnReleaseAndStaysPressedWithoutWalking) {
    engine::Widget* egypt = map()->buildingButton("ProjectNode_Egypt");
    ASSERT_TRUE(egypt);
    const Vec2 p = egypt->convertToWorldSpace({egypt->getContentSize().width / 2, egypt->getContentSize().height * 0.7f});
    touches().touchBegan(1, p);
    g.seconds(1);
    EXPECT_EQ(tips(), 0u) << "no long-press tip for a closed building";
    touches().touchEnded(1, p);
    ASSERT_TRUE(tip());
    EXPECT_EQ(map()->_touchBuilding, egypt);
    EXPECT_FALSE(me()->_path.has_value());
}

// A pan, a tap on open ground and a building's click, given to the map's own touch handlers: in
// the city they pan, walk and walk into the building; under the lobby panel none of them does
// anything.
TEST_F(HallMap, UnderTheLobbyPanelNoTouchMovesTheMapOrTheFigure) {
    for (bool lobby : {true, false}) {
        SCOPED_TRACE(lobby);
        g.lobby()->changeMainLayerShowStatus(lobby ? kv::MainLayer_status::status_lobby : kv::MainLayer_status::status_city);
        untilStill();
        EXPECT_EQ(map()->touchOn(), !lobby);
        // The pan: 100 points to the right.
        const Vec2 panel = map()->_panelMap->getPosition();
        const Vec2 from = screenOfTile({myTile().x - 4, myTile().y + 4});
        auto pan = engine::make<engine::Touch>(1, from);
        map()->onTouchesBegan({pan.get()});
        pan->moveTo(from + Vec2{100, 0});
        map()->onTouchesMoved({pan.get()});
        map()->onTouchesEnded({pan.get()});
        g.frame();
        EXPECT_EQ(map()->_panelMap->getPosition() != panel, !lobby) << "the pan";
        EXPECT_FALSE(me()->_path.has_value());
        // The tap on open ground beside the figure.
        const TileCoord target{myTile().x - 4, myTile().y + 4};
        ASSERT_FALSE(map()->isDeadCoords(target));
        auto tap = engine::make<engine::Touch>(2, screenOfTile(target));
        map()->onTouchesBegan({tap.get()});
        map()->onTouchesEnded({tap.get()});
        g.frame();
        EXPECT_EQ(me()->_path.has_value(), !lobby) << "the tap";
        untilStill();
        // The building's click (last: in the city the walk goes into the building).
        map()->onClickCallback(map()->buildingButton("ProjectNode_MGM"), engine::Widget::TouchEventType::ENDED);
        EXPECT_EQ(me()->_path.has_value(), !lobby) << "the building";
    }
}

// ---------------------------------------------------------------- the hall

TEST_F(HallMap, AFailedJoinIsRetriedAfterOneTwoFourSecondsAndAtOnceAfterASignIn) {
    auto joins = [&] { return g.count("hall.join_by_type"); };
    g.answers["hall.join_by_type"] = [](const Request&, Response& out) {
        out = lobbytest::errorReply("hall.join_by_type", "HALL_FULL");
        return true;
    };
    auto fail = [&] {
        kv::shortCode().eventDispatcher.dispatchCustomEvent(EventType::EVT_HALL_JOIN, engine::Value(false));
        g.frame();
    };
    g.answers["hall.join_by_type"] = [](const Request&, Response&) { return false; };  // held: no event by itself
    const size_t before = joins();
    fail();
    EXPECT_EQ(joins(), before) << "not at once";
    g.seconds(1.05);
    EXPECT_EQ(joins(), before + 1);
    fail();
    g.seconds(1.5);
    EXPECT_EQ(joins(), before + 1);
    g.seconds(0.6);
    EXPECT_EQ(joins(), before + 2);
    fail();
    EXPECT_TRUE(map()->joinRetryWaiting());
    kv::EventCenter().sendEvent(EventType::EVT_LOGIN_SUCCESS);
    g.frame();
    EXPECT_EQ(joins(), before + 3) << "a sign-in tries at once";
    EXPECT_FALSE(map()->joinRetryWaiting());
}

TEST_F(HallMap, AJoinSendsTheMoveTheListAndThePushesOnceAndARejoinHandlesEachPushOnce) {
    const size_t moves = g.count("hall.move"), lists = g.count("hall.list_users");
    joinOk();
    EXPECT_EQ(g.count("hall.move"), moves + 1);
    EXPECT_FALSE(g.last("hall.move").envelope.hall().move().has_dest()) << "only where the figure stands";
    EXPECT_EQ(g.count("hall.list_users"), lists + 1);
    joinOk();  // a sign-in that rejoins while the map is shown
    EXPECT_EQ(g.count("hall.list_users"), lists + 2);

    const uint32_t own = g.uid;
    push(pushTreasure(0));
    ASSERT_TRUE(treasureAt(0));
    const int64_t chips = kvm::gUser().getChips();
    push(pushPickup(own, 0, 700));
    EXPECT_EQ(kvm::gUser().getChips(), chips + 700) << "credited once";
    EXPECT_FALSE(treasureAt(0));
    push(pushMove(77, map()->coords2Pos({40, 56}), map()->coords2Pos({44, 56})));
    kv::PlayerPerson* other = map()->person(77);
    ASSERT_TRUE(other);
    EXPECT_EQ(g.rig.doubles.core->log().count("pathFind") > 0, true);
    EXPECT_EQ(std::count(map()->_personUids.begin(), map()->_personUids.end(), 77u), 1);
}

TEST_F(HallMap, AMoveFromAStrangerAddsTheFigureAtItsStartAndWalksItToTheDestination) {
    joinOk();
    const Vec2 from = map()->coords2Pos({40, 56}), dest = map()->coords2Pos({46, 52});
    push(pushMove(88, from, dest));
    kv::PlayerPerson* other = map()->person(88);
    ASSERT_TRUE(other);
    EXPECT_LT(other->getPosition().distance(from), 40.0f) << "it starts where the move began";
    g.seconds(6);
    EXPECT_EQ(map()->tileOf(other->getPosition()), (TileCoord{46, 52}));
    // The own uid's moves and departures change nothing; another's departure removes its figure.
    Response leaveOwn;
    leaveOwn.mutable_hall()->mutable_push_leave()->set_uid(g.uid);
    push(leaveOwn);
    EXPECT_TRUE(me());
    Response leave;
    leave.mutable_hall()->mutable_push_leave()->set_uid(88);
    push(leave);
    EXPECT_FALSE(map()->person(88));
    EXPECT_FALSE(kvm::gHallPlayer().getPlayer(88));
}

TEST_F(HallMap, TreasuresFillTheirSlotsOnceAndAPickupByAnotherRemovesIt) {
    joinOk();
    const int slots = static_cast<int>(map()->_treasure.size());
    ASSERT_GE(slots, 20) << "the server drops treasures on slots 0 to 19";
    push(pushTreasure(slots - 1));
    ASSERT_TRUE(treasureAt(static_cast<size_t>(slots - 1)));
    EXPECT_EQ(treasureAt(static_cast<size_t>(slots - 1))->getPosition(),
              map()->coords2Pos(map()->_treasure.back()._pos));
    const size_t children = map()->_panelBuilding->getChildren().size();
    push(pushTreasure(slots - 1));  // a slot that holds one already
    EXPECT_EQ(map()->_panelBuilding->getChildren().size(), children);
    push(pushMove(55, map()->coords2Pos({40, 56}), map()->coords2Pos({40, 56})));
    const int64_t chips = kvm::gUser().getChips();
    push(pushPickup(55, slots - 1, 900));
    EXPECT_FALSE(treasureAt(static_cast<size_t>(slots - 1)));
    EXPECT_EQ(kvm::gUser().getChips(), chips) << "another's pickup credits nothing here";
    push(pushTreasure(slots - 1));
    EXPECT_TRUE(treasureAt(static_cast<size_t>(slots - 1))) << "the slot takes a treasure again";
}

// A treasure numbered beyond the map's slots stands in a slot drawn at random; picking it up sends
// its own number, and the slot it used takes treasures again. A pickup push of such a number
// removes it from the slot standing in.
TEST_F(HallMap, ATreasureBeyondTheSlotsStandsInARandomSlotUntilItIsPickedUp) {
    joinOk();
    const int slots = static_cast<int>(map()->_treasure.size());
    auto holding = [this] {
        std::vector<size_t> at;
        for (size_t i = 0; i < map()->_treasure.size(); ++i)
            if (treasureAt(i)) at.push_back(i);
        return at;
    };
    push(pushTreasure(slots));
    const auto stood = holding();
    ASSERT_EQ(stood.size(), 1u) << "shown in one slot";
    auto* click = dynamic_cast<engine::Widget*>(treasureAt(stood[0])->getChildByName("Button_Click"));
    ASSERT_TRUE(click);
    map()->onClickCallback(click, engine::Widget::TouchEventType::ENDED);
    untilStill(40);
    ASSERT_TRUE(g.sent("hall.pickup"));
    EXPECT_EQ(g.last("hall.pickup").envelope.hall().pickup().pos(), slots) << "its own number goes back";
    EXPECT_TRUE(holding().empty());
    push(pushTreasure(static_cast<int>(stood[0])));
    EXPECT_TRUE(treasureAt(stood[0])) << "the slot takes its own treasure again";
    push(pushPickup(55, static_cast<int>(stood[0]), 10));
    push(pushTreasure(slots + 3));
    const auto again = holding();
    ASSERT_EQ(again.size(), 1u);
    push(pushPickup(55, slots + 3, 10));
    EXPECT_TRUE(holding().empty()) << "the pickup push of that number finds the slot standing in";
}

TEST_F(HallMap, WalkingOntoATreasureSendsItsPickupAndRemovesItOnArrival) {
    joinOk();
    push(pushTreasure(2));
    engine::Node* chest = treasureAt(2);
    ASSERT_TRUE(chest);
    auto* click = dynamic_cast<engine::Widget*>(chest->getChildByName("Button_Click"));
    ASSERT_TRUE(click);
    map()->onClickCallback(click, engine::Widget::TouchEventType::ENDED);
    EXPECT_FALSE(map()->_indicator->isVisible()) << "no indicator for a treasure";
    untilStill(40);
    EXPECT_FALSE(treasureAt(2));
    ASSERT_TRUE(g.sent("hall.pickup"));
    EXPECT_EQ(g.last("hall.pickup").envelope.hall().pickup().pos(), 2);
}

TEST_F(HallMap, HiddenFiguresStayHiddenForNewcomersAndShowingThemAgainShowsAll) {
    map()->setAllPersonsHidden(true);
    joinOk();
    push(pushMove(66, map()->coords2Pos({40, 56}), map()->coords2Pos({40, 56})));
    ASSERT_TRUE(map()->person(66));
    EXPECT_FALSE(map()->person(66)->_sprite3d->isVisible());
    map()->setAllPersonsHidden(false);
    EXPECT_TRUE(map()->person(66)->_sprite3d->isVisible());
    EXPECT_TRUE(me()->_sprite3d->isVisible());
}

// ---------------------------------------------------------------- the guide

TEST(GuideGate, ANewPlayersStepFollowsThePlaceOnceBegun) {
    LobbyRig g;
    kvm::gAccount().setLoginType(kv::Login::LOGIN_BY_GUEST);
    g.connect();
    ASSERT_TRUE(g.untilLobby());
    auto host = engine::Node::create();
    g.running()->addChild(host);
    struct Case {
        int stored;
        const char* place;
        int shown;  // 0: none
    } cases[] = {{0, "city", 1}, {0, "slots", 1}, {1, "city", 2}, {3, "city", 2}, {1, "hall", 3},
                 {2, "slots", 4}, {4, "city", 0}, {5, "hall", 0}};
    for (const Case& c : cases) {
        host->removeAllChildren();
        kvm::gGuide().set_guide_new(c.stored);
        const bool shown = genShowGuideWithType(g_GuideType::type_new_player, host.get(), c.place);
        EXPECT_EQ(shown, c.shown != 0) << c.stored << " " << c.place;
        auto* overlay = host->getChildren().empty() ? nullptr : dynamic_cast<kv::kvv_Guide*>(host->getChildren()[0].get());
        if (c.shown) {
            ASSERT_TRUE(overlay) << c.stored << " " << c.place;
            EXPECT_EQ(overlay->_step, c.shown) << c.stored << " " << c.place;
        }
    }
}

TEST(GuideTexts, BubbleTextsKeepTheirTypographicApostrophes) {
    const kv::GuideStepRecord* welcome = kv::guideStepRecord("type_new_player", 1);
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->message, "Welcome to Kavoria! We\u2019re giving you some free chips to get you started.");
    EXPECT_EQ(welcome->message2, "Collect them to start your journey to fortune!");
    EXPECT_EQ(kv::guideStepRecord("type_bonus_wheel", 1)->message,
              "Get 4 free spins and on your 5th spin you\u2019ll get to play the Bonus Wheel!");
    EXPECT_FALSE(kv::guideStepRecord("type_new_player", 5));
    EXPECT_TRUE(kv::guideStepRecord("type_head", 2)->isTouchedClosed);
}

struct Guide : HallMap {
    void SetUp() override {
        g.newPlayer = true;
        startLobby();
    }
    kv::kvv_Guide* overlay() { return g.find<kv::kvv_Guide>(g.running()); }
    void tapStep() {
        ASSERT_TRUE(overlay() && overlay()->_stepButton);
        g.tap(overlay()->_stepButton);
    }
};

TEST_F(Guide, ATouchClosedStepSavesThenCallsBackThenGoesAfterAFifthOfASecondMore) {
    // The welcome step is up; the hot-list hint is another kind, shown here over it for the test.
    kvm::gGuide().set_guide_new(5);
    g.frame();
    std::vector<std::string> order;
    auto host = engine::Node::create();
    g.running()->addChild(host, 1000000);
    ASSERT_TRUE(genShowGuideWithType(g_GuideType::type_hot, host.get(), "", [&] {
        order.push_back("callback, hot step " + std::to_string(*kvm::gGuide().get_guide_type("type_hot")));
    }));
    auto* hot = dynamic_cast<kv::kvv_Guide*>(host->getChildren()[0].get());
    ASSERT_TRUE(hot);
    const size_t saves = g.count("info.set_guide");
    touches().touchBegan(1, {100, 100});
    touches().touchEnded(1, {100, 100});
    touches().touchBegan(1, {100, 100});  // a second touch during the removal does nothing
    touches().touchEnded(1, {100, 100});
    ASSERT_EQ(order, (std::vector<std::string>{"callback, hot step 1"})) << "saved before the callback, once";
    g.frame();
    EXPECT_EQ(g.count("info.set_guide"), saves + 1);
    EXPECT_FALSE(hot->_panelPublic->isVisible());
    g.seconds(0.2);
    EXPECT_EQ(host->getChildren().size(), 1u) << "still there, taking touches";
    g.seconds(0.2);
    EXPECT_TRUE(host->getChildren().empty());
}

TEST_F(Guide, ANewPlayerRunsTheTourFromTheWelcomeChipsIntoTheCasino) {
    ASSERT_TRUE(overlay());
    EXPECT_EQ(overlay()->_step, 1);
    EXPECT_EQ(myTile(), HallMapLayer::kGuideCityTile);
    // Nothing under the overlay takes a touch.
    g.tap(g.lobby()->node("Button_Option"));
    EXPECT_FALSE(g.top<kv::SettingNew>());
    g.answers["info.get_guide_chips"] = [](const Request&, Response& out) {
        out = lobbytest::emptyReply("info.get_guide_chips");
        out.mutable_info()->mutable_get_guide_chips()->set_chips(143456);
        return true;
    };
    tapStep();
    g.frame();
    EXPECT_EQ(kvm::gGuide().get_guide_type("type_new_player"), 1);
    g.seconds(2.2);
    ASSERT_TRUE(overlay());
    EXPECT_EQ(overlay()->_step, 2) << "the same lobby shows the casino step at once";
    EXPECT_EQ(kvm::gUser().getChips(), 143456);
    g.seconds(0.5);
    tapStep();
    EXPECT_EQ(kvm::gGuide().get_guide_type("type_new_player"), 2);
    EXPECT_TRUE(me()->_path.has_value()) << "the figure walks to the casino";
    EXPECT_TRUE(overlay()->swallowing());
    untilStill();
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0], std::optional<std::string>("ProjectNode_MGM"));
}

TEST_F(Guide, TheCasinoStepGetsOutOfTheWayWhenTheRealTapLeadsNowhere) {
    // A closed casino: its tap shows the coming-soon tip, and the lobby must stay usable.
    auto* casino = const_cast<HallGroupRecord*>(GameConfig().hallGroup("ProjectNode_MGM"));
    struct Restore {
        HallGroupRecord* r;
        ~Restore() { r->is_open = true; }
    } restore{casino};
    casino->is_open = false;
    kvm::gGuide().set_guide_new(1);
    engine::RefPtr<kv::MainLayer> before(g.lobby());
    ovEnterScene(kv::createHallScene());
    for (int i = 0; i < 120 && g.lobby() == before.get(); ++i) g.frame();
    g.seconds(0.5);
    captureSwitches();
    ASSERT_TRUE(overlay());
    ASSERT_EQ(overlay()->_step, 2);
    tapStep();
    EXPECT_TRUE(tip()) << "the closed casino's own tap showed its tip";
    g.frame();
    EXPECT_FALSE(overlay()) << "the overlay went instead of swallowing every touch";
    g.tap(g.lobby()->node("Button_Option"));
    EXPECT_TRUE(g.top<kv::SettingNew>()) << "the lobby answers again";
}

// The casino step as drawn: its bubble's tail sits at the bubble's edge (not floating over the top
// bar), and nothing of the building copy under the bubble covers the bubble's text.
TEST_F(Guide, TheCasinoStepsBubbleKeepsItsTailAtItsEdgeAndItsTextUncovered) {
    kvm::gGuide().set_guide_new(1);
    engine::RefPtr<kv::MainLayer> before(g.lobby());
    ovEnterScene(kv::createHallScene());
    for (int i = 0; i < 120 && g.lobby() == before.get(); ++i) g.frame();
    g.seconds(0.5);
    ASSERT_TRUE(overlay());
    ASSERT_EQ(overlay()->_step, 2);
    kv::kvv_Guide* o = overlay();
    ASSERT_TRUE(o->_imgBubble && o->_imgBubbleArrow && o->_labelDescribe);
    const engine::Rect bubble = boxtest::worldBox(o->_imgBubble), tail = boxtest::worldBox(o->_imgBubbleArrow);
    const engine::Rect text = boxtest::worldBox(o->_labelDescribe);
    EXPECT_TRUE(tail.intersects(bubble)) << "the tail is away from its bubble";
    EXPECT_EQ(boxtest::overlapArea(tail, text), 0.0f);
    std::vector<std::string> covering;
    std::function<void(engine::Node*)> look = [&](engine::Node* n) {
        if (!n->isVisible() || n == o->_imgBubble) return;
        if (n != o->_panelPublic && boxtest::overlapArea(boxtest::worldBox(n), text) > 0 && n->getContentSize().width > 0 &&
            n->getContentSize().height > 0 && n->getContentSize().width < 1000)
            covering.push_back(n->getName());
        for (const auto& c : n->getChildren()) look(c.get());
    };
    look(o->_panelPublic);
    EXPECT_TRUE(covering.empty()) << covering.size() << " nodes over the bubble's text, the first: " << covering.front();
}

}  // namespace

namespace {

TEST_F(HallMap, TheCityMarksLieAboveEverythingAndTheHallSeatsFourToEightGuestsAtEachMachineWithItsStaff) {
    int marks = 0;
    for (auto& c : map()->_panelBuilding->getChildren()) marks += c->getLocalZOrder() == 30000000;
    EXPECT_EQ(marks, 3);

    ovEnterScene(kv::createHallScene(std::string("ProjectNode_MGM")));
    engine::RefPtr<kv::MainLayer> keep(g.lobby());
    for (int i = 0; i < 120 && (!g.lobby() || g.lobby() == keep.get()); ++i) g.frame();
    ASSERT_TRUE(map());
    ASSERT_EQ(map()->configType(), "hall");
    int machines = 0;
    for (auto& c : map()->_panelBuilding->getChildren()) {
        engine::Node* seats = c->getChildByName("inner_common_laohujimeinv_laohuji");
        if (!seats) continue;
        ++machines;
        int shown = 0;
        for (auto& guest : seats->getChildren()) shown += guest->isVisible();
        EXPECT_GE(shown, 4) << c->getName();
        EXPECT_LE(shown, 8) << c->getName();
    }
    EXPECT_EQ(machines, 26);
    EXPECT_EQ(map()->_panelBuilding->getChildByName("tiaojiushi")->getChildren().size(), 1u) << "the bartender";
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(map()->_panelBuilding->getChildByName("baobiao_" + std::to_string(i))->getChildren().size(), 1u);
    EXPECT_FALSE(map()->isDeadCoords(myTile())) << "born on a walkable tile";
}

// Every building's and machine's name board can be read: no other board, building, machine,
// guest (shown or not, the guests change) or roof star covers any part of it, in the city and
// in the hall.
TEST_F(HallMap, NoPictureOfTheMapCoversABuildingsOrMachinesNameSign) {
    auto check = [&](size_t expectSigns) {
        struct Box {
            std::string owner, what;
            engine::Rect r;
        };
        std::vector<Box> signs, others;
        for (auto& c : map()->_panelBuilding->getChildren()) {
            engine::Node* s = c->getChildByName("Image_Sign");
            if (!s) continue;
            // The city's "coming soon" marks over the closed buildings are boards too.
            if (!c->getChildByName("Image_Building") && !c->getChildByName("Image_Machine")) {
                others.push_back({c->getName(), "mark", boxtest::worldBox(s)});
                continue;
            }
            signs.push_back({c->getName(), "sign", boxtest::worldBox(s)});
            for (const char* n : {"Image_Building", "Image_Machine", "Sprite_Animate"})
                if (engine::Node* p = c->getChildByName(n)) others.push_back({c->getName(), n, boxtest::worldBox(p)});
            if (engine::Node* seats = c->getChildByName("inner_common_laohujimeinv_laohuji"))
                for (auto& guest : seats->getChildren()) others.push_back({c->getName(), guest->getName(), boxtest::worldBox(guest.get())});
        }
        ASSERT_EQ(signs.size(), expectSigns);
        for (size_t i = 0; i < signs.size(); ++i) {
            EXPECT_GT(signs[i].r.size.width, 0) << signs[i].owner;
            for (size_t j = i + 1; j < signs.size(); ++j)
                EXPECT_EQ(boxtest::overlapArea(signs[i].r, signs[j].r), 0) << signs[i].owner << " and " << signs[j].owner;
            for (const Box& o : others) {
                // A board hangs on its own building's front; anything else of the map stays off it.
                if (o.owner == signs[i].owner && o.what == "Image_Building") continue;
                EXPECT_EQ(boxtest::overlapArea(signs[i].r, o.r), 0) << o.owner << "'s " << o.what << " over " << signs[i].owner << "'s sign";
            }
        }
    };
    ASSERT_EQ(map()->configType(), "city");
    check(3);
    ovEnterScene(kv::createHallScene(std::string("ProjectNode_MGM")));
    engine::RefPtr<kv::MainLayer> keep(g.lobby());
    for (int i = 0; i < 120 && (!g.lobby() || g.lobby() == keep.get()); ++i) g.frame();
    ASSERT_TRUE(map());
    ASSERT_EQ(map()->configType(), "hall");
    check(26);
}

}  // namespace

namespace {

// The older guide dialog over the lobby: the darkening leaves the mask's rectangle free, the arrow
// and the board stand on the side of the screen's middle, and a touch closes it once.
TEST(GuideDialog, TheMaskAreaStaysClearTheArrowPointsAtItAndATouchClosesItOnce) {
    LobbyRig g;
    ASSERT_TRUE(g.guestInLobby());
    struct Case {
        Vec2 at;
        bool arrowAbove;
    } cases[] = {{{300, 600}, false}, {{700, 200}, true}, {{512, 384}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.at.x) + ", " + std::to_string(c.at.y));
        auto mask = engine::ImageView::create("guide_mask.png", engine::Widget::TextureResType::PLIST);
        mask->setScale9Enabled(true);
        mask->setContentSize({200, 80});
        mask->setPosition(c.at);
        int called = 0;
        auto dialog = kv::GuideUI::create(mask.get(), "first guide info1", [&] { ++called; });
        ovPushLayer(dialog);
        g.seconds(0.5);
        ASSERT_EQ(g.top<kv::GuideUI>(), dialog.get());
        EXPECT_EQ(dialog->uncovered(), (engine::Rect{c.at.x - 100, c.at.y - 40, 200, 80}));
        // Dark everywhere but the mask: the bands cover the screen less the free rectangle.
        float dark = 0;
        for (auto& band : dialog->maskLayer()->getChildren()) {
            const engine::Rect r = band->getBoundingBox();
            EXPECT_FALSE(r.intersects({c.at.x - 99, c.at.y - 39, 198, 78})) << "a band over the free area";
            dark += r.size.width * r.size.height;
            EXPECT_EQ(static_cast<engine::LayerColor*>(band.get())->getOpacity(), kv::GuideUI::kDarkAlpha);
        }
        EXPECT_FLOAT_EQ(dark, 1024 * 768 - 200 * 80);
        EXPECT_EQ(dialog->getOpacity(), 0) << "the dialog's own dimming is clear";
        EXPECT_EQ(dynamic_cast<engine::TextBMFont*>(dialog->messageLabel())->getString(), "first guide info1");
        const float armY = dialog->arrow()->getPositionY();  // it bounces by up to 50
        const float h = dialog->arrow()->getContentSize().height;
        EXPECT_FLOAT_EQ(dialog->arrow()->getPositionX(), c.at.x);
        EXPECT_EQ(dialog->arrow()->isFlippedY(), c.arrowAbove);
        if (c.arrowAbove) {
            EXPECT_GE(armY, c.at.y + 100);
            EXPECT_LE(armY, c.at.y + 150);
            EXPECT_GT(dialog->messageBoard()->getPositionY(), c.at.y + 100 + h + 49);
        } else {
            EXPECT_GE(armY, c.at.y - 120);
            EXPECT_LE(armY, c.at.y - 70);
            EXPECT_LT(dialog->messageBoard()->getPositionY(), c.at.y - 120 - h + 1);
        }
        // A touch on the lobby's settings button only closes the dialog; a second one during the
        // closing does nothing more.
        g.tap(g.lobby()->node("Button_Option"));
        g.tap(g.lobby()->node("Button_Option"));
        EXPECT_EQ(called, 1);
        g.seconds(0.6);
        EXPECT_FALSE(dialog->getParent());
        EXPECT_FALSE(g.top<kv::SettingNew>()) << "nothing beneath the dialog took the touches";
    }
}

}  // namespace

// ---------------------------------------------------------------- boxes and toasts over the map

// A tap on a box or a toast over the map, on its button or beside it, belongs to that box: the
// figure never walks for it, also when the tap closes the box before its finger lifts.
TEST_F(HallMap, TapsOnABoxOrAnInvitationToastNeverWalkTheFigure) {
    const size_t moves = g.count("hall.move");
    const TileCoord start = myTile();
    // A one-button box (as the connection box is): OK closes it on the release.
    int answered = 0;
    ovPushLayer(kv::MessageUI::create(1, engine::Value("The connection was lost."), [&](const engine::Value&) { ++answered; }));
    g.seconds(0.5);
    auto* box = g.top<kv::MessageUI>();
    ASSERT_TRUE(box);
    engine::Node* ok = box->node("Panel_one_buttons/Button_ok");
    ASSERT_TRUE(ok);
    const Vec2 beside = screenOfTile({start.x - 4, start.y + 4});
    touches().touchBegan(1, beside);  // on the box's shade, over open ground
    touches().touchEnded(1, beside);
    g.tap(ok);
    g.seconds(0.5);
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(g.top<kv::MessageUI>(), nullptr);
    // A finger that pressed OK and lifted after the box had gone.
    ovPushLayer(kv::MessageUI::create(1, engine::Value("The connection was lost."), [&](const engine::Value&) { ++answered; }));
    g.seconds(0.5);
    box = g.top<kv::MessageUI>();
    ASSERT_TRUE(box);
    const Vec2 okAt = box->node("Panel_one_buttons/Button_ok")->convertToWorldSpaceAR({0, 0});
    touches().touchBegan(1, okAt);
    ovPopLayer();
    g.seconds(0.5);
    touches().touchEnded(1, okAt);
    g.frame();
    EXPECT_EQ(g.count("hall.move"), moves) << "a tap on a box walked the figure";
    EXPECT_FALSE(map()->_indicator->isVisible());

    // An invitation toast: Accept asks where the friend is, and the map hears nothing of it.
    Response invite;
    invite.mutable_friend_()->mutable_push_invite()->set_uid(777);
    push(invite);
    g.seconds(1);
    auto* tips = g.find<kv::InviteFriendTips>(g.running());
    ASSERT_TRUE(tips);
    ASSERT_EQ(tips->tips().size(), 1u);
    const size_t asked = g.count("info.online");
    auto* accept = tips->tips()[0]->btnAccept;
    ASSERT_TRUE(accept);
    g.tap(accept);
    g.frame();
    EXPECT_EQ(g.count("info.online"), asked + 1) << "Accept did not act";
    engine::Node* bg = tips->tips()[0]->tips->getChildByName("Image_Tips_Bg");
    ASSERT_TRUE(bg);
    g.tap(bg);  // on the toast beside its buttons
    g.frame();
    EXPECT_EQ(g.count("hall.move"), moves) << "a tap on the toast walked the figure";
    EXPECT_FALSE(map()->_indicator->isVisible());
}
