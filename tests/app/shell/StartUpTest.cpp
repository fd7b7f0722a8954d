// The start-up from the entry to the login screen, and the application object's reactions to
// the connection, the duplicate-login push and the background, over the native doubles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Entry.h"
#include "ShellRig.h"
#include "app/AppMacro.h"
#include "app/DialogStack.h"
#include "app/GameState.h"
#include "app/GlobalVar.h"
#include "app/MyApp.h"
#include "app/ShortCode.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kvc_global_tips.h"
#include "app/kavoria/kvv_loading.h"
#include "app/link/LinkFixture.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/scenes/LoginScene.h"
#include "engine/app/InputBridge.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/HttpClient.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Text.h"
#include "update/LoginLayout.h"
#include "update/UpdateApp.h"

namespace {

using engine::Value;

// Runs the start-up from the entry to the login screen and then plays the outside world to it.
// Tests fire connection errors, connects, reconnects and server frames through the scripted native
// core, or send background and foreground events, and step frames so that scene changes can
// finish. What happened is read from the dialog stack, the running scene, the log of native calls
// and the frames sent to the server. Buttons are pressed by real touches, so whatever covers them
// counts too. The small dialog declared here is a bystander that the reconnect test expects to
// survive.
class SettingsDialog : public kv::BaseUI {
public:
    SettingsDialog() {
        _NAME = "SettingNew";
        auto root = engine::Node::create();
        setRoot(root);
    }
};

// Each test begins with the login screen up and its session's connect already asked for, but with
// no connection reported yet.
struct StartUp : ::testing::Test {
    shelltest::ShellRig rig;
    std::vector<std::string> centreEvents;

    void SetUp() override {
        kv::runEntry(*rig.boot);
        rig.advance(2);  // the update scene, then 1/30 s later the application object
        // Registered once the start-up is through, so the list holds only what the test itself
        // brings about.
        for (const char* n : {EventType::EVT_LOGIN_FAILED, EventType::EVT_SYSTEM_KICK})
            kv::EventCenter().addEventListener(n, [this, n](const Value&) { centreEvents.push_back(n); });
    }
    kv::MyApp& app() { return *kv::MyAppGlobal::find(); }
    kv::DialogStack& stack() { return *kv::DialogStackGlobal::find(); }
    engine::Scene* running() { return rig.director().getRunningScene(); }
    // Null when the dialog on top is of another kind, which is why tests assert it before use.
    kv::MessageUI* topBox() { return dynamic_cast<kv::MessageUI*>(stack().top()); }
    // Touches the middle of the button in world coordinates through the dispatcher, so a layer
    // above that swallows touches also blocks this press. A missing button ends only this helper,
    // not the calling test.
    void press(kv::MessageUI* box, const char* button) {
        engine::Node* b = box->node(button);
        ASSERT_TRUE(b) << button;
        auto p = b->convertToWorldSpace({b->getContentSize().width / 2, b->getContentSize().height / 2});
        rig.director().getEventDispatcher().touchBegan(1, p);
        rig.director().getEventDispatcher().touchEnded(1, p);
    }
    // Looks at the scene's children and one level below them, since the login layer may hang
    // directly on the scene or inside another node. Returns null when neither level has one.
    kv::LoginScene* loginLayer(engine::Node* scene) {
        for (auto& c : scene->getChildren()) {
            for (auto& cc : c->getChildren())
                if (auto* l = dynamic_cast<kv::LoginScene*>(cc.get())) return l;
            if (auto* l = dynamic_cast<kv::LoginScene*>(c.get())) return l;
        }
        return nullptr;
    }
    // The package and operation of every frame sent since `from`.
    std::vector<std::string> sentPaths(size_t from = 0) {
        // A request holds one message for each package, and that one a field for each operation.
        // Listing the set fields at both levels gives names such as "slots.leave" without knowing
        // the message types.
        std::vector<std::string> paths;
        const auto& sent = rig.doubles.core->sentMessages();
        for (size_t i = from; i < sent.size(); ++i) {
            auto f = linktest::readFrame(sent[i]);
            // Frames that do not parse or carry no body have no operation to name.
            if (!f.parsed || f.length == 0) continue;
            const auto* r = f.request.GetReflection();
            std::vector<const google::protobuf::FieldDescriptor*> fields;
            r->ListFields(f.request, &fields);
            for (auto* pkg : fields) {
                const auto& sub = r->GetMessage(f.request, pkg);
                std::vector<const google::protobuf::FieldDescriptor*> ops;
                sub.GetReflection()->ListFields(sub, &ops);
                for (auto* op : ops) paths.push_back(pkg->name() + "." + op->name());
            }
        }
        return paths;
    }
};

TEST_F(StartUp, WithTheDownloadSwitchOffTheLoginScreenReplacesTheUpdateLayerOnTheSameScene) {
    engine::Scene* scene = running();
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->getName(), "updateScene");
    // The scene stays while its content is exchanged: both nodes of the update phase must be gone
    // and the login layer must hang there instead.
    EXPECT_EQ(scene->getChildByName("updateLayer"), nullptr);
    EXPECT_EQ(scene->getChildByName("updateLoading"), nullptr);
    kv::LoginScene* login = loginLayer(scene);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->tips(), kv::LoginScene::kTipChecking);
    EXPECT_EQ(login->percent(), 10);
    EXPECT_TRUE(kv::MyAppGlobal::find());
    EXPECT_TRUE(kv::UpdateAppGlobal::find());

    // No request to any host, no folder made, yet the 38 cache folders lead the search paths.
    EXPECT_EQ(kv::shortCode().http.pendingCount(), 0u);
    const auto& paths = kv::shortCode().fileUtils.getSearchPaths();
    // Twice 38 folders, the cached ones and then the bundled ones. The assertion comes before the
    // subtraction below, which would wrap around in an unsigned type if there were fewer paths.
    ASSERT_GE(paths.size(), 76u);
    const std::string cache = kv::shortCode().fileUtils.getWritablePath() + "cached_res/";
    const size_t first = paths.size() - 76;
    for (size_t i = 0; i < 38; ++i) {
        // Folder i of the cache stands at first + i and its bundled twin 38 places later. Paths
        // are searched in order, so a cached file wins over the bundled file of the same name.
        EXPECT_EQ(paths[first + i], cache + kv::UpdateApp::searchFolders()[i] + "/");
        EXPECT_EQ(paths[first + 38 + i], std::string(KV_SOURCE_DIR) + "/" + kv::UpdateApp::searchFolders()[i] + "/");
    }
    EXPECT_FALSE(std::filesystem::exists(cache));

    // The session started: a connect to the configured server.
    auto* connect = rig.doubles.core->log().last("connect");
    ASSERT_TRUE(connect);
    // The rig names no server, so these are the boot options' own defaults.
    EXPECT_EQ(connect->args, (Value::List{"127.0.0.1", 7700}));
    // Saved switches were applied at start: the state file exists (once the write behind is done).
    ASSERT_TRUE(kv::GameStateGlobal::get().finishSaves());
    EXPECT_TRUE(std::filesystem::exists(rig.dir / "data/gameState.dat"));
}

// Uses a bare rig because the fixture steps both frames at once. Here they are taken singly to see
// the state between them: after the first the update scene is up without an application object,
// after the second that object exists.
TEST(StartUpOrder, TheApplicationObjectRunsAThirtiethOfASecondAfterTheUpdateSceneIsEntered) {
    shelltest::ShellRig rig;
    kv::runEntry(*rig.boot);
    EXPECT_FALSE(rig.boot->wasCreated("MyApp"));
    rig.advance(1);
    ASSERT_TRUE(rig.director().getRunningScene());
    EXPECT_EQ(rig.director().getRunningScene()->getName(), "updateScene");
    EXPECT_TRUE(rig.director().getRunningScene()->getChildByName("updateLayer"));
    EXPECT_TRUE(rig.director().getRunningScene()->getChildByName("updateLoading"));
    EXPECT_FALSE(rig.boot->wasCreated("MyApp"));
    rig.advance(1);
    EXPECT_TRUE(rig.boot->wasCreated("MyApp"));
    // Turns a name into its place in the list of created objects, so that an order can be checked
    // as a comparison of numbers.
    auto at = [&](const std::string& n) {
        return std::find(rig.boot->created().begin(), rig.boot->created().end(), n) - rig.boot->created().begin();
    };
    // The error handler comes before everything compared here, so it is in place while the later
    // objects are made.
    EXPECT_LT(at("__G__TRACKBACK__"), at("update"));
    EXPECT_LT(at("update"), at("MyApp"));
    EXPECT_LT(at("MyApp"), at("EventCenter"));
    EXPECT_LT(at("EventCenter"), at("gLogin"));
}

TEST_F(StartUp, AConnectionFailureShowsOneBoxWhoseButtonBuildsAFreshLoginScreen) {
    // Two failures in a row: listeners hear of both, but the player gets a single box.
    rig.doubles.core->fireError(1);
    rig.doubles.core->fireError(1);
    kv::MessageUI* box = topBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(stack().size(), 1u);
    EXPECT_EQ(kv::layoutText(box->node("Text_message")), "Cannot connect to server. Please check your internet connection.");
    EXPECT_EQ(kv::layoutText(box->node("BitmapFontLabel_title")), "Internet Connection Required");
    EXPECT_EQ(std::count(centreEvents.begin(), centreEvents.end(), "EVT_LOGIN_FAILED"), 2);  // one per failure

    engine::Scene* before = running();
    // The start-up has already connected once, so only the increase after the press counts.
    const size_t connects = rig.doubles.core->log().count("connect");
    rig.advance(6);
    press(box, "Panel_one_buttons/Button_ok");
    // The press asks for a new scene; the half second lets the director make the change.
    rig.advanceSeconds(0.5);
    EXPECT_NE(running(), before);
    ASSERT_TRUE(loginLayer(running()));
    EXPECT_EQ(rig.doubles.core->log().count("connect"), connects + 1);  // the new screen connects again
}

TEST_F(StartUp, ABrokenConnectionShowsABoxThatOnlyCloses) {
    kvv::gLoading::showLoading();
    // Code 2 is a connection that broke, where code 1 above was one that could not be made. This
    // box leads nowhere: the scene stays and the stack ends up empty.
    rig.doubles.core->fireError(2);
    kv::MessageUI* box = topBox();
    ASSERT_TRUE(box);
    EXPECT_TRUE(kvv::gLoading::current());  // the busy indicator is not touched
    kvv::gLoading::hideLoading();          // (while it is up it swallows the press)
    engine::Scene* before = running();
    rig.advance(6);
    press(box, "Panel_one_buttons/Button_ok");
    rig.advanceSeconds(0.5);
    EXPECT_EQ(running(), before);
    EXPECT_EQ(stack().size(), 0u);
}

TEST_F(StartUp, AfterABackgroundKillFailuresStayQuietUntilTheNextConnection) {
    rig.doubles.core->fireForegroundKillConnect();
    // The kill is only noted at first. Coming back to the foreground turns the note into a running
    // reconnect, with the busy indicator shown in the meantime.
    EXPECT_TRUE(app().killConnect());
    EXPECT_FALSE(app().isReconnect());
    rig.director().getEventDispatcher().dispatchCustomEvent(engine::kEventAppEnterForeground);
    EXPECT_TRUE(app().isReconnect());
    EXPECT_FALSE(app().killConnect());
    EXPECT_TRUE(kvv::gLoading::current());
    // Both kinds of failure are tried, because either one would open a box outside a reconnect.
    rig.doubles.core->fireError(1);
    rig.doubles.core->fireError(2);
    EXPECT_EQ(stack().size(), 0u);
    // The connection ends the quiet time, so the same error opens a box again right after it.
    rig.doubles.core->fireConnected();
    EXPECT_FALSE(app().isReconnect());
    rig.doubles.core->fireError(2);
    EXPECT_EQ(stack().size(), 1u);
}

TEST_F(StartUp, AReconnectClosesTheConnectionBoxAndNothingElse) {
    // With no connection box open, a settings dialog stays.
    auto settings = engine::make<SettingsDialog>();
    ovPushLayer(settings);
    rig.doubles.core->fireReconnect();
    EXPECT_TRUE(stack().contains(settings.get()));
    EXPECT_TRUE(settings->isVisible());

    // A connection box over the settings: the reconnect closes it, the settings come back.
    rig.doubles.core->fireError(2);
    ASSERT_TRUE(app().connectionBox());
    // Kept only to look the box up on the stack after it has been closed, as connectionBox() no
    // longer gives it then.
    engine::Node* box = app().connectionBox();
    rig.doubles.core->fireReconnect();
    EXPECT_FALSE(stack().contains(box));
    EXPECT_TRUE(stack().contains(settings.get()));
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(app().connectionBox(), nullptr);
    // No connection box is remembered by now, so a further reconnect must not close whatever
    // dialog happens to be on top.
    rig.doubles.core->fireReconnect();
    EXPECT_TRUE(stack().contains(settings.get()));
}

TEST_F(StartUp, DuplicateLoginKickClosesTheSessionAndReturnsToTheLoginScreen) {
    // Wraps an error word in a server frame and delivers it as received data, so it takes the
    // whole way through the frame reader to the application object.
    auto push = [&](const std::string& word) {
        rig.doubles.core->fireReceive(linktest::frameOf(0, linktest::errorPush(word)));
    };
    // Another error word changes nothing, which shows that the kick depends on the word and not on
    // the mere arrival of an error.
    push("SYSTEM_CHANNEL_FULL");
    EXPECT_TRUE(centreEvents.empty());
    EXPECT_EQ(stack().size(), 0u);

    // Set beforehand so that its clearing by the button can be seen below.
    ovSetValue("KavoriaFBLogin", true);
    const size_t closes = rig.doubles.core->log().count("close");
    push("AUTH_DUPLICATE_LOGIN");
    EXPECT_EQ(centreEvents, (std::vector<std::string>{"EVT_SYSTEM_KICK"}));
    // The session is closed as soon as the push arrives, before the player has answered the box.
    EXPECT_EQ(rig.doubles.core->log().count("close"), closes + 1);
    EXPECT_TRUE(loginLayer(running())->kicked());
    kv::MessageUI* box = topBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(kv::layoutText(box->node("Text_message")),
              "This account is already logged in on another device. Would you like to choose your login method again?");
    EXPECT_EQ(kv::layoutText(box->node("BitmapFontLabel_title")), "");
    EXPECT_EQ(kv::layoutText(box->node("Panel_one_buttons/Button_ok/BitmapFontLabel_name")), "YES");

    rig.doubles.core->fireConnected();  // let the leave requests go out on a live connection
    // Taken after the connect, so the search below covers only what is sent from this point on.
    const size_t sent = rig.doubles.core->sentMessages().size();
    engine::Scene* before = running();
    rig.advance(6);
    press(box, "Panel_one_buttons/Button_ok");
    EXPECT_EQ(ovGetValue("KavoriaFBLogin"), Value(false));
    EXPECT_FALSE(GlobalVar().g_fb_login);
    // Read before any further frame, so the three requests must leave during the press itself,
    // ahead of the scene change. Their order among each other is not checked.
    auto paths = sentPaths(sent);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "slots.leave"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "hall.leave"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "auth.logout"), paths.end());
    rig.advanceSeconds(0.5);
    EXPECT_NE(running(), before);
    EXPECT_TRUE(loginLayer(running()));
}

TEST_F(StartUp, GoingToTheBackgroundPostsOnlyAFutureSpecialBonus) {
    auto background = [&] {
        // The log is emptied first, so the names returned belong to this one trip to the
        // background.
        rig.doubles.platform->log().clear();
        rig.director().getEventDispatcher().dispatchCustomEvent(engine::kEventAppEnterBackground);
        return rig.doubles.platform->log().names();
    };
    // Music has to be playing for the pause and the resume to show.
    ovPlayBgmMusic("hall_bgm.mp3", true);
    // Never set: only the reminder.
    EXPECT_EQ(background(), (std::vector<std::string>{"cancelAllNotification", "postNotification_missYou"}));
    EXPECT_TRUE(rig.audio->musicPaused());
    rig.director().getEventDispatcher().dispatchCustomEvent(engine::kEventAppEnterForeground);
    EXPECT_FALSE(rig.audio->musicPaused());

    // The middle value is the time the bonus is due, here 600 seconds ahead, and the notification
    // is posted for exactly that moment.
    ovSetTimerTab("special_bonus", TimerRecord{3600, ovGetTime() + 600, 0});
    EXPECT_EQ(background(),
              (std::vector<std::string>{"cancelAllNotification", "postNotification", "postNotification_missYou"}));
    // No frame is stepped in between, so the clock stands still and the same sum gives the same
    // time.
    EXPECT_EQ(rig.doubles.platform->log().last("postNotification")->args, (Value::List{ovGetTime() + 600, ""}));

    // Due one second ago: the bonus is already there, so there is nothing to announce.
    ovSetTimerTab("special_bonus", TimerRecord{3600, ovGetTime() - 1, 0});
    EXPECT_EQ(background(), (std::vector<std::string>{"cancelAllNotification", "postNotification_missYou"}));

    // With notifications switched off the old ones are still cancelled, but not even the reminder
    // is posted.
    ovSetNotification(false);
    EXPECT_EQ(background(), (std::vector<std::string>{"cancelAllNotification"}));
}

}  // namespace

namespace {

// The first start after the saved state was damaged says so on the screen, once.
TEST(StartUpSavedState, ADamagedSavedStateIsToldOnTheScreenOnce) {
    // Made without booting, because the damaged file must lie in the directory before the boot
    // reads it.
    shelltest::ShellRig rig(false);
    std::filesystem::create_directories(rig.dir / "data");
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the boot.
    std::ofstream(rig.dir / "data/gameState.dat", std::ios::binary) << "KVSS damaged beyond repair";
    rig.boot = std::make_unique<kv::Bootstrap>(rig.options());
    kv::runEntry(*rig.boot);
    // The running scene is fetched at each call, as it may change between calls. A toast without
    // its board or text is skipped.
    auto toasts = [&] {
        std::vector<std::string> texts;
        engine::Scene* scene = rig.director().getRunningScene();
        if (!scene) return texts;
        for (auto& c : scene->getChildren()) {
            if (c->getName() != kvc::MsgTips::kName) continue;
            engine::Node* board = c->getChildByName("Image_Board");
            auto* text = board ? dynamic_cast<engine::Text*>(board->getChildByName("Text_Msg")) : nullptr;
            if (text) texts.push_back(text->getString());
        }
        return texts;
    };
    // A third of a second: long enough for the update scene and the application object, and short
    // enough for the toast to be still up.
    rig.advance(20);
    EXPECT_EQ(toasts(), std::vector<std::string>{kv::GameState::kUnreadableText});
    // The unreadable file is kept under another name instead of being overwritten by the fresh
    // state.
    EXPECT_TRUE(std::filesystem::exists(rig.dir / "data/gameState.dat.damaged"));
    rig.advanceSeconds(5);
    EXPECT_TRUE(toasts().empty());  // gone by itself, and not shown again
}

}  // namespace
