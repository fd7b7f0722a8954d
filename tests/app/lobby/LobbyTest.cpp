// The scene router, the lobby screen, its special bonus, hot list, chips icon and feed bonus, the
// bet-range chooser and the settings dialog, over a signed-in guest and a scripted server.
#include <gtest/gtest.h>

#include "LobbyRig.h"
#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/GameState.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_user.h"
#include "app/ui/dialogs/BuildingTips.h"
#include "app/ui/dialogs/LobbySecond.h"
#include "app/DialogStack.h"
#include "app/ui/dialogs/FriendsUI.h"
#include "app/ui/dialogs/SettingNew.h"
#include "app/ui/dialogs/LeaderboardNew.h"
#include "app/ui/dialogs/UserInformation.h"
#include "app/ui/scenes/LoadingScene.h"
#include "app/ui/scenes/ScreenHooks.h"
#include "app/event_type.h"
#include "app/game/GameTools.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvv_guide.h"
#include "app/ui/dialogs/DailyBonusNew.h"
#include "app/ui/scenes/SpecialBonusNew.h"
#include "bonus.pb.h"
#include "engine/ui/Button.h"
#include "engine/audio/NullAudioEngine.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/ListView.h"
#include "engine/ui/Text.h"
#include "support/NodeBoxes.h"

namespace {

using engine::Value;
using kv::MainLayer;
using kv::MainLayer_status;
using lobbytest::LobbyRig;
using lobbytest::pb::main::Response;
using lobbytest::Request;

// A guest signed in, the start-up data in, the lobby running.
struct Lobby : ::testing::Test {
    // Holds the whole game and its scripted server for one test, so each test starts from a newly
    // started game with no dialogs or requests left from another.
    LobbyRig g;
    // A guest who never reaches the lobby is a fatal failure here, and the body is then skipped;
    // that is why the helpers below use lobby() unchecked.
    void SetUp() override {
        ASSERT_TRUE(g.guestInLobby());
    }
    // Looked up in the running scene on each call, never stored, because the router replaces the
    // lobby. It is null while the router or the login screen runs.
    MainLayer* lobby() { return g.lobby(); }
    engine::Node* node(const char* path) { return lobby()->node(path); }
    // A path that leads to no node counts as not shown, so EXPECT_FALSE(shown(...)) also passes on
    // a misspelt path.
    bool shown(const char* path) {
        engine::Node* n = node(path);
        return n && n->isVisible();
    }
    // Enters a new lobby through the router and waits for it.
    MainLayer* viaRouter(const Value& config = Value(), const Value& type = Value()) {
        engine::RefPtr<MainLayer> before(lobby());  // kept, so that a new lobby cannot take its address
        ovEnterScene(kv::createLoadingScene(1, config, type));
        // Waits at most 120 frames, two seconds, through both the old lobby and the gap in which
        // the router runs and there is no lobby. The 0.4 s after it lets the new scene settle
        // before a test taps on it.
        for (int i = 0; i < 120 && (lobby() == before.get() || !lobby()); ++i) g.frame();
        g.seconds(0.4);
        // Null when the old lobby is still there, so callers test the result with ASSERT_TRUE
        // before using it.
        return lobby() != before.get() ? lobby() : nullptr;
    }
    // Answers the oldest held request on the path and only that one; a second on the same path
    // stays held for the next call. The reply starts as the operation's empty message, which fill
    // may complete. With nothing held the test fails without stopping.
    void release(const std::string& path, std::function<void(Response&)> fill = {}) {
        for (auto it = g.held.begin(); it != g.held.end();) {
            if (it->path != path) {
                ++it;
                continue;
            }
            Response out = lobbytest::emptyReply(path);
            if (fill) fill(out);
            g.server->answer(*it, out);
            it = g.held.erase(it);
            return;
        }
        ADD_FAILURE() << "nothing held on " << path;
    }
};

// ---------------------------------------------------------------- router

TEST_F(Lobby, TheRouterOpensTheCityWithAnEmptyWayBackAndTheNewestEntryOtherwise) {
    // The empty queue is the precondition of the first half: with no way back recorded, the router
    // falls to the city map.
    ASSERT_TRUE(GlobalVar().gHallQueue.empty());
    MainLayer* city = viaRouter();
    ASSERT_TRUE(city);
    EXPECT_EQ(city->_hallMapLayer->configKey(), "Hall");
    EXPECT_EQ(city->showStatus(), MainLayer_status::status_city);

    // Pushed oldest first, so the newest entry is the one on the right. The router has to take
    // "ProjectNode_MGM", and a config other than "Hall" also turns the display state to the hall.
    Value older = Value::map(), newer = Value::map();
    older["config"] = "Hall";
    newer["config"] = "ProjectNode_MGM";
    GlobalVar().gHallQueue.pushright(older);
    GlobalVar().gHallQueue.pushright(newer);
    MainLayer* hall = viaRouter();
    ASSERT_TRUE(hall);
    EXPECT_EQ(hall->_hallMapLayer->configKey(), "ProjectNode_MGM");
    EXPECT_EQ(hall->showStatus(), MainLayer_status::status_hall);
    EXPECT_TRUE(shown("Button_Mail"));
    EXPECT_FALSE(GlobalVar().gHallQueue.empty());  // one entry popped, the older one stays
}

TEST_F(Lobby, TheRouterPurgesAndJumpsOnceOnTheFirstFrameAfterItsFadeIn) {
    auto& frames = kv::shortCode().media.frames();
    // The layer is fetched before the scene is entered, and routed keeps it alive, so jumped() can
    // still be asked once the lobby has taken over.
    auto routed = kv::createLoadingScene(1);
    auto* layer = g.find<kv::LoadingScene>(routed.get());
    ASSERT_TRUE(layer);
    ovEnterScene(routed);
    // Nothing uses this frame, so the purge must drop it; its presence in the cache tells whether
    // the purge has run.
    frames.addSpriteFrame(engine::SpriteFrame::createWithTexture(kv::shortCode().media.textures().addImage("res/common/loading_bg.png")),
                          "unused_probe.png");
    // Seventeen frames are about 0.28 s, just short of the fade. They run on the inner rig, which
    // steps the game without serving any requests.
    g.rig.advance(17);  // the 0.3 s fade has not finished
    EXPECT_FALSE(layer->jumped());
    EXPECT_TRUE(frames.hasSpriteFrame("unused_probe.png"));
    // Allows ten more frames for the jump and stops at the first that shows it, so the next check
    // sees the cache right after the purge.
    for (int i = 0; i < 10 && !layer->jumped(); ++i) g.rig.frame();
    ASSERT_TRUE(layer->jumped());
    EXPECT_FALSE(frames.hasSpriteFrame("unused_probe.png"));
    // A frame added after the jump survives the rest of the transition: there is no second purge.
    frames.addSpriteFrame(engine::SpriteFrame::createWithTexture(kv::shortCode().media.textures().addImage("res/common/loading_bg.png")),
                          "unused_probe.png");
    // Remembers the first lobby to appear in the next second. A second jump would put another in
    // its place, and the comparison at the end would fail.
    MainLayer* first = nullptr;
    for (int i = 0; i < 60; ++i) {
        g.frame();
        if (!first) first = lobby();
    }
    EXPECT_TRUE(frames.hasSpriteFrame("unused_probe.png"));
    ASSERT_TRUE(first);
    EXPECT_EQ(lobby(), first);  // one lobby, entered once
}

TEST_F(Lobby, RouterIndexZeroWithFalseOpensALoginScreenLikeIndexZero) {
    // The router's second argument is the config for a lobby; for index 0 an empty value and false
    // must come to the same login screen. The second round starts from the login screen the first
    // one left.
    for (const Value& data : {Value(), Value(false)}) {
        ovEnterScene(kv::createLoadingScene(0, data));
        g.seconds(1);
        ASSERT_TRUE(g.login()) << data.asString();
        EXPECT_EQ(g.lobby(), nullptr);
    }
}

// ---------------------------------------------------------------- display states

TEST_F(Lobby, TheThreeDisplayStatesShowTheirElements) {
    // One row per state and type. The quick flag stands for both lines, QUICK and SELECT, which
    // show and hide together, and a null caption means the city label is hidden and its text not
    // checked.
    struct Row {
        const char* state;
        Value type;
        bool quick, city, hot, panel;
        const char* caption;
    };
    MainLayer* l = lobby();
    for (const Row& r : {Row{MainLayer_status::status_city, Value(), true, false, true, false, nullptr},
                         Row{MainLayer_status::status_lobby, Value(), false, true, false, true, "CITY"},
                         Row{MainLayer_status::status_lobby, Value(int64_t{11}), false, true, false, true, "LOBBY"},
                         Row{MainLayer_status::status_hall, Value(), false, true, true, false, nullptr}}) {
        // The same lobby goes through the rows in turn, so each state must also undo what the one
        // before it showed. Status lobby comes twice: without a type its button offers the city,
        // with type 11 the lobby.
        l->changeMainLayerShowStatus(r.state, r.type);
        SCOPED_TRACE(std::string(r.state) + " " + r.type.asString());
        EXPECT_EQ(l->showStatus(), r.state);
        EXPECT_EQ(shown("Button_Lobby/BitmapFontLabel_QUICK"), r.quick);
        EXPECT_EQ(shown("Button_Lobby/BitmapFontLabel_SELECT"), r.quick);
        EXPECT_EQ(shown("Button_Lobby/BitmapFontLabel_city"), r.city);
        EXPECT_EQ(shown("Panel_hot"), r.hot);
        EXPECT_FALSE(shown("Panel_hot/Image_Hot_Popup_bg"));
        EXPECT_EQ(shown("Panel_Lobby"), r.panel);
        if (r.caption) {
            EXPECT_EQ(kv::layoutText(node("Button_Lobby/BitmapFontLabel_city")), r.caption);
        }
    }
    // The order matters: the city turns the map's touch on, the lobby panel turns it off, and the
    // hall is entered last so that it takes over the panel's value.
    l->changeMainLayerShowStatus(MainLayer_status::status_city);
    EXPECT_TRUE(l->_hallMapLayer->touchOn());
    l->changeMainLayerShowStatus(MainLayer_status::status_lobby);
    EXPECT_FALSE(l->_hallMapLayer->touchOn());
    l->changeMainLayerShowStatus(MainLayer_status::status_hall);
    EXPECT_FALSE(l->_hallMapLayer->touchOn());  // the hall leaves it as it was
}

TEST_F(Lobby, TheLobbyButtonTogglesThePanelAndUnderLobbyItLeadsIntoTheCasinoHall) {
    g.rig.advance(10);
    g.tap(node("Button_Lobby"));
    EXPECT_EQ(lobby()->showStatus(), MainLayer_status::status_lobby);
    EXPECT_EQ(kv::layoutText(node("Button_Lobby/BitmapFontLabel_city")), "CITY");
    // Kept as the measure for the LOBBY caption further down, which must be drawn at the same
    // scale in another lobby object.
    const float cityScale = node("Button_Lobby/BitmapFontLabel_city")->getScaleX();
    g.rig.advance(10);
    g.tap(node("Button_Lobby"));
    EXPECT_EQ(lobby()->showStatus(), MainLayer_status::status_city);

    // Type 11 opens the new lobby with its panel already up, the one case here in which the button
    // leads on to the casino hall instead of back to the city.
    engine::RefPtr<MainLayer> opened(viaRouter(Value(), Value(int64_t{11})));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->showStatus(), MainLayer_status::status_lobby);
    EXPECT_EQ(kv::layoutText(node("Button_Lobby/BitmapFontLabel_city")), "LOBBY");
    // As large as "CITY", and inside its button.
    engine::Node* caption = node("Button_Lobby/BitmapFontLabel_city");
    EXPECT_FLOAT_EQ(caption->getScaleX(), cityScale);
    EXPECT_LE(caption->getContentSize().width * caption->getScaleX(), node("Button_Lobby")->getContentSize().width);
    g.rig.advance(10);
    g.tap(node("Button_Lobby"));
    // The same wait as in viaRouter, written out because here the tap, not the test, starts the
    // router. The old lobby is still held by opened, so comparing addresses is sound.
    for (int i = 0; i < 120 && (lobby() == opened.get() || !lobby()); ++i) g.frame();
    g.seconds(0.4);
    ASSERT_TRUE(lobby());
    EXPECT_NE(lobby(), opened.get());
    EXPECT_EQ(lobby()->_hallMapLayer->configKey(), "ProjectNode_MGM");
    EXPECT_EQ(lobby()->showStatus(), MainLayer_status::status_hall);
}

// The next-level box drops by 0.85 of its height in 0.3 s and is back 3 s later; taps while it
// shows change nothing.
TEST_F(Lobby, TheNextLevelBoxDropsOnceAndComesBackAfterThreeSeconds) {
    engine::Node* box = node("Spr_next_level");
    ASSERT_TRUE(box);
    const float y = box->getPositionY();
    // The distance is taken from the box's drawn height, scale included, as the expected position
    // is in its parent's units.
    const float drop = 0.85f * box->getContentSize().height * box->getScaleY();
    // With a drop of 0 the checks below would pass on a box that never moved.
    ASSERT_GT(drop, 0);
    g.rig.advance(10);
    g.tap(node("Image_Exp_Bg/Button_Exp"));
    g.seconds(0.4);
    EXPECT_NEAR(box->getPositionY(), y - drop, 0.01f);
    g.tap(node("Image_Exp_Bg/Button_Exp"));
    g.seconds(1);
    EXPECT_NEAR(box->getPositionY(), y - drop, 0.01f) << "a tap while it shows does not move it again";
    // Now 3.4 s after the first tap. The tap in between came at 0.4 s and must not have prolonged
    // the stay.
    g.seconds(2);
    EXPECT_FLOAT_EQ(box->getPositionY(), y);
    // Shown again by the next tap.
    g.tap(node("Image_Exp_Bg/Button_Exp"));
    g.seconds(0.4);
    EXPECT_NEAR(box->getPositionY(), y - drop, 0.01f);
}

// The scale goes by the formatted text, commas included. Nine digits make 11 characters and ten
// make 13, so 12 never occurs and the first figure to shrink is 1,000,000,000.
TEST_F(Lobby, TheChipsLabelShrinksPastTwelveCharacters) {
    struct Case {
        int64_t chips;
        float scale;
    };
    engine::Node* label = node("Image_Coin_Bg/BitmapFontLabel_Coin");
    ASSERT_TRUE(label);
    const float initial = label->getScaleX();
    // Calls the handler directly with a figure, so the label changes while the user model keeps
    // its balance.
    lobby()->evtUpdateChips(Value(int64_t{999999999}));  // 11 characters: unchanged
    EXPECT_FLOAT_EQ(label->getScaleX(), initial);
    // The texts are 13, 14, 21 and 25 characters long. The last two share 0.26: the scale stops
    // falling there, however long the figure gets.
    for (const Case& c : {Case{1000000000LL, 0.37f}, Case{10000000000LL, 0.34f}, Case{1000000000000000LL, 0.26f},
                          Case{1000000000000000000LL, 0.26f}}) {
        lobby()->evtUpdateChips(Value(c.chips));
        EXPECT_NEAR(label->getScaleX(), c.scale, 1e-5) << c.chips;
        EXPECT_EQ(kv::layoutText(label), ovFormatNum1(Value(c.chips)));
    }
    // The model's chips event reaches the label.
    kvm::gUser().setChips(4321);
    // Read without running a frame, so the model's event has to reach the label within setChips
    // itself.
    EXPECT_EQ(kv::layoutText(label), "4,321");
}

// The top bar as drawn: the next-level box rests wholly behind the experience box (no half of its
// figure peeks out under it) and slides out clear of that box and of the top band; the two lines
// of the lobby button's caption stay inside the button, apart.
TEST_F(Lobby, TheTopBarsTextsShowWholeAndApart) {
    using boxtest::overlapArea;
    using boxtest::within;
    using boxtest::worldBox;
    // Boxes are compared in world space, since the nodes sit under different parents with scales
    // of their own.
    const engine::Rect exp = worldBox(node("Image_Exp_Bg"));
    EXPECT_TRUE(within(worldBox(node("Spr_next_level")), exp)) << "at rest, hidden behind the experience box";

    const engine::Rect button = worldBox(node("Button_Lobby"));
    const engine::Rect quick = worldBox(node("Button_Lobby/BitmapFontLabel_QUICK"));
    const engine::Rect select = worldBox(node("Button_Lobby/BitmapFontLabel_SELECT"));
    EXPECT_TRUE(within(quick, button));
    EXPECT_TRUE(within(select, button));
    // An overlap of 0 is the test for apart; being inside the button alone would let the two lines
    // lie on each other.
    EXPECT_EQ(overlapArea(quick, select), 0.0f);

    g.tap(node("Image_Exp_Bg/Button_Exp"));
    g.seconds(0.5);
    const engine::Rect figure = worldBox(node("Spr_next_level/BitmapFontLabel_Max_Exp"));
    EXPECT_EQ(overlapArea(figure, exp), 0.0f) << "the next level's figure under the experience box";
    EXPECT_EQ(overlapArea(figure, worldBox(node("Panel_Sheeting"))), 0.0f) << "the figure under the top band";
    // Four seconds after the tap: the drop, the three seconds of showing and the way back are all
    // over.
    g.seconds(3.5);
    EXPECT_TRUE(within(worldBox(node("Spr_next_level")), exp)) << "back behind the experience box";
}

// In a hall the lobby, mail and settings buttons stand in a row right of the chips box: all of
// them on the screen, none over another.
TEST_F(Lobby, TheHallsRowOfButtonsStaysOnTheScreen) {
    // Passes the hall's config straight to the router instead of through the queue. The lobby is
    // held so that the pointer stays good while its row is measured.
    engine::RefPtr<MainLayer> hall(viaRouter(Value(std::string("ProjectNode_MGM"))));
    ASSERT_TRUE(hall);
    ASSERT_EQ(hall->showStatus(), MainLayer_status::status_hall);
    // Starts at the visible area's own origin, which need not be 0, 0, and takes its size from
    // there.
    const engine::Rect screen{ovGetVisiablePosition(0, 0), ovGetVisiableSize()};
    std::vector<engine::Rect> row;
    for (const char* name : {"Image_Coin_Bg", "Button_Lobby", "Button_Mail", "Button_Option"}) {
        engine::Node* b = node(name);
        ASSERT_TRUE(b && b->isVisible()) << name;
        row.push_back(boxtest::worldBox(b));
        EXPECT_TRUE(boxtest::within(row.back(), screen)) << name << " runs off the screen";
    }
    // Comparing neighbours is enough because the names above are listed in the order in which the
    // boxes stand.
    for (size_t i = 1; i < row.size(); ++i) EXPECT_EQ(boxtest::overlapArea(row[i - 1], row[i]), 0.0f) << i;
}

// ---------------------------------------------------------------- special bonus

TEST_F(Lobby, TheSpecialBonusCountsDownInHoursMinutesAndSecondsAndLightsItsMarks) {
    // This record is shared with the lobby, which reads it while frames run; writing to it
    // replaces a server answer in these tests.
    auto rec = ovGetTimerTab("special_bonus");
    struct Case {
        int64_t left;
        int64_t progress;
        const char* text;
        int lit;
    };
    // 3,900 s is one hour and five minutes. 108,000 s is 30 hours and reads as such, with no day
    // split off at 24. Progress 6 lights 4 marks because there are only four.
    for (const Case& c : {Case{3900, 0, "01:05:00", 0}, Case{108000, 2, "30:00:00", 2}, Case{59, 6, "00:00:59", 4}}) {
        rec->deadLine = ovGetTime() + c.left;
        rec->progress = c.progress;
        g.rig.frame();
        EXPECT_EQ(kv::layoutText(node("Panel_special_bonus/special_countdown_bg/BitmapFontLabel_CountDown")), c.text);
        // Collect stays hidden while time is left, whatever the progress.
        EXPECT_FALSE(shown("Panel_special_bonus/Button_Collect"));
        // Counts the marks that are lit, not which ones, so it is the number that must match the
        // progress.
        int lit = 0;
        for (int i = 1; i <= 4; ++i) lit += shown(("Panel_special_bonus/special_bonus_light_" + std::to_string(i)).c_str());
        EXPECT_EQ(lit, c.lit) << c.text;
    }
}

TEST_F(Lobby, AReadyBigBonusPlaysItsSoundOncePerReadyPhase) {
    auto rec = ovGetTimerTab("special_bonus");
    // One frame of counting down comes first, so that the change to ready happens before the
    // lobby's eyes and starts a phase of its own.
    rec->deadLine = ovGetTime() + 10;  // counting down first
    rec->progress = 4;
    g.rig.frame();
    rec->deadLine = ovGetTime() - 1;
    // Counts over the whole log of audio calls since the start, so the second phase is expected to
    // give 2, not 1.
    auto played = [&] {
        size_t n = 0;
        for (const auto& e : g.rig.audio->calls())
            if (e.op == engine::AudioCall::Op::PlayEffect && e.path.find("special_4_light") != std::string::npos) ++n;
        return n;
    };
    // Sixty frames with the bonus ready: a sound started on each frame would show here as 60.
    g.seconds(1);
    EXPECT_EQ(played(), 1u);
    EXPECT_TRUE(shown("Panel_special_bonus/Button_Collect"));
    EXPECT_TRUE(shown("Panel_special_bonus/Sprite_back_light"));
    // Putting the deadline ahead again ends the phase. The light goes out within one frame, and
    // the next time the bonus is ready the sound may play once more.
    rec->deadLine = ovGetTime() + 10;
    g.rig.frame();
    EXPECT_FALSE(shown("Panel_special_bonus/Sprite_back_light"));
    rec->deadLine = ovGetTime() - 1;
    g.seconds(1);
    EXPECT_EQ(played(), 2u);
}

TEST_F(Lobby, ASmallBonusIsCreditedAsGrantedEvenWhenTheLobbyHasGoneMeanwhile) {
    auto rec = ovGetTimerTab("special_bonus");
    rec->deadLine = 0;
    rec->progress = 1;
    g.seconds(0.2);
    const int64_t before = kvm::gUser().getChips();
    // Returning false leaves the request in held, so the test can choose the moment of the answer.
    g.answers["bonus.play_spec_bonus"] = [](const Request&, Response&) { return false; };
    g.rig.advance(10);
    g.tap(node("Panel_special_bonus/Button_Collect"));
    // Fetches the request right after the tap, without a frame, so it is held before the scene
    // changes.
    g.serve();
    ASSERT_TRUE(g.sent("bonus.play_spec_bonus"));
    // Index 0 leads to the login screen. The lobby that sent the request is gone when the answer
    // comes, so the credit cannot depend on it.
    ovEnterScene(kv::createLoadingScene(0));  // the player leaves before the answer
    g.seconds(1);
    release("bonus.play_spec_bonus", [](Response& r) {
        auto* s = r.mutable_bonus()->mutable_play_spec_bonus();
        s->set_num(2500);
        s->mutable_info()->set_create_at(100);
        s->mutable_info()->set_expire_at(200);
        s->mutable_info()->set_progress(2);
    });
    g.seconds(2);
    // The 2,500 come from the reply's own figure and are added to the balance read before the tap.
    EXPECT_EQ(kvm::gUser().getChips(), before + 2500);
}

// ---------------------------------------------------------------- hot list and chips icon

TEST_F(Lobby, HotListTapsDuringTheOpeningChangeNothingTheBackdropClosesAndADoubleTapEntersOnce) {
    std::vector<std::pair<int, int>> entered;
    // Puts a recorder in place of the real room entry and keeps the old one to set back at the
    // end. The callback gets the grade before the machine, while the recorded pairs hold the
    // machine first.
    auto old = kv::setRoomEntry([&](int grade, int machine, const std::optional<std::string>&) {
        entered.emplace_back(machine, grade);
        return kv::createLoadingScene(1);
    });
    g.rig.advance(10);
    g.tap(node("Panel_hot/Button_Hot_Enter"));
    EXPECT_TRUE(shown("Panel_hot/Image_Hot_Popup_bg"));
    EXPECT_TRUE(shown("Panel_hot/bgBtn"));
    // Six frames are 0.1 s, in which the list is still opening; a tap now must neither close it
    // nor start it over.
    g.rig.advance(6);
    g.tap(node("Panel_hot/Button_Hot_Enter"));  // still opening
    EXPECT_TRUE(shown("Panel_hot/Image_Hot_Popup_bg"));
    // The backdrop: closed at once, mid-animation.
    auto* backdrop = node("Panel_hot/bgBtn");
    // Touches the backdrop 4 units in from its corner instead of using tap(), which aims at the
    // centre.
    auto p = backdrop->convertToWorldSpace({4, 4});
    g.director().getEventDispatcher().touchBegan(1, p);
    g.director().getEventDispatcher().touchEnded(1, p);
    EXPECT_FALSE(shown("Panel_hot/Image_Hot_Popup_bg"));
    EXPECT_FALSE(shown("Panel_hot/bgBtn"));

    auto* list = dynamic_cast<engine::ListView*>(node("Panel_hot/Image_Hot_Popup_bg/ListView_HotEnter"));
    ASSERT_TRUE(list);
    // One item for each configured slot, in the same order, with the machine's id as the tag; the
    // taps below rely on this.
    ASSERT_EQ(list->getItems().size(), GameConfig().kSlots.size());
    EXPECT_EQ(list->getItem(1)->getTag(), GameConfig().kSlots[1].machineId);
    // Open it fully, then two taps on the second machine.
    g.rig.advance(10);
    g.tap(node("Panel_hot/Button_Hot_Enter"));
    g.seconds(2);
    ASSERT_TRUE(shown("Panel_hot/Image_Hot_Popup_bg"));
    // Both taps fall in the same frame, before a scene change could take the list away, so the
    // lobby itself has to ignore the second.
    g.tap(list->getItem(1));
    g.tap(list->getItem(1));
    ASSERT_EQ(entered.size(), 1u);
    // The hot list knows no bet range and passes grade 0.
    EXPECT_EQ(entered[0], std::make_pair(GameConfig().kSlots[1].machineId, 0));
    EXPECT_TRUE(lobby()->released());
    // The recorder refers to a local vector, so the old entry is set back before the test ends.
    kv::setRoomEntry(old);
}

TEST_F(Lobby, TheChipsIconFollowsTheThresholdsAndSmilesOnceAfterABonus) {
    struct Case {
        int64_t chips;
        const char* state;
    };
    // Checks each threshold from both sides: 500 still cries and 501 sighs, 4,999 still sighs and
    // 5,000 is normal. The last row falls straight from normal to crying.
    for (const Case& c : {Case{500, kv::TokenAni_status::status_cry}, Case{501, kv::TokenAni_status::status_sigh},
                          Case{4999, kv::TokenAni_status::status_sigh}, Case{5000, kv::TokenAni_status::status_normal},
                          Case{0, kv::TokenAni_status::status_cry}}) {
        kvm::gUser().setChips(c.chips);
        g.rig.frame();
        EXPECT_EQ(lobby()->tokenStatus(), c.state) << c.chips;
    }
    // With 100 chips the icon's own state is crying, so a happy face in the next frame can only
    // come from the call below, and the fall back to crying shows that it has ended.
    kvm::gUser().setChips(100);
    lobby()->showTokenStatusAni(kv::TokenAni_status::status_happy);
    g.rig.frame();
    EXPECT_EQ(lobby()->tokenStatus(), kv::TokenAni_status::status_happy);  // not cut short by the chips
    g.seconds(1);
    EXPECT_EQ(lobby()->tokenStatus(), kv::TokenAni_status::status_cry);
}

// ---------------------------------------------------------------- developer switches

// The developer's lobby switches act only with the master switch on, on a lobby built after they
// were set; every one of them is off by default.
TEST_F(Lobby, TheGuideResetButtonShowsOnlyUnderItsSwitchesAndZeroesEveryGuide) {
    EXPECT_EQ(node(MainLayer::kGuideReset), nullptr) << "off by default";
    auto& debug = GlobalVar().g_debugModel;
    debug.debug_guide = true;
    // A new lobby has to be entered because the button is made while the lobby is built; setting
    // the switch does nothing to the one on screen.
    ASSERT_TRUE(viaRouter());
    EXPECT_EQ(node(MainLayer::kGuideReset), nullptr) << "not without debug_main";
    debug.debug_main = true;
    ASSERT_TRUE(viaRouter());
    // Looked up again by name: the earlier lobbies are gone and only this one was built with both
    // switches on.
    auto* reset = dynamic_cast<engine::Button*>(node(MainLayer::kGuideReset));
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->getLocalZOrder(), 5);
    EXPECT_EQ(reset->getTitleText(), "Guide Reset");
    const engine::Rect box = boxtest::worldBox(reset);
    EXPECT_NEAR(box.maxX(), ovGetVisiablePositionX(1), 1) << "at the right edge";
    EXPECT_NEAR(box.midY(), ovGetVisiablePositionY(0.3f), 1) << "at 30 % of the visible height";
    // The start-up or an earlier lobby may have saved guides already, so the tap is judged by the
    // increase of seven.
    const size_t before = g.count("info.set_guide");
    g.tap(reset);
    g.seconds(0.2);
    ASSERT_EQ(g.count("info.set_guide"), before + 7);
    std::vector<int> kinds;
    // Packs kind and step into one number, kind * 10 + step, so kind 3 at step 0 becomes 30 and
    // one comparison covers order, kinds and steps.
    for (const auto& r : g.requests)
        if (r.path == "info.set_guide") kinds.push_back(r.envelope.info().set_guide().name() * 10 + r.envelope.info().set_guide().step());
    // Drops whatever was sent before the tap. The count checked above makes sure there are seven
    // at the end to keep.
    kinds.erase(kinds.begin(), kinds.end() - 7);
    EXPECT_EQ(kinds, (std::vector<int>{10, 20, 30, 40, 50, 60, 70})) << "guide kinds 1 to 7, each at step 0";
    // The model must be zeroed along with the server. A guide without a value reads as -1 here and
    // fails, so it cannot pass for a reset one.
    for (const auto* k : {&g_GuideType::type_new_player, &g_GuideType::type_head})
        EXPECT_EQ(kvm::gGuide().get_guide_type(k->name).value_or(-1), 0);
}

TEST_F(Lobby, TheChipsLabelSwitchShowsEightTimesTheChipsOnTheLabelAndOpensNoStore) {
    auto& debug = GlobalVar().g_debugModel;
    // Set before the router builds the lobby, as the button decides by what was on at that time.
    debug.debug_main = debug.debug_chipsLableShow = true;
    ASSERT_TRUE(viaRouter());
    const int64_t chips = kvm::gUser().getChips();
    // Counts the dialogs instead of looking for the store by type, so a tap that opened any dialog
    // at all would be noticed.
    const size_t dialogs = kv::DialogStackGlobal::get().size();
    g.tap(node("Image_Coin_Bg/Button_Buy"));
    g.seconds(0.5);
    EXPECT_EQ(kv::DialogStackGlobal::get().size(), dialogs) << "no store";
    // Only the label is changed: with the rig's 123,456 chips it reads 987,648, while the model
    // below still has the real balance.
    EXPECT_EQ(kv::layoutText(node("Image_Coin_Bg/BitmapFontLabel_Coin")), ovFormatNum1(Value(chips * 8)));
    EXPECT_EQ(kvm::gUser().getChips(), chips) << "the balance stays the server's";
    EXPECT_EQ(node("Image_Coin_Bg/Button_Buy")->getOpacity(), 100);
    EXPECT_EQ(node("Image_Coin_Bg/spr_coin_icon")->getOpacity(), 100);
    // Without the switch the same button opens the store.
    debug.debug_chipsLableShow = false;
    // The label switch is off but the master switch stays on, so the store comes back through the
    // one change.
    ASSERT_TRUE(viaRouter());
    g.tap(node("Image_Coin_Bg/Button_Buy"));
    g.seconds(0.5);
    EXPECT_EQ(kv::DialogStackGlobal::get().size(), dialogs + 1);
}

TEST_F(Lobby, TheSampleWheelSwitchEntersTheWheelWithItsFixedReplyAndAsksNothing) {
    auto& debug = GlobalVar().g_debugModel;
    // Both switches are read when the bonus is collected on the running lobby; no new one is
    // entered here.
    debug.debug_main = debug.debug_specialBonusWheel = true;
    auto rec = ovGetTimerTab("special_bonus");
    rec->deadLine = 0;
    // Progress 1 would otherwise mean a small bonus and a request, so reaching the wheel shows
    // that the switch went ahead of the progress.
    rec->progress = 1;
    g.seconds(0.5);
    g.tap(node("Panel_special_bonus/Button_Collect"));
    kv::SpecialBonusNew* wheel = nullptr;
    for (int i = 0; i < 6 * 60 && !wheel; ++i) {
        g.frame();
        wheel = dynamic_cast<kv::SpecialBonusNew*>(g.running());
    }
    ASSERT_NE(wheel, nullptr);
    // Neither of the two bonus requests may go out, because the wheel's result, 11,000 in all, is
    // fixed in the program.
    EXPECT_FALSE(g.sent("bonus.play_spec_bonus"));
    EXPECT_FALSE(g.sent("bonus.play_big_bonus"));
    EXPECT_EQ(kv::layoutText(wheel->node("Image_bottom/BitmapFontLabel_total")), "11,000");
}

TEST_F(Lobby, TheForcedDailySwitchOpensTheCalendarBeforeItsCoolDownOnceTheGuidesAreDone) {
    // Smaller than a server's calendar: no box days and no season end, since only the cooldown
    // matters here. The guides are already done through the rig's start-up reply.
    auto daily = [](int64_t cooldown) {
        auto r = std::make_shared<kv::pb::bonus::DailyBonus>();
        for (int d = 1; d <= 28; ++d) r->add_items()->set_chips(1000 * d);
        r->set_progress(2);
        r->set_cooldown(cooldown);
        return Value::object(r);
    };
    auto& centre = g.director().getEventDispatcher();
    // The first round has no switch and an hour left, so it proves the calendar would stay closed;
    // the second sends the same state to the same lobby with only the switches changed.
    centre.dispatchCustomEvent(EventType::EVT_BONUS_GET_DAILY_BONUS, daily(ovGetTime() + 3600));
    g.seconds(0.5);
    EXPECT_EQ(g.top<kv::DailyBonusNew>(), nullptr) << "not due, no switch";
    auto& debug = GlobalVar().g_debugModel;
    debug.debug_main = debug.debug_showDaily = true;
    centre.dispatchCustomEvent(EventType::EVT_BONUS_GET_DAILY_BONUS, daily(ovGetTime() + 3600));
    g.seconds(0.5);
    EXPECT_NE(g.top<kv::DailyBonusNew>(), nullptr);
}

// ---------------------------------------------------------------- feed bonus

// A refusal the server gave is told and the key forgotten; a time-out says nothing (the gift is
// still there for the next lobby) and keeps the key.
TEST(LobbyFeed, TheFeedKeyIsSentOnceAndKeptOnlyWhenNoAnswerCame) {
    struct Case {
        const char* key;
        const char* error;  // nullptr: a gift of 700
        const char* text;
        bool keyKept;
    };
    for (const Case& c : {Case{"", nullptr, "", false}, Case{"k1", nullptr, "You have invited a friend by Email and get 700 coins.", false},
                          Case{"k2", "FACEBOOK_BONUS_EMPTY", "FACEBOOK_BONUS_EMPTY", false},
                          Case{"k3", "FACEBOOK_BONUS_LIMIT", " Sorry, you can only get one gift each day.", false},
                          Case{"k4", "FACEBOOK_BONUS_INVALID", "Sorry, you can't get the gift.", false},
                          Case{"k5", "TIME OUT", "", true}}) {
        // A game of its own for each case, because the key must be stored before the connection
        // comes up and the lobby looks for it. For the same reason this test does without the
        // Lobby fixture, whose SetUp has signed in already.
        LobbyRig g;
        SCOPED_TRACE(c.key);
        kvm::gAccount().setLoginType(kv::Login::LOGIN_BY_GUEST);
        // An empty key in the table means none is stored at all.
        if (*c.key) g.rig.doubles.platform->setNSDefaultString("fb_feed_key", std::string(c.key));
        // Captures the case by reference, which holds because the rig ends with the same round of
        // the loop.
        g.answers["facebook.bonus"] = [&c](const Request& r, Response& out) {
            if (c.error && std::string(c.error) == "TIME OUT") return false;  // never answered
            out = c.error ? lobbytest::errorReply(r.path, c.error) : lobbytest::emptyReply(r.path);
            if (!c.error) out.mutable_facebook()->mutable_bonus()->set_chips(700);
            return true;
        };
        g.connect();
        ASSERT_TRUE(g.untilLobby());
        const int64_t before = g.chips;  // the own record's chips; the gift may be in already
        g.seconds(1);
        // Without a key nothing may be asked, and the checks of message and balance are left out.
        if (!*c.key) {
            EXPECT_FALSE(g.sent("facebook.bonus"));
            continue;
        }
        // Exactly one request: the gift is not asked for again while the answer is out or after a
        // refusal.
        EXPECT_EQ(g.count("facebook.bonus"), 1u);
        // Runs long enough for the client to give up on the request by itself; the rig never sends
        // an error for it.
        if (c.error && std::string(c.error) == "TIME OUT") g.seconds(40);
        // An empty text stands for no message box on top, which is what a time-out has to leave.
        EXPECT_EQ(g.topMessage(), c.text);
        // Only the time-out keeps the key. A gift and every refusal, known to the client or not,
        // remove it from the stored defaults.
        EXPECT_EQ(g.rig.doubles.platform->getNSDefaultString("fb_feed_key").has_value(), c.keyKept);
        EXPECT_EQ(kvm::gUser().getChips(), before + (c.error ? 0 : 700));
    }
}

// ---------------------------------------------------------------- chooser

struct Chooser : Lobby {
    // Adds the two chooser requests to the signed-in lobby. The grades are answered at once and
    // the jackpots are held, so each test decides when and in which order the amounts arrive.
    void SetUp() override {
        Lobby::SetUp();
        g.answers["slots.list_grades"] = [](const Request& r, Response& out) {
            out = lobbytest::emptyReply(r.path);
            // The least and greatest bets of grades 11 to 15. The fifth pair is there to show that
            // a list longer than the chooser's four rows is cut.
            const int64_t bounds[5][2] = {{100, 5000}, {1000, 999999}, {50, 500}, {1000000, 1000000}, {7, 8}};
            for (int i = 0; i < 5; ++i) {
                auto* gr = out.mutable_slots()->mutable_list_grades()->add_grades();
                gr->set_grade_id(static_cast<uint32_t>(11 + i));
                gr->set_min_bet(static_cast<uint32_t>(bounds[i][0]));
                gr->set_max_bet(static_cast<uint32_t>(bounds[i][1]));
            }
            return true;
        };
        g.answers["slots.get_jackpot"] = [](const Request&, Response&) { return false; };
    }
    // Null as soon as another dialog, or none, is on top, so tests check it after opening and
    // after long waits.
    kv::LobbySecond* chooser() { return g.top<kv::LobbySecond>(); }
    // Answers the held jackpot request of a grade.
    void jackpot(uint32_t grade, int64_t amount) {
        // Picks the request by its grade, not by its place, which is what lets a test answer in
        // any order. Erasing makes the iterator useless, so the method returns at once.
        for (auto it = g.held.begin(); it != g.held.end(); ++it)
            if (it->path == "slots.get_jackpot" && it->envelope.slots().get_jackpot().grade_id() == static_cast<int>(grade)) {
                Response out = lobbytest::emptyReply(it->path);
                out.mutable_slots()->mutable_get_jackpot()->set_jackpot(amount);
                g.server->answer(*it, out);
                g.held.erase(it);
                return;
            }
        ADD_FAILURE() << "no jackpot request held for grade " << grade;
    }
    // Rows count from 1, as in row(1) for grade 11.
    std::string row(int i, const char* label) { return kv::layoutText(chooser()->row(i)->getChildByName(label)); }
    // The panel with the machine buttons shows only in the lobby state, so that is set first. The
    // two frames after the tap get the grade list answered and the jackpot requests into held.
    void openMachine1() {
        lobby()->changeMainLayerShowStatus(MainLayer_status::status_lobby);
        g.rig.advance(10);
        g.tap(node("Panel_Lobby/Button_machine_1"));
        g.advance(2);
    }
};

TEST_F(Chooser, JackpotsFillTheirOwnGradesInWhateverOrderTheyArriveAndTheRangesReadAsTheyShould) {
    openMachine1();
    ASSERT_TRUE(chooser());
    EXPECT_TRUE(kvv::gLoading::current());
    // Grades 11 to 14 only, one for each row.
    EXPECT_EQ(g.count("slots.get_jackpot"), 4u);  // the fifth grade is not asked for
    // Answered as 14, 12, 13 and then 11, each with its own amount, so an amount filed by order of
    // arrival would end up in the wrong row.
    jackpot(14, 4000);
    jackpot(12, 2000);
    jackpot(13, 3000);
    // Three of four are in and the rows still wait: they are filled together, once the last has
    // come.
    EXPECT_FALSE(chooser()->filled());
    jackpot(11, 1234567);
    g.advance(1);
    ASSERT_TRUE(chooser()->filled());
    // The loading overlay, up since the tap, goes in the same step that fills the rows.
    EXPECT_EQ(kvv::gLoading::current(), nullptr);
    EXPECT_EQ(row(1, "bet_num"), "100-5K");
    // Thousands are cut, not rounded: 999,999 reads 999K.
    EXPECT_EQ(row(2, "bet_num"), "1K-999K");
    EXPECT_EQ(row(3, "bet_num"), "50-500");
    EXPECT_EQ(row(4, "bet_num"), "1000K-1000K");
    EXPECT_EQ(row(1, "coin_num"), "1,234,567");
    EXPECT_EQ(row(2, "coin_num"), "2,000");
    EXPECT_EQ(row(4, "coin_num"), "4,000");
    EXPECT_EQ(dynamic_cast<engine::Text*>(chooser()->row(1)->getChildByName("bet_num"))->getFontSize(), 42);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(chooser()->rowGrade(i), 10u + static_cast<uint32_t>(i));
    // The state is noted globally while the chooser is open.
    EXPECT_EQ(GlobalVar().MainLayer_status_now, MainLayer_status::status_lobby);

    std::vector<std::pair<int, int>> entered;
    auto old = kv::setRoomEntry([&](int grade, int machine, const std::optional<std::string>&) {
        entered.emplace_back(machine, grade);
        return kv::createLoadingScene(1);
    });
    g.rig.advance(10);
    g.tap(chooser()->row(3)->getChildByName("Button_play"));
    // Row 3 belongs to grade 13, and the chosen grade goes to the room entry together with machine
    // 1.
    EXPECT_EQ(entered, (std::vector<std::pair<int, int>>{{1, 13}}));
    kv::setRoomEntry(old);
}

TEST_F(Chooser, ALostJackpotReplyEndsTheWaitWithWhatArrived) {
    openMachine1();
    // Grade 12 is never answered. The other three must neither fill the rows early nor be lost
    // when the wait ends.
    jackpot(11, 100);
    jackpot(13, 300);
    jackpot(14, 400);
    EXPECT_FALSE(chooser()->filled());
    EXPECT_TRUE(kvv::gLoading::current());
    // Takes the limit from the lobby's own constant, with half a second to spare, so the test
    // follows if the limit is changed.
    g.seconds(MainLayer::kChooserWait + 0.5);
    ASSERT_TRUE(chooser());
    EXPECT_TRUE(chooser()->filled());
    EXPECT_EQ(kvv::gLoading::current(), nullptr);
    EXPECT_EQ(row(1, "coin_num"), "100");
    // The missing amount leaves its row blank instead of showing a 0, and the others keep theirs.
    EXPECT_EQ(row(2, "coin_num"), "");
    EXPECT_EQ(row(3, "coin_num"), "300");
}

TEST_F(Chooser, AChooserClosedBeforeItsJackpotsStaysUnfilledAndASecondChoiceGetsItsOwnAmounts) {
    openMachine1();
    engine::RefPtr<kv::LobbySecond> keep(chooser());  // kept, so that the next one cannot take its address
    kv::LobbySecond* first = keep.get();
    ASSERT_TRUE(first);
    g.rig.advance(10);
    // The dialog's own close button; closing also has to take the loading overlay away, though no
    // jackpot has arrived.
    g.tap(first->root()->getChildByPath("Panel_2/Image_panel/Button_1"));
    g.seconds(0.5);
    EXPECT_EQ(kvv::gLoading::current(), nullptr);
    // Late answers for the closed chooser. They also empty held of its requests, so the next calls
    // of jackpot() find those of the second chooser.
    for (uint32_t grade : {11u, 12u, 13u, 14u}) jackpot(grade, 9);
    EXPECT_FALSE(first->filled());

    openMachine1();
    kv::LobbySecond* second = chooser();
    ASSERT_TRUE(second);
    ASSERT_NE(second, first);
    // Amounts unlike the 9 sent before: grade 11 gets 1,011, so an old answer kept by mistake
    // would show in the first row.
    for (uint32_t grade : {11u, 12u, 13u, 14u}) jackpot(grade, 1000 + grade);
    g.advance(1);
    ASSERT_TRUE(second->filled());
    EXPECT_EQ(row(1, "coin_num"), "1,011");
}

TEST_F(Chooser, PairMachineRowsShowOnlyTheRanges) {
    lobby()->changeMainLayerShowStatus(MainLayer_status::status_lobby);
    g.rig.advance(10);
    g.tap(node("Panel_Lobby/Button_machine_2"));
    g.advance(2);
    ASSERT_TRUE(chooser());
    EXPECT_EQ(chooser()->mode(), 2);
    // The button's number is not the machine's id: the second button leads to machine 4.
    EXPECT_EQ(chooser()->machineId(), 4);
    // The jackpots are asked for in this mode too, and the rows are filled only after they are in,
    // although no row shows them.
    for (uint32_t grade : {11u, 12u, 13u, 14u}) jackpot(grade, 5);
    g.advance(1);
    ASSERT_TRUE(chooser()->filled());
    EXPECT_EQ(row(1, "bet_num"), "100-5K");
    EXPECT_EQ(chooser()->row(1)->getChildByName("coin_num"), nullptr);
    EXPECT_NE(dynamic_cast<engine::Text*>(chooser()->row(1)->getChildByName("bet_num"))->getFontSize(), 42);
}

TEST(ChooserText, BoundsOfFourDigitsOrMoreReadInThousands) {
    struct Case {
        int64_t min, max;
        const char* text;
    };
    // Each bound is shortened by itself, so 999 stays whole beside 2K, and 2,500 loses its half.
    // There is no unit above K: a million reads 1000K.
    for (const Case& c : {Case{100, 5000, "100-5K"}, Case{1000, 999999, "1K-999K"}, Case{50, 500, "50-500"},
                          Case{999, 2500, "999-2K"}, Case{1000000, 1000000, "1000K-1000K"}})
        EXPECT_EQ(kv::LobbySecond::formatRange(c.min, c.max), c.text);
}

// ---------------------------------------------------------------- settings

TEST_F(Lobby, TopBarButtonsOpenTheirDialogs) {
    // The second member tells whether the dialog on top is the right one; for the profile it also
    // asks that it is the player's own.
    struct Case {
        const char* button;
        std::function<bool(engine::Node*)> isIt;
    };
    const Case cases[] = {
        {"Button_Option", [](engine::Node* n) { return dynamic_cast<kv::SettingNew*>(n) != nullptr; }},
        {"Button_Friends", [](engine::Node* n) { return dynamic_cast<kv::FriendsUI*>(n) != nullptr; }},
        {"Button_Leader_Board", [](engine::Node* n) { return dynamic_cast<kv::LeaderboardNew*>(n) != nullptr; }},
        {"Image_Head_Box/Button_Head",
         [](engine::Node* n) {
             auto* profile = dynamic_cast<kv::UserInformation*>(n);
             return profile && profile->isOwn();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        g.rig.advance(10);
        // The stack must grow by exactly one, so a button that opens its dialog twice fails here.
        const size_t before = kv::DialogStackGlobal::get().size();
        g.tap(node(c.button));
        engine::Node* top = kv::DialogStackGlobal::get().top();
        ASSERT_EQ(kv::DialogStackGlobal::get().size(), before + 1);
        EXPECT_TRUE(c.isIt(top));
        // Each dialog is taken off before the next button is tapped, with half a second for its
        // closing, so none covers the top bar.
        ovPopLayer();
        g.seconds(0.5);
    }
}

TEST_F(Lobby, SettingsShowEverySwitchOnAtFirstStartAndSaveEachChange) {
    g.rig.advance(10);
    g.tap(node("Button_Option"));
    auto* s = g.top<kv::SettingNew>();
    ASSERT_TRUE(s);
    // A switch that is on has its button at full opacity and its off mark hidden; turned off, the
    // button goes to opacity 0 and the mark shows. The button at 0 still takes taps.
    for (auto [button, mark] : {std::pair{"Button_notice", "Image_notifications"}, std::pair{"Button_music", "Image_music"},
                                std::pair{"Button_sound", "Image_sound"}}) {
        EXPECT_EQ(s->node(button)->getOpacity(), 255) << button;
        EXPECT_FALSE(s->node(mark)->isVisible()) << mark;
    }
    EXPECT_EQ(kv::layoutText(s->node("BitmapFontLabel_uid")), "4321");
    EXPECT_EQ(kv::layoutText(s->node("BitmapFontLabel_version")), "v1.0.39");
    // A guest is offered to sign in; signing out shows only for a Facebook player, as a later test
    // has it.
    EXPECT_TRUE(s->node("Button_login")->isVisible());
    EXPECT_FALSE(s->node("Button_logout")->isVisible());

    g.rig.advance(10);
    g.tap(s->node("Button_music"));
    EXPECT_EQ(ovGetValue("music"), Value(false));
    EXPECT_EQ(s->node("Button_music")->getOpacity(), 0);
    EXPECT_TRUE(s->node("Image_music")->isVisible());
    g.rig.advance(10);
    g.tap(s->node("Button_sound"));
    EXPECT_EQ(ovGetValue("sound"), Value(false));

    // The machine room's lock: shown, not changed.
    auto locked = kv::SettingNew::create(true);
    EXPECT_EQ(locked->node("Button_music")->getOpacity(), 0);
}

// The saved switches show as saved when the dialog opens again; the notice switch saves too; rate
// and mail reach the platform part; the machine room's lock keeps the music switch as it is.
TEST_F(Lobby, SettingsShowTheSavedSwitchesAndTheirOtherButtonsAct) {
    struct Switch {
        const char* button;
        const char* mark;
        const char* key;
    };
    const Switch switches[] = {{"Button_notice", "Image_notifications", "notification"},
                               {"Button_music", "Image_music", "music"},
                               {"Button_sound", "Image_sound", "sound"}};
    // Saved before the dialog is made, so its first reading has to find the music off.
    ovSetValue("music", false);
    g.rig.advance(10);
    g.tap(node("Button_Option"));
    auto* s = g.top<kv::SettingNew>();
    ASSERT_TRUE(s);
    g.rig.advance(10);
    g.tap(s->node("Button_notice"));
    EXPECT_EQ(ovGetValue("notification"), Value(false));
    g.rig.advance(10);
    g.tap(s->node("Button_rate"));
    g.rig.advance(10);
    g.tap(s->node("Button_mail"));
    // The platform double logs each call by name; a count of 1 means the tap got through and was
    // not doubled.
    EXPECT_EQ(g.rig.doubles.platform->log().count("rateGame"), 1u);
    EXPECT_EQ(g.rig.doubles.platform->log().count("contactUs"), 1u);
    g.rig.advance(10);
    g.tap(s->node("Button_close"));
    g.seconds(1);
    EXPECT_EQ(g.top<kv::SettingNew>(), nullptr);

    // Opened again: notifications and music off, sound on.
    g.tap(node("Button_Option"));
    // Must be fetched again: the first dialog was closed and the old pointer is no longer valid.
    s = g.top<kv::SettingNew>();
    ASSERT_TRUE(s);
    for (const Switch& w : switches) {
        // Notifications were switched off by the tap and music before the dialog opened, which
        // leaves sound as the only one on.
        const bool on = std::string(w.key) == "sound";
        EXPECT_EQ(s->node(w.button)->getOpacity(), on ? 255 : 0) << w.button;
        EXPECT_EQ(s->node(w.mark)->isVisible(), !on) << w.mark;
    }
    g.rig.advance(10);
    g.tap(s->node("Button_close"));
    g.seconds(1);

    // The room's lock: music stays off whatever the taps, the other switches still change.
    auto locked = kv::SettingNew::create(true);
    ovPushLayer(locked);
    g.seconds(1);
    // Taps all three in turn on the locked dialog. Notifications go from off back to on and sound
    // from on to off, while music must stay off.
    for (const Switch& w : switches) {
        g.rig.advance(10);
        g.tap(locked->node(w.button));
    }
    EXPECT_EQ(ovGetValue("music"), Value(false));
    EXPECT_EQ(locked->node("Button_music")->getOpacity(), 0);
    // ... and it looks locked: greyed with its off mark, and not touchable.
    EXPECT_EQ(locked->node("Button_music")->getColor(), kv::SettingNew::kMusicLockedGrey);
    EXPECT_EQ(locked->node("Image_music")->getColor(), kv::SettingNew::kMusicLockedGrey);
    EXPECT_FALSE(dynamic_cast<engine::Widget*>(locked->node("Button_music"))->isTouchEnabled());
    // White means untinted: the grey is for the music switch alone.
    EXPECT_EQ(locked->node("Button_sound")->getColor(), (engine::Color3B{255, 255, 255}));
    EXPECT_EQ(ovGetValue("notification"), Value(true));
    EXPECT_EQ(ovGetValue("sound"), Value(false));
}

TEST_F(Lobby, SwitchingAccountSignsOutAndTheLoginScreenWaitsForAChoice) {
    g.rig.advance(10);
    g.tap(node("Button_Option"));
    auto* s = g.top<kv::SettingNew>();
    ASSERT_TRUE(s);
    g.rig.advance(10);
    g.tap(s->node("Button_login"));
    g.seconds(2);
    EXPECT_TRUE(g.sent("auth.logout"));
    ASSERT_TRUE(g.login());
    EXPECT_TRUE(g.login()->buttonsShown());
    // With no login type remembered the login screen cannot sign the same guest in again, so it
    // shows its buttons and waits.
    EXPECT_EQ(kv::Login::hasLogin(), 0);
    EXPECT_TRUE(g.stack().size() == 0);  // the closing connection raised no box
}

TEST_F(Lobby, AFacebookLogoutForgetsTheFacebookSignInFirst) {
    // Both marks of a Facebook sign-in, the one in memory and the saved one, are set before the
    // dialog opens, since it chooses between login and logout then.
    GlobalVar().g_fb_login = true;
    ovSetValue("KavoriaFBLogin", true);
    g.rig.advance(10);
    g.tap(node("Button_Option"));
    auto* s = g.top<kv::SettingNew>();
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->node("Button_login")->isVisible());
    EXPECT_TRUE(s->node("Button_logout")->isVisible());
    g.rig.advance(10);
    g.tap(s->node("Button_logout"));
    // Checked right after the tap, with no frame run: both marks are cleared before the change to
    // the login screen begins. Left standing, they would tell the next start that Facebook is
    // still signed in.
    EXPECT_EQ(ovGetValue("KavoriaFBLogin"), Value(false));
    EXPECT_FALSE(GlobalVar().g_fb_login);
    g.seconds(2);
    ASSERT_TRUE(g.login());
    EXPECT_TRUE(g.login()->buttonsShown());
}

// ---------------------------------------------------------------- building tip

TEST_F(Lobby, ABuildingTipShowsComingSoonOrTheTitleAndItsOkRemovesTheLayout) {
    // With no list of machines and a text given, the tip shows the coming-soon panel; the list
    // given further down selects the panel with the title.
    auto soon = kv::BuildingTips::create("Desert Palace", std::nullopt, std::string(kv::BuildingTips::kComingSoon));
    lobby()->addChild(soon, 3000);
    engine::Node* root = soon->_rootNode;
    ASSERT_TRUE(root);
    auto* text = dynamic_cast<engine::Text*>(root->getChildByPath("Panel_Root/Panel_coming_soon/Text_Tips"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->getString(), kv::BuildingTips::kComingSoon);
    EXPECT_EQ(text->getFontSize(), 40);
    EXPECT_FALSE(root->getChildByPath("Panel_Root/Panel_all_machine")->isVisible());
    bool dismissed = false;
    soon->setOnDismiss([&] { dismissed = true; });
    g.rig.advance(10);
    g.tap(root->getChildByPath("Panel_Root/Panel_coming_soon/Button_ok"));
    // Three frames are 0.05 s and the six after them make 0.15 s, so the two checks stand on
    // either side of the 0.1 s delay.
    g.rig.advance(3);
    EXPECT_FALSE(dismissed);  // 0.1 s later
    g.rig.advance(6);
    EXPECT_TRUE(dismissed);
    // The tip object is still held by soon, but its layout is gone, so root must not be used from
    // here on.
    EXPECT_EQ(soon->_rootNode, nullptr);

    // Never added to the lobby: the panels and the title are set by create() alone, with no frame
    // run.
    auto open = kv::BuildingTips::create("Grand Casino", std::vector<std::string>{"White Tiger"});
    EXPECT_TRUE(open->_rootNode->getChildByPath("Panel_Root/Panel_all_machine")->isVisible());
    EXPECT_FALSE(open->_rootNode->getChildByPath("Panel_Root/Panel_coming_soon")->isVisible());
    EXPECT_EQ(kv::layoutText(open->_rootNode->getChildByPath("Panel_Root/Panel_all_machine/BitmapFontLabel_Title")),
              "Grand Casino");
}

}  // namespace
