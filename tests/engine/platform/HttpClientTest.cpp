/*
 * Runs the HTTP client against a server on the loopback interface and checks the events a
 * request's listener receives. get() only queues: events come out of poll(), so the tests drive
 * the client with pumpUntil and collect what arrives in Recorders. A request reports zero or more
 * Progress events and then one end: Completed, Failed or Cancelled. The server's paths are chosen
 * so that a test can force an end, such as a stalled body that cannot complete by itself. No test
 * depends on which of several parallel requests finishes first.
 */
#include "engine/platform/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "support/HttpTestHost.h"

using engine::HttpClient;
using engine::HttpEvent;
using engine::HttpRequest;
using Kind = engine::HttpEvent::Kind;

namespace {

// Each byte depends on its index alone, so a test can rebuild the expected body itself, and lost
// or reordered chunks change the comparison. A shorter pattern is a prefix of a longer one.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 2654435761u) >> 13);
    return s;
}

// The test host with these paths:
//   /hello      200 "hello world"
//   /missing    404 "no such thing"
//   /big        200, kBigSize bytes of a pattern, with Content-Length
//   /nolength   200, kSmallSize bytes, no Content-Length (ends by closing)
//   /redirect   302 to /hello
//   /slow       reads the request and never answers
//   /stall      announces kBigSize bytes, sends 64 KiB of them, then goes quiet
class LoopbackServer : public testutil::HttpTestHost {
public:
    // 8 << 20 is 8388608 bytes, enough for the body to arrive in several polls and give more than
    // one Progress event.
    static constexpr size_t kBigSize = 8u << 20;
    static constexpr size_t kSmallSize = 30000;

    LoopbackServer() {
        put("/hello", 200, "hello world");
        put("/missing", 404, "no such thing");
        put("/big", 200, pattern(kBigSize));
        putUnsized("/nolength", pattern(kSmallSize));
        putRedirect("/redirect", "/hello");
        putSilent("/slow");
        // The 65536 bytes sent are well short of the announced length, so the client gets some
        // progress but never a complete body.
        putStall("/stall", kBigSize, pattern(64 * 1024));
    }
};

// Polls until `done` holds, waiting on the transfers' sockets in between. The deadline only
// guards against a hang; no result depends on how long anything took.
template <class Pred>
bool pumpUntil(HttpClient& http, Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        http.poll();
        // poll() may just have delivered the event that was awaited; the second check avoids
        // sleeping on sockets with nothing left to come.
        if (!done()) http.wait(20);
    }
    return true;
}

// Stores a request's events in order of arrival. The listener holds a pointer to the Recorder, so
// the Recorder must not be moved or copied elsewhere while its request can still report.
struct Recorder {
    std::vector<HttpEvent> events;
    engine::HttpListener listener() {
        return [this](const HttpEvent& e) { events.push_back(e); };
    }
    // Any kind but Progress ends a request, so looking at the newest event is enough. last() needs
    // at least one event; the tests call it after ended() has held.
    bool ended() const { return !events.empty() && events.back().kind != Kind::Progress; }
    const HttpEvent& last() const { return events.back(); }
    int count(Kind k) const {
        int n = 0;
        for (const auto& e : events) n += e.kind == k;
        return n;
    }
};

}  // namespace

TEST(HttpClient, CompletesWithStatusAndBody) {
    LoopbackServer server;
    HttpClient http;
    Recorder ok, missing, moved;
    auto id = http.get(server.url("/hello"), ok.listener(), 10);
    http.get(server.url("/missing"), missing.listener());
    http.get(server.url("/redirect"), moved.listener());
    EXPECT_TRUE(ok.events.empty()) << "nothing is delivered from get()";
    // Requests count as pending from get() on, before any poll has touched the network.
    EXPECT_EQ(http.pendingCount(), 3u);
    ASSERT_TRUE(pumpUntil(http, [&] { return ok.ended() && missing.ended() && moved.ended(); }));

    EXPECT_EQ(ok.last().kind, Kind::Completed);
    EXPECT_STREQ(ok.last().name(), "completed");
    EXPECT_EQ(ok.last().id, id);
    EXPECT_EQ(ok.last().status, 200);
    EXPECT_EQ(ok.last().body, "hello world");
    EXPECT_EQ(ok.last().errorCode, 0);
    ASSERT_GE(ok.count(Kind::Progress), 1);
    // "hello world" is 11 bytes, and the first notice already carries both the amount received and
    // the announced total.
    EXPECT_EQ(ok.events[0].received, 11);
    EXPECT_EQ(ok.events[0].total, 11);

    // An HTTP error status is an answer, not a failure.
    EXPECT_EQ(missing.last().kind, Kind::Completed);
    EXPECT_EQ(missing.last().status, 404);
    EXPECT_EQ(missing.last().body, "no such thing");

    // The redirect is followed inside the client: the listener sees the final 200 and body, not
    // the 302.
    EXPECT_EQ(moved.last().status, 200);
    EXPECT_EQ(moved.last().body, "hello world");
    EXPECT_EQ(http.pendingCount(), 0u);
}

// curl starts at the first request: a client that is only polled and waited on starts nothing.
TEST(HttpClient, StartsCurlAtTheFirstRequest) {
    LoopbackServer server;
    HttpClient http;
    http.poll();
    // Polling and waiting must both cope with a client that has no transfers and has not started
    // curl.
    http.wait(0);
    EXPECT_FALSE(http.started());
    Recorder ok;
    http.get(server.url("/hello"), ok.listener());
    EXPECT_TRUE(http.started());
    ASSERT_TRUE(pumpUntil(http, [&] { return ok.ended(); }));
    EXPECT_EQ(ok.last().body, "hello world");
}

// The engine names nobody: without a user agent of the game's none is sent; a set one goes with
// every later request, redirects included.
TEST(HttpClient, SendsTheUserAgentItIsGivenAndNoneOfItsOwn) {
    LoopbackServer server;
    HttpClient http;
    Recorder plain, named, moved;
    http.get(server.url("/hello"), plain.listener());
    // The first request has to finish before the agent is set, so that its headers are sure to be
    // entry 0 in the server's log.
    ASSERT_TRUE(pumpUntil(http, [&] { return plain.ended(); }));
    http.setUserAgent("somegame");
    http.get(server.url("/hello"), named.listener());
    http.get(server.url("/redirect"), moved.listener());
    ASSERT_TRUE(pumpUntil(http, [&] { return named.ended() && moved.ended(); }));
    const auto log = server.log();
    const auto headers = server.headers();
    // Four requests reach the server: the plain one, the named one, and two for the redirect,
    // which is /redirect itself and then /hello. The last three may interleave, so the loop below
    // asks the same of each.
    ASSERT_EQ(headers.size(), 4u);
    EXPECT_EQ(headers[0].find("User-Agent"), std::string::npos) << headers[0];
    // Shows that headers are really captured; otherwise the missing User-Agent above would prove
    // nothing.
    EXPECT_NE(headers[0].find("Host: 127.0.0.1"), std::string::npos) << "header lines are read: " << headers[0];
    for (size_t i = 1; i < 4; ++i) EXPECT_NE(headers[i].find("User-Agent: somegame\r\n"), std::string::npos) << log[i];
}

TEST(HttpClient, LargeBodyArrivesWholeWithRisingProgress) {
    LoopbackServer server;
    HttpClient http;
    Recorder big, open;
    http.get(server.url("/big"), big.listener());
    http.get(server.url("/nolength"), open.listener());
    ASSERT_TRUE(pumpUntil(http, [&] { return big.ended() && open.ended(); }));

    ASSERT_EQ(big.last().kind, Kind::Completed);
    EXPECT_EQ(big.last().body.size(), LoopbackServer::kBigSize);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two 8 MiB strings.
    EXPECT_TRUE(big.last().body == pattern(LoopbackServer::kBigSize));
    ASSERT_GE(big.count(Kind::Progress), 2) << "an 8 MiB body is reported in steps";
    int64_t previous = 0;
    // Visits everything but the final event. Writing i + 1 < size() avoids the wrap-around that
    // size() - 1 would have on an empty list. Received amounts must rise strictly, so a notice
    // without new bytes fails here.
    for (size_t i = 0; i + 1 < big.events.size(); ++i) {
        const auto& e = big.events[i];
        ASSERT_EQ(e.kind, Kind::Progress);
        EXPECT_GT(e.received, previous);
        EXPECT_EQ(e.total, static_cast<int64_t>(LoopbackServer::kBigSize));
        previous = e.received;
    }
    EXPECT_EQ(previous, static_cast<int64_t>(LoopbackServer::kBigSize)) << "the last bytes are reported before the end";

    ASSERT_EQ(open.last().kind, Kind::Completed);
    EXPECT_TRUE(open.last().body == pattern(LoopbackServer::kSmallSize));
    EXPECT_EQ(open.events.front().total, -1) << "no length announced";
}

TEST(HttpClient, SlowAnswerRunsIntoTheTimeOut) {
    LoopbackServer server;
    HttpClient http;
    Recorder slow;
    http.get(server.url("/slow"), slow.listener(), 0.3);
    ASSERT_TRUE(pumpUntil(http, [&] { return slow.ended(); }));
    // A server that sends nothing causes no Progress event; the time-out is the sole notice.
    ASSERT_EQ(slow.events.size(), 1u);
    EXPECT_EQ(slow.last().kind, Kind::Failed);
    EXPECT_STREQ(slow.last().name(), "failed");
    EXPECT_TRUE(slow.last().timedOut);
    EXPECT_NE(slow.last().errorCode, 0);
    EXPECT_FALSE(slow.last().reason.empty());
    // One request in the server's count means the client did not retry after the time-out.
    EXPECT_EQ(server.requests(), 1);
}

TEST(HttpClient, CancelMidDownloadEndsWithCancelledOnly) {
    LoopbackServer server;
    HttpClient http;
    Recorder rec;
    // Declared before the call so that the listener can capture it by reference. get() delivers
    // nothing itself, so id is assigned before the listener first runs.
    engine::HttpRequestId id = 0;
    bool cancelResult = false;
    id = http.get(server.url("/stall"), [&](const HttpEvent& e) {
        rec.events.push_back(e);
        // Cancels once, from inside the client's own callback, as soon as body bytes have come in.
        // The flag keeps a later notice from overwriting the result with the false of a second
        // cancel.
        if (e.kind == Kind::Progress && e.received > 0 && !cancelResult) cancelResult = http.cancel(id);
    });
    ASSERT_TRUE(pumpUntil(http, [&] { return rec.ended(); }));
    EXPECT_TRUE(cancelResult);
    EXPECT_EQ(rec.last().kind, Kind::Cancelled);
    EXPECT_EQ(rec.last().errorCode, 0);
    EXPECT_GT(rec.last().received, 0);
    // At most 64 KiB of the 8 MiB can have arrived, so the count lies strictly between the two
    // bounds.
    EXPECT_LT(rec.last().received, static_cast<int64_t>(LoopbackServer::kBigSize));
    EXPECT_FALSE(http.cancel(id)) << "already ended";

    const size_t seen = rec.events.size();
    // Further polls give a late event the chance to appear before the count is compared.
    for (int i = 0; i < 10; ++i) {
        http.poll();
        http.wait(5);
    }
    EXPECT_EQ(rec.events.size(), seen) << "nothing follows the end";
    EXPECT_EQ(http.pendingCount(), 0u);

    // Cancelled from the progress notice of a tiny body, whose end is usually already known in
    // the same poll: the end is replaced by Cancelled.
    Recorder tiny;
    engine::HttpRequestId tinyId = 0;
    tinyId = http.get(server.url("/hello"), [&](const HttpEvent& e) {
        tiny.events.push_back(e);
        if (e.kind == Kind::Progress) {
            // The expectation runs on every Progress notice, so one that followed the cancel would
            // fail here, because a second cancel returns false.
            EXPECT_TRUE(http.cancel(tinyId));
        }
    });
    ASSERT_TRUE(pumpUntil(http, [&] { return tiny.ended(); }));
    EXPECT_EQ(tiny.count(Kind::Completed), 0);
    EXPECT_EQ(tiny.last().kind, Kind::Cancelled);

    // Cancelled before the first poll: the only notice is Cancelled.
    Recorder early;
    auto id2 = http.get(server.url("/hello"), early.listener());
    EXPECT_TRUE(http.cancel(id2));
    // The id stops being cancellable at the first cancel, even though the Cancelled event waits
    // for the next poll.
    EXPECT_FALSE(http.cancel(id2));
    ASSERT_TRUE(pumpUntil(http, [&] { return early.ended(); }));
    ASSERT_EQ(early.events.size(), 1u);
    EXPECT_EQ(early.last().kind, Kind::Cancelled);
}

TEST(HttpClient, ListenersMayStartRequestsAndCancelOthers) {
    LoopbackServer server;
    HttpClient http;
    Recorder first, second, victim;
    // The server never answers this path, so the request is still open when the other listener
    // cancels it.
    auto victimId = http.get(server.url("/slow"), victim.listener());
    http.get(server.url("/hello"), [&](const HttpEvent& e) {
        first.events.push_back(e);
        if (e.kind == Kind::Completed) {
            // Both calls change the client's set of requests while it is delivering an event, so
            // delivery must not rely on that set staying put.
            http.cancel(victimId);
            http.get(server.url("/missing"), second.listener());
        }
    });
    ASSERT_TRUE(pumpUntil(http, [&] { return first.ended() && second.ended() && victim.ended(); }));
    EXPECT_EQ(second.last().status, 404);
    EXPECT_EQ(victim.last().kind, Kind::Cancelled);

    // Several at once, as an updater's download chains run.
    std::vector<Recorder> many(8);
    for (auto& r : many) http.get(server.url("/hello"), r.listener());
    ASSERT_TRUE(pumpUntil(http, [&] {
        for (auto& r : many)
            if (!r.ended()) return false;
        return true;
    }));
    for (auto& r : many) EXPECT_EQ(r.last().body, "hello world");
}

TEST(HttpClient, RefusedAddressesAndTransportErrorsFail) {
    LoopbackServer server;
    HttpClient http;
    // A port nobody listens on: bind one, learn its number, close it.
    std::string closedPort;
    {
        asio::io_context io;
        // Port 0 lets the system pick a free port. The acceptor closes at the end of the block,
        // after which connections to that number are refused.
        asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        closedPort = std::to_string(a.local_endpoint().port());
    }
    // Bad addresses are reported as events like any other failure, so a caller needs no separate
    // path for a get() that is refused.
    const std::string urls[] = {
        "file:///etc/passwd",                          // only http and https are fetched
        "ftp://127.0.0.1:" + closedPort + "/x",
        "not a url",
        "",
        "http://127.0.0.1:" + closedPort + "/",        // refused
        server.url("/hello").replace(0, 4, "https"),   // https to a plain server: TLS fails
    };
    std::vector<Recorder> recs(std::size(urls));
    for (size_t i = 0; i < recs.size(); ++i) http.get(urls[i], recs[i].listener(), 10);
    ASSERT_TRUE(pumpUntil(http, [&] {
        for (auto& r : recs)
            if (!r.ended()) return false;
        return true;
    }));
    for (size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i].last().kind, Kind::Failed) << urls[i];
        EXPECT_NE(recs[i].last().errorCode, 0) << urls[i];
        // timedOut tells a slow server from other failures, so it must stay false here although
        // the requests carry a time limit.
        EXPECT_FALSE(recs[i].last().timedOut) << urls[i];
        EXPECT_FALSE(recs[i].last().reason.empty()) << urls[i];
    }

    // A body over the caller's limit fails instead of growing without bound.
    Recorder capped;
    HttpRequest req;
    req.url = server.url("/big");
    // Far below the 8388608 bytes of /big, so the limit is hit in the middle of the transfer.
    req.maxBodyBytes = 100000;
    http.get(req, capped.listener());
    ASSERT_TRUE(pumpUntil(http, [&] { return capped.ended(); }));
    EXPECT_EQ(capped.last().kind, Kind::Failed);
    EXPECT_EQ(capped.last().reason, "body over its limit");
}

TEST(HttpClient, DestroyingTheClientDropsRequestsSilently) {
    LoopbackServer server;
    Recorder rec;
    {
        // The inner block destroys the client while rec is still alive, so a notice sent from the
        // destructor would be recorded.
        HttpClient http;
        http.get(server.url("/stall"), rec.listener());
        http.get(server.url("/slow"), rec.listener());
        http.poll();
    }
    // Only ends are counted: the single poll may already have delivered progress from /stall.
    EXPECT_EQ(rec.count(Kind::Completed) + rec.count(Kind::Failed) + rec.count(Kind::Cancelled), 0);
}
