// The pick games of machine 3 and the older level-up board, on a stage of their own.
#include <map>

#include "RoomRig.h"
#include "app/game/machine/Levelup.h"
#include "app/game/machine/OlderPickGames.h"
#include "app/kavoria/kvm_user.h"
#include "engine/base/Random.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/Widget.h"

namespace roomtest {
namespace {

// Drops the thousands separators before parsing, so "250,000" gives 250000. std::stoll throws when
// no digit is left, so an empty label ends the test with an exception instead of counting as 0.
int64_t numberOf(const std::string& text) {
    std::string digits;
    for (char ch : text)
        if (ch != ',') digits += ch;
    return std::stoll(digits);
}

// Fixture for both the pick games and the level-up board. closes counts the close-popup events
// sent on the shared dispatcher; a test that loops over several games has to zero it itself.
struct OlderGames : RoomRig {
    int closes = 0;
    engine::EventListenerCustom* listener = nullptr;
    void SetUp() override {
        RoomRig::SetUp();
        kv::shortCode().media.frames().addSpriteFramesWithFile("voc_yj.plist");
        listener = kv::shortCode().eventDispatcher.addCustomEventListener(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW,
                                                                           [this](engine::EventCustom*) { ++closes; });
    }
    void TearDown() override {
        // The listener's lambda holds this fixture's address, so it has to leave the shared
        // dispatcher before the fixture is destroyed.
        kv::shortCode().eventDispatcher.removeEventListener(listener);
        RoomRig::TearDown();
    }
    // A pick whose outcomes are `want`, drawn with some seed.
    engine::RefPtr<kv::BonusPick> pickWith(int level, std::array<int, 3> want) {
        // The shared generator is reseeded before each create, so the same seed matches on every
        // run. Seeds 1 to 199 are tried and the first whose three outcomes equal want, order
        // included, wins.
        for (uint64_t seed = 1; seed < 200; ++seed) {
            engine::random().seed(seed);
            auto p = kv::BonusPick::create(level);
            if (p->outcomes() == want) return p;
        }
        // ADD_FAILURE marks the test failed without leaving the function, so a pick is still
        // returned and callers have an object to work on.
        ADD_FAILURE() << "no seed draws the outcomes";
        return kv::BonusPick::create(level);
    }
    // Looks at direct children only and gives the first match or null. The pointer owns nothing:
    // use it only while the parent or another reference keeps the game alive.
    kv::BigBonusGame* bigOn(engine::Node* parent) {
        for (const auto& ref : parent->getChildren())
            if (auto* g = dynamic_cast<kv::BigBonusGame*>(ref.get())) return g;
        return nullptr;
    }
};

TEST(OlderPicks, CardOutcomesAndTheBigBonusDrawOrderFollowTheLevel) {
    using O = std::array<int, 3>;
    // At level 2 all three outcomes are 1 even though the second argument is 0. At level 0 that
    // argument is the number of leading ones: 2 gives {1, 1, 0}.
    EXPECT_EQ(kv::BonusPick::outcomesFor(2, 0), (O{1, 1, 1}));
    EXPECT_EQ(kv::BonusPick::outcomesFor(0, 0), (O{0, 0, 0}));
    EXPECT_EQ(kv::BonusPick::outcomesFor(0, 1), (O{1, 0, 0}));
    EXPECT_EQ(kv::BonusPick::outcomesFor(0, 2), (O{1, 1, 0}));
    // One generator runs through all five levels, so each order starts from a different state
    // while the whole run stays repeatable.
    engine::Random rnd(5);
    for (int level = 1; level <= 5; ++level) {
        const auto order = kv::BigBonusGame::drawOrderFor(level, rnd);
        ASSERT_EQ(order.size(), 15u) << "every tile has a value";
        std::map<int, int> first11, all;
        for (std::size_t i = 0; i < order.size(); ++i) {
            ++all[order[i]];
            if (i < 11) ++first11[order[i]];
        }
        for (int l = 1; l <= 5; ++l) {
            // The first eleven places hold the level's own flag three times and the four others
            // twice: 3 + 4 * 2 = 11. So no other flag can reach three before the level's own does.
            EXPECT_EQ(first11[l], l == level ? 3 : 2) << "level " << level << ", flag " << l;
            EXPECT_EQ(all[l], 3);
        }
    }
}

TEST_F(OlderGames, ACardPickOfALevelOpensItsBigBonusOnTheThirdCard) {
    auto pick = pickWith(2, {1, 1, 1});
    stage->addChild(pick, 3000);
    // Outcomes go by the order of picking, not by card number, so any three different cards will
    // do. The check before each pick also proves that two cards are not enough.
    for (int card : {4, 1, 6}) {
        EXPECT_EQ(bigOn(stage.get()), nullptr);
        pick->pickCard(card);
        shell.advance(40);
    }
    kv::BigBonusGame* big = bigOn(stage.get());
    ASSERT_NE(big, nullptr) << "the third big-bonus card opens the big bonus";
    EXPECT_EQ(big->level(), 2);
    EXPECT_EQ(big->getLocalZOrder(), 3001);
    // The RefPtr in pick keeps the object alive after it leaves the stage, which is why its parent
    // can still be asked for.
    EXPECT_EQ(pick->getParent(), nullptr) << "the pick gives way";
}

// Cards touched in one frame take one outcome each: the six cards can never run out before the
// third big-bonus card.
TEST_F(OlderGames, CardsTouchedTogetherStillOpenTheBigBonus) {
    auto pick = pickWith(3, {1, 1, 1});
    stage->addChild(pick, 3000);
    // No frame runs between these calls, so six cards compete for three outcomes before any turn
    // can finish.
    for (int card = 1; card <= 6; ++card) pick->pickCard(card);
    shell.advance(40);
    kv::BigBonusGame* big = bigOn(stage.get());
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->level(), 3);
    EXPECT_EQ(pick->getParent(), nullptr);
}

TEST_F(OlderGames, ACardPickOfLevelZeroDrawingOneBigCardShowsFreeGamesFromTheSecond) {
    auto pick = pickWith(0, {1, 0, 0});
    int freeGames = 0;
    pick->setFreeGamesCallback([&] { ++freeGames; });
    stage->addChild(pick, 3000);
    // Gives an empty string when the sprite or its frame is missing, so a wrong layout shows as a
    // failed comparison rather than a crash.
    auto face = [&](int card) {
        auto* s = dynamic_cast<engine::Sprite*>(pick->layout()->findChildByName("Sprite_Card_" + std::to_string(card)));
        return s && s->getSpriteFrame() ? s->getSpriteFrame()->getName() : std::string();
    };
    pick->pickCard(2);
    shell.advance(40);
    EXPECT_EQ(face(2), "fireM_bigBonusCard.png");
    EXPECT_EQ(pick->index(), 2);
    // The index stays at 2, so each of these cards meets the same outcome 0 and shows free games,
    // yet the callback runs for the first one only.
    for (int card : {5, 1, 3}) {
        pick->pickCard(card);
        shell.advance(40);
        EXPECT_EQ(face(card), "fireM_FreeGamesCard.png") << card;
    }
    EXPECT_EQ(pick->index(), 2) << "free games never advance";
    EXPECT_EQ(freeGames, 1);
    EXPECT_EQ(pick->layout()->findChildByName("fireM_FreeGamesCard")->getOpacity(), 255);
    EXPECT_NE(pick->getParent(), nullptr) << "the pick stays for its host to take away";
    EXPECT_EQ(bigOn(stage.get()), nullptr);
    pick->pickCard(5);  // a turned card stays disabled
    shell.advance(40);
    EXPECT_EQ(freeGames, 1);
}

// Every level ends by the eleventh tile; a level outside 1 to 5 plays as the nearest and ends too.
TEST_F(OlderGames, TheBigBonusEndsOnTheThirdTileOfItsLevelThenClosesAndGoes) {
    // 0 and 9 lie outside the range and are clamped to 1 and 5. The checks and waits below use the
    // clamped level, not the asked one.
    for (int asked : {1, 3, 5, 0, 9}) {
        SCOPED_TRACE(asked);
        closes = 0;
        auto big = kv::BigBonusGame::create(asked);
        const int level = std::clamp(asked, 1, 5);
        EXPECT_EQ(big->level(), level);
        stage->addChild(big, 3001);
        int tiles = 0;
        // Two limits: picking() ends the loop when the game is won, and 15 ends it if that never
        // happens.
        for (int t = 1; t <= 15 && big->picking(); ++t) {
            big->pickTile(t);
            ++tiles;
            shell.advance(30);
        }
        EXPECT_FALSE(big->picking());
        EXPECT_LE(tiles, 11);
        EXPECT_EQ(big->levelHits(), 3);
        EXPECT_EQ(big->lit(level), 3);
        // At most eleven tiles were turned, so tile 15 is still fresh: only the end of the game
        // can be what refuses it.
        big->pickTile(15);
        EXPECT_EQ(big->revealed(), tiles) << "no tile after the end";
        shell.advance(60 * 2 + 30);
        EXPECT_TRUE(big->layout()->findChildByName("Node_Over")->isVisible());
        EXPECT_FALSE(big->layout()->findChildByName("Node_Game")->isVisible());
        // The result stays longer for higher levels, two seconds each at 60 frames a second, plus
        // a margin of 30 frames. Level 3 waits 360 + 30 = 390 frames.
        shell.advance(static_cast<int>(60 * (level * 2.0)) + 30);
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(big->getParent(), nullptr);
    }
}

TEST_F(OlderGames, TilesPickedTogetherRevealInTheOrderTheirTurnsEnd) {
    engine::random().seed(3);
    auto big = kv::BigBonusGame::create(4);
    stage->addChild(big, 3001);
    const auto order = big->drawOrder();
    // Tile 7 starts ten frames ahead of tile 2, so it takes the first value of the order and tile
    // 2 the second, whatever their numbers.
    big->pickTile(7);
    shell.advance(10);
    big->pickTile(2);
    shell.advance(40);
    auto frameOf = [&](int t) {
        auto* s = dynamic_cast<engine::Sprite*>(big->layout()->findChildByName("Sprite_Select_" + std::to_string(t)));
        return s->getSpriteFrame()->getName();
    };
    EXPECT_EQ(big->revealed(), 2);
    EXPECT_EQ(frameOf(7), "fireM_icon_level" + std::to_string(order[0]) + "_bri.png");
    EXPECT_EQ(frameOf(2), "fireM_icon_level" + std::to_string(order[1]) + "_bri.png");
}

// ---- the older level-up board ----------------------------------------------------------------

TEST(OlderLevelup, TheAddSpeedGoesByTheReward) {
    // The pairs sit on both sides of each limit, which belongs to the lower speed: 1000 still
    // gives 1, 1001 gives 2.
    for (auto [chips, speed] : std::vector<std::pair<int64_t, int64_t>>{
             {500, 1}, {1000, 1}, {1001, 2}, {10000, 2}, {10001, 5}, {100000, 5}, {100001, 8}})
        EXPECT_EQ(kv::Levelup::addSpeedFor(chips), speed) << chips;
}

TEST_F(OlderGames, TheBoardCountsUpByGrowingStepsAndStopsOnTheReward) {
    // firstSteps are the amounts added by the first three ticks; a stopTick of 0 means the tick
    // count is not checked.
    struct Case {
        int64_t chips;
        std::vector<int64_t> firstSteps;
        int stopTick;
    };
    // 500 has speed 1 and steps 1, 2, 3: 31 ticks add up to 496 and a 32nd would make 528, and the
    // count ends on tick 33. 250000 has speed 8, and its steps grow by 64.
    for (const Case& c : {Case{500, {1, 2, 3}, 33}, Case{250000, {8, 72, 136}, 0}}) {
        SCOPED_TRACE(c.chips);
        auto board = kv::Levelup::create(stage.get(), nullptr, 7, c.chips);
        ASSERT_TRUE(board->opened());
        EXPECT_EQ(stage->getChildByName("LEVEL_UP"), board.get());
        EXPECT_EQ(kv::layoutText(board->layout()->getChildByPath("Panel_Root/Panel_Levelup/BitmapFontLabel_Level")), "7");
        std::vector<int64_t> steps;
        std::vector<std::string> labels;
        int64_t before = 0;
        int ticks = 0;
        // Ticks are driven by hand with no frames in between, so each pass is exactly one step.
        // The cap of 1000 keeps a count that never ends from hanging the test.
        while (board->counting() && ticks < 1000) {
            board->countTick();
            ++ticks;
            steps.push_back(board->shown() - before);
            before = board->shown();
            labels.push_back(kv::layoutText(board->chipsLabel()));
        }
        EXPECT_EQ(std::vector<int64_t>(steps.begin(), steps.begin() + 3), c.firstSteps);
        if (c.stopTick) {
            EXPECT_EQ(ticks, c.stopTick);
        }
        if (c.chips == 500) {
            EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 3), (std::vector<std::string>{"1", "3", "6"}));
        }
        EXPECT_EQ(labels.back(), c.chips == 500 ? "500" : "250,000");
        for (const auto& l : labels) EXPECT_LE(numberOf(l), c.chips) << "never past the reward";
        EXPECT_TRUE(board->collectButton()->isVisible());
        // Collecting takes the board off the stage, so the next case finds its own board under
        // "LEVEL_UP".
        board->onClickCollect();
    }
}

TEST_F(OlderGames, ATouchStopsTheCountAndCollectCreditsTheFullRewardOnce) {
    kvm::gUser().setChips(1000);
    auto board = kv::Levelup::create(stage.get(), nullptr, 4, 5000);
    shell.advance(3);
    ASSERT_TRUE(board->counting());
    EXPECT_FALSE(board->collectButton()->isVisible());
    // Began and ended are sent apart to show that the press alone stops the count, before the
    // finger lifts.
    shell.director().getEventDispatcher().touchBegan(0, {100, 100});
    EXPECT_FALSE(board->counting()) << "the touch stops the count at once";
    EXPECT_TRUE(board->collectButton()->isVisible());
    shell.director().getEventDispatcher().touchEnded(0, {100, 100});
    EXPECT_EQ(kv::layoutText(board->chipsLabel()), "5,000");
    tap(board->collectButton());
    EXPECT_TRUE(board->collected());
    EXPECT_EQ(kvm::gUser().getChips(), 6000);
    EXPECT_EQ(stage->getChildByName("LEVEL_UP"), nullptr);
    // The board is already off the stage but still held here; a second collect must leave the 6000
    // chips alone.
    board->onClickCollect();
    EXPECT_EQ(kvm::gUser().getChips(), 6000) << "once";
}

TEST_F(OlderGames, ASecondBoardCollectsTheFirstAndTheFlourishComesFirst) {
    kvm::gUser().setChips(0);
    auto first = kv::Levelup::create(stage.get(), nullptr, 2, 2000);
    auto bar = engine::Node::create();
    bar->setContentSize({260, 36});
    auto star = engine::Node::create();
    star->setName("Image_Star");
    bar->addChild(star);
    stage->addChild(bar);
    // Creating this board collects the first one, crediting its 2000 at once. Given a bar, it
    // opens only after the star's flight, whereas a board created with a null bar is open
    // immediately.
    auto second = kv::Levelup::create(stage.get(), bar.get(), 3, 3000);
    EXPECT_TRUE(first->collected());
    EXPECT_EQ(kvm::gUser().getChips(), 2000);
    EXPECT_FALSE(second->opened()) << "the star flies into the badge first";
    shell.advance(40);
    EXPECT_TRUE(second->opened());
    EXPECT_EQ(stage->getChildByName("LEVEL_UP"), second.get());
    second->onClickCollect();
    EXPECT_EQ(kvm::gUser().getChips(), 5000);
}

}  // namespace
}  // namespace roomtest
