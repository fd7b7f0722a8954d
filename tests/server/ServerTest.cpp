// The stand-in server in-process on an ephemeral port, talked to over loopback by a small
// blocking client that drives the same io_context on the test thread.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <sqlite3.h>

#include "server/AuthService.h"
#include "server/Server.h"
#include "server/support/TestClient.h"

namespace {

namespace pb = kv::pb;
using standin::Frame;
using standin::testing::TestClient;

// Sets the token even when it is empty. An empty token asks for a new guest account, while an
// absent one is refused, so a test of the absent field has to build its own request.
pb::main::Request loginByToken(const std::string& token) {
    pb::main::Request r;
    r.mutable_auth()->mutable_login_by_token()->set_token(token);
    return r;
}

// Leaves the guest token field out when the argument is empty, as an automatic sign-in does. The
// access token is always set, so an empty one can be tested too.
pb::main::Request loginByFacebook(const std::string& access, const std::string& token = {}) {
    pb::main::Request r;
    auto* l = r.mutable_auth()->mutable_login_by_facebook();
    l->set_access_token(access);
    if (!token.empty()) l->set_token(token);
    return r;
}

// Starts a server for each test and gives helpers that talk to it through real frames. A test that
// needs other options resets the server and calls startServer again. Server and clients share one
// io_context on the test thread, so a test may look at the server's accounts directly between
// exchanges.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { startServer({}); }

    // Takes the options by value because it overrides the port and the quiet flag. Handlers are
    // registered before start(), so no request can arrive ahead of them.
    void startServer(standin::Options opt) {
        // Port 0 lets the system pick a free port, so runs side by side do not collide; the real
        // number is known only after start().
        opt.port = 0;
        // Read here only, so a test has to set captureLog before it calls startServer.
        opt.quiet = !captureLog;
        server = std::make_unique<standin::Server>(io, opt);
        standin::registerAuth(*server);
        // An operation that needs a signed-in session, to see who is signed in.
        server->addHandler("info.ntp", [](standin::Call& call) {
            call.replyMessage<pb::info::Ntp>().set_timestamp(1000);
        });
        server->start();
        ASSERT_NE(server->port(), 0);
    }

    std::unique_ptr<TestClient> connect() { return std::make_unique<TestClient>(io, server->port()); }

    // Sends a token login and returns its reply message. It uses EXPECT because ASSERT cannot be
    // used in a function that returns a value; after a refusal the caller gets an empty message
    // with uid 0.
    pb::auth::LoginResponse login(TestClient& c, const std::string& token, uint16_t id = 1) {
        c.send(id, loginByToken(token));
        auto r = c.readReply(id);
        EXPECT_EQ(r.system().error(), "");
        return r.auth().login_by_token();
    }

    // The error word of "info.ntp", "" when the session is signed in.
    std::string ntpError(TestClient& c, uint16_t id) {
        pb::main::Request r;
        r.mutable_info()->mutable_ntp();
        c.send(id, r);
        return c.readReply(id).system().error();
    }

    // Declared before the server so that it is destroyed after it, members going in reverse order.
    asio::io_context io;
    std::unique_ptr<standin::Server> server;
    bool captureLog = false;
};

// The heartbeat is the smallest frame, id 0 and no body, and the server answers it in kind. Other
// tests use it to show that a connection is still served.
TEST_F(ServerTest, AnswersTheHeartbeatWithFourZeroBytes) {
    auto c = connect();
    c->sendRaw(std::string(4, '\0'));
    auto f = c->readFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->id, 0);
    EXPECT_EQ(f->body, "");
    EXPECT_EQ(*standin::encodeFrame(f->id, f->body), std::string(4, '\0'));
}

TEST_F(ServerTest, GuestLoginCreatesAnAccountAndItsTokenReturnsIt) {
    auto c = connect();
    // The empty token asks for a new account. Its first uid is checked against the starting value,
    // and its token against the server's own format test.
    const auto first = login(*c, "", 7);
    EXPECT_GE(first.uid(), standin::StartingValues::kFirstUid);
    EXPECT_TRUE(standin::isWellFormedToken(first.token()));
    EXPECT_EQ(first.channels_size(), 0);
    const standin::Account* acc = server->accounts().byUid(first.uid());
    ASSERT_NE(acc, nullptr);
    EXPECT_EQ(acc->chips, standin::StartingValues::kChips);
    EXPECT_EQ(acc->level, 1);

    auto again = connect();
    // Id 300 does not fit in one byte, so this also checks that both bytes of the id come back in
    // the reply.
    const auto second = login(*again, first.token(), 300);
    EXPECT_EQ(second.uid(), first.uid());
    EXPECT_EQ(second.token(), first.token());

    // A well-formed token the server never issued is a fresh device: a new account.
    auto other = connect();
    const auto fresh = login(*other, "kvt-0123456789abcdef0123456789abcdef");
    EXPECT_NE(fresh.uid(), first.uid());
    EXPECT_NE(fresh.token(), "kvt-0123456789abcdef0123456789abcdef");
    // Three logins made two accounts, because the second one found the first account by its token.
    EXPECT_EQ(server->accounts().size(), 2u);
}

// A token of the wrong form is refused, unlike a well-formed unknown one, which gets a new
// account. The cases vary the length, the letter case, the prefix and a digit past 'f'.
TEST_F(ServerTest, MalformedTokensAreRefusedWithoutMakingAnAccount) {
    const char* tokens[] = {
        "abc",
        "kvt-0123456789abcdef0123456789abcde",    // one digit short
        "kvt-0123456789abcdef0123456789abcdef0",  // one digit long
        "kvt-0123456789ABCDEF0123456789abcdef",   // upper case
        "KVT-0123456789abcdef0123456789abcdef",
        "kvt-0123456789abcdef0123456789abcdeg",
    };
    auto c = connect();
    uint16_t id = 1;
    for (const char* t : tokens) {
        SCOPED_TRACE(t);
        c->send(id, loginByToken(t));
        auto r = c->readReply(id);
        EXPECT_EQ(r.system().error(), "AUTH_INVALID_TOKEN");
        // The refusal still carries its package, but the operation in it is absent, so a reader
        // can tell whose error it is without taking it for a result.
        EXPECT_TRUE(r.has_auth());
        EXPECT_FALSE(r.auth().has_login_by_token());
        ++id;
    }
    EXPECT_EQ(server->accounts().size(), 0u);
    // After six tokens the id is 7, one not used before. The refusals must not have signed the
    // connection in.
    EXPECT_EQ(ntpError(*c, id), "AUTH_NOT_LOGGED_IN");
}

standin::Options testModeOptions() {
    standin::Options opt;
    opt.testMode = true;
    return opt;
}

// Follows one device through binding, automatic sign-in and a change of identity. SetUp has
// already started a server outside test mode, so that one is replaced first.
TEST_F(ServerTest, FacebookLoginUsesTheDesktopIdentityAndKeepsTheGuestAccount) {
    server.reset();
    startServer(testModeOptions());
    auto c = connect();
    const auto guest = login(*c, "");

    // First Facebook login of this device: the guest account takes the identity.
    c->send(2, loginByFacebook("desktop-fb-alice", guest.token()));
    auto bound = c->readReply(2);
    ASSERT_EQ(bound.system().error(), "");
    // Binding keeps both the uid and the token, so the guest's progress stays with the player.
    EXPECT_EQ(bound.auth().login_by_facebook().uid(), guest.uid());
    EXPECT_EQ(bound.auth().login_by_facebook().token(), guest.token());

    // The automatic sign-in again sends the access token alone.
    c->send(3, loginByFacebook("desktop-fb-alice"));
    EXPECT_EQ(c->readReply(3).auth().login_by_facebook().uid(), guest.uid());

    // Another identity with a guest token already bound to Facebook gets its own account.
    c->send(4, loginByFacebook("desktop-fb-bob", guest.token()));
    const auto bob = c->readReply(4).auth().login_by_facebook();
    EXPECT_NE(bob.uid(), guest.uid());
    // The stored id is the part after "desktop-fb-".
    EXPECT_EQ(server->accounts().byUid(bob.uid())->fbId, "bob");

    // In order: no token, a prefix without an id, a wrong prefix, an id with a space, and an id of
    // 65 characters.
    const std::string bad[] = {"", "desktop-fb-", "fb-alice", "desktop-fb-a b", "desktop-fb-" + std::string(65, 'a')};
    uint16_t id = 10;
    for (const auto& access : bad) {
        SCOPED_TRACE(access);
        c->send(id, loginByFacebook(access));
        EXPECT_EQ(c->readReply(id).system().error(), "AUTH_INVALID_TOKEN");
        ++id;
    }
    // A good access token does not make up for a malformed guest token; the whole login is
    // refused.
    c->send(id, loginByFacebook("desktop-fb-alice", "not-a-token"));
    EXPECT_EQ(c->readReply(id).system().error(), "AUTH_INVALID_TOKEN");
    // Only the guest, now alice, and bob exist; none of the refused logins left an account behind.
    EXPECT_EQ(server->accounts().size(), 2u);
}

// Nothing can check a desktop or sandbox access token, so outside test mode one would hand any
// Facebook-linked account to whoever names its id.
TEST_F(ServerTest, FacebookTokensAreTakenOnlyByATestServer) {
    server.reset();
    startServer(testModeOptions());
    auto victim = connect();
    // Shows first that this form of token does sign in on a test server, so the refusals below
    // come from the mode and not from the form.
    victim->send(1, loginByFacebook("sandbox-fb:1234:0123456789abcdef"));
    const uint32_t uid = victim->readReply(1).auth().login_by_facebook().uid();
    ASSERT_NE(uid, 0u);
    server.reset();
    startServer({});
    for (const char* access : {"sandbox-fb:1234:00000000000000ff", "desktop-fb-1234", "desktop-fb-alice"}) {
        SCOPED_TRACE(access);
        auto c = connect();
        c->send(2, loginByFacebook(access));
        const auto r = c->readReply(2);
        EXPECT_EQ(r.system().error(), "AUTH_FACEBOOK_UNAVAILABLE");
        // The error alone is not enough: the reply must not carry an account token either. The
        // getter gives an empty text when the login message is absent.
        EXPECT_EQ(r.auth().login_by_facebook().token(), "");
        EXPECT_EQ(ntpError(*c, 3), "AUTH_NOT_LOGGED_IN");
    }
    EXPECT_EQ(server->accounts().size(), 0u);
}

// The operation is present but its token field is not. That must not be read as the empty token,
// which would create an account.
TEST_F(ServerTest, ALoginWithoutTheTokenFieldIsRefused) {
    auto c = connect();
    pb::main::Request r;
    r.mutable_auth()->mutable_login_by_token();
    c->send(1, r);
    EXPECT_EQ(c->readReply(1).system().error(), "AUTH_INVALID_TOKEN");
    EXPECT_EQ(server->accounts().size(), 0u);
    EXPECT_EQ(ntpError(*c, 2), "AUTH_NOT_LOGGED_IN");
}

// Two limits work together: one counts the accounts made on a connection, the other is a rate
// shared by the whole server. Both refuse with the same error word.
TEST_F(ServerTest, AccountCreationIsLimitedPerConnectionAndPerSecond) {
    server.reset();
    standin::Options opt;
    opt.accountsPerConnection = 2;
    // The burst is twice the rate, 2 * 3 = 6, and then one more account is allowed for each third
    // of a second.
    opt.accountsPerSecond = 3;  // a burst of 6
    startServer(opt);
    auto c = connect();
    std::vector<std::string> errors;
    std::string token;
    for (uint16_t id = 1; id <= 3; ++id) {
        c->send(id, loginByToken(""));
        const auto r = c->readReply(id);
        errors.push_back(r.system().error());
        if (id == 1) token = r.auth().login_by_token().token();
    }
    // The third login meets the connection's limit of 2 while the shared burst still has 4 left.
    EXPECT_EQ(errors, (std::vector<std::string>{"", "", "AUTH_TOO_MANY_ACCOUNTS"}));
    EXPECT_EQ(server->accounts().size(), 2u);
    // A known token still signs in on that connection.
    c->send(4, loginByToken(token));
    EXPECT_EQ(c->readReply(4).system().error(), "");
    // Over many connections the burst runs out: 6 in all, whatever the number of connections.
    int refused = 0;
    // Keeps the connections open. Each makes a single attempt, far from its own limit, so a
    // refusal can come only from the shared rate.
    std::vector<std::unique_ptr<TestClient>> others;
    for (int i = 0; i < 8; ++i) {
        others.push_back(connect());
        others.back()->send(1, loginByToken(""));
        if (others.back()->readReply(1).system().error() == "AUTH_TOO_MANY_ACCOUNTS") ++refused;
    }
    EXPECT_LE(server->accounts().size(), 7u);  // 6, and one more if the test took over a third of a second
    // Two accounts are already made, so 4 of the 8 attempts fit in the burst and 4 are refused, or
    // 3 if one more was allowed in the meantime.
    EXPECT_GE(refused, 3);
}

TEST_F(ServerTest, LoginListsTheRoomAndHallTheAccountIsStillIn) {
    auto c = connect();
    const auto first = login(*c, "");
    // Sets the room and the hall on the account directly, in place of joining them through
    // requests.
    standin::Account* acc = server->accounts().byUid(first.uid());
    acc->slotsUuid = "room-1";
    acc->hallUuid = "hall-2";

    auto again = connect();
    const auto back = login(*again, first.token());
    // The order is fixed, the room first and then the hall. An account in neither gets an empty
    // list, as the guest login test shows.
    ASSERT_EQ(back.channels_size(), 2);
    EXPECT_EQ(back.channels(0).type(), "slots");
    EXPECT_EQ(back.channels(0).uuid(), "room-1");
    EXPECT_EQ(back.channels(1).type(), "hall");
    EXPECT_EQ(back.channels(1).uuid(), "hall-2");
}

TEST_F(ServerTest, UnknownRequestsGetAnErrorWordAndTheConnectionStaysOpen) {
    auto c = connect();
    pb::main::Request special;
    // The schema has this operation but the fixture registers no handler for it, so the server
    // knows the package and not the request.
    special.mutable_bonus()->mutable_get_spec_bonus();
    c->send(5, special);
    auto r = c->readReply(5);
    EXPECT_EQ(r.system().error(), "SYSTEM_UNKNOWN_REQUEST");
    EXPECT_TRUE(r.has_bonus());

    // A package without an operation, and an envelope without a package.
    pb::main::Request bare;
    bare.mutable_slots();
    c->send(6, bare);
    EXPECT_EQ(c->readReply(6).system().error(), "SYSTEM_UNKNOWN_REQUEST");
    // An empty envelope has an empty body, like a heartbeat; only its id, 7 and not 0, makes it a
    // request that gets an answer.
    c->send(7, pb::main::Request());
    EXPECT_EQ(c->readReply(7).system().error(), "SYSTEM_UNKNOWN_REQUEST");

    EXPECT_TRUE(c->heartbeatAnswered());
    EXPECT_NE(login(*c, "", 8).uid(), 0u);
}

TEST_F(ServerTest, ABodyThatDoesNotParseIsDroppedAndTheNextFrameIsAnswered) {
    auto c = connect();
    // Garbage, then an envelope whose friend target lacks its required uid, then a login: all in
    // one write, so the server cuts them from one delivery.
    const std::string garbage("\xFF\xFF\xFF\xFF", 4);
    const std::string missingUid("\x4A\x02\x0A\x00", 4);
    c->sendRaw(*standin::encodeFrame(3, garbage) + *standin::encodeFrame(4, missingUid) +
               *standin::encodeFrame(9, loginByToken("").SerializeAsString()));
    auto f = c->readFrame();
    ASSERT_TRUE(f);
    // The first frame to come back is the login's, which shows that ids 3 and 4 got no answer at
    // all and that their bodies were skipped by the right length.
    EXPECT_EQ(f->id, 9);
    pb::main::Response r;
    ASSERT_TRUE(r.ParseFromString(f->body));
    EXPECT_NE(r.auth().login_by_token().uid(), 0u);
    EXPECT_TRUE(c->heartbeatAnswered());
}

TEST_F(ServerTest, FramesSplitAcrossWritesAreJoined) {
    auto c = connect();
    const std::string a = *standin::encodeFrame(1, loginByToken("").SerializeAsString());
    const std::string hb(4, '\0');
    const std::string stream = a + hb;
    // Split inside the length field, after it, inside the header and inside the body.
    const std::size_t cuts[] = {1, 2, 3, 10, a.size() + 1};
    std::size_t at = 0;
    // The last cut lies one byte past the login frame, so one write carries the end of a frame and
    // the start of the next. The server must keep that byte for later.
    for (std::size_t cut : cuts) {
        c->sendRaw(stream.substr(at, cut - at));
        // Pieces written back to back could reach the server as one delivery, which would hide the
        // splits.
        c->settle();
        at = cut;
    }
    // Sends the last three bytes of the heartbeat.
    c->sendRaw(stream.substr(at));
    auto reply = c->readReply(1);
    EXPECT_NE(reply.auth().login_by_token().uid(), 0u);
    auto hbFrame = c->readFrame();
    ASSERT_TRUE(hbFrame);
    EXPECT_EQ(hbFrame->id, 0);
    EXPECT_EQ(hbFrame->body, "");
}

// Id 0 means that the sender expects no reply. The request still takes effect: the account exists
// and the connection is signed in.
TEST_F(ServerTest, RequestsWithoutAReplyIdAreHandledButNotAnswered) {
    auto c = connect();
    c->send(0, loginByToken(""));
    c->sendRaw(std::string(4, '\0'));
    // The next frame is the heartbeat answer, not a reply to the login.
    auto f = c->readFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->id, 0);
    EXPECT_EQ(f->body, "");
    EXPECT_EQ(server->accounts().size(), 1u);
    EXPECT_EQ(ntpError(*c, 2), "");
}

// An account belongs to one connection at a time. The newer login takes it over, and the older
// connection is told so and signed out but not closed.
TEST_F(ServerTest, ASecondLoginKicksTheOlderConnection) {
    auto older = connect();
    const auto first = login(*older, "");
    EXPECT_EQ(ntpError(*older, 2), "");

    auto newer = connect();
    EXPECT_EQ(login(*newer, first.token()).uid(), first.uid());

    auto push = older->readFrame();
    ASSERT_TRUE(push);
    // Id 0 marks a frame the server sent unasked; a reply carries the id of its request.
    EXPECT_EQ(push->id, 0);
    pb::main::Response kick;
    ASSERT_TRUE(kick.ParseFromString(push->body));
    EXPECT_EQ(kick.system().error(), "AUTH_DUPLICATE_LOGIN");
    // The kick holds the error word alone, so it cannot be taken for a reply to some login.
    EXPECT_FALSE(kick.has_auth());

    // The older connection is open but signed out; the newer one holds the account.
    EXPECT_EQ(ntpError(*older, 3), "AUTH_NOT_LOGGED_IN");
    EXPECT_TRUE(older->heartbeatAnswered());
    EXPECT_EQ(ntpError(*newer, 4), "");
    EXPECT_EQ(server->sessionOf(first.uid())->uid(), first.uid());

    // Signing in again on the same connection kicks nobody.
    EXPECT_EQ(login(*newer, first.token(), 5).uid(), first.uid());
    // A wrong second kick would lie in the older connection ahead of the heartbeat's answer.
    EXPECT_TRUE(older->heartbeatAnswered());
}

TEST_F(ServerTest, LogoutSignsTheConnectionOut) {
    auto c = connect();
    const auto acc = login(*c, "");
    pb::main::Request out;
    out.mutable_auth()->mutable_logout();
    c->send(2, out);
    auto r = c->readReply(2);
    EXPECT_EQ(r.system().error(), "");
    // A logout has nothing to return, so success shows as an empty error word and the package
    // being present.
    EXPECT_TRUE(r.has_auth());
    EXPECT_EQ(ntpError(*c, 3), "AUTH_NOT_LOGGED_IN");
    // The account must also leave the server's table of sessions, or a push could still go to a
    // connection that has signed out.
    EXPECT_EQ(server->sessionOf(acc.uid()), nullptr);
}

// An exception in a handler becomes an error reply to that one request and must not end the
// connection or the server.
TEST_F(ServerTest, AHandlerFailureIsAnsweredAndTheServerGoesOn) {
    // Access::Anyone lets the handler run without a login; otherwise the refusal for not being
    // signed in would come first and nothing would be thrown.
    server->addHandler("info.get_guide", [](standin::Call&) { throw std::runtime_error("broken"); },
                       standin::Access::Anyone);
    auto c = connect();
    pb::main::Request g;
    g.mutable_info()->mutable_get_guide();
    c->send(4, g);
    EXPECT_EQ(c->readReply(4).system().error(), "SYSTEM_INTERNAL_ERROR");
    EXPECT_TRUE(c->heartbeatAnswered());
}

TEST(ServerOptionsTest, TheMockOptionIsHonouredOnlyInTestMode) {
    asio::io_context io;
    // The two servers differ only in the third option, the test mode. Neither is started, as
    // mockOption needs no connection.
    standin::Server normal(io, {0, "", false, true});
    standin::Server testing(io, {0, "", true, true});
    EXPECT_EQ(normal.mockOption(true, 3), std::nullopt);
    EXPECT_EQ(testing.mockOption(true, 3), std::optional<int32_t>(3));
    // Test mode alone is not enough: the value is dropped when the request does not switch the
    // option on.
    EXPECT_EQ(testing.mockOption(false, 3), std::nullopt);
}

// Sends std::cerr into a string for as long as the object lives. The destructor puts the old
// buffer back before _buf is destroyed, so the stream never points at a dead buffer.
class LogCapture {
public:
    LogCapture() : _old(std::cerr.rdbuf(_buf.rdbuf())) {}
    ~LogCapture() { std::cerr.rdbuf(_old); }
    std::string text() const { return _buf.str(); }

private:
    // Must stay declared before _old: members are built in this order, and the initializer of _old
    // already uses _buf.
    std::ostringstream _buf;
    std::streambuf* _old;
};

// Runs a guest login, a Facebook login and a login with an unknown token with logging on, then
// searches the text for each secret.
TEST_F(ServerTest, LogsNeverHoldTokens) {
    LogCapture log;
    server.reset();
    // Has to come before startServer, which turns it into the quiet flag.
    captureLog = true;
    startServer(testModeOptions());
    auto c = connect();
    const auto acc = login(*c, "");
    c->send(2, loginByFacebook("desktop-fb-secretperson", acc.token()));
    c->readReply(2);
    c->send(3, loginByToken("kvt-ffffffffffffffffffffffffffffffff"));
    c->readReply(3);
    const std::string text = log.text();
    // Shows that the log was really captured; with an empty text the three checks below would pass
    // for nothing.
    EXPECT_NE(text.find("signed in as " + std::to_string(acc.uid())), std::string::npos) << text;
    EXPECT_EQ(text.find(acc.token()), std::string::npos);
    // The prefix alone covers every token, also the one sent by the client and never issued.
    EXPECT_EQ(text.find("kvt-"), std::string::npos);
    EXPECT_EQ(text.find("secretperson"), std::string::npos);
}

// Gives each test an empty directory of its own and a path in it for the state. The file is not
// created, so a test can start without one or write its own first.
class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("kv-state-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run under the same name may have left, since a test that was
        // stopped never reaches TearDown.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        file = (dir / "state.json").string();
    }
    // Runs after the test body, when the servers local to it are gone and no longer use the files.
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    std::string file;
};

// Creates and changes an account on one server, then reads it back on a second one with the same
// file. The first server lives in a block of its own, so it is gone before the next opens the
// file.
TEST_F(StateFileTest, AccountsOutliveARestart) {
    std::string token;
    uint32_t uid = 0;
    {
        asio::io_context io;
        standin::Server s(io, {0, file, false, true});
        standin::registerAuth(s);
        s.start();
        TestClient c(io, s.port());
        c.send(1, loginByToken(""));
        const auto r = c.readReply(1).auth().login_by_token();
        token = r.token();
        uid = r.uid();
        s.accounts().byUid(uid)->chips = 1234;
        // The balance was set through a plain pointer, so the store has to be told before the
        // change is written.
        s.accounts().changed();
    }
    const auto perms = std::filesystem::status(file).permissions();
    // The file holds login tokens, so neither the group nor others may have any right on it.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);

    asio::io_context io;
    standin::Server s(io, {0, file, false, true});
    standin::registerAuth(s);
    s.start();
    ASSERT_NE(s.accounts().byUid(uid), nullptr);
    EXPECT_EQ(s.accounts().byUid(uid)->chips, 1234);
    TestClient c(io, s.port());
    c.send(1, loginByToken(token));
    EXPECT_EQ(c.readReply(1).auth().login_by_token().uid(), uid);
    // New uids continue after the kept ones.
    EXPECT_GT(s.accounts().create().uid, uid);
}

// Each row pairs a broken state with words its message must hold. The start has to fail rather
// than drop the bad part, because a server that went on could write a poorer state over the old
// one.
TEST_F(StateFileTest, ADamagedStateFileStopsTheStartNamingFileAndFieldAndIsLeftAlone) {
    const std::pair<const char*, const char*> damaged[] = {
        {"{not json", "not valid JSON"},
        {R"({"accounts": [{"uid": 5}]})", "\"token\" is missing"},
        {R"({"accounts": [{"uid": 5, "token": "short"}]})", "\"token\" is malformed"},
        {R"({"accounts": [{"uid": 5, "token": "kvt-0123456789abcdef0123456789abcdef"},
                         {"uid": 6, "token": "kvt-0123456789abcdef0123456789abcdef"}]})", "taken twice"},
        {R"({"accounts": [{"uid": 5, "token": "kvt-0123456789abcdef0123456789abcdef", "chips": -5}]})",
         "\"chips\" is out of range"},
        {R"({"accounts": [{"uid": 5, "token": "kvt-0123456789abcdef0123456789abcdef", "chips": "many"}]})",
         "\"chips\" is not a whole number"},
        {R"({"accounts": [{"uid": -5, "token": "kvt-0123456789abcdef0123456789abcdef"}]})", "\"uid\" is out of range"},
        {R"({"accounts": [{"uid": 5, "token": "kvt-0123456789abcdef0123456789abcdef", "name": 7}]})",
         "\"name\" is not a text"},
        {R"({"accounts": [{"uid": 5, "token": "kvt-0123456789abcdef0123456789abcdef", "profile": {"freeSpins": "x"}}]})",
         "\"profile\" is not a valid profile"},
        {R"({"accounts": {}})", "\"accounts\" is not a list"},
        {R"({"accounts": [], "globals": {"receipts": 3}})", "\"globals\""},
        {R"({"accounts": [], "next_uid": 1e999})", "not valid JSON"},
        // A fraction or a number no integer holds, inside a record read as a whole.
        {R"({"accounts": [{"uid": 5, "token": "kvt-0123456789abcdef0123456789abcdef", "profile": {"freeSpinGrade": 1.44e91}}]})",
         "\"profile\" is not a valid profile"},
        {R"({"accounts": [{"uid": 5, "token": "kvt-0123456789abcdef0123456789abcdef", "profile": {"wins": [{"chips": 2.5}]}}]})",
         "\"profile\" is not a valid profile"},
        {R"({"accounts": [], "globals": {"receipts": {"00000000000000bb": {"uid": -1e300, "path": "payment.apple"}}}})",
         "\"globals\""},
    };
    for (const auto& [text, why] : damaged) {
        SCOPED_TRACE(text);
        { std::ofstream(file) << text; }
        asio::io_context io;
        standin::Server s(io, {0, file, false, true});
        try {
            s.start();
            // Reached only when start() did not throw.
            ADD_FAILURE() << "started on a damaged state";
        } catch (const std::runtime_error& e) {
            const std::string msg = e.what();
            // The message must begin with the path; a search limited to position 0 checks just
            // that.
            EXPECT_EQ(msg.rfind(file + ": ", 0), 0u) << msg;
            EXPECT_NE(msg.find(why), std::string::npos) << msg;
            EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
            // Several of the inputs hold a full token, and a message that quoted the bad record
            // would give it away.
            EXPECT_EQ(msg.find("kvt-"), std::string::npos) << msg;
        }
        std::ifstream in(file);
        std::stringstream back;
        back << in.rdbuf();
        EXPECT_EQ(back.str(), text);
        // The copy beside the file belongs to a migration, which must not begin on a state that
        // fails its checks.
        EXPECT_FALSE(std::filesystem::exists(file + ".pre-sqlite.json"));
    }
}

TEST_F(StateFileTest, AJsonStateIsMigratedOnceAndKeptBeside) {
    // The next uid, 100010, is well above the highest account, 100004, so the test can tell
    // whether the stored counter was kept or worked out again.
    const std::string text = R"({"version": 1, "next_uid": 100010, "accounts": [
        {"uid": 100003, "token": "kvt-0123456789abcdef0123456789abcdef", "fb_id": "1234", "chips": 777,
         "profile": {"freeSpins": 4, "friends": [100004]}},
        {"uid": 100004, "token": "kvt-00000000000000000000000000000004", "chips": 0}],
        "globals": {"receipts": {"00000000000000bb": {"uid": 100003, "path": "payment.apple", "replyHex": "0a00"}}}})";
    { std::ofstream(file) << text; }
    // Used on both starts, so the data read from the database must equal the data read from JSON;
    // only the number of accounts differs. A failed ASSERT leaves just the lambda.
    auto check = [&](standin::Server& s, std::size_t accounts) {
        ASSERT_EQ(s.accounts().size(), accounts);
        const standin::Account* a = s.accounts().peek(100003);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->chips, 777);
        EXPECT_EQ(a->fbId, "1234");
        EXPECT_EQ(a->profile.freeSpins, 4);
        EXPECT_EQ(a->profile.friends, std::vector<uint32_t>{100004});
        EXPECT_EQ(s.accounts().byToken("kvt-00000000000000000000000000000004")->uid, 100004u);
        EXPECT_EQ(s.accounts().globals().receipts.at("00000000000000bb").uid, 100003u);
    };
    {
        asio::io_context io;
        standin::Server s(io, {0, file, false, true});
        s.start();
        check(s, 2);
        // Takes 100010 from the stored counter; one past the highest uid would have been 100005.
        // It also adds the third account expected at the second start.
        EXPECT_EQ(s.accounts().create().uid, 100010u);
    }
    std::ifstream in(file + ".pre-sqlite.json");
    std::stringstream kept;
    kept << in.rdbuf();
    // The old state is kept byte for byte, so the copy must be the original text and not a
    // rewritten form of it.
    EXPECT_EQ(kept.str(), text);
    std::ifstream db(file, std::ios::binary);
    // Fifteen characters are the readable part of the header that opens every SQLite database,
    // without its closing zero byte.
    std::string head(15, '\0');
    db.read(head.data(), 15);
    EXPECT_EQ(head, "SQLite format 3");
    // The temporary file must be gone once the migration is complete.
    EXPECT_FALSE(std::filesystem::exists(file + ".migrating"));
    const auto perms = std::filesystem::status(file).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all), std::filesystem::perms::none);

    // The second start reads the database (the kept JSON is not read again).
    { std::ofstream(file + ".pre-sqlite.json") << "{garbage"; }
    asio::io_context io;
    standin::Server s(io, {0, file, false, true});
    s.start();
    check(s, 3);
    EXPECT_EQ(s.accounts().create().uid, 100011u);
}

TEST_F(StateFileTest, AStateThatCannotBeWrittenStopsTheStart) {
    // The first path lies in a directory that does not exist; the second is itself a directory.
    for (const std::string& path : {(dir / "no-such-dir" / "state.db").string(), dir.string()}) {
        SCOPED_TRACE(path);
        asio::io_context io;
        standin::Server s(io, {0, path, false, true});
        try {
            s.start();
            ADD_FAILURE() << "started on a state that cannot be written";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
        }
    }
}

// Measures the growth of the write-ahead log, so the server must stay open: SQLite normally
// removes that file when the last connection closes.
TEST_F(StateFileTest, OnlyTheChangedAccountsRowIsWritten) {
    asio::io_context io;
    standin::Server s(io, {0, file, false, true});
    s.start();
    for (int i = 0; i < 50; ++i) s.accounts().create();
    const auto walBefore = std::filesystem::file_size(file + "-wal");
    s.accounts().byUid(standin::StartingValues::kFirstUid + 7)->chips = 1;
    s.accounts().changed();
    // One account row and its page: a few KiB of WAL, not the 50 accounts again.
    const auto grown = std::filesystem::file_size(file + "-wal") - walBefore;
    EXPECT_GT(grown, 0u);
    // Allows fewer than four log frames, each a 4096-byte page with a 24-byte header, 16480 bytes
    // in all. The sizes are unsigned, so a log that had shrunk would wrap to a huge number and
    // fail here too.
    EXPECT_LT(grown, 4 * (4096u + 24));
    // Looking at an account without changing it writes nothing.
    s.accounts().byUid(standin::StartingValues::kFirstUid + 8);
    // byUid hands out an account that can be changed, so the store must find out for itself that
    // nothing differs.
    s.accounts().changed();
    EXPECT_EQ(std::filesystem::file_size(file + "-wal"), walBefore + grown);
}

// Runs SQL on a database file through a connection of its own.
void sqlOn(const std::string& file, const std::string& text) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    // err stays null on success, and a null char pointer must not be streamed, hence the empty
    // text in its place.
    EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// Reads the first column of the first row, or gives -1 when there is none. It opens its own
// connection, so it sees what is in the file and not what a server holds in memory.
int64_t pragmaOf(const std::string& file, const char* pragma) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, pragma, -1, &q, nullptr);
    const int64_t v = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : -1;
    sqlite3_finalize(q);
    sqlite3_close(db);
    return v;
}

std::string bytesOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The schema of the store before it was marked as ours.
constexpr const char* kUnmarkedSchema =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE accounts(uid INTEGER PRIMARY KEY, token TEXT NOT NULL UNIQUE, fb_id TEXT, data TEXT NOT NULL);"
    "CREATE TABLE receipts(nonce TEXT PRIMARY KEY, data TEXT NOT NULL);"
    "CREATE TABLE share_keys(key TEXT PRIMARY KEY, data TEXT NOT NULL);";

// A database of another program is refused before anything is written to it, with one line naming
// it; a store of ours made before the marks opens and is marked.
TEST_F(StateFileTest, AnotherProgramsDatabaseIsRefusedUntouchedAndAnUnmarkedStoreOfOursIsMarked) {
    // In order: unrelated tables; our table names with other columns; our full schema with one
    // table more; a foreign application id; and a version number in a database without tables. A
    // match in part is not enough to take a file as ours.
    const std::string foreign[] = {
        "CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT)",
        "CREATE TABLE meta(key TEXT, value TEXT); CREATE TABLE accounts(id INTEGER PRIMARY KEY, balance INTEGER)",
        std::string(kUnmarkedSchema) + "CREATE TABLE notes(text TEXT)",
        "PRAGMA application_id=1234; CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)",
        "PRAGMA user_version=7",
    };
    for (const auto& schema : foreign) {
        SCOPED_TRACE(schema);
        std::filesystem::remove(file);
        sqlOn(file, schema);
        // Taken before the server opens the file, since opening it in another journal mode would
        // already change its bytes.
        const std::string before = bytesOf(file);
        asio::io_context io;
        standin::Server s(io, {0, file, false, true});
        try {
            s.start();
            ADD_FAILURE() << "started on another program's database";
        } catch (const std::runtime_error& e) {
            const std::string msg = e.what();
            EXPECT_EQ(msg.rfind(file + ": ", 0), 0u) << msg;
            EXPECT_NE(msg.find("another program"), std::string::npos) << msg;
            EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
        }
        EXPECT_EQ(bytesOf(file), before) << "left as it was";
        // A write-ahead log left beside the file would also be a trace on another program's data.
        EXPECT_FALSE(std::filesystem::exists(file + "-wal"));
    }

    std::filesystem::remove(file);
    // Builds an old store by hand, with one account and its counter but no marks. The columns
    // repeat the token of the record, as they must agree for the store to open.
    sqlOn(file, std::string("PRAGMA journal_mode=WAL;") + kUnmarkedSchema +
                    "INSERT INTO accounts VALUES(100004, 'kvt-0123456789abcdef0123456789abcdef', NULL, "
                    "'{\"uid\": 100004, \"token\": \"kvt-0123456789abcdef0123456789abcdef\", \"chips\": 777}');"
                    "INSERT INTO meta VALUES('next_uid', '100005')");
    {
        asio::io_context io;
        standin::Server s(io, {0, file, false, true});
        s.start();
        ASSERT_NE(s.accounts().byUid(100004), nullptr);
        EXPECT_EQ(s.accounts().byUid(100004)->chips, 777);
    }
    // Read after the server's block has ended, so the marks are seen as they were saved.
    EXPECT_EQ(pragmaOf(file, "PRAGMA application_id"), 0x4b565354);
    EXPECT_EQ(pragmaOf(file, "PRAGMA user_version"), 1);
    // And a marked store opens again; so does an empty database, made a store.
    asio::io_context io;
    standin::Server again(io, {0, file, false, true});
    EXPECT_NO_THROW(again.start());
    const std::string empty = (dir / "empty.db").string();
    // This database has neither tables nor marks. Unlike the one above with only a version number,
    // it holds nothing that points to another owner.
    sqlOn(empty, "PRAGMA page_size=4096; VACUUM");
    standin::Server fresh(io, {0, empty, false, true});
    EXPECT_NO_THROW(fresh.start());
    EXPECT_EQ(pragmaOf(empty, "PRAGMA application_id"), 0x4b565354);
}

// The token and Facebook-id columns beside an account's record are checked as the record is.
TEST_F(StateFileTest, AnAccountRowWhoseColumnsDisagreeWithItsRecordStopsTheStart) {
    // The single quotes inside the raw string belong to the SQL, so the record can be put into the
    // statement as it is.
    const std::string record =
        R"('{"uid": 100004, "token": "kvt-0123456789abcdef0123456789abcdef", "fb_id": "55", "chips": 777}')";
    // Each row spoils one column: another token, no Facebook id where the record has 55, and 56 in
    // place of 55.
    const std::pair<std::string, std::string> rows[] = {
        {"'kvt-ffffffffffffffffffffffffffffffff', '55'", "\"token\" does not match its row"},
        {"'kvt-0123456789abcdef0123456789abcdef', NULL", "\"fb_id\" does not match its row"},
        {"'kvt-0123456789abcdef0123456789abcdef', '56'", "\"fb_id\" does not match its row"},
    };
    for (const auto& [columns, why] : rows) {
        SCOPED_TRACE(columns);
        std::filesystem::remove(file);
        sqlOn(file, std::string(kUnmarkedSchema) + "INSERT INTO accounts VALUES(100004, " + columns + ", " + record + ")");
        asio::io_context io;
        standin::Server s(io, {0, file, false, true});
        try {
            s.start();
            ADD_FAILURE() << "started on a row that disagrees with its record";
        } catch (const std::runtime_error& e) {
            const std::string msg = e.what();
            // The message names the account by its uid, which is enough to find the row; the token
            // must stay out of it.
            EXPECT_EQ(msg.rfind(file + ": account 100004", 0), 0u) << msg;
            EXPECT_NE(msg.find(why), std::string::npos) << msg;
            EXPECT_EQ(msg.find("kvt-"), std::string::npos) << msg;
        }
    }
}

// Connections beyond the cap are closed as they come; one that never signs in is closed after the
// time-out, so idle connections cannot pile up.
TEST_F(ServerTest, ConnectionsPastTheCapAreClosedAndOnesThatNeverSignInTimeOut) {
    server.reset();
    standin::Options opt;
    opt.maxConnections = 3;
    // Short, to keep the test quick, yet the two logins below have to finish within it.
    opt.signInTimeout = std::chrono::milliseconds(200);
    startServer(opt);
    auto a = connect(), b = connect(), c = connect();
    login(*a, "");
    login(*b, "");
    // Lets the server take in all three connections first, so that the fourth is surely the one
    // over the cap.
    for (auto* t : {a.get(), b.get(), c.get()}) t->settle();
    auto d = connect();
    EXPECT_FALSE(d->readFrame()) << "the fourth connection is closed at once";
    // The refused connection must not be counted, or it would hold a place.
    EXPECT_EQ(server->sessionCount(), 3u);
    // The one that never signed in is closed after the time-out; the signed-in ones stay.
    EXPECT_FALSE(c->readFrame());
    EXPECT_TRUE(a->heartbeatAnswered());
    EXPECT_TRUE(b->heartbeatAnswered());
    // The time-out gives the place back: with a cap of 3 and two left, the login below succeeds.
    EXPECT_EQ(server->sessionCount(), 2u);
    auto e = connect();
    login(*e, "");
}

}  // namespace
