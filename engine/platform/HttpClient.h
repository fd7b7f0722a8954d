#pragma once
// HTTP GET over libcurl's multi interface, driven by `poll()` once per frame on the main loop.
//
// Every notice reaches the request's listener from inside `poll()`, never from `get()` or
// `cancel()`: a request that cannot even start fails at the next poll. A request ends with
// exactly one of Completed (any HTTP status, with the body), Failed (no HTTP answer: refused,
// unreachable, timed out, bad address, body over its limit) or Cancelled; nothing follows it.
// Progress notices come before the end, at most one per request per poll, only when more
// bytes arrived. Listeners may start and cancel requests; notices that arise while a poll is
// delivering are delivered by the next poll. Do not destroy the client from a listener.
//
// Only http and https addresses are fetched (also across redirects, at most 5 followed);
// https is verified against the system's certificate store. Loopback addresses never go
// through a proxy.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Global.h"

namespace engine {

using HttpRequestId = uint64_t;

struct HttpRequest {
    std::string url;
    double timeoutSeconds = 0;      // for the whole transfer; 0: none
    uint64_t maxBodyBytes = 0;      // 0: no limit; a longer body fails the request
    std::vector<std::string> headers;  // "Name: value"
};

struct HttpEvent {
    enum class Kind { Progress, Completed, Failed, Cancelled };
    Kind kind = Kind::Progress;
    HttpRequestId id = 0;
    int64_t received = 0;  // body bytes so far
    int64_t total = -1;    // announced body length; -1 when unknown
    long status = 0;       // Completed: the HTTP status code
    std::string body;      // Completed: the body, bytes as received
    int errorCode = 0;     // Failed: non-zero (libcurl's code); 0 otherwise
    bool timedOut = false; // Failed because the time-out ran out
    bool overLimit = false; // Failed because the body grew past maxBodyBytes
    std::string reason;    // Failed: what went wrong, for logs

    // "progress", "completed", "failed", "cancelled"
    const char* name() const;
};

using HttpListener = std::function<void(const HttpEvent&)>;

class HttpClient {
public:
    HttpClient();
    ~HttpClient();  // drops every request without notices
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpRequestId get(HttpRequest request, HttpListener listener);
    HttpRequestId get(std::string url, HttpListener listener, double timeoutSeconds = 0);
    // Stops a request that has not ended; its listener then gets Cancelled (next poll) and
    // nothing else. False for an unknown, ended or already cancelled request.
    bool cancel(HttpRequestId id);
    void cancelAll();

    // Moves the transfers along and delivers their notices.
    void poll();
    // Blocks up to `timeoutMs` until a transfer has something to do (for loops with nothing
    // else to run); returns at once when notices are waiting.
    void wait(int timeoutMs);
    // Requests that have not delivered their end yet.
    size_t pendingCount() const { return _transfers.size(); }

    // curl has been started (by the first request).
    bool started() const { return _multi != nullptr; }

    // The User-Agent of later requests (the game's name, AppIdentity); empty: none is sent.
    void setUserAgent(std::string userAgent) { _userAgent = std::move(userAgent); }

private:
    struct Transfer;
    struct Pending {
        std::shared_ptr<Transfer> transfer;
        HttpEvent event;
    };
    bool start();
    void moveTransfers();
    void queueEnd(const std::shared_ptr<Transfer>& t, HttpEvent ev);
    static size_t writeBody(char* data, size_t size, size_t count, void* transfer);

    void* _multi = nullptr;  // CURLM*
    HttpRequestId _nextId = 1;
    std::map<HttpRequestId, std::shared_ptr<Transfer>> _transfers;
    std::vector<Pending> _pending;
    std::string _userAgent;
};

// The instance the owner installed (the bootstrap, or a test).
struct HttpClientTag {
    static constexpr const char name[] = "HttpClient";
};
using HttpClientGlobal = Global<HttpClient, HttpClientTag>;

}  // namespace engine
