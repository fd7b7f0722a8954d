// The player figure: facings, clip sequences, model changes, walking on a map, the head-board,
// the user poll, listeners across scene changes and the gift push sound.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "CelebrationRig.h"
#include "app/AppMacroFigure.h"
#include "app/kavoria/kvm_players.h"
#include "app/ui/Ani3dControl.h"
#include "app/ui/PlayerPerson.h"
#include "app/utils/InfoTools.h"
#include "engine/figure/Figure.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/Button.h"
#include "info.pb.h"

namespace {

using kv::PlayerPerson;
using engine::Vec2;

// Gives figures a map with square tiles 100 units wide: {50, 150} lies on tile {0, 1}. std::floor
// keeps the tiles even left of or below the origin, where -50 gives -1 and not 0.
struct FakeMap : kv::PersonMapLayer {
    engine::RefPtr<engine::Node> panel = engine::Node::create();
    std::set<std::pair<int, int>> exits;
    engine::Node* panelBuilding() const override { return panel.get(); }
    Vec2 pos2Coords(Vec2 p) const override { return {std::floor(p.x / 100), std::floor(p.y / 100)}; }
    bool isOutCoords(Vec2 c) const override { return exits.count({int(c.x), int(c.y)}) != 0; }
};

struct PlayerPersonTest : celebtest::CelebrationRig {
    FakeMap map;
    void SetUp() override {
        // The base set-up goes first because scene is used right after it. The panel joins the
        // scene so that figures put on it enter the scene too, which is what starts their
        // listeners.
        CelebrationRig::SetUp();
        scene->addChild(map.panel);
    }
    // The factory is static and may hold a lambda that captures a test's local variables, so it is
    // cleared before the next test can tap a figure.
    void TearDown() override { PlayerPerson::setProfileFactory({}); }
    engine::RefPtr<PlayerPerson> onMap(uint32_t uid, Vec2 at) {
        auto p = PlayerPerson::create(uid, &map);
        p->setPos(at);
        map.panel->addChild(p);
        return p;
    }
    std::string clipOf(PlayerPerson* p) { return p->_sprite3d->getCurrentClip(); }
    void userInfo(uint32_t uid, int avatar, const std::string& icon = "http://localhost/a.png") {
        auto info = std::make_shared<kv::pb::info::UserInfo>();
        info->set_avatar(avatar);
        info->set_icon(icon);
        info->set_name("Somebody");
        kv::InfoTools::instance().dealUserInfo(info, uid);
    }
};

TEST(PlayerPersonFacing, EightDirectionsAndTheSectorEdges) {
    struct Case {
        double degrees;
        int facing;
    };
    // The eight sectors are 45 degrees wide and centred on the multiples of 45. An edge belongs to
    // the sector on its counter-clockwise side: 22.5 already counts as up-right (6) while 22.4 is
    // still right (4), and 337.5 is right again.
    const Case cases[] = {{90, 1},   {270, 2},  {180, 3},   {0, 4},     {135, 5},   {45, 6},
                          {225, 7},  {315, 8},  {22.5, 6},  {337.5, 4}, {22.4, 4},  {67.5, 1},
                          {112.5, 5}, {157.5, 3}, {202.5, 7}, {247.5, 2}, {292.5, 8}, {359.9, 4}};
    for (const Case& c : cases) {
        const double r = c.degrees * std::numbers::pi / 180;
        const Vec2 from{300, 300};
        // The target lies 100 units from the start at the given angle, with y upwards: 90 degrees
        // gives (300, 400), facing 1.
        const Vec2 to{static_cast<float>(300 + 100 * std::cos(r)), static_cast<float>(300 + 100 * std::sin(r))};
        EXPECT_EQ(PlayerPerson::facingForStep(from, to), c.facing) << c.degrees;
    }
    EXPECT_EQ(PlayerPerson::facingForStep({5, 5}, {5, 5}), -1) << "no step keeps the facing";
    EXPECT_EQ(PlayerPerson::direction(0), (engine::Vec3{0, 0, 0}));
    EXPECT_EQ(PlayerPerson::direction(3), (engine::Vec3{250, 240, -110}));
    EXPECT_EQ(PlayerPerson::direction(7), (engine::Vec3{-130, -135, 220}));
}

TEST_F(PlayerPersonTest, ClipsRunOnceNTimesOrIdleAfterwards) {
    auto p = PlayerPerson::create();
    scene->addChild(p);
    EXPECT_EQ(p->_currentPersonId, 1);
    EXPECT_EQ(clipOf(p.get()), "huxi") << "a new figure idles";
    EXPECT_EQ(p->_sprite3d->getRotation3D(), (engine::Vec3{0, 0, 0}));

    p->runAnim("run", 3);  // avatar 1: "run" is frames 0-20 of 293 over 293/30 s: 40 frames
    // Three runs of 40 frames last 120, so 119 is just before the end and 121 just after it.
    rig.advance(119);
    EXPECT_EQ(clipOf(p.get()), "run");
    rig.advance(2);
    EXPECT_FALSE(p->_sprite3d->isPlaying()) << "three runs, then nothing";

    // A single run differs from a repeated one in its ending: it falls back to the idle clip
    // instead of leaving the model still. 39 clip frames at 30 a second are 1.3 s, or 78 frames at
    // 60 a second.
    p->runAnim("pose", 1);  // frames 111-150: 78 frames
    rig.advance(77);
    EXPECT_EQ(clipOf(p.get()), "pose");
    rig.advance(2);
    EXPECT_EQ(clipOf(p.get()), "huxi");

    // No clip starts for this name: the request is recorded in _actionType, but the model stands
    // still until another clip is asked for.
    p->runAnim("wave", 1);
    EXPECT_EQ(p->_actionType, "wave");
    EXPECT_FALSE(p->_sprite3d->isPlaying());
    p->runAnim("huxi", 1);
    EXPECT_EQ(clipOf(p.get()), "huxi");
}

TEST_F(PlayerPersonTest, ChangingToTheShownAvatarKeepsTheModelAndItsClip) {
    auto p = PlayerPerson::create();
    scene->addChild(p);
    p->runAnim("pose", 1);
    // Comparing the address tells whether the model was kept or rebuilt; a rebuild would also
    // replace the pose with the idle clip, as the change to avatar 2 below does.
    engine::Figure* before = p->_sprite3d;
    p->changePerson(1);
    EXPECT_EQ(p->_sprite3d, before);
    EXPECT_EQ(clipOf(p.get()), "pose");
    p->turnDirection(4);
    p->changePerson(2);
    ASSERT_NE(p->_sprite3d->getClip("pose"), nullptr);
    EXPECT_EQ(*p->_sprite3d->getClip("pose"), engine::FigureClip::fromFrames(21, 61, 277, 277 / 30.0))
        << "avatar 2's own clips";
    EXPECT_EQ(p->_currentPersonId, 2);
    EXPECT_EQ(p->_direct, 0);
    EXPECT_EQ(p->_sprite3d->getRotation3D(), (engine::Vec3{0, 0, 0}));
    EXPECT_EQ(clipOf(p.get()), "huxi");
    p->changePerson(0);
    EXPECT_EQ(p->_currentPersonId, 1) << "below 1 counts as 1";
    // A figure made through this call starts with the given clip and has neither a tap button nor
    // a head-board, so code that handles it must expect both pointers to be null.
    auto staff = ov_Born_person3D(999, {40, 50}, 0.5f, "IntroKiss");
    EXPECT_EQ(staff->_currentPersonId, 999);
    EXPECT_EQ(staff->getPosition(), Vec2(40, 50));
    EXPECT_EQ(staff->_sprite3d->getCurrentClip(), "IntroKiss");
    EXPECT_EQ(staff->_btnSprite, nullptr);
    EXPECT_EQ(staff->_userLogoBg, nullptr);
}

TEST_F(PlayerPersonTest, WalkStepsOncePerTickAndArrivesFacingFront) {
    auto p = onMap(7, {0, 0});
    ASSERT_NE(p->_userLogoBg, nullptr);
    EXPECT_EQ(p->_userLogoBg->getParent(), map.panel.get());
    EXPECT_EQ(p->_userLogoBg->getPosition(), Vec2(0, 240));
    int arrived = 0;
    // Destination first, next step last.
    p->move({{300, 300}, {300, 200}, {300, 0}}, [&] { ++arrived; });
    // The walk ticks every 18 frames. Tick 1 takes {300, 0} off the back of the path, leaving 2;
    // tick 2 finds the figure there and sends it up; tick 3 takes the last point; tick 4 finds the
    // path empty, drops it and calls back.
    rig.advance(18);  // first tick: towards (300, 0), facing right
    EXPECT_EQ(p->_direct, 4);
    EXPECT_EQ(clipOf(p.get()), "run");
    EXPECT_EQ(p->_path->size(), 2u);
    rig.advance(18);
    EXPECT_EQ(p->getPosition(), Vec2(300, 0));
    EXPECT_EQ(p->_direct, 1) << "then up";
    rig.advance(18);
    rig.advance(18);
    EXPECT_EQ(p->getPosition(), Vec2(300, 300));
    // The board is not a child of the figure, so it has to be moved along: 300 + 240 = 540.
    EXPECT_EQ(p->_userLogoBg->getPosition(), Vec2(300, 540));
    EXPECT_EQ(arrived, 1) << "the tick after the last step";
    EXPECT_FALSE(p->_path);
    EXPECT_FALSE(p->_path);
    EXPECT_EQ(p->_direct, 0);
    EXPECT_EQ(clipOf(p.get()), "huishouyangtou");
    rig.advance(300);
    EXPECT_EQ(arrived, 1);
}

TEST_F(PlayerPersonTest, NewWalkReplacesTheOldOneAndExitTilesEndAWalk) {
    auto p = onMap(7, {0, 0});
    int first = 0, second = 0;
    p->move({{0, 500}, {0, 400}, {0, 300}, {0, 200}, {0, 100}}, [&] { ++first; });
    rig.advance(18);
    // An empty path is a valid walk that arrives on its next tick. It replaces the running one,
    // whose callback is dropped and not called.
    p->move({}, [&] { ++second; });
    rig.advance(18);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(clipOf(p.get()), "huishouyangtou");

    // Tile {0, 1} covers x from 0 and y from 100, each up to the next hundred, so q starts on it
    // at {50, 150}. The tile is checked before a step is taken: the first tick ends the walk and
    // still calls back, and q stays where it is.
    map.exits.insert({0, 1});
    auto q = onMap(8, {50, 150});
    p->turnDirection(3);
    int ended = 0;
    q->move({{50, 400}, {50, 300}}, [&] { ++ended; });
    rig.advance(18);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(q->getPosition(), Vec2(50, 150)) << "no step from an exit tile";
    EXPECT_FALSE(q->_path);
}

TEST_F(PlayerPersonTest, ListenersComeBackWhenTheFigureReturnsToAScene) {
    auto p = onMap(7, {0, 0});
    EXPECT_TRUE(p->isListening());
    engine::RefPtr<PlayerPerson> keep = p;
    p->removeFromParentAndCleanup(false);
    EXPECT_FALSE(p->isListening());
    map.panel->addChild(p);
    EXPECT_TRUE(p->isListening());
    // This is true though no move was asked for: it tells that the walk tick is active again after
    // the return, not that the figure is under way.
    EXPECT_TRUE(p->isWalking());
    kvm::gHallPlayer().addPlayerHall(7);
    auto player = kvm::gHallPlayer().getPlayer(7);
    ASSERT_NE(player, nullptr);
    player->setGift(1, std::nullopt, 60, 0);
    kvm::gHallPlayer().sendEvent(kvm::Players::EVT_PLAYERS_UPDATE_PLAYER_GIFT, engine::Value::object(player));
    EXPECT_TRUE(p->_imgGift->isVisible());
    player->setGift(0, std::nullopt, 0, 0);
    kvm::gHallPlayer().sendEvent(kvm::Players::EVT_PLAYERS_UPDATE_PLAYER_GIFT, engine::Value::object(player));
    EXPECT_FALSE(p->_imgGift->isVisible());
}

TEST_F(PlayerPersonTest, AGiftPushPlaysItsSoundOnceWhateverTheNumberOfFigures) {
    auto a = onMap(7, {0, 0});
    auto b = onMap(8, {200, 0});
    auto seat = PlayerPerson::create(9);
    scene->addChild(seat);
    kvm::gHallPlayer().addPlayerHall(8);
    auto player = kvm::gHallPlayer().getPlayer(8);
    player->setGift(2, 7u, 60, 0);
    // All three figures are in the scene, yet one push gives one sound; of the two on the map,
    // only the one whose uid matches, 8, shows the gift.
    kvm::gHallPlayer().sendEvent(kvm::Players::EVT_PLAYERS_GIFT_ANI, engine::Value::object(player));
    EXPECT_EQ(played("Dolphin_effect.mp3"), 1u);
    EXPECT_TRUE(b->_imgGift->isVisible());
    EXPECT_FALSE(a->_imgGift->isVisible());
    rig.advance(1);
    // A push one frame later counts as a new one, even with the same gift, and sounds again.
    kvm::gHallPlayer().sendEvent(kvm::Players::EVT_PLAYERS_GIFT_ANI, engine::Value::object(player));
    EXPECT_EQ(played("Dolphin_effect.mp3"), 2u);
}

TEST_F(PlayerPersonTest, SeatFigurePollsUntilItsUserHasAnAvatar) {
    auto p = PlayerPerson::create(42);
    ASSERT_NE(p->_btnSprite, nullptr);
    EXPECT_EQ(p->_btnSprite->getContentSize(), engine::Size(50, 100));
    EXPECT_EQ(p->_posY_logoBg, 240);
    EXPECT_EQ(p->_userLogoBg, nullptr);
    scene->addChild(p);
    EXPECT_TRUE(p->isPolling());
    userInfo(42, 0);
    rig.advance(180);
    EXPECT_TRUE(p->isPolling()) << "avatar 0 keeps the poll going";
    EXPECT_EQ(p->_currentPersonId, 1);
    // The room sets the avatar itself first; the poll finds the same one and rebuilds nothing.
    p->changePerson(2);
    engine::Figure* model = p->_sprite3d;
    // The figure already shows avatar 2, so the poll ends once it reads the record but keeps the
    // same model; building it again would restart its clip.
    userInfo(42, 2);
    rig.advance(60);
    EXPECT_FALSE(p->isPolling());
    EXPECT_EQ(p->_sprite3d, model);
    p->removeFromParent();
    EXPECT_FALSE(p->isListening());
}

TEST_F(PlayerPersonTest, TapOpensTheProfileOfTheFiguresUser) {
    std::vector<uint32_t> opened;
    PlayerPerson::setProfileFactory([&](uint32_t uid) {
        opened.push_back(uid);
        // The test only needs the uid it is given, so the factory hands back an empty pointer and
        // no dialog is built.
        return engine::RefPtr<engine::Node>();
    });
    auto p = PlayerPerson::create(42);
    p->setPosition(400, 300);
    scene->addChild(p);
    touch({400, 350});
    EXPECT_EQ(opened, std::vector<uint32_t>{42});
    EXPECT_EQ(played("effect_click.mp3"), 1u);
    auto dialogFigure = PlayerPerson::create();
    dialogFigure->setPosition(700, 300);
    scene->addChild(dialogFigure);
    // Created without a uid, this figure has no profile to open, so the list keeps its one entry.
    touch({700, 350});
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(PlayerPersonTest, HeadBoardFollowsOrderVisibilityAndRemoval) {
    auto p = onMap(7, {100, 100});
    // The head-board is a sibling in the panel and inherits nothing from the figure, so order,
    // visibility and removal each have to be passed on to it.
    p->setZOrder(55);
    EXPECT_EQ(p->getLocalZOrder(), 55);
    EXPECT_EQ(p->_userLogoBg->getLocalZOrder(), 55);
    p->setPersonVisiable(false);
    EXPECT_FALSE(p->_userLogoBg->isVisible());
    EXPECT_FALSE(p->_spShadow->isVisible());
    EXPECT_FALSE(p->isVisible());
    engine::Node* board = p->_userLogoBg.get();
    EXPECT_EQ(board->getParent(), map.panel.get());
    p->removeMe();
    EXPECT_EQ(p->getParent(), nullptr);
    EXPECT_EQ(p->_userLogoBg, nullptr);
    EXPECT_EQ(map.panel->getChildrenCount(), 0u);
    EXPECT_FALSE(p->isListening());
}

}  // namespace

namespace {

TEST_F(PlayerPersonTest, OlderControllerPlaysNumberedClipsOnlyWithAUid) {
    auto c = kv::CreateAni3dControl(100, 200, scene);
    c->addCharacterByIndex(1, 55);
    ASSERT_NE(c->_character, nullptr);
    EXPECT_EQ(c->_character->getPosition(), Vec2(155, 185));
    EXPECT_EQ(c->_character->getLocalZOrder(), 2500);
    EXPECT_EQ(*c->_character->getClip("3"), engine::FigureClip::fromSeconds(52 / 30.0, 71 / 30.0));
    // The call is ignored while a character exists; swapping the model goes through changePerson,
    // which keeps the uid.
    c->addCharacterByIndex(4, 55);
    EXPECT_EQ(c->_currentPersonId, 1) << "one character at a time";
    c->playAniByIndex(6);  // 279-311: 32 frames at 30 a second
    EXPECT_EQ(c->_character->getCurrentClip(), "6");
    // 32 frames at 30 a second take 64 frames at 60, so after 66 the clip is over and the
    // follow-up, 7, is playing.
    rig.advance(66);
    EXPECT_EQ(c->_character->getCurrentClip(), "7");
    c->changePerson(5);
    EXPECT_EQ(c->uid, 55);
    EXPECT_EQ(c->_character->getCurrentClip(), "2");
    c->changePerson(999);
    EXPECT_EQ(c->defaultNext(), 2) << "staff models have no clip 7";
    c->removeCharacter();
    EXPECT_EQ(c->uid, -1);
    EXPECT_EQ(c->_character, nullptr);
    auto anonymous = kv::CreateAni3dControl(0, 0, scene);
    anonymous->addCharacterByIndex(2, -1);
    // With uid -1 the character is there but the request to play is dropped.
    anonymous->playAniByIndex(3);
    EXPECT_FALSE(anonymous->_character->isPlaying());
}

}  // namespace
