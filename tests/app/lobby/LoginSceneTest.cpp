// The login screen over the native doubles and a scripted server: connecting, the two buttons,
// the bar and its tips while the start-up data arrive, leaving for the lobby or the held room,
// and what a player sees when the server cannot be reached or Facebook is not there.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "LobbyRig.h"
#include "app/GameState.h"
#include "app/MyApp.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_account.h"
#include "app/ui/scenes/LoadingScene.h"
#include "app/ui/scenes/ScreenHooks.h"
#include "engine/ui/Widget.h"

namespace {

using engine::Value;
using kv::LoginScene;
using lobbytest::LobbyRig;

engine::Node* button(LoginScene* s, const char* name) {
    return kv::layoutNode(s->layout(), std::string("Panel_down/Panel_Button/") + name);
}

int boxes(LobbyRig& g) {
    int n = 0;
    for (int tag : g.stack().tags()) {
        (void)tag;
        ++n;
    }
    return n;
}

TEST(LoginScreen, ARememberedGuestSignsInAndTheBarHoldsAtFiftyUntilAllFiveItemsArrive) {
    LobbyRig g;
    kvm::gAccount().setLoginType(kv::Login::LOGIN_BY_GUEST);
    // Time, chip packages, coupons and the own record are held back.
    for (const char* p : {"info.ntp", "payment.list_items", "payment.list_coupons", "info.get_by_uid"})
        g.answers[p] = [](const lobbytest::Request&, lobbytest::pb::main::Response&) { return false; };
    g.connect();
    g.seconds(4);
    LoginScene* s = g.login();
    ASSERT_TRUE(s);
    EXPECT_EQ(kv::Login::hasLogin(), kv::Login::LOGIN_BY_GUEST);
    EXPECT_EQ(s->percent(), 50);
    EXPECT_EQ(s->bar(), 50);
    EXPECT_EQ(s->tips(), LoginScene::kTipReading);
    EXPECT_TRUE(s->processShown());
    EXPECT_FALSE(s->buttonsShown());
    // The guest's picture and name are cleared, then the data are asked for in order.
    std::vector<std::string> order;
    for (const auto& p : g.seen)
        if (p == "info.set_info" || p == "info.get_guide_chips" || p == "info.get_guide" || p == "info.ntp" ||
            p == "payment.list_items" || p == "payment.list_coupons" || p == "info.get_by_uid")
            order.push_back(p);
    ASSERT_GE(order.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 8),
              (std::vector<std::string>{"info.set_info", "info.set_info", "info.get_guide_chips", "info.get_guide",
                                        "info.ntp", "payment.list_items", "payment.list_coupons", "info.get_by_uid"}));
    EXPECT_EQ(GlobalVar().g_userId, "4321");

    // Each item alone does not move the bar; the last one does.
    auto release = [&](const std::string& path) {
        g.answers.erase(path);
        for (auto it = g.held.begin(); it != g.held.end();) {
            if (it->path == path) {
                lobbytest::pb::main::Response out;
                g.reply(*it, out);
                g.server->answer(*it, out);
                it = g.held.erase(it);
            } else {
                ++it;
            }
        }
    };
    for (const char* p : {"info.ntp", "payment.list_items", "payment.list_coupons"}) {
        release(p);
        g.seconds(1);
        EXPECT_EQ(s->bar(), 50) << p;
        EXPECT_EQ(s->percent(), 50) << p;
    }
    release("info.get_by_uid");
    g.advance(3);
    EXPECT_EQ(s->percent(), 100);
    EXPECT_EQ(s->tips(), LoginScene::kTipLoading);
    ASSERT_TRUE(g.untilLobby());
    EXPECT_EQ(g.lobby()->showStatus(), kv::MainLayer_status::status_city);
}

TEST(LoginScreen, ConnectedWithARememberedGuestTheTargetEndsAtTenNotTwentyFive) {
    LobbyRig g;
    g.autoAnswer = false;
    g.connect();  // the login object signs in: EVT_LOGIN_START
    kvm::gAccount().setLoginType(kv::Login::LOGIN_BY_GUEST);
    kv::gLogin().resetLogin();
    auto layer = kv::createLoginLayer();  // connected, not signed in: relogin inside checkInternet
    EXPECT_EQ(layer->percent(), 10);
    EXPECT_EQ(layer->tips(), LoginScene::kTipChecking);
}

TEST(LoginScreen, AfterALogoutTheButtonsShowAtOnceAndNothingConnects) {
    LobbyRig g;
    g.connect();
    kvm::gAccount().setLoginType(kv::Login::LOGIN_BY_GUEST);
    g.seconds(1);
    kv::gLogin().logout(true, false);
    g.seconds(1);
    ASSERT_TRUE(kv::Login::isClosed());
    const size_t connects = g.rig.doubles.core->log().count("connect");
    auto layer = kv::createLoginLayer();
    EXPECT_TRUE(layer->buttonsShown());
    EXPECT_FALSE(layer->processShown());
    EXPECT_EQ(layer->percent(), 0);
    EXPECT_EQ(g.rig.doubles.core->log().count("connect"), connects);
}

TEST(LoginScreen, AFailureWithAReasonShowsOneLoginFailedBoxAndNoReasonShowsNone) {
    struct Case {
        Value reason;
        int boxes;
    };
    for (const Case& c : {Case{Value(), 0}, Case{Value(false), 0}, Case{Value(true), 1}, Case{Value("AUTH_BANNED"), 1}}) {
        LobbyRig g;
        g.autoAnswer = false;
        LoginScene* s = g.login();
        ASSERT_TRUE(s);
        kvv::gLoading::showLoading();
        kv::EventCenter().sendEvent(EventType::EVT_LOGIN_FAILED, c.reason);
        EXPECT_TRUE(s->buttonsShown()) << c.reason.asString();
        EXPECT_FALSE(s->processShown());
        EXPECT_EQ(boxes(g), c.boxes) << c.reason.asString();
        if (c.boxes) {
            EXPECT_EQ(g.topMessage(), "Login failed.");
            EXPECT_EQ(kvv::gLoading::current(), nullptr);  // the buttons take touches again
        }
    }
}

TEST(LoginScreen, TheTipAlwaysEndsInFourCharactersOfDotsAndBlanks) {
    LobbyRig g;
    g.autoAnswer = false;  // the sign-in waits: the tip stays "Checking Network"
    kvm::gAccount().setLoginType(kv::Login::LOGIN_BY_GUEST);
    g.connect();
    LoginScene* s = g.login();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->tips(), LoginScene::kTipChecking);
    std::set<std::string> seen;
    for (int i = 0; i < 45; ++i) {
        g.rig.advance(3);
        const std::string label = s->tipLabel();
        ASSERT_EQ(label.size(), s->tips().size() + 4) << label;
        const std::string tail = label.substr(s->tips().size());
        EXPECT_EQ(tail.back(), ' ');
        EXPECT_EQ(tail.find_first_not_of('.'), tail.find(' '));
        seen.insert(tail);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"    ", ".   ", "..  ", "... "}));
}

TEST(LoginScreen, KickedWhileLoadingTheScreenStaysEvenAtAHundred) {
    LobbyRig g;
    kvm::gAccount().setLoginType(kv::Login::LOGIN_BY_GUEST);
    g.connect();
    g.seconds(0.5);
    LoginScene* s = g.login();
    ASSERT_TRUE(s);
    kv::EventCenter().sendEvent(EventType::EVT_SYSTEM_KICK);
    g.seconds(8);
    EXPECT_EQ(s->bar(), 100);
    EXPECT_EQ(g.lobby(), nullptr);
    EXPECT_EQ(g.login(), s);
}

// The guest's sign-in lists machine room "room-9", whose info (grade 2, machine 1) is answered
// while `answered` says so and held otherwise.
void holdRoom9(LobbyRig& g, const bool& answered) {
    g.answers["auth.login_by_token"] = [&g](const lobbytest::Request& r, lobbytest::pb::main::Response& out) {
        out = lobbytest::emptyReply(r.path);
        auto* l = out.mutable_auth()->mutable_login_by_token();
        l->set_uid(g.uid);
        l->set_token("guest-token-1");
        auto* ch = l->add_channels();
        ch->set_type("slots");
        ch->set_uuid("room-9");
        return true;
    };
    g.answers["slots.get_info"] = [&answered](const lobbytest::Request& r, lobbytest::pb::main::Response& out) {
        if (!answered) return false;
        out = lobbytest::emptyReply(r.path);
        auto* info = out.mutable_slots()->mutable_get_info();
        info->set_grade_id(2);
        info->set_machine_id(1);
        info->add_bets(10);
        return true;
    };
}

TEST(LoginScreen, AHeldRoomWhoseInfoTimesOutLeadsToTheLobbyAndOneThatAnswersToTheRoomEntry) {
    for (bool answered : {false, true}) {
        LobbyRig g;
        std::vector<std::tuple<int, int, std::string>> entered;
        auto old = kv::setRoomEntry([&](int grade, int machine, const std::optional<std::string>& uuid) {
            entered.emplace_back(grade, machine, uuid.value_or(""));
            return kv::createLoadingScene(0);
        });
        holdRoom9(g, answered);
        kvm::gAccount().setLoginType(kv::Login::LOGIN_BY_GUEST);
        g.connect();
        g.seconds(7);
        if (!answered) {
            EXPECT_EQ(g.lobby(), nullptr);  // waiting for the room's info
            g.seconds(40);                  // the codec gives up on it
            EXPECT_TRUE(g.lobby());
            EXPECT_TRUE(entered.empty());
        } else {
            ASSERT_EQ(entered.size(), 1u);
            EXPECT_EQ(entered[0], std::make_tuple(2, 1, std::string("room-9")));
            EXPECT_EQ(GlobalVar().g_betInfos["grade_id"].asInt(), 2);
        }
        kv::setRoomEntry(old);
    }
}

// The link drops while the held room's info is asked for: the late time-out moves nobody (no lobby
// behind the shell's box, offline); once the link is back and the guest signed in again, the
// screen asks again and enters the room.
TEST(LoginScreen, AHeldRoomsInfoAnsweredAfterTheLinkDroppedMovesNobodyAndTheScreenAsksAgain) {
    LobbyRig g;
    std::vector<std::string> entered;
    auto old = kv::setRoomEntry([&](int, int, const std::optional<std::string>& uuid) {
        entered.push_back(uuid.value_or(""));
        return kv::createLoadingScene(0);
    });
    bool answer = false;
    holdRoom9(g, answer);
    kvm::gAccount().setLoginType(kv::Login::LOGIN_BY_GUEST);
    g.connect();
    g.seconds(7);
    ASSERT_TRUE(g.login() && g.login()->entering()) << "waiting for the room's info";
    g.rig.doubles.core->fireError(2);  // the connection breaks
    g.seconds(45);                     // the codec gives up on the request
    EXPECT_EQ(g.lobby(), nullptr) << "no lobby offline";
    EXPECT_TRUE(g.login());
    EXPECT_TRUE(entered.empty());
    answer = true;
    g.connect();  // back: the guest signs in again and the screen leaves for the room
    for (int i = 0; i < 10 * 60 && entered.empty(); ++i) g.frame();
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(entered[0], "room-9");
    EXPECT_EQ(g.lobby(), nullptr);
    kv::setRoomEntry(old);
}

// ---------------------------------------------------------------- what the player is told

TEST(LoginScreen, OnAComputerWithoutFacebookTheButtonSaysSoAndGuestStillSignsIn) {
    LobbyRig g;
    g.rig.doubles.fb->setAvailable(false);
    g.connect();  // nobody remembered: the buttons
    g.seconds(0.5);
    LoginScene* s = g.login();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->buttonsShown());
    g.rig.advance(10);
    g.tap(button(s, "Button_Facebook"));
    EXPECT_EQ(g.topMessage(), LoginScene::kNoFacebook);
    EXPECT_EQ(g.rig.doubles.fb->log().count("fbLogin"), 0u);
    EXPECT_TRUE(s->buttonsShown());
    EXPECT_EQ(kvv::gLoading::current(), nullptr);
    // Close the box and take the other way in.
    g.rig.advance(10);
    g.tap(g.top<kv::MessageUI>()->node("Panel_one_buttons/Button_ok"));
    g.seconds(0.5);
    g.tap(button(s, "Button_Guest"));
    EXPECT_TRUE(s->processShown());
    EXPECT_TRUE(g.untilLobby());
}

TEST(LoginScreen, AFailedFacebookSignInLeavesNoSpinnerAndTheButtonsWork) {
    LobbyRig g;
    g.connect();
    g.seconds(0.5);
    LoginScene* s = g.login();
    ASSERT_TRUE(s);
    g.rig.advance(10);
    g.tap(button(s, "Button_Facebook"));
    EXPECT_EQ(g.rig.doubles.fb->log().count("fbLogin"), 1u);
    g.rig.doubles.fb->fire()->fbLoginCallback(false, "", "", "");
    g.advance(2);
    EXPECT_EQ(g.topMessage(), "Login failed.");
    EXPECT_EQ(kvv::gLoading::current(), nullptr);
    EXPECT_TRUE(s->buttonsShown());
}

TEST(LoginScreen, AServerThatCannotBeReachedIsSaidSoAndTriedAgain) {
    LobbyRig g;
    LoginScene* s = g.login();
    ASSERT_TRUE(s);
    const size_t connects = g.rig.doubles.core->log().count("connect");
    g.seconds(1);
    EXPECT_EQ(s->tipLabel(), "");  // paused while unconnected: nothing written yet
    g.seconds(3);
    EXPECT_EQ(s->tipLabel().rfind(LoginScene::kTipUnreachable, 0), 0u) << s->tipLabel();
    // The native part gives up: the shell's box, the buttons, and the screen keeps trying.
    g.rig.doubles.core->fireError(1);
    EXPECT_EQ(g.topMessage(), kv::MyApp::kConnectionText);
    engine::Node* box = g.stack().top();
    EXPECT_TRUE(s->buttonsShown());
    g.seconds(LoginScene::kRetryEvery + 0.5);
    EXPECT_EQ(g.rig.doubles.core->log().count("connect"), connects + 1);
    // It comes up: the out-of-date box goes and a remembered guest signs in by itself.
    kvm::gAccount().setLoginType(kv::Login::LOGIN_BY_GUEST);
    g.connect();
    EXPECT_FALSE(g.stack().contains(box));
    EXPECT_TRUE(g.untilLobby());
}

TEST(LoginScreen, AServerLostAfterSignInLeavesNoStaleScreenButTheConnectionBox) {
    LobbyRig g;
    kvm::gAccount().setLoginType(kv::Login::LOGIN_BY_GUEST);
    g.connect();
    ASSERT_TRUE(g.untilLobby());
    g.rig.doubles.core->fireError(2);  // the connection breaks
    EXPECT_EQ(g.topMessage(), kv::MyApp::kConnectionText);
    EXPECT_EQ(g.login(), nullptr);
}

}  // namespace
