/*
 * Runs the desktop connection helper against a loopback server, with real sockets but a virtual
 * clock. Socket events are pumped with poll(0), which lets no time pass, and tests move the clock
 * by polling with a number of seconds. That makes a 35-second retry period run quickly and with
 * exact step counts. The helper queues what happens on the socket and delivers it to the listener
 * from poll, so tests compare the recorded list of notices after polling. Server and helper share
 * one io_context.
 */
#include "native/DesktopCoreHelper.h"

#include <gtest/gtest.h>

#include "Loopback.h"

namespace {

using native::DesktopCoreHelper;
using nativetest::Bytes;
using nativetest::LoopbackServer;

// Records what the helper reports. Received bytes are gathered apart from the events, because the
// number of chunks may vary from run to run and would make the event lists unpredictable.
struct Recorder : native::CoreHelperListener {
    std::vector<std::string> events;
    std::vector<int> errors;
    Bytes received;
    int receiveCalls = 0;
    // Optional hook run inside the notice, after it has been recorded; it lets a test call back
    // into the helper from there.
    std::function<void(const std::string&)> onEvent;

    void note(const std::string& e) {
        events.push_back(e);
        if (onEvent) onEvent(e);
    }
    void onConnected() override { note("connected"); }
    void onClosed() override { note("closed"); }
    void onError(int code) override {
        errors.push_back(code);
        note("error" + std::to_string(code));
    }
    void receiveMsg(std::span<const uint8_t> bytes) override {
        ++receiveCalls;
        received.insert(received.end(), bytes.begin(), bytes.end());
    }
    void onReconnect() override { note("reconnect"); }
    size_t count(const std::string& e) const { return std::count(events.begin(), events.end(), e); }
};

class DesktopCoreHelperTest : public ::testing::Test {
protected:
    DesktopCoreHelperTest() {
        DesktopCoreHelper::Options o;
        // The loopback servers are built on the same context, so pumping it moves both ends of a
        // connection.
        o.io = io;
        helper = std::make_unique<DesktopCoreHelper>(std::move(o));
        helper->setListener(&rec);
        // Seconds of virtual time during which failed attempts are repeated; the step counts in
        // the retry tests are built on this 35.
        helper->setRetryConnectTimeout(35);
    }

    // Waits for socket events with the virtual clock standing still.
    bool pump(const std::function<bool()>& done) {
        return nativetest::pumpUntil(*io, [this] { helper->poll(0); }, done);
    }
    bool connectTo(LoopbackServer& server) {
        // Compares with the earlier count, so a second call waits for a new notice and is not
        // satisfied by the first one.
        size_t before = rec.count("connected");
        helper->connect("127.0.0.1", server.port());
        return pump([&] { return rec.count("connected") > before; });
    }
    void send(const Bytes& b) { helper->sendMsg(b); }

    // The order of these members matters: they are destroyed in reverse, so the helper goes first,
    // while the listener it points to and the context still exist.
    std::shared_ptr<asio::io_context> io = std::make_shared<asio::io_context>();
    Recorder rec;
    std::unique_ptr<DesktopCoreHelper> helper;
};

TEST_F(DesktopCoreHelperTest, ConnectsSendsInOrderAndReceivesTheEcho) {
    LoopbackServer server(*io, 0, /*echo=*/true);
    ASSERT_TRUE(connectTo(server));
    EXPECT_TRUE(helper->isConnected());
    EXPECT_EQ(rec.events, std::vector<std::string>{"connected"});

    Bytes frame1{0, 3, 0, 1, 'a', 'b', 'c'};
    Bytes heartbeat{0, 0, 0, 0};
    send(frame1);
    send(heartbeat);
    Bytes all = frame1;
    all.insert(all.end(), heartbeat.begin(), heartbeat.end());
    ASSERT_TRUE(pump([&] { return rec.received.size() >= all.size(); }));
    EXPECT_EQ(server.last().received, all);
    EXPECT_EQ(rec.received, all);
    EXPECT_TRUE(rec.errors.empty());
}

TEST_F(DesktopCoreHelperTest, ChunksArriveInOrderWhateverTheirBoundaries) {
    LoopbackServer server(*io);
    ASSERT_TRUE(connectTo(server));
    // The client may report its connection before the server has handled the accept, and
    // server.last() needs an accepted client.
    ASSERT_TRUE(pump([&] { return server.accepted() == 1; }));

    // A frame written in three pieces, each delivered on its own.
    Bytes frame{0, 5, 0, 7, 1, 2, 3, 4, 5};
    Bytes expect;
    // The cuts give pieces of 1, 5 and 3 bytes, the first one ending inside the four leading
    // bytes. Waiting for each piece before writing the next keeps them from merging, which is why
    // exactly three receive calls are expected.
    for (auto [from, to] : {std::pair{0, 1}, std::pair{1, 6}, std::pair{6, 9}}) {
        Bytes piece(frame.begin() + from, frame.begin() + to);
        server.write(server.last(), piece);
        expect.insert(expect.end(), piece.begin(), piece.end());
        ASSERT_TRUE(pump([&] { return rec.received.size() == expect.size(); }));
    }
    EXPECT_EQ(rec.received, frame);
    EXPECT_EQ(rec.receiveCalls, 3);

    // Far more than one read buffer: every byte comes through, in order.
    Bytes big(300 * 1024);
    // The i / 251 term shifts the pattern as it goes on, so it does not simply repeat every 256
    // bytes and a lost or swapped block would show.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + i / 251);
    // The nine bytes of the small frame must go first, or they would count towards the size
    // awaited below.
    rec.received.clear();
    server.write(server.last(), big);
    ASSERT_TRUE(pump([&] { return rec.received.size() >= big.size(); }));
    EXPECT_EQ(rec.received, big);
}

TEST_F(DesktopCoreHelperTest, ServerSideCloseIsABrokenConnectionReportedOnce) {
    LoopbackServer server(*io);
    ASSERT_TRUE(connectTo(server));
    ASSERT_TRUE(pump([&] { return server.accepted() == 1; }));
    server.write(server.last(), {9, 9});
    ASSERT_TRUE(pump([&] { return rec.received.size() == 2; }));
    server.closeClient(server.last());

    ASSERT_TRUE(pump([&] { return !rec.errors.empty(); }));
    // Twenty virtual seconds, time enough for a second report or a retry to show up if there were
    // one.
    for (int i = 0; i < 20; ++i) helper->poll(1.0);
    EXPECT_EQ(rec.errors, std::vector<int>{native::kNetConnectionBroken});
    EXPECT_EQ(rec.count("closed"), 0u);
    EXPECT_FALSE(helper->isConnected());
    EXPECT_FALSE(helper->isConnecting());  // a break is not retried by itself
    EXPECT_EQ(server.accepted(), 1u);

    send({1, 2, 3});
    // Bytes sent without a connection are not kept for later; they are dropped and counted, here
    // three.
    EXPECT_EQ(helper->bytesDropped(), 3u);
}

TEST_F(DesktopCoreHelperTest, CloseReportsClosedLaterAndNeverReconnects) {
    LoopbackServer server(*io);
    ASSERT_TRUE(connectTo(server));
    ASSERT_TRUE(pump([&] { return server.accepted() == 1; }));

    helper->close();
    EXPECT_EQ(rec.count("closed"), 0u) << "notices come from poll, never from inside a call";
    helper->poll(0);
    EXPECT_EQ(rec.count("closed"), 1u);
    ASSERT_TRUE(pump([&] { return server.client(0).sawEof; }));

    // A hundred seconds is well beyond the 35-second retry period, so a reconnect still planned
    // would have happened by now.
    for (int i = 0; i < 100; ++i) helper->poll(1.0);
    io->poll();
    EXPECT_EQ(server.accepted(), 1u);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"connected", "closed"}));

    // Closing again with nothing open reports nothing.
    helper->close();
    helper->poll(0);
    EXPECT_EQ(rec.count("closed"), 1u);
}

TEST_F(DesktopCoreHelperTest, RefusedConnectionIsRetriedUntilTheTimeOut) {
    const int port = nativetest::freePort(*io);
    helper->connect("127.0.0.1", port);

    double t = 0;
    // 69 steps of 0.5 bring the clock to 34.5, half a second before the time-out. Halves are exact
    // in binary, so the sum carries no rounding error.
    while (t < 34.5) {
        // Each attempt has to be refused by the real socket first. The clock stands still
        // meanwhile, so slow refusals do not use up the 35 seconds.
        ASSERT_TRUE(pump([&] { return helper->isWaitingToRetry(); }));
        helper->poll(0.5);
        t += 0.5;
    }
    EXPECT_TRUE(rec.errors.empty()) << "no failure before 35 s";
    EXPECT_GE(helper->connectAttempts(), 30);  // one second between attempts

    ASSERT_TRUE(pump([&] { return helper->isWaitingToRetry(); }));
    helper->poll(0.5);  // t = 35
    EXPECT_EQ(rec.errors, std::vector<int>{native::kNetConnectFailed});
    EXPECT_FALSE(helper->isConnecting());

    // The count is frozen here to show that a further minute brings no new attempt after the
    // failure was reported.
    const int attempts = helper->connectAttempts();
    for (int i = 0; i < 60; ++i) helper->poll(1.0);
    EXPECT_EQ(helper->connectAttempts(), attempts);
    EXPECT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.count("connected"), 0u);
}

TEST_F(DesktopCoreHelperTest, RetryConnectsOnceTheServerComesUp) {
    const int port = nativetest::freePort(*io);
    helper->connect("127.0.0.1", port);
    // Five attempts are refused and five seconds pass before the server exists, so the one that
    // succeeds is at least the sixth.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(pump([&] { return helper->isWaitingToRetry(); }));
        helper->poll(1.0);
    }
    LoopbackServer server(*io, port);
    ASSERT_TRUE(pump([&] {
        // Time moves only while the helper waits between attempts; an attempt under way is left to
        // finish by itself.
        if (helper->isWaitingToRetry()) helper->poll(1.0);
        return rec.count("connected") == 1;
    }));
    EXPECT_TRUE(rec.errors.empty());
    EXPECT_GT(helper->connectAttempts(), 5);
}

TEST_F(DesktopCoreHelperTest, KillDropsTheConnectionAndReconnects) {
    LoopbackServer server(*io, 0, /*echo=*/true);
    ASSERT_TRUE(connectTo(server));
    ASSERT_TRUE(pump([&] { return server.accepted() == 1; }));

    helper->kill();
    EXPECT_EQ(rec.count("reconnect"), 0u);
    ASSERT_TRUE(pump([&] { return rec.count("connected") == 2; }));
    // A kill is reported as a reconnect, not as closed, and the new connection brings a second
    // connected notice.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"connected", "reconnect", "connected"}));
    ASSERT_TRUE(pump([&] { return server.accepted() == 2 && server.client(0).sawEof; }));

    // The new connection carries traffic.
    send({4, 2});
    ASSERT_TRUE(pump([&] { return rec.received.size() == 2; }));
    EXPECT_EQ(server.client(1).received, (Bytes{4, 2}));
    EXPECT_TRUE(server.client(0).received.empty());
}

TEST_F(DesktopCoreHelperTest, KillAfterABreakReconnectsToTheLastAddress) {
    auto server = std::make_unique<LoopbackServer>(*io);
    const int port = server->port();
    ASSERT_TRUE(connectTo(*server));
    ASSERT_TRUE(pump([&] { return server->accepted() == 1; }));
    // Destroying the server also frees its port, which the later server has to bind again.
    server.reset();  // the server goes away
    ASSERT_TRUE(pump([&] { return rec.errors.size() == 1; }));

    helper->kill();  // what the heartbeat leads to
    // Three refused attempts with nobody listening, well inside the 35 seconds.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(pump([&] { return helper->isWaitingToRetry(); }));
        helper->poll(1.0);
    }
    LoopbackServer again(*io, port);  // and comes back
    ASSERT_TRUE(pump([&] {
        if (helper->isWaitingToRetry()) helper->poll(1.0);
        return rec.count("connected") == 2;
    }));
    // The error2 is the break itself. The refused attempts in between leave no trace, since a
    // failure is reported only when the retry period runs out.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"connected", "error2", "reconnect", "connected"}));
}

TEST_F(DesktopCoreHelperTest, ReconnectThatNeverSucceedsFailsAfterTheTimeOut) {
    const int port = nativetest::freePort(*io);
    // Sets the address without connecting, so the kill has somewhere to go although there was
    // never a connection.
    helper->setParams("127.0.0.1", port);
    helper->kill();
    // 35 steps of one second reach the time-out exactly, and the last one delivers the failure.
    for (int i = 0; i < 35; ++i) {
        ASSERT_TRUE(pump([&] { return helper->isWaitingToRetry(); }));
        helper->poll(1.0);
    }
    EXPECT_EQ(rec.events, (std::vector<std::string>{"reconnect", "error1"}));
}

TEST_F(DesktopCoreHelperTest, SecondConnectReplacesTheConnectionQuietly) {
    LoopbackServer server(*io);
    ASSERT_TRUE(connectTo(server));
    ASSERT_TRUE(connectTo(server));
    // The end of file on the first client proves that the old socket was really closed, although
    // the listener hears nothing of it.
    ASSERT_TRUE(pump([&] { return server.accepted() == 2 && server.client(0).sawEof; }));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"connected", "connected"}));
}

TEST_F(DesktopCoreHelperTest, NoticesOfADroppedConnectionAreNotDelivered) {
    LoopbackServer server(*io);
    ASSERT_TRUE(connectTo(server));
    ASSERT_TRUE(pump([&] { return server.accepted() == 1; }));
    server.write(server.last(), {1, 2, 3});
    // Let the bytes reach the helper's queue without a delivery pass, then close.
    ASSERT_TRUE(nativetest::pumpUntil(*io, [] {}, [&] { return helper->pendingNotices() == 1; }));
    helper->close();
    helper->poll(0);
    EXPECT_TRUE(rec.received.empty());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"connected", "closed"}));
}

TEST_F(DesktopCoreHelperTest, CallbacksMayCallBackIntoTheHelper) {
    LoopbackServer server(*io, 0, /*echo=*/true);
    // The game closes the link from inside a notice; the close itself is reported on the next poll.
    rec.onEvent = [&](const std::string& e) {
        // At this point the helper is in the middle of delivering a notice, so its queue has to
        // bear being changed by the callback.
        if (e == "connected") helper->close();
    };
    helper->connect("127.0.0.1", server.port());
    ASSERT_TRUE(pump([&] { return rec.count("closed") == 1; }));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"connected", "closed"}));
}

TEST_F(DesktopCoreHelperTest, BadAddressesFailAfterTheTimeOut) {
    // An empty host, port 0, and port 70000, which is above the highest port, 65535. The same
    // helper takes them in turn, so each connect must start a retry period of its own.
    for (auto [host, port] : {std::pair<std::string, int>{"", 4000}, {"127.0.0.1", 0}, {"127.0.0.1", 70000}}) {
        rec.events.clear();
        helper->connect(host, port);
        // One second more than the 35 of the time-out; the failure must still come only once.
        for (int i = 0; i < 36; ++i) helper->poll(1.0);
        EXPECT_EQ(rec.events, std::vector<std::string>{"error1"}) << host << ":" << port;
    }
}

}  // namespace
