// The client's session objects, headless and in-process, against kavoria-server on 127.0.0.1 with
// an ephemeral port. Frames run on virtual time; before each frame the harness waits (bounded in
// real time) until every frame sent on the live connection has been answered and any connect
// attempt in flight has finished, so that the virtual clock never outruns the loopback.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <chrono>
#include <functional>

#include "ServerProcess.h"
#include "app/event_type.h"
#include "app/link/SessionKit.h"
#include "engine/platform/TempDir.h"
#include "main.pb.h"
#include "native/DesktopCoreHelper.h"

using namespace linktest;
using engine::Value;
using kv::Login;
using kv::Bytes;
namespace pb = kv::pb;

namespace {

class Client {
public:
    explicit Client(int port) : kit(native::makeDesktopNativeParts({})) {
        core = dynamic_cast<native::DesktopCoreHelper*>(kit.parts.core.get());
        kit.socket->setServer({"127.0.0.1", port});
        kit.sendObserver = [this](std::span<const uint8_t> b) {
            if (core->isConnected() && b.size() >= 4 && (b[2] | b[3])) ++outstanding;  // a request with a reply
        };
        kit.receiveObserver = [this](std::span<const uint8_t> b) {
            std::vector<kv::Frame> frames;
            cutter.feed(b, frames);
            for (const auto& f : frames)
                if ((f.id != 0 || f.body.empty()) && outstanding > 0) --outstanding;
        };
        kit.centre.addEventListener(EventType::HEART_BEAT_LOGIC, [this](const Value&) {
            if (core->isConnected()) outstanding += 2;  // one frame per keeper
        });
        for (const char* n : {EventType::EVT_SYSTEM_NET_CONNECTED, EventType::EVT_SYSTEM_NET_CLOSED,
                              EventType::EVT_SYSTEM_NET_FAILED, EventType::EVT_SYSTEM_NET_ERROR,
                              EventType::EVT_SYSTEM_NET_RECONNECT, EventType::EVT_LOGIN_SUCCESS,
                              EventType::EVT_LOGIN_FAILED, EventType::EVT_AUTH_LOGOUT}) {
            kit.centre.addEventListener(n, [this, n](const Value& v) {
                events.emplace_back(n, v);
                // The connection ended: nothing sent on it will be answered. (Not on connected: the
                // login object, called first, has sent its request by then.)
                if (std::string_view(n).starts_with("EVT_SYSTEM_NET") && n != std::string_view(EventType::EVT_SYSTEM_NET_CONNECTED)) {
                    outstanding = 0;
                    cutter.reset();
                }
            });
        }
    }

    // Waits for the loopback; false after 10 s of real time.
    bool settle() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((core->isConnecting() && !core->isWaitingToRetry()) || (core->isConnected() && outstanding > 0)) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            core->ioContext().run_one_for(std::chrono::milliseconds(5));
            kit.wrappers->poll(0);
        }
        return true;
    }
    // Frames until `done` holds, for at most `seconds` of virtual time.
    bool runUntil(const std::function<bool()>& done, double seconds) {
        for (int64_t i = 0; i <= static_cast<int64_t>(seconds * 60); ++i) {
            if (!settle()) {
                ADD_FAILURE() << "the loopback did not settle";
                return false;
            }
            if (done()) return true;
            kit.frame();
        }
        return done();
    }
    // Frames for `seconds` of virtual time; false when the loopback did not settle.
    bool runFor(double seconds) {
        bool settled = true;
        runUntil([&] { return !(settled = settled && !::testing::Test::HasFailure()); }, seconds);
        return settled;
    }
    // Waits for a socket event (a push, a broken connection) without moving virtual time; false
    // after 10 s of real time.
    bool waitFor(const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            core->ioContext().run_one_for(std::chrono::milliseconds(5));
            kit.wrappers->poll(0);
        }
        return true;
    }
    int count(std::string_view name) const {
        int n = 0;
        for (const auto& e : events) n += e.first == name;
        return n;
    }

    SessionKit kit;
    native::DesktopCoreHelper* core = nullptr;
    int outstanding = 0;
    kv::FrameCutter cutter;
    std::vector<std::pair<std::string, Value>> events;
};

struct Link : ::testing::Test {
    testutil::TempDir dir;
    ServerProcess server;
    void SetUp() override { ASSERT_TRUE(server.start(dir / "state.json")) << "kavoria-server did not start"; }
};

bool signedIn() { return Login::hasLogin() == Login::LOGIN_BY_GUEST; }
// A close finished and the native part reported the connection closed.
bool closed() { return Login::isClosed() && Login::hasLogin() == 0 && !Login::hasConnected(); }

TEST_F(Link, GuestLoginCreatesAnAccountAndTheSavedTokenSignsInAgain) {
    uint32_t uid = 0;
    Value saved;
    {
        Client a(server.port());
        EXPECT_FALSE(a.kit.login->check(Login::LOGIN_BY_GUEST));
        ASSERT_TRUE(a.runUntil(signedIn, 5));
        uid = a.kit.account->getUserId();
        EXPECT_GE(uid, 100001u);
        const std::string token = a.kit.account->getToken();
        EXPECT_EQ(token.rfind("kvt-", 0), 0u);
        EXPECT_EQ(token.size(), 36u);
        saved = a.kit.saved;
        a.kit.login->logout(true, false);
        ASSERT_TRUE(a.runUntil(closed, 5));
    }
    // The next run of the game starts from the saved values.
    Client b(server.port());
    b.kit.saved = saved;
    EXPECT_FALSE(b.kit.login->check(Login::LOGIN_BY_GUEST));
    ASSERT_TRUE(b.runUntil(signedIn, 5));
    EXPECT_EQ(b.kit.account->getUserId(), uid);
    EXPECT_EQ(b.kit.account->getToken(), saved["kavoria_token"].asString());

    // An empty token makes a second, new account.
    b.kit.login->logout(true, false);
    ASSERT_TRUE(b.runUntil(closed, 5));
    b.kit.saved = Value::map();
    EXPECT_FALSE(b.kit.login->check(Login::LOGIN_BY_GUEST));
    ASSERT_TRUE(b.runUntil(signedIn, 5));
    EXPECT_NE(b.kit.account->getUserId(), uid);
}

TEST_F(Link, ServerKilledThenBackTheClientReportsTheLossAndSignsInAgain) {
    Client c(server.port());
    c.kit.login->check(Login::LOGIN_BY_GUEST);
    ASSERT_TRUE(c.runUntil(signedIn, 5));
    const uint32_t uid = c.kit.account->getUserId();
    ASSERT_TRUE(c.runFor(20));  // a few answered heartbeats: no outage
    EXPECT_EQ(c.count(EventType::EVT_AUTH_LOGOUT), 0);

    const int port = server.port();
    server.kill();
    ASSERT_TRUE(c.waitFor([&] { return c.count(EventType::EVT_SYSTEM_NET_ERROR) > 0; }));
    EXPECT_FALSE(Login::hasConnected());
    EXPECT_EQ(Login::hasLogin(), 0);

    ASSERT_TRUE(server.start(dir / "state.json", port));
    const int successes = c.count(EventType::EVT_LOGIN_SUCCESS);
    ASSERT_TRUE(c.runUntil([&] { return c.count(EventType::EVT_LOGIN_SUCCESS) > successes; }, 120));
    EXPECT_TRUE(signedIn());
    EXPECT_TRUE(Login::hasConnected());
    EXPECT_EQ(c.kit.account->getUserId(), uid);  // the same account, from the saved token
    EXPECT_EQ(c.count(EventType::EVT_AUTH_LOGOUT), 1);  // one kill for the outage
    EXPECT_GE(c.count(EventType::EVT_SYSTEM_NET_RECONNECT), 1);

    // The session is healthy again: heartbeats answered, no further kill.
    ASSERT_TRUE(c.runFor(60));
    EXPECT_EQ(c.count(EventType::EVT_AUTH_LOGOUT), 1);
    EXPECT_TRUE(signedIn());
}

// A bare protocol client on its own io_context.
class RawClient {
public:
    explicit RawClient(int port) : _socket(_io) {
        _socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    }
    void send(const Bytes& frame) { asio::write(_socket, asio::buffer(frame)); }
    // The next frame; empty optional after 10 s of real time.
    std::optional<kv::Frame> next() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (_frames.empty()) {
            if (std::chrono::steady_clock::now() > giveUp) return std::nullopt;
            std::array<uint8_t, 4096> buf;
            bool done = false;
            size_t got = 0;
            _socket.async_read_some(asio::buffer(buf), [&](const asio::error_code& ec, size_t n) {
                done = true;
                got = ec ? 0 : n;
            });
            _io.restart();
            _io.run_for(std::chrono::seconds(10));
            if (!done || got == 0) return std::nullopt;
            _cutter.feed(std::span(buf.data(), got), _frames);
        }
        kv::Frame f = std::move(_frames.front());
        _frames.erase(_frames.begin());
        return f;
    }

private:
    asio::io_context _io;
    asio::ip::tcp::socket _socket;
    kv::FrameCutter _cutter;
    std::vector<kv::Frame> _frames;
};

pb::main::Response parse(const kv::Frame& f) {
    pb::main::Response r;
    r.ParsePartialFromArray(f.body.data(), static_cast<int>(f.body.size()));
    return r;
}

TEST_F(Link, SecondLoginOfTheSameAccountKicksTheFirst) {
    Client c(server.port());
    std::vector<std::string> kicks;
    c.kit.socket->registerPush("system.error", [&](const Value& v) { kicks.push_back(v.asString()); });
    c.kit.login->check(Login::LOGIN_BY_GUEST);
    ASSERT_TRUE(c.runUntil(signedIn, 5));

    // The same account signs in elsewhere.
    RawClient other(server.port());
    pb::main::Request login;
    login.mutable_auth()->mutable_login_by_token()->set_token(c.kit.account->getToken());
    const std::string body = login.SerializeAsString();
    other.send(kv::SocketUtil::pack(1, std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size())));
    auto reply = other.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, 1);
    EXPECT_EQ(parse(*reply).system().error(), "");
    EXPECT_EQ(parse(*reply).auth().login_by_token().uid(), c.kit.account->getUserId());

    // The first client hears the kick; a push answers nothing, so wait for it to land.
    ASSERT_TRUE(c.waitFor([&] { return !kicks.empty(); }));
    EXPECT_EQ(kicks, std::vector<std::string>{"AUTH_DUPLICATE_LOGIN"});

    // What the application object does on the kick: a close, and no sign-in of its own after it.
    c.kit.login->logout(true, false);
    ASSERT_TRUE(c.runUntil(closed, 30));
    ASSERT_TRUE(c.runFor(30));
    EXPECT_EQ(Login::hasLogin(), 0);

    // The newer session was not kicked back: its heartbeat is answered and nothing else came.
    other.send(Bytes{0, 0, 0, 0});
    auto hb = other.next();
    ASSERT_TRUE(hb);
    EXPECT_EQ(hb->id, 0);
    EXPECT_TRUE(hb->body.empty());
}

}  // namespace
