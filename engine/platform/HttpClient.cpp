/*
 * Runs HTTP GET transfers on one libcurl multi handle, with libcurl itself opened at the first
 * request. `get` sets up an easy handle and attaches it; `poll` moves the bytes, turns what
 * happened into queued events and then calls the listeners. `_transfers` holds a request until its
 * final event is delivered, while `_pending` holds the events still waiting, and both share
 * ownership of the `Transfer`. Apart from curl's one-time global start nothing is locked, so a
 * client belongs to one thread.
 */
#include "engine/platform/HttpClient.h"

#include <curl/curl.h>

#include <cmath>
#include <mutex>

#include "engine/platform/LibrarySymbols.h"

namespace engine {

namespace {

// libcurl is opened at the first request, not linked: with the TLS, name and sign-in libraries
// under it, loading it with the program cost the start-up more than the first screen's drawing.
struct CurlLib {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
};

// Null when libcurl cannot be opened: every request then fails to start.
const CurlLib* curl() {
    // Runs once per process and remembers the outcome, a failure included: a library that could
    // not be opened is not tried again.
    static const CurlLib* lib = []() -> const CurlLib* {
        static CurlLib c;
        LibrarySymbols get(KV_CURL_SONAME);
        get(c.global_init, "curl_global_init");
        get(c.easy_init, "curl_easy_init");
        get(c.easy_setopt, "curl_easy_setopt");
        get(c.easy_getinfo, "curl_easy_getinfo");
        get(c.easy_cleanup, "curl_easy_cleanup");
        get(c.easy_strerror, "curl_easy_strerror");
        get(c.slist_append, "curl_slist_append");
        get(c.slist_free_all, "curl_slist_free_all");
        get(c.multi_init, "curl_multi_init");
        get(c.multi_add_handle, "curl_multi_add_handle");
        get(c.multi_remove_handle, "curl_multi_remove_handle");
        get(c.multi_perform, "curl_multi_perform");
        get(c.multi_info_read, "curl_multi_info_read");
        get(c.multi_poll, "curl_multi_poll");
        get(c.multi_cleanup, "curl_multi_cleanup");
        // After a failed `done()` the library is closed and pointers already filled in lead
        // nowhere, so the table itself is not handed out.
        return get.done() ? &c : nullptr;
    }();
    return lib;
}

}  // namespace

const char* HttpEvent::name() const {
    switch (kind) {
        case Kind::Progress: return "progress";
        case Kind::Completed: return "completed";
        case Kind::Failed: return "failed";
        case Kind::Cancelled: return "cancelled";
    }
    return "";
}

// State of one request, shared by `_transfers` and the queued events. curl holds raw pointers to
// this object and to `errbuf`, so the easy handle must be gone before the object is; the
// destructor sees to that.
struct HttpClient::Transfer {
    HttpRequestId id = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    bool attached = false;   // in the multi handle
    bool endQueued = false;  // Completed or Failed is on its way
    bool cancelled = false;  // only Cancelled may still reach the listener
    HttpListener listener;
    std::string body;
    uint64_t maxBody = 0;
    bool tooLarge = false;
    // Body size at the last Progress notice; an unchanged size means no new notice.
    int64_t lastReported = 0;
    char errbuf[CURL_ERROR_SIZE] = {};

    ~Transfer() { release(); }
    // May be called repeatedly, since each pointer is cleared once freed. An attached handle must
    // leave the multi handle first. The header list goes after the easy handle, because curl uses
    // the list in place and does not copy it.
    void release() {
        if (easy) curl()->easy_cleanup(easy);
        easy = nullptr;
        if (headers) curl()->slist_free_all(headers);
        headers = nullptr;
    }
    // Asks the easy handle, so it has to be called before `release`; afterwards it can only answer
    // -1.
    int64_t total() const {
        curl_off_t len = -1;
        if (!easy || curl()->easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) != CURLE_OK) len = -1;
        return static_cast<int64_t>(len);
    }
};

namespace {
CURLM* multi(void* p) { return static_cast<CURLM*>(p); }
}  // namespace

HttpClient::HttpClient() = default;

// curl (and the TLS library under it) starts at the first request: a run that asks for nothing
// pays nothing, and the start-up does not wait for it.
bool HttpClient::start() {
    // Only a successful start is remembered here; if `multi_init` failed, the next request tries
    // it again.
    if (_multi) return true;
    const CurlLib* lib = curl();
    if (!lib) return false;
    // The global start belongs to the process, not to one client, so further clients skip it.
    static std::once_flag once;
    std::call_once(once, [lib] { lib->global_init(CURL_GLOBAL_DEFAULT); });
    _multi = lib->multi_init();
    return _multi != nullptr;
}

// Each easy handle is detached and freed before the multi handle is closed. The explicit `release`
// does not wait for the last shared pointer to go, and no listener is called.
HttpClient::~HttpClient() {
    for (auto& [id, t] : _transfers) {
        if (t->attached) curl()->multi_remove_handle(multi(_multi), t->easy);
        t->attached = false;
        t->release();
    }
    _pending.clear();
    _transfers.clear();
    if (_multi) curl()->multi_cleanup(multi(_multi));
}

// Called by curl from inside `multi_perform` with the next piece of the body. Returning anything
// but the full piece size makes curl abort the transfer.
size_t HttpClient::writeBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // With a limit of 10 and 8 bytes held, a piece of 2 still fits; a piece of 3 would make 11 and
    // is refused whole. `tooLarge` later tells this apart from other write errors.
    if (t->maxBody && t->body.size() + n > t->maxBody) {
        t->tooLarge = true;
        return 0;  // curl ends the transfer with a write error
    }
    t->body.append(data, n);
    return n;
}

HttpRequestId HttpClient::get(std::string url, HttpListener listener, double timeoutSeconds) {
    HttpRequest r;
    r.url = std::move(url);
    r.timeoutSeconds = timeoutSeconds;
    return get(std::move(r), std::move(listener));
}

HttpRequestId HttpClient::get(HttpRequest request, HttpListener listener) {
    auto t = std::make_shared<Transfer>();
    t->id = _nextId++;
    t->listener = std::move(listener);
    t->maxBody = request.maxBodyBytes;
    // Registered before anything can fail, so a request that cannot start is still counted, can be
    // cancelled and gets its Failed event from `poll`.
    _transfers.emplace(t->id, t);
    // A transfer curl cannot take ends as failed.
    auto cannotStart = [this, &t] {
        HttpEvent ev;
        ev.kind = HttpEvent::Kind::Failed;
        ev.errorCode = CURLE_FAILED_INIT;
        ev.reason = "cannot start a transfer";
        t->release();
        queueEnd(t, std::move(ev));
        return t->id;
    };

    if (!start()) return cannotStart();
    t->easy = curl()->easy_init();
    if (!t->easy) return cannotStart();
    CURL* e = t->easy;
    // curl copies string options, so `request` may go when this returns. The error buffer, the
    // write target and the header list are only pointed at, which is why they live in the
    // `Transfer`.
    curl()->easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl()->easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl()->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl()->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl()->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl()->easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    // Keeps curl from using signals for its time-outs, which would disturb a program with several
    // threads.
    curl()->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl()->easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    if (!_userAgent.empty()) curl()->easy_setopt(e, CURLOPT_USERAGENT, _userAgent.c_str());
    curl()->easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
    curl()->easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpClient::writeBody);
    curl()->easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    if (request.timeoutSeconds > 0) {
        // Rounded up to whole milliseconds: 0.0004 s gives 0.4 and becomes 1, not 0, which curl
        // would read as no time-out.
        double ms = std::ceil(request.timeoutSeconds * 1000.0);
        curl()->easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(ms < 1 ? 1 : ms));
    }
    for (const auto& h : request.headers) t->headers = curl()->slist_append(t->headers, h.c_str());
    if (t->headers) curl()->easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

    // Attaching only registers the transfer; its bytes start to move in the next `poll`.
    if (curl()->multi_add_handle(multi(_multi), e) != CURLM_OK) return cannotStart();
    t->attached = true;
    return t->id;
}

bool HttpClient::cancel(HttpRequestId id) {
    auto it = _transfers.find(id);
    // A request whose end is queued but not delivered is still in the map and can be cancelled;
    // once delivered, it is unknown here.
    if (it == _transfers.end() || it->second->cancelled) return false;
    auto t = it->second;  // keep it alive past the erase below
    if (t->attached) curl()->multi_remove_handle(multi(_multi), t->easy);
    t->attached = false;
    t->release();
    t->cancelled = true;  // also overrides an end that is queued but not yet delivered
    HttpEvent ev;
    ev.kind = HttpEvent::Kind::Cancelled;
    ev.id = t->id;
    ev.received = static_cast<int64_t>(t->body.size());
    _pending.push_back({t, std::move(ev)});
    return true;
}

void HttpClient::cancelAll() {
    std::vector<HttpRequestId> ids;
    for (const auto& [id, t] : _transfers)
        if (!t->cancelled) ids.push_back(id);
    for (auto id : ids) cancel(id);
}

// Leaves the transfer in `_transfers`; `poll` erases it on delivery, so until then `pendingCount`
// includes it and `cancel` can still override the end.
void HttpClient::queueEnd(const std::shared_ptr<Transfer>& t, HttpEvent ev) {
    ev.id = t->id;
    t->endQueued = true;
    _pending.push_back({t, std::move(ev)});
}

void HttpClient::poll() {
    if (_multi) moveTransfers();
    // Deliver what is queued now; notices that listeners cause wait for the next poll, so a
    // listener that retries at once cannot keep one poll going for ever.
    std::vector<Pending> batch;
    batch.swap(_pending);
    for (auto& p : batch) {
        auto& t = p.transfer;
        const auto kind = p.event.kind;
        // An earlier listener in this batch may have cancelled this request. Its queued Completed
        // or Progress is dropped here, and Cancelled follows in the next poll.
        if (t->cancelled && kind != HttpEvent::Kind::Cancelled) continue;
        // Erased before the listener runs, so a listener that cancels its own ended request gets
        // false. The batch entry keeps the transfer alive during the call.
        if (kind != HttpEvent::Kind::Progress) _transfers.erase(t->id);
        if (t->listener) t->listener(p.event);
    }
}

// Does what can be done without blocking, then queues events; no listener is called from here, so
// `_transfers` does not change while it is walked.
void HttpClient::moveTransfers() {
    int running = 0;
    curl()->multi_perform(multi(_multi), &running);

    // Progress first, then ends: the last bytes of a transfer are reported before its end.
    for (const auto& [id, t] : _transfers) {
        if (!t->attached) continue;
        auto received = static_cast<int64_t>(t->body.size());
        // Counts are cumulative: 100 bytes reported and 250 held now give one notice with
        // `received` 250.
        if (received == t->lastReported) continue;
        t->lastReported = received;
        HttpEvent ev;
        ev.kind = HttpEvent::Kind::Progress;
        ev.id = id;
        ev.received = received;
        ev.total = t->total();
        _pending.push_back({t, std::move(ev)});
    }

    int left = 0;
    while (CURLMsg* msg = curl()->multi_info_read(multi(_multi), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        // Copied out now, because the message is no longer valid once its handle is removed from
        // the multi handle.
        CURL* easy = msg->easy_handle;
        CURLcode rc = msg->data.result;
        std::shared_ptr<Transfer> t;
        for (const auto& [id, tr] : _transfers)
            if (tr->easy == easy) t = tr;
        curl()->multi_remove_handle(multi(_multi), easy);
        if (!t) continue;
        t->attached = false;

        HttpEvent ev;
        ev.received = static_cast<int64_t>(t->body.size());
        ev.total = t->total();
        // CURLE_OK means that an HTTP answer arrived, whatever its status, so a 404 also ends as
        // Completed.
        if (rc == CURLE_OK) {
            ev.kind = HttpEvent::Kind::Completed;
            long status = 0;
            curl()->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            ev.status = status;
            ev.body = std::move(t->body);
        } else {
            ev.kind = HttpEvent::Kind::Failed;
            ev.errorCode = static_cast<int>(rc);
            ev.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
            ev.overLimit = t->tooLarge;
            if (t->tooLarge)
                ev.reason = "body over its limit";
            else
                ev.reason = t->errbuf[0] ? std::string(t->errbuf) : std::string(curl()->easy_strerror(rc));
        }
        // Only now, after the length and status were read from the easy handle.
        t->release();
        queueEnd(t, std::move(ev));
    }
}

void HttpClient::wait(int timeoutMs) {
    // Queued events need a `poll`, not network activity, so waiting would only delay them.
    if (!_multi || !_pending.empty()) return;
    curl()->multi_poll(multi(_multi), nullptr, 0, timeoutMs, nullptr);
}

}  // namespace engine
