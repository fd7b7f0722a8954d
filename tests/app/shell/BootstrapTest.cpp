// The global bootstrap: every singleton once, in the start-up's order, reachable by name, and
// destroyed in reverse order after the running scene has left.
#include "app/kavoria/kavoria_cfg.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ShellRig.h"
#include "app/GameConfig.h"
#include "app/GameState.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/SoundConfig.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_heart_beat.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kv_session_seams.h"
#include "app/kavoria/kv_tcp_connection.h"
#include "app/kavoria/kvm_account.h"
#include "app/model/kvm_auth.h"
#include "app/utils/SocketUtil.h"
#include "app/ui/dialogs/MessageUI.h"
#include "cpphelper/CoreHelperWrapper.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/HttpClient.h"
#include "engine/scene/Scene.h"
#include "main.pb.h"
#include "support/HttpTestHost.h"

namespace {

using engine::Value;
using kv::Bootstrap;

// Takes the names from the bootstrap's own table in table order and skips steps of other kinds, so
// the expected list follows the table when it changes.
std::vector<std::string> kavoriaCfgObjects() {
    std::vector<std::string> names;
    for (const auto& step : Bootstrap::kavoriaCfgOrder())
        if (step.kind == Bootstrap::Kind::Object) names.push_back(step.name);
    return names;
}

TEST(Bootstrap, CreatesTheSingletonsInTheTablesOrderAndOnlyOnce) {
    shelltest::ShellRig rig;
    Bootstrap& boot = *rig.boot;
    boot.loadKavoriaCfg();
    boot.loadKavoriaCfg();  // a second load changes nothing

    const auto expected = kavoriaCfgObjects();
    std::vector<std::string> made;
    // created() also names objects from the earlier phases, so those are filtered out first. An
    // object made twice would appear twice in the result and break the comparison.
    for (const auto& n : boot.created())
        if (std::find(expected.begin(), expected.end(), n) != expected.end()) made.push_back(n);
    EXPECT_EQ(made, expected);
    for (const auto& n : expected) EXPECT_EQ(std::count(boot.created().begin(), boot.created().end(), n), 1) << n;

    // The phases before the list: engine, native part, the helper library's tables.
    auto at = [&](const std::string& n) {
        // Gives the position in the creation order. An absent name gives the size of the list,
        // which is above every real position.
        return std::find(boot.created().begin(), boot.created().end(), n) - boot.created().begin();
    };
    EXPECT_LT(at("ShortCode"), at("GameConfig"));
    EXPECT_LT(at("GameConfig"), at("GlobalVar"));
    EXPECT_LT(at("GlobalVar"), at("EventCenter"));
    EXPECT_LT(at("SocketUtil"), at("gAuth"));
    EXPECT_EQ(boot.created().back(), "gLogin");

    // Every object is reachable by its name, and each engine handle is the engine's one object.
    EXPECT_EQ(&kv::shortCode().director, &engine::Director::getInstance());
    // Addresses are compared, not values: a handle that held a copy would drift away from the
    // engine's own object.
    EXPECT_EQ(&kv::shortCode().scheduler, &engine::Director::getInstance().getScheduler());
    EXPECT_EQ(&kv::shortCode().fileUtils, &engine::FileUtilsGlobal::get());
    EXPECT_NO_THROW(kv::EventCenter());
    EXPECT_NO_THROW(kv::TCPConnection());
    EXPECT_NO_THROW(kv::gTCPConnect());
    // The two accessors have similar names but must lead to two separate connection objects.
    EXPECT_NE(&kv::TCPConnection(), &kv::gTCPConnect());
    EXPECT_NO_THROW(kv::HeartBeat());
    EXPECT_NO_THROW(kv::SocketUtil::instance());
    EXPECT_NO_THROW(kvm::gAuth());
    EXPECT_NO_THROW(kvm::gAccount());
    EXPECT_NO_THROW(kv::gLogin());
    EXPECT_NO_THROW(SoundConfig());
    EXPECT_NO_THROW(CoreHelper::getInstance());
    EXPECT_FALSE(kv::Device().isIPad());
    EXPECT_EQ(GameConfig().kGameStateKey, "test.gameState.secret");
}

TEST(Bootstrap, EverythingIsGoneAfterwardsAndTheSceneLeavesWhileTheCentreStillExists) {
    bool exitSawCentre = false;
    {
        shelltest::ShellRig rig;
        rig.boot->loadKavoriaCfg();
        auto scene = engine::Scene::create();
        // The handler runs during the teardown at the end of the inner block, so the flag it sets
        // is declared outside that block. It uses find(), which returns null for an object that is
        // gone.
        scene->setNodeEventHandler([&](std::string_view ev) {
            if (ev == "exit") exitSawCentre = kv::EventCenterGlobal::find() != nullptr;
        });
        rig.director().runWithScene(scene);
        // One frame makes the scene the running one, so that it has something to exit from when
        // the rig goes away.
        rig.advance(1);
    }
    EXPECT_TRUE(exitSawCentre);
    EXPECT_EQ(kv::EventCenterGlobal::find(), nullptr);
    EXPECT_EQ(kv::LoginGlobal::find(), nullptr);
    EXPECT_EQ(GlobalVarGlobal::find(), nullptr);
    EXPECT_EQ(kv::ShortCodeGlobal::find(), nullptr);
    EXPECT_EQ(engine::FileUtilsGlobal::find(), nullptr);
    EXPECT_EQ(engine::Director::instance(), nullptr);
    EXPECT_EQ(Bootstrap::find(), nullptr);
}

TEST(Bootstrap, DestroysInReverseOrderOfCreation) {
    std::vector<std::string> log;
    {
        // No load phase is run here, so the log holds just the three hooks. It is declared outside
        // the block because they write to it while the bootstrap is being destroyed.
        Bootstrap boot;
        boot.atDestroy("a", [&] { log.push_back("a"); });
        boot.atDestroy("b", [&] { log.push_back("b"); });
        boot.atDestroy("c", [&] { log.push_back("c"); });
    }
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "a"}));
}

TEST(Bootstrap, TheLoginObjectHearsConnectionEventsBeforeLaterListeners) {
    shelltest::ShellRig rig;
    rig.boot->loadKavoriaCfg();
    bool loginConnectedFirst = false;
    // An empty object whose address serves as the owner of both listeners.
    struct App {} app;
    // The flag becomes true only if the login object has already handled the same event. That
    // object registered during loadKavoriaCfg, ahead of this listener, and the order of
    // registration decides who hears the event first.
    kv::EventCenter().addEventListener(
        EventType::EVT_SYSTEM_NET_CONNECTED,
        [&](const Value&) { loginConnectedFirst = kv::Login::hasConnected(); }, &app);
    rig.doubles.core->fireConnected();
    EXPECT_TRUE(loginConnectedFirst);

    // Failures reach the login object first as well: it has marked the connection down.
    bool loginSawFailure = false;
    // The connection is marked up at this point from the event above, so a true result means the
    // login object changed its state before this listener ran.
    kv::EventCenter().addEventListener(EventType::EVT_SYSTEM_NET_FAILED,
                                       [&](const Value&) { loginSawFailure = !kv::Login::hasConnected(); }, &app);
    rig.doubles.core->fireError(1);
    EXPECT_TRUE(loginSawFailure);
}

TEST(Bootstrap, OneHeartbeatTickSendsOneFramePerConnectionKeeper) {
    shelltest::ShellRig rig;
    rig.boot->loadKavoriaCfg();
    rig.doubles.core->fireConnected();
    // Frames sent because of the connect event are already in the log, so only the difference
    // after the tick is checked.
    size_t before = rig.doubles.core->log().count("sendMsg");
    kv::EventCenter().sendEvent(EventType::HEART_BEAT_LOGIC);
    // Two keepers send one frame each, so a single tick has to give exactly two.
    EXPECT_EQ(rig.doubles.core->log().count("sendMsg") - before, 2u);
}

TEST(Bootstrap, SeamsReachSavedValuesEngineEventsAndTheFrameCodec) {
    shelltest::ShellRig rig;
    rig.boot->loadKavoriaCfg();
    kv::loadGameState();
    // The value is written through the seam and read back both by ovGetValue and by the seam,
    // which shows that they share one store.
    kv::sessionSeams().set("kavoria_token", "abc");
    EXPECT_EQ(ovGetValue("kavoria_token"), Value("abc"));
    EXPECT_EQ(kv::sessionSeams().get("kavoria_token"), Value("abc"));

    Value got;
    kv::shortCode().eventDispatcher.addCustomEventListener("EVT_HALL_JOIN",
                                                           [&](engine::EventCustom* e) { got = e->_usedata; });
    // Unlike ovEvtDispatcher, which sends no data, this seam passes its second argument on as the
    // event's _usedata.
    kv::sessionSeams().dispatchEngineEvent("EVT_HALL_JOIN", true);
    EXPECT_EQ(got, Value(true));

    // Native engine events go to the engine channel too.
    bool killed = false;
    kv::shortCode().eventDispatcher.addCustomEventListener("FOREGROUND_KILL_CONNECT",
                                                           [&](engine::EventCustom*) { killed = true; });
    rig.doubles.core->fireForegroundKillConnect();
    EXPECT_TRUE(killed);

    // Received bytes reach the codec: a push at "system.error".
    Value pushed;
    // The push name is the path of a field in the response message: the error field inside system,
    // which is filled in below.
    kv::SocketUtil::instance().registerPush("system.error", [&](const Value& v) { pushed = v; });
    std::string body;
    {
        kv::pb::main::Response r;
        r.mutable_system()->set_error("AUTH_DUPLICATE_LOGIN");
        body = r.SerializeAsString();
    }
    // The serialized response is packed as a frame, since the native part delivers framed bytes
    // and the codec has to unpack them before it can find the field.
    auto frame = kv::SocketUtil::pack(0, std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
    rig.doubles.core->fireReceive(frame);
    EXPECT_EQ(pushed, Value("AUTH_DUPLICATE_LOGIN"));
}

TEST(Bootstrap, PollsTheNativePartAndHttpOncePerFrame) {
    shelltest::ShellRig rig;
    // Only the native phase is loaded, so the polling has to be set up there and not by the
    // configuration phase.
    rig.boot->loadNativeWrappers();
    int before = rig.doubles.core->polls();
    rig.advance(3);
    EXPECT_EQ(rig.doubles.core->polls() - before, 3);
}

TEST(Bootstrap, ServerAddressComesFromTheOptionsElseTheDefault) {
    {
        // The block ends the first rig before the second is built, because the singletons exist
        // once per process and each bootstrap creates its own set.
        shelltest::ShellRig rig;
        rig.boot->loadKavoriaCfg();
        EXPECT_EQ(kv::SocketUtil::instance().server().host, "127.0.0.1");
        EXPECT_EQ(kv::SocketUtil::instance().server().port, 7700);
    }
    // This rig starts without a bootstrap, so the options can be changed before one is built from
    // them. Replacing an existing one by assignment would leave two alive for a moment, as the new
    // object is made before the old one is destroyed.
    shelltest::ShellRig rig(false);
    auto o = rig.options();
    o.serverHost = "10.1.2.3";
    o.serverPort = 9000;
    rig.boot = std::make_unique<Bootstrap>(std::move(o));
    rig.boot->loadKavoriaCfg();
    EXPECT_EQ(kv::SocketUtil::instance().server().host, "10.1.2.3");
    EXPECT_EQ(kv::SocketUtil::instance().server().port, 9000);
    // The shipped table stays as written.
    EXPECT_EQ(GameConfig().kServerAddr, "127.0.0.1");
    // Clearing the log ties the recorded connect to the call on the next line.
    rig.doubles.core->log().clear();
    kv::gLogin().connect();
    // The entry is dereferenced on the next line, so a missing one must stop the test here.
    ASSERT_TRUE(rig.doubles.core->log().last("connect"));
    EXPECT_EQ(rig.doubles.core->log().last("connect")->args, (engine::Value::List{"10.1.2.3", 9000}));
}

}  // namespace

// The game hands the engine its name: the HTTP client the bootstrap makes (the downloads share
// it) sends it as the user agent.
TEST(Bootstrap, TheEnginesHttpClientSendsTheGamesName) {
    shelltest::ShellRig rig;
    rig.boot->loadNativeWrappers();
    testutil::HttpTestHost host;
    host.put("/ping", 200, "pong");
    bool done = false;
    // The callback runs for other kinds of event too. The "done ||" keeps the flag set once the
    // request has completed, whatever arrives afterwards.
    engine::HttpClientGlobal::get().get(host.url("/ping"), [&](const engine::HttpEvent& e) {
        done = done || e.kind == engine::HttpEvent::Kind::Completed;
    });
    // The number of rounds is limited, so a request that never completes fails the assertion below
    // instead of hanging the run. Each round runs a frame and then waits on the client, unless
    // that frame brought the answer.
    for (int i = 0; i < 1500 && !done; ++i) {
        rig.frame();
        if (!done) engine::HttpClientGlobal::get().wait(20);
    }
    ASSERT_TRUE(done);
    ASSERT_EQ(host.headers().size(), 1u);
    // The line end is part of the searched text, so a longer name that merely begins with kavoria
    // would not match.
    EXPECT_NE(host.headers()[0].find("User-Agent: kavoria\r\n"), std::string::npos) << host.headers()[0];
}

TEST(Bootstrap, TheMessageBoxSeamOpensAOneButtonBoxOnTheRunningScene) {
    shelltest::ShellRig rig;
    rig.boot->loadKavoriaCfg();
    auto scene = engine::Scene::create();
    rig.director().runWithScene(scene);
    rig.advance(1);
    // The seam is a callable that may be empty, so it is checked before it is called.
    ASSERT_TRUE(kv::sessionSeams().messageBox);
    kv::sessionSeams().messageBox("Try again!", [] {});
    rig.advance(1);
    int boxes = 0;
    // An opened dialog is a direct child of the running scene, so a type test on the children
    // finds the box, and the count catches a second one.
    for (const auto& child : scene->getChildren())
        if (auto* box = dynamic_cast<kv::MessageUI*>(child.get())) {
            ++boxes;
            EXPECT_EQ(box->kind(), 1);
        }
    EXPECT_EQ(boxes, 1);
}
