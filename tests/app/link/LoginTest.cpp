// The login object and the session account over the native doubles and the real codec: sign-in
// paths, the return to a room or hall, close and kill, and the faults guarded against.
#include "app/kavoria/kv_login.h"

#include <gtest/gtest.h>

#include "FakeServer.h"
#include "SessionKit.h"
#include "app/event_type.h"
#include "app/kavoria/kv_log.h"
#include "native/CoreHelperDouble.h"
#include "native/FbHelperDouble.h"
#include "native/PlatformHelperDouble.h"
#include "native/PurchaseHelperDouble.h"

using namespace linktest;
using engine::Value;
using kv::Login;

namespace {

// Member order matters here. Members are initialised in the order they are declared, and kit's
// initialiser calls makeParts(), which fills the three pointers. Declared after kit, their nullptr
// initialisers would wipe them again; server dereferences core, so it has to follow kit.
struct Session : ::testing::Test {
    native::CoreHelperDouble* core = nullptr;
    native::FbHelperDouble* fb = nullptr;
    native::PlatformHelperDouble* platform = nullptr;
    SessionKit kit{makeParts()};
    FakeServer server{*core};
    std::vector<std::pair<std::string, Value>> events;

    // The raw pointers are taken before the moves, because a moved-from unique_ptr holds null.
    // They let a test fire native events and read call logs after the parts have been handed to
    // the kit.
    native::NativeParts makeParts() {
        native::NativeParts parts;
        auto c = std::make_unique<native::CoreHelperDouble>();
        auto f = std::make_unique<native::FbHelperDouble>();
        auto p = std::make_unique<native::PlatformHelperDouble>();
        core = c.get(), fb = f.get(), platform = p.get();
        parts.core = std::move(c), parts.fb = std::move(f), parts.platform = std::move(p);
        parts.purchase = std::make_unique<native::PurchaseHelperDouble>();
        return parts;
    }
    void SetUp() override {
        // Both failure events are recorded along with the successes, so a test that compares the
        // whole list also proves that no unexpected failure was sent. The name is captured by
        // value because n changes with each pass of the loop.
        for (const char* n : {EventType::EVT_LOGIN_START, EventType::EVT_LOGIN_SUCCESS, EventType::EVT_LOGIN_FAILED,
                              EventType::EVT_SYSTEM_NET_FAILED, EventType::EVT_SLOTS_JOIN_ERROR})
            kit.centre.addEventListener(n, [this, n](const Value& v) { events.emplace_back(n, v); });
    }
    // Reading empties the record, so the next look at events sees only what came later. A test
    // that needs the values sent with the events has to read events directly before calling this.
    std::vector<std::string> eventNames() {
        std::vector<std::string> n;
        for (auto& e : events) n.push_back(e.first);
        events.clear();
        return n;
    }

    // Builds a guest login reply. The passport follows from the uid, so 77 gives "passport-77".
    // The channels are pairs of type and uuid naming the room or hall the server still lists; the
    // default is none, which gives the client nowhere to return to.
    static pb::main::Response loginResponse(uint32_t uid, const std::string& token,
                                            std::vector<std::pair<std::string, std::string>> channels = {}) {
        pb::main::Response r;
        auto* l = r.mutable_auth()->mutable_login_by_token();
        l->set_uid(uid);
        l->set_token(token);
        l->set_passport("passport-" + std::to_string(uid));
        for (auto& [type, uuid] : channels) {
            auto* c = l->add_channels();
            c->set_type(type);
            c->set_uuid(uuid);
        }
        return r;
    }
    // Connected, guest type known: the login request goes out; answer it.
    void guestLogin(const pb::main::Response& reply) {
        // The type has to be set before the connection comes up, since the connect event picks the
        // sign-in from it. With no type held, connecting takes the Facebook path or reports a
        // failed login instead.
        kit.account->setLoginType(1);
        core->fireConnected();
        // one() expects exactly one unread request, so a test that signs in twice must first
        // take() whatever the earlier sign-in sent.
        Request r = server.one("auth.login_by_token");
        server.answer(r, reply);
    }
};

using Names = std::vector<std::string>;

// Follows a guest sign-in from a cold start. The first check() returns false because it only
// stores the type and begins connecting; the request goes out on the connect event, and check()
// returns true once the reply has signed the session in.
TEST_F(Session, CheckConnectsThenSignsInAsGuestWithTheSavedToken) {
    kit.saved["kavoria_token"] = "saved-guest-token-1";
    EXPECT_FALSE(kit.login->check(Login::LOGIN_BY_GUEST));
    EXPECT_EQ(kit.account->getLoginType(), 1);
    ASSERT_NE(core->log().last("connect"), nullptr);
    EXPECT_EQ(core->log().last("connect")->args, (Value::List{"127.0.0.1", 7700}));
    EXPECT_EQ(core->log().last("setRetryConnectTimeout")->args, (Value::List{35.0}));
    EXPECT_TRUE(server.take().empty());

    core->fireConnected();
    EXPECT_TRUE(Login::hasConnected());
    Request r = server.one("auth.login_by_token");
    EXPECT_EQ(r.envelope.auth().login_by_token().token(), "saved-guest-token-1");
    EXPECT_EQ(eventNames(), Names{EventType::EVT_LOGIN_START});

    const int hiddenBefore = kit.loadingHidden;
    server.answer(r, loginResponse(77, "server-token-77"));
    EXPECT_EQ(Login::hasLogin(), 1);
    // eventNames() above has already removed the start event, so the success is the only one left.
    // Its value 1 is the guest type, the same number that hasLogin() reports.
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, EventType::EVT_LOGIN_SUCCESS);
    EXPECT_EQ(events[0].second, Value(1));
    EXPECT_EQ(kit.account->getUserId(), 77u);
    EXPECT_EQ(kit.account->getPassport(), "passport-77");
    // The token in the reply replaces the saved one, so the next sign-in presents
    // "server-token-77" and not the token this one started with.
    EXPECT_EQ(kit.saved["kavoria_token"], Value("server-token-77"));
    EXPECT_EQ(kit.account->getToken(), "server-token-77");
    EXPECT_TRUE(kit.heartBeat->isRunning());
    EXPECT_EQ(kit.heartBeat->limit(), 3);
    EXPECT_EQ(kit.loadingHidden, hiddenBefore + 1);
    ASSERT_NE(platform->log().last("loginYY"), nullptr);
    EXPECT_EQ(platform->log().last("loginYY")->args, (Value::List{77}));
    EXPECT_TRUE(kit.login->check(Login::LOGIN_BY_GUEST));
    EXPECT_TRUE(kit.login->checkStatus());
}

// Only AUTH_INVALID_TOKEN wipes the saved tokens, and it wipes the guest and the Facebook one
// together. Another error word or a missing reply says nothing against the tokens, so both stay
// for a later attempt.
TEST_F(Session, LoginFailures) {
    struct Case {
        const char* error;  // nullptr: no reply at all
        bool tokensCleared;
    };
    for (const Case c : {Case{"AUTH_INVALID_TOKEN", true}, Case{"AUTH_SOMETHING_ELSE", false}, Case{nullptr, false}}) {
        kit.saved["kavoria_token"] = "guest-token-x";
        kit.saved["fb_accesstoken"] = "fb-token-x";
        // Each pass must begin signed out, because the passes share one session object.
        kit.login->resetLogin();
        kit.account->setLoginType(1);
        core->fireConnected();
        Request r = server.one("auth.login_by_token");
        // Drops the start event, so that the count below covers the outcome alone.
        events.clear();
        if (c.error) {
            pb::main::Response resp;
            resp.mutable_system()->set_error(c.error);
            server.answer(r, resp);
        } else {
            // Virtual time only: 36 s is 2160 frames of 1/60 s, enough for the unanswered request
            // to be failed with "TIME OUT".
            kit.advanceSeconds(36);
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, EventType::EVT_LOGIN_FAILED);
        EXPECT_EQ(events[0].second, Value(c.error ? c.error : "TIME OUT"));
        EXPECT_EQ(Login::hasLogin(), 0);
        EXPECT_FALSE(kit.heartBeat->isRunning());
        EXPECT_EQ(kit.account->getToken(), c.tokensCleared ? "" : "guest-token-x");
        EXPECT_EQ(kit.account->getFacebookToken(), c.tokensCleared ? "" : "fb-token-x");
    }
}

// The return to a room takes two requests. The login reply lists the room, slots.get_info fetches
// its bets into g_betInfos, and only after that answer does slots.join go out, so the bets are in
// place before the room is entered.
TEST_F(Session, ReturnsToTheRoomTheServerStillLists) {
    guestLogin(loginResponse(5, "t-0005", {{"slots", "room-9"}}));
    EXPECT_TRUE(kit.account->hasReconnect());
    Request info = server.one("slots.get_info");
    EXPECT_EQ(info.envelope.slots().get_info().uuid(), "room-9");
    pb::main::Response r;
    auto* ci = r.mutable_slots()->mutable_get_info();
    ci->set_machine_id(3);
    ci->set_grade_id(2);
    ci->add_bets(100);
    ci->add_bets(200);
    ci->set_gotye(77);
    server.answer(info, r);
    EXPECT_EQ(kit.globals.g_betInfos["machine_id"], Value(3));
    EXPECT_EQ(kit.globals.g_betInfos["bets"], Value::list({100, 200}));
    EXPECT_EQ(kit.globals.g_betInfos["gotye"], Value(77));  // the same record as a join builds
    Request join = server.one("slots.join");
    EXPECT_EQ(join.envelope.slots().join().uuid(), "room-9");
}

TEST_F(Session, AnErrorToTheRoomInfoIsNoReply) {
    // A marker value: if the error reply were treated as room info, this would be overwritten by a
    // record without bets.
    kit.globals.g_betInfos = Value("untouched");
    guestLogin(loginResponse(5, "t-0005", {{"slots", "room-9"}}));
    Request info = server.one("slots.get_info");
    pb::main::Response r;
    r.mutable_system()->set_error("SYSTEM_CHANNEL_GONE");
    server.answer(info, r);
    EXPECT_TRUE(server.take().empty());  // no join with empty bets
    EXPECT_EQ(kit.globals.g_betInfos, Value("untouched"));
}

// The return to a room or hall is decided after the success event has gone out. A listener that
// calls setConnected() during that event therefore cancels it, and neither the listed room nor the
// listed hall is asked for.
TEST_F(Session, ListenerThatRejoinsItselfLeavesNothingToReturnTo) {
    kit.centre.addEventListener(EventType::EVT_LOGIN_SUCCESS, [this](const Value&) { kit.account->setConnected(); });
    guestLogin(loginResponse(5, "t-0005", {{"slots", "room-9"}, {"hall", "hall-1"}}));
    EXPECT_TRUE(server.take().empty());
    EXPECT_EQ(Login::hasLogin(), 1);
}

TEST_F(Session, ReturnsToTheListedHall) {
    guestLogin(loginResponse(5, "t-0005", {{"hall", "hall-1"}}));
    Request join = server.one("hall.join");
    EXPECT_EQ(join.envelope.hall().join().uuid(), "hall-1");
    pb::main::Response r;
    r.mutable_system()->set_error("HALL_ANY_WORD");
    server.answer(join, r);
    // An error word is a failed join.
    ASSERT_EQ(kit.engineEvents.size(), 1u);
    // The hall result arrives through the kit's engine events, not the dispatcher that fills
    // events, and false marks the failed join.
    EXPECT_EQ(kit.engineEvents[0], (std::pair<std::string, Value>{EventType::EVT_HALL_JOIN, false}));
}

// The client remembers a room or hall from this run, but the login reply lists no channels. The
// remembered uuid must be dropped without a rejoin and without ending the sign-in. The two passes
// cover the room and the hall separately.
TEST_F(Session, RoomOfThisRunGoneFromTheServerKeepsTheSessionSignedIn) {
    for (bool room : {true, false}) {
        kit.login->resetLogin();
        if (room) kit.account->setCurSlotsUUID("room-of-this-run");
        else kit.account->setCurHallUUID("hall-of-this-run");
        events.clear();
        guestLogin(loginResponse(5, "t-0005"));
        EXPECT_EQ(eventNames(), (Names{EventType::EVT_LOGIN_START, EventType::EVT_LOGIN_SUCCESS}));  // no NET_FAILED
        EXPECT_EQ(Login::hasLogin(), 1);
        EXPECT_TRUE(Login::hasConnected());
        EXPECT_FALSE(kit.account->getCurSlotsUUID());
        EXPECT_FALSE(kit.account->getCurHallUUID());
        EXPECT_TRUE(server.take().empty());
    }
}

// The channel list belongs to a single login reply. The second reply names none, so the room and
// hall from the first must be gone, not merged into the new state.
TEST_F(Session, ALoginForgetsTheChannelsOfTheLoginBefore) {
    guestLogin(loginResponse(5, "t-0005", {{"slots", "room-9"}, {"hall", "hall-1"}}));
    // Discards the return request made by the first sign-in, which would otherwise upset the one()
    // inside the second guestLogin().
    server.take();
    kit.login->resetLogin();
    guestLogin(loginResponse(5, "t-0005"));
    EXPECT_FALSE(kit.account->hasReconnect());
    EXPECT_FALSE(kit.account->getChannelSlots());
    EXPECT_FALSE(kit.account->getChannelHall());
    EXPECT_TRUE(server.take().empty());  // no rejoin of a stale room
}

// The second flag of logout() asks for a kill: the connection is dropped once the server has
// answered the logout, while the login type, tokens and models stay. That kept type is what makes
// the next connect event sign in again without any call from the test.
TEST_F(Session, KillKeepsTheFacebookSignInAndSignsInAgainAfterTheReconnect) {
    kit.saved["KavoriaFBLogin"] = true;
    kit.globals.g_fb_login = true;
    guestLogin(loginResponse(5, "t-0005"));
    const int shown = kit.loadingShown;
    kit.login->logout(false, true);
    EXPECT_EQ(kit.loadingShown, shown + 1);
    Request out = server.one("auth.logout");
    kit.login->logout(false, true);  // a second request while one is under way: ignored
    EXPECT_TRUE(server.take().empty());
    // The kill waits for this answer. Until it arrives the logout is under way, which is why the
    // second call above sent nothing.
    server.answer(out, pb::main::Response());

    EXPECT_EQ(core->log().count("kill"), 1u);
    EXPECT_EQ(core->log().count("close"), 0u);
    EXPECT_EQ(Login::hasLogin(), 0);
    EXPECT_FALSE(kit.heartBeat->isRunning());
    EXPECT_EQ(kit.saved["KavoriaFBLogin"], Value(true));
    EXPECT_TRUE(kit.globals.g_fb_login);
    EXPECT_EQ(kit.account->getLoginType(), 1);
    EXPECT_EQ(kit.modelsCleared, 0);

    core->fireReconnect();
    EXPECT_FALSE(Login::hasConnected());
    core->fireConnected();
    Request again = server.one("auth.login_by_token");
    // The token sent is the one from the first login reply, which was saved when that reply
    // arrived.
    EXPECT_EQ(again.envelope.auth().login_by_token().token(), "t-0005");
}

// The first flag of logout() asks for a close, which goes further than a kill: it also forgets the
// login type, user id, channels, models and Facebook sign-in. The closed mark is set at once, but
// the rest waits for the logout to be answered or to time out.
TEST_F(Session, CloseClearsTheSessionAndTheFacebookSignIn) {
    kit.saved["KavoriaFBLogin"] = true;
    kit.globals.g_fb_login = true;
    guestLogin(loginResponse(5, "t-0005", {{"hall", "hall-1"}}));
    server.take();
    kit.login->logout(true, false);
    EXPECT_TRUE(Login::isClosed());
    Request out = server.one("auth.logout");
    kit.advanceSeconds(36);  // never answered: the time-out finishes it
    EXPECT_EQ(core->log().count("close"), 1u);
    EXPECT_EQ(core->log().count("kill"), 0u);
    EXPECT_EQ(kit.saved["KavoriaFBLogin"], Value(false));
    EXPECT_FALSE(kit.globals.g_fb_login);
    EXPECT_EQ(Login::hasLogin(), 0);
    EXPECT_FALSE(kit.account->getLoginType());
    EXPECT_EQ(kit.account->getUserId(), 0u);
    EXPECT_FALSE(kit.account->getChannelHall());
    EXPECT_EQ(kit.account->getToken(), "t-0005");  // the saved token outlives a close
    EXPECT_EQ(kit.modelsCleared, 1);
    EXPECT_FALSE(kit.heartBeat->isRunning());
    EXPECT_EQ(kit.loadingShown, kit.loadingHidden);

    // An explicit login() from the signed-out state lifts the closed mark.
    kit.login->login();
    EXPECT_FALSE(Login::isClosed());
}

// A close overrides a kill that is still waiting. The close is answered first and the kill's own
// answer comes late; that late answer must not kill the connection, yet it still has to hide the
// indicator its logout showed.
TEST_F(Session, CloseWhileAKillIsUnderWayKillsNothing) {
    guestLogin(loginResponse(5, "t-0005"));
    const int shown = kit.loadingShown, hidden = kit.loadingHidden;
    kit.login->logout(false, true);
    Request kill = server.one("auth.logout");
    kit.login->logout(true, false);
    Request close = server.one("auth.logout");
    server.answer(close, pb::main::Response());
    server.answer(kill, pb::main::Response());
    EXPECT_EQ(core->log().count("close"), 1u);
    EXPECT_EQ(core->log().count("kill"), 0u);
    EXPECT_FALSE(kit.login->killUnderWay());
    EXPECT_EQ(kit.loadingShown - shown, 2);  // each logout shows the indicator and hides it when it ends
    EXPECT_EQ(kit.loadingHidden - hidden, 2);
}

// With both flags false no request is sent, so the session stays signed in and is not marked
// closed.
TEST_F(Session, LogoutWithNeitherFlagOnlyShowsTheIndicator) {
    guestLogin(loginResponse(5, "t-0005"));
    const int shown = kit.loadingShown;
    kit.login->logout(false, false);
    EXPECT_EQ(kit.loadingShown, shown + 1);
    EXPECT_TRUE(server.take().empty());
    EXPECT_EQ(Login::hasLogin(), 1);
    EXPECT_FALSE(Login::isClosed());
}

// The closed mark is set as soon as the close is requested, while hasLogin() changes only when the
// logout finishes. In between, login() must return early, or it would lift the mark in the middle
// of a close.
TEST_F(Session, SignedInLoginsDoNothing) {
    guestLogin(loginResponse(5, "t-0005"));
    kit.login->logout(true, false);
    server.take();
    // Still signed in until the logout finishes: a login now is ignored and keeps the closed mark.
    kit.login->login();
    kit.login->loginFacebook();
    EXPECT_TRUE(Login::isClosed());
    EXPECT_TRUE(server.take().empty());
    EXPECT_EQ(fb->log().count("fbLogin"), 0u);
}

// Each way of losing the connection must clear three things: the connected flag, the sign-in and
// any half-received frame.
TEST_F(Session, ConnectionEventsEndTheSignIn) {
    struct Case {
        const char* name;
        std::function<void()> fire;
    };
    const std::vector<Case> cases = {
        {"closed", [&] { core->fireClosed(); }},
        {"failed", [&] { core->fireError(1); }},
        {"broken", [&] { core->fireError(2); }},
        {"reconnect", [&] { core->fireReconnect(); }},
    };
    for (const auto& c : cases) {
        kit.login->resetLogin();
        guestLogin(loginResponse(5, "t-0005"));
        ASSERT_EQ(Login::hasLogin(), 1) << c.name;
        // A frame header takes four bytes, two for the length and two for the id. These three
        // leave it incomplete, so the codec keeps them; if they survived the loss, the first byte
        // of the next stream would be read as the end of this header.
        core->fireReceive(Bytes{0, 9, 0});  // the start of a frame
        ASSERT_EQ(kit.socket->keptBytes(), 3u);
        c.fire();
        EXPECT_FALSE(Login::hasConnected()) << c.name;
        EXPECT_EQ(Login::hasLogin(), 0) << c.name;
        EXPECT_EQ(kit.socket->keptBytes(), 0u) << c.name;  // the next stream starts clean
        EXPECT_TRUE(kit.heartBeat->isRunning()) << c.name;  // only a logout stops it
    }
    // An unknown error code changes nothing.
    kit.login->resetLogin();
    guestLogin(loginResponse(5, "t-0005"));
    core->fireError(3);
    EXPECT_TRUE(Login::hasConnected());
}

// ---- Facebook --------------------------------------------------------------------------------

TEST_F(Session, FreshStartSignsInWithFacebookOnlyWhenNotSwitchedOff) {
    // A Facebook sign-in from before, together with a switch that was never saved, counts as
    // permission to sign in with Facebook on connect.
    fb->setLoginBefore(true);
    core->fireConnected();  // no login type, "KavoriaFBLogin" never saved
    EXPECT_EQ(fb->log().count("fbLogin"), 1u);
    kit.saved["kavoria_token"] = "guest-token-fb";
    // The access token exists only once this callback has run, so the login request follows it.
    // The saved guest token travels in the same request.
    fb->fire()->fbLoginCallback(true, "fb-uid-1", "Ann", "fb-access-token-1");
    Request r = server.one("auth.login_by_facebook");
    EXPECT_EQ(r.envelope.auth().login_by_facebook().access_token(), "fb-access-token-1");
    EXPECT_EQ(r.envelope.auth().login_by_facebook().token(), "guest-token-fb");
    EXPECT_EQ(kit.saved["fb_accesstoken"], Value("fb-access-token-1"));
    EXPECT_EQ(kit.saved["KavoriaFBLogin"], Value(true));
    EXPECT_EQ(eventNames(), Names{EventType::EVT_LOGIN_START});

    pb::main::Response resp;
    resp.mutable_auth()->mutable_login_by_facebook()->set_uid(8);
    server.answer(r, resp);
    // hasLogin() holds the login type, not a plain flag: 2 for Facebook, 1 for a guest.
    EXPECT_EQ(Login::hasLogin(), 2);
    EXPECT_EQ(kit.account->getLoginType(), 2);
}

TEST_F(Session, FacebookSwitchedOffOrFailing) {
    fb->setLoginBefore(true);
    // A saved false is not the same as a missing value: only the saved false stops the automatic
    // Facebook sign-in.
    kit.saved["KavoriaFBLogin"] = false;
    core->fireConnected();
    EXPECT_EQ(fb->log().count("fbLogin"), 0u);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::pair<std::string, Value>{EventType::EVT_LOGIN_FAILED, false}));
    events.clear();

    kit.login->loginFacebook();
    fb->fire()->fbLoginCallback(false, "", "", "");
    ASSERT_EQ(events.size(), 1u);
    // The value tells the two failures apart: false above, where no sign-in was tried, and true
    // here, where Facebook was asked and failed.
    EXPECT_EQ(events[0], (std::pair<std::string, Value>{EventType::EVT_LOGIN_FAILED, true}));
    EXPECT_TRUE(server.take().empty());
    EXPECT_EQ(kit.saved["KavoriaFBLogin"], Value(false));
}

// With the Facebook type stored and an access token saved, connecting goes straight to the server.
// Facebook's own login is not opened, and the guest token is left out of the request.
TEST_F(Session, StoredFacebookTypeSignsInWithTheSavedTokenAlone) {
    kit.saved["fb_accesstoken"] = "fb-access-token-2";
    kit.saved["kavoria_token"] = "guest-token-unused";
    EXPECT_FALSE(kit.login->check(Login::LOGIN_BY_FACEBOOK));
    EXPECT_EQ(kit.account->getLoginType(), 2);
    core->fireConnected();
    Request r = server.one("auth.login_by_facebook");
    EXPECT_EQ(r.envelope.auth().login_by_facebook().access_token(), "fb-access-token-2");
    EXPECT_FALSE(r.envelope.auth().login_by_facebook().has_token());
    EXPECT_EQ(fb->log().count("fbLogin"), 0u);
    EXPECT_TRUE(events.empty());  // no EVT_LOGIN_START on this path
}

// While connected, check() starts the sign-in itself but still returns false, since the reply has
// yet to come. checkStatus() can only repeat a type that is already held, so here it sends
// nothing.
TEST_F(Session, ChecksWhileConnected) {
    core->fireConnected();  // nothing to repeat
    events.clear();
    kit.saved["kavoria_token"] = "guest-token-c";
    EXPECT_TRUE(kit.login->checkConnect());
    EXPECT_FALSE(kit.login->checkStatus());  // no login type held: starts nothing
    EXPECT_TRUE(server.take().empty());
    EXPECT_FALSE(kit.login->check(7));  // any type but 1 is Facebook while connected
    EXPECT_EQ(fb->log().count("fbLogin"), 1u);
    EXPECT_FALSE(kit.login->check(1));
    EXPECT_EQ(server.one("auth.login_by_token").envelope.auth().login_by_token().token(), "guest-token-c");
}

// ---- secrets and forced outcomes -------------------------------------------------------------

TEST_F(Session, TokensNeverReachTheLog) {
    // Starts with an empty list of secrets, so the starring tested at the end can come only from a
    // token this session registered itself.
    kv::clearLogSecrets();
    kv::LogCapture log;
    kit.saved["kavoria_token"] = "guest-token-secret-1";
    guestLogin(loginResponse(5, "server-token-secret-2", {{"slots", "room-1"}}));
    fb->fire();
    kit.login->logout(false, true);
    kit.advanceSeconds(60);  // time-outs, kill, heartbeat warnings
    core->fireError(2);
    for (const char* secret : {"guest-token-secret-1", "server-token-secret-2"})
        EXPECT_EQ(log.text().find(secret), std::string::npos) << secret;
    // The masking behind it: a token that reaches a log line anyway comes out starred.
    logWARNING("echo server-token-secret-2");
    EXPECT_EQ(log.text().find("server-token-secret-2"), std::string::npos);
}

// A forced outcome, the third argument of spin(), is sent as mock only when both debug switches
// are on. The four cases cover each combination, and the spin itself goes out in all of them.
TEST_F(Session, ForcedSpinOutcomeOnlyWithTheDebugSwitches) {
    struct Case {
        bool main, testspin, sent;
    };
    for (const Case c : {Case{false, false, false}, Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
        kit.globals.g_debugModel.debug_main = c.main;
        kit.globals.g_debugModel.debug_testspin = c.testspin;
        kit.slots->spin(50, 20, 4, [](const kv::MessagePtr&, const std::string&) {});
        Request r = server.one("slots.spin");
        EXPECT_EQ(r.envelope.slots().spin().bet(), 50);
        EXPECT_EQ(r.envelope.slots().spin().has_mock(), c.sent) << c.main << c.testspin;
    }
    // Both switches are still on from the last pass, so mock is missing here purely because no
    // outcome was given.
    kit.slots->spin(50, 20, std::nullopt, {});
    EXPECT_FALSE(server.one("slots.spin").envelope.slots().spin().has_mock());
}

}  // namespace
