/*
 * Keeps one TCP connection going, retries failed attempts and turns what happens on the socket
 * into notices for the listener. The asio handlers change the shared state and queue events; poll
 * runs those handlers, checks the retry times and then delivers the queue, so the listener is
 * called from poll and not from inside connect, sendMsg, close or kill. Each event carries the
 * generation it was raised in and a dropped Connection loses its owner, which together keep an old
 * connection from speaking for a new one. The state has no lock, so calls and polling belong on
 * one thread.
 */
#include "native/DesktopCoreHelper.h"

#include <array>
#include <deque>

#include <asio.hpp>

#include "native/NativeLog.h"

namespace native {

using asio::ip::tcp;

namespace {

struct Event {
    enum Kind { Connected, Closed, Error, Received, Reconnect } kind;
    uint64_t generation;
    // Set for Error events; bytes is filled for Received.
    int code = 0;
    Bytes bytes;
};

}  // namespace

struct DesktopCoreHelper::Impl {
    enum class State { Idle, Connecting, RetryWait, Connected };

    // One socket and what its pending operations touch. Handlers hold it alive; `owner` goes null
    // when the helper lets go of it, so late completions of a dropped socket do nothing.
    struct Connection {
        explicit Connection(asio::io_context& io) : socket(io) {}
        tcp::socket socket;
        std::array<uint8_t, 16 * 1024> readBuffer{};
        // While writing is true the front element is the one being sent and must stay in place
        // until its handler has run.
        std::deque<Bytes> writes;
        bool writing = false;
        Impl* owner = nullptr;
    };


    std::shared_ptr<asio::io_context> io;
    std::unique_ptr<FileDownloader> downloader;
    double retryDelay = 1.0;
    Connectivity connectivity = Connectivity::Four;
    CoreHelperListener* listener = nullptr;

    std::string host;
    int port = 0;
    double retryTimeout = kDefaultRetryConnectTimeout;

    State state = State::Idle;
    std::shared_ptr<Connection> conn;
    // Bumped by connect, close and kill: notices of an earlier connection are not delivered.
    uint64_t generation = 0;
    std::deque<Event> events;

    // Seconds added up by poll; deadline and nextAttemptAt are points on this same clock.
    double now = 0;
    double deadline = 0;
    double nextAttemptAt = 0;
    int attempts = 0;
    uint64_t dropped = 0;

    // A shared io_context can still hold handlers after this object is gone; drop clears the raw
    // owner pointer they would otherwise follow.
    ~Impl() { drop(); }

    void push(Event::Kind kind, int code = 0, Bytes bytes = {}) {
        events.push_back({kind, generation, code, std::move(bytes)});
    }

    // The owner is cleared before the socket closes, so handlers that end with an error because of
    // the close cannot start a retry or report a break. Socket errors are ignored, since shutting
    // down a socket that never connected fails. The state is left for the caller to set.
    void drop() {
        if (!conn) return;
        conn->owner = nullptr;
        std::error_code ec;
        conn->socket.shutdown(tcp::socket::shutdown_both, ec);
        conn->socket.close(ec);
        conn.reset();
    }

    // The deadline is set once for the whole series of attempts, so retries do not push it back.
    void beginConnecting() {
        state = State::Connecting;
        deadline = now + retryTimeout;
        attempts = 0;
        startAttempt();
    }

    // Reads host and port afresh, so setParams during a retry wait takes effect with the next
    // attempt.
    void startAttempt() {
        ++attempts;
        drop();
        state = State::Connecting;
        // An unusable address goes through the retry wait like a refused connection; the listener
        // hears of it from poll at the deadline.
        if (host.empty() || port <= 0 || port > 65535) {
            attemptFailed();
            return;
        }
        std::error_code ec;
        tcp::resolver resolver(*io);
        // Numeric addresses (the stand-in server's) resolve without a lookup; a name is looked up
        // synchronously, since a resolver thread would break the one-thread rule.
        auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, ec);
        if (ec || endpoints.empty()) {
            attemptFailed();
            return;
        }
        conn = std::make_shared<Connection>(*io);
        conn->owner = this;
        auto c = conn;
        asio::async_connect(c->socket, endpoints, [c](const std::error_code& err, const tcp::endpoint&) {
            Impl* self = c->owner;
            if (!self || self->conn != c) return;
            if (err) {
                self->drop();
                self->attemptFailed();
            } else {
                self->connected();
            }
        });
    }

    void attemptFailed() {
        state = State::RetryWait;
        nextAttemptAt = now + retryDelay;
    }

    void connected() {
        state = State::Connected;
        std::error_code ec;
        // Small messages go out without waiting to be gathered into larger packets; the connection
        // still works if the option cannot be set, so the error is ignored.
        conn->socket.set_option(tcp::no_delay(true), ec);
        push(Event::Connected);
        read(conn);
    }

    // Each completion copies its bytes out before arming the next read, so one buffer is enough.
    // Notices are pieces of the stream, not messages: 40000 bytes need at least three, as one
    // holds up to 16384.
    void read(const std::shared_ptr<Connection>& c) {
        c->socket.async_read_some(asio::buffer(c->readBuffer), [c](const std::error_code& err, size_t n) {
            Impl* self = c->owner;
            if (!self || self->conn != c) return;
            if (err) {
                self->broken();
                return;
            }
            self->push(Event::Received, 0, Bytes(c->readBuffer.begin(), c->readBuffer.begin() + n));
            self->read(c);
        });
    }

    // Runs one write at a time so that messages cannot interleave. The asio buffer points into the
    // front element, and appending to a deque keeps that reference valid, so sendMsg may queue
    // more meanwhile.
    void write(const std::shared_ptr<Connection>& c) {
        c->writing = true;
        asio::async_write(c->socket, asio::buffer(c->writes.front()), [c](const std::error_code& err, size_t) {
            c->writing = false;
            Impl* self = c->owner;
            if (!self || self->conn != c) return;
            if (err) {
                self->broken();
                return;
            }
            c->writes.pop_front();
            if (!c->writes.empty()) self->write(c);
        });
    }

    // The connection broke: bytes that arrived before the break are still delivered first.
    void broken() {
        drop();
        // Idle rather than RetryWait: a broken connection stays down until connect or kill. The
        // generation is unchanged, so Received events queued earlier still match.
        state = State::Idle;
        push(Event::Error, kNetConnectionBroken);
    }

    void deliver() {
        // Only what was due when this pass began: a notice raised by a callback waits for the next poll.
        size_t due = events.size();
        while (due-- > 0 && !events.empty()) {
            Event ev = std::move(events.front());
            events.pop_front();
            // Checked per event, because a callback may call connect, close or kill, or clear the
            // listener, in the middle of the pass.
            if (ev.generation != generation || !listener) continue;
            switch (ev.kind) {
                case Event::Connected: listener->onConnected(); break;
                case Event::Closed: listener->onClosed(); break;
                case Event::Error: listener->onError(ev.code); break;
                case Event::Received: listener->receiveMsg(ev.bytes); break;
                case Event::Reconnect: listener->onReconnect(); break;
            }
        }
    }
};

DesktopCoreHelper::DesktopCoreHelper() : DesktopCoreHelper(Options{}) {}

DesktopCoreHelper::DesktopCoreHelper(Options options) : _impl(std::make_shared<Impl>()) {
    _impl->io = options.io ? std::move(options.io) : std::make_shared<asio::io_context>();
    _impl->downloader = std::move(options.downloader);
    _impl->retryDelay = options.retryDelay;
    _impl->connectivity = options.pathConnectivity;
}

DesktopCoreHelper::~DesktopCoreHelper() {
    // A poll pass may still hold the state; it must not call a listener that is going away.
    _impl->listener = nullptr;
    _impl->drop();
}

void DesktopCoreHelper::setListener(CoreHelperListener* listener) { _impl->listener = listener; }

void DesktopCoreHelper::setParams(const std::string& host, int port) {
    _impl->host = host;
    _impl->port = port;
}

// A running series keeps the deadline it began with; the new value counts from the next connect or
// kill.
void DesktopCoreHelper::setRetryConnectTimeout(double seconds) {
    _impl->retryTimeout = seconds > 0 ? seconds : kDefaultRetryConnectTimeout;
}

void DesktopCoreHelper::connect(const std::string& host, int port) {
    Impl& s = *_impl;
    ++s.generation;
    s.drop();
    s.host = host;
    s.port = port;
    s.beginConnecting();
}

void DesktopCoreHelper::sendMsg(std::span<const uint8_t> bytes) {
    Impl& s = *_impl;
    if (bytes.empty()) return;
    if (s.state != Impl::State::Connected || !s.conn) {
        s.dropped += bytes.size();
        return;
    }
    // Copied because the write may finish after the caller's bytes are gone. If a write is
    // running, its handler sends this one in turn.
    s.conn->writes.emplace_back(bytes.begin(), bytes.end());
    if (!s.conn->writing) s.write(s.conn);
}

void DesktopCoreHelper::close() {
    Impl& s = *_impl;
    const bool active = s.state != Impl::State::Idle;
    // Raised before Closed is pushed, or the notice would be discarded along with the old
    // connection's undelivered events. Closing while idle gives no notice.
    ++s.generation;
    s.drop();
    s.state = Impl::State::Idle;
    if (active) s.push(Event::Closed);
}

void DesktopCoreHelper::kill() {
    Impl& s = *_impl;
    ++s.generation;
    s.drop();
    s.state = Impl::State::Idle;
    if (s.host.empty()) {
        log("kill: no address to reconnect to");
        return;
    }
    // Queued before connecting starts, so onReconnect comes ahead of the new connection's
    // onConnected.
    s.push(Event::Reconnect);
    s.beginConnecting();
}

std::vector<Tile> DesktopCoreHelper::pathFind(const TileGrid& map, Tile start, Tile dest) {
    return findPath(map, start, dest, _impl->connectivity);
}

void DesktopCoreHelper::downloadFile(const std::string& url) {
    if (_impl->downloader) _impl->downloader->download(url);
}

std::string DesktopCoreHelper::getFilePath(const std::string& url) {
    return _impl->downloader ? _impl->downloader->localPath(url) : std::string();
}

void DesktopCoreHelper::poll(double dt) {
    // A callback may destroy this helper; the state stays alive until the pass is over.
    std::shared_ptr<Impl> keep = _impl;
    Impl& s = *keep;
    if (dt > 0) s.now += dt;
    // An io_context that ran out of work counts as stopped, and polling it then would run nothing.
    if (s.io->stopped()) s.io->restart();
    s.io->poll();

    // Checked after the handlers, so a connection completed in this poll wins over a deadline
    // passed in it. With an unusable port, a delay of 1, a timeout of 3 and polls of 0.5 s,
    // attempts happen at 0, 1 and 2 s, and at 3 s the deadline is tested first and gives the
    // error.
    if (s.state == Impl::State::Connecting || s.state == Impl::State::RetryWait) {
        if (s.now >= s.deadline) {
            s.drop();
            s.state = Impl::State::Idle;
            s.push(Event::Error, kNetConnectFailed);
        } else if (s.state == Impl::State::RetryWait && s.now >= s.nextAttemptAt) {
            s.startAttempt();
        }
    }
    if (s.downloader) s.downloader->poll();
    s.deliver();
}

bool DesktopCoreHelper::isConnected() const { return _impl->state == Impl::State::Connected; }
bool DesktopCoreHelper::isConnecting() const {
    return _impl->state == Impl::State::Connecting || _impl->state == Impl::State::RetryWait;
}
bool DesktopCoreHelper::isWaitingToRetry() const { return _impl->state == Impl::State::RetryWait; }
int DesktopCoreHelper::connectAttempts() const { return _impl->attempts; }
uint64_t DesktopCoreHelper::bytesDropped() const { return _impl->dropped; }
size_t DesktopCoreHelper::pendingNotices() const { return _impl->events.size(); }
double DesktopCoreHelper::clock() const { return _impl->now; }
asio::io_context& DesktopCoreHelper::ioContext() { return *_impl->io; }

}  // namespace native
