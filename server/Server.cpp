/*
 * Runs the network side of the server on one asio loop: it accepts connections, cuts their bytes
 * into frames, runs the handler for each request and sends the reply. With a state file, outgoing
 * frames wait in a group until the commit that covers their changes is done, and a failed commit
 * turns the replies into errors. _open collects the current group while _writing holds the one
 * being committed, and _online maps each signed-in uid to its session. Nothing here takes a lock,
 * so a single thread must run the io_context.
 */
#include "server/Server.h"

#include <algorithm>
#include <utility>
#include <iostream>

namespace standin {

namespace {
// A client that stops reading is dropped rather than letting its queue grow without bound.
constexpr std::size_t kMaxQueuedBytes = 4u << 20;
}  // namespace

// Looked up by the session's present uid at each call, so a handler that signs the session in gets
// the new account from then on.
Account* Call::account() const { return server.accounts().byUid(session.uid()); }

// ---- Session ----

Session::Session(Server& server, asio::ip::tcp::socket socket, uint64_t id)
    : _server(server), _socket(std::move(socket)), _id(id), _signInTimer(_socket.get_executor()) {
    // The peer may be gone already; the error code keeps that from throwing out of the
    // constructor. The address is the key for the limits in takeAccountCreation.
    asio::error_code ec;
    const auto remote = _socket.remote_endpoint(ec);
    if (!ec) _address = remote.address().to_string();
}

// Separate from the constructor because shared_from_this needs a shared_ptr that already owns the
// session.
void Session::start() {
    // A connection that never signs in only holds a descriptor: closed after the time-out.
    _signInTimer.expires_after(_server.options().signInTimeout);
    // Signing in does not cancel the timer; it runs out and finds _everSignedIn set. A session
    // that has signed in and out again is therefore not closed here.
    _signInTimer.async_wait([this, self = shared_from_this()](const asio::error_code& ec) {
        if (ec || _closed || _everSignedIn) return;
        _server.log("session " + std::to_string(_id) + ": not signed in in time, closing");
        close();
    });
    doRead();
}

// One read is pending at a time, and its handler owns a reference to the session, so buffer and
// object outlast it.
void Session::doRead() {
    auto self = shared_from_this();
    _socket.async_read_some(asio::buffer(_readBuf), [this, self](const asio::error_code& ec, std::size_t n) {
        if (_closed) return;
        if (ec) {
            close();
            return;
        }
        _cutter.feed(std::string_view(_readBuf.data(), n));
        // One read can bring several frames or only part of one; the cutter keeps the rest for the
        // next read. A frame can close the session, so _closed is tested on each round.
        while (!_closed) {
            auto frame = _cutter.next();
            if (!frame) break;
            onFrame(std::move(*frame));
        }
        if (!_closed) doRead();
    });
}

void Session::onFrame(Frame frame) {
    if (frame.id == 0 && frame.body.empty()) {
        send(0, std::string());  // heartbeat answer
        return;
    }
    _server.dispatch(*this, frame.id, frame.body);
}

// In grouped mode true only means that the frame is held: it can still be dropped or replaced when
// the commit fails. False means a closed session or a body that cannot be framed.
bool Session::send(uint16_t id, const std::string& body) {
    if (_closed) return false;
    auto bytes = encodeFrame(id, body);
    if (!bytes) return false;
    if (_server._grouped) {
        _server.hold(*this, id, std::move(*bytes));
        return true;
    }
    return sendNow(std::move(*bytes));
}

bool Session::sendNow(std::string frame) {
    if (_closed) return false;
    // The new frame counts towards the limit before it is queued, and bytes leave the count only
    // when their frame is fully written.
    _queuedBytes += frame.size();
    if (_queuedBytes > kMaxQueuedBytes) {
        _server.log("session " + std::to_string(_id) + ": client does not read, closing");
        close();
        return false;
    }
    _writeQueue.push_back(std::move(frame));
    // Only one write may run at a time, or the bytes of two frames could mix on the socket. A
    // running write picks up the new frame itself when it finishes.
    if (!_writing) doWrite();
    return true;
}

bool Session::sendPush(const kv::pb::main::Response& push) {
    std::string body;
    if (!push.SerializeToString(&body)) return false;
    return send(0, body);
}

void Session::doWrite() {
    if (_writeQueue.empty() || _closed) {
        _writing = false;
        return;
    }
    _writing = true;
    auto self = shared_from_this();
    // The buffer points into the front frame, which therefore stays in the queue until the write
    // is done. After close() the queue is empty, so the handler must test _closed before it
    // touches it.
    asio::async_write(_socket, asio::buffer(_writeQueue.front()), [this, self](const asio::error_code& ec, std::size_t) {
        if (_closed) return;
        if (ec) {
            close();
            return;
        }
        _queuedBytes -= _writeQueue.front().size();
        _writeQueue.pop_front();
        doWrite();
    });
}

// Can be called again at any point: _closed is set first, so a nested call returns at once. The
// socket is closed before the queue is cleared, since a pending write still points into its front
// frame.
void Session::close() {
    if (_closed) return;
    _closed = true;
    asio::error_code ignored;
    _socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    _socket.close(ignored);
    _signInTimer.cancel();
    _writeQueue.clear();
    _queuedBytes = 0;
    _server.sessionClosed(*this);
}

// ---- Server ----

Server::Server(asio::io_context& io, Options options)
    : _io(io), _options(std::move(options)), _acceptor(io), _acceptRetry(io) {}

Server::~Server() {
    // Sessions hold a reference to the server; close them while it still exists. What no commit
    // covered is not answered.
    _grouped = false;
    _open = {};
    _writing.reset();
    // Walks a copy, because close() erases the session from _sessions through sessionClosed.
    auto sessions = _sessions;
    for (auto& [id, s] : sessions) s->close();
}

// The state file is opened before the port, so no request can arrive ahead of the accounts.
// Without a state file grouping is not switched on here and frames go straight to the socket.
void Server::start() {
    if (!_options.stateFile.empty()) {
        _accounts.open(_options.stateFile);
        _grouped = true;
        _accounts.deferCommits([this] { scheduleFlush(); },
                               [this] {
                                   if (!commitNow()) throw StorageError(_options.stateFile + ": not saved");
                               });
    }
    const asio::ip::tcp::endpoint ep(asio::ip::address_v4::loopback(), _options.port);
    try {
        _acceptor.open(ep.protocol());
        _acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        _acceptor.bind(ep);
        _acceptor.listen();
    } catch (const asio::system_error& e) {
        asio::error_code ignored;
        _acceptor.close(ignored);
        throw std::runtime_error("--port " + std::to_string(_options.port) + ": " + e.code().message());
    }
    // Read back from the socket, because with port 0 the system picks the number.
    _port = _acceptor.local_endpoint().port();
    doAccept();
}

// The commit comes first, while the sessions are still open: sendNow refuses a frame for a closed
// one.
void Server::stop() {
    commitNow();
    asio::error_code ignored;
    _acceptor.close(ignored);
    _acceptRetry.cancel();
    auto sessions = _sessions;
    for (auto& [id, s] : sessions) s->close();
}

// Accepts one connection and then calls itself again, also after refusing one because the server
// is full. The chain ends only when the acceptor is closed.
void Server::doAccept() {
    _acceptor.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        if (ec) {
            if (ec == asio::error::operation_aborted || !_acceptor.is_open()) return;
            // Out of descriptors (or another failure that comes again at once): trying again
            // straight away would spin; wait, longer each time, until an accept succeeds.
            _acceptBackoff = std::min(std::chrono::milliseconds(1000),
                                      std::max(std::chrono::milliseconds(10), _acceptBackoff * 2));
            logLimited("accept", std::string("accept failed: ") + ec.message());
            // Starting from 0, the waits are 10, 20, 40, 80, 160, 320 and 640 ms, then 1000 ms
            // each time.
            _acceptRetry.expires_after(_acceptBackoff);
            _acceptRetry.async_wait([this](const asio::error_code& e) {
                if (!e && _acceptor.is_open()) doAccept();
            });
            return;
        }
        _acceptBackoff = std::chrono::milliseconds(0);
        if (_sessions.size() >= _options.maxConnections) {
            logLimited("full", "refused a connection: " + std::to_string(_sessions.size()) + " are open");
            asio::error_code ignored;
            socket.close(ignored);
        } else {
            asio::error_code ignored;
            // Turns off Nagle's algorithm, so small frames are not kept back to be joined with
            // later ones.
            socket.set_option(asio::ip::tcp::no_delay(true), ignored);
            const uint64_t id = _nextSessionId++;
            auto s = std::make_shared<Session>(*this, std::move(socket), id);
            // Entered in the table before start(), so that a close at any time finds the entry to
            // remove.
            _sessions[id] = s;
            log("session " + std::to_string(id) + ": connected");
            s->start();
        }
        doAccept();
    });
}

// Registering a path again replaces its earlier handler.
void Server::addHandler(const std::string& path, Handler handler, Access access) {
    _handlers[path] = Route{std::move(handler), access};
}

// A frame that does not parse gets no answer. An unknown path or a missing sign-in is answered
// without running a handler; such replies carry request index -1 and go out even when the group
// around them fails.
void Server::dispatch(Session& session, uint16_t id, const std::string& body) {
    kv::pb::main::Request req;
    if (!parseRequest(body, req)) {
        log("session " + std::to_string(session.id()) + ": dropped a frame that does not parse (" +
            std::to_string(body.size()) + " bytes)");
        return;
    }
    Call call{*this, session, id, requestPath(req), {}, {}, {}};
    bool threw = false;
    const std::string path = call.path.text();
    // A filter that returns true swallows the request: no handler runs and no reply is sent.
    if (_requestFilter && _requestFilter(path)) return;
    auto it = call.path.complete() ? _handlers.find(path) : _handlers.end();
    if (it == _handlers.end()) {
        log("session " + std::to_string(session.id()) + ": unknown request \"" + path + "\"");
        call.fail(kErrUnknownRequest);
    } else if (it->second.access == Access::SignedIn && session.uid() == 0) {
        call.fail(kErrNotLoggedIn);
    } else {
        const uint32_t uidBefore = session.uid();
        // Recorded before the handler runs, so that frames it sends carry the index of this
        // request, and with the uid from before, so that a failed group can undo a sign-in. The
        // third request of a group has index 2.
        if (_grouped) _open.requests.push_back({session.weak_from_this(), call.path.package, uidBefore});
        _currentRequest = _grouped ? static_cast<int>(_open.requests.size()) - 1 : -1;
        // What the handler changes is written before the reply goes out (with a state file, in
        // the group's commit); a failed write undoes the change in memory and answers with an
        // error word instead.
        AccountStore::Operation op(_accounts);
        try {
            it->second.handler(call);
            op.finish();
        } catch (const StorageError& e) {
            log("\"" + path + "\" was not saved: " + e.what());
            undoSignIn(session, uidBefore);
            // Whatever the handler had put in the reply, and the work it had queued for
            // afterwards, rests on changes that are now undone.
            call.reply.Clear();
            call.after.clear();
            call.fail(kErrStorage);
        } catch (const std::exception& e) {
            log("\"" + path + "\" failed: " + e.what());
            // The group is failed only at the end of dispatch, once this request's own error reply
            // is held in it, so that failGroup can send that reply unchanged.
            threw = true;
            // Back to what the database holds, which a commit in flight first has to settle. When
            // that commit fails, this request has been undone and answered with the rest.
            if (_grouped && !finishGroup()) {
                threw = false;
                _currentRequest = -1;
            } else {
                _accounts.discard();
            }
            // In grouped mode failGroup undoes the sign-in, together with those of the group's
            // other requests.
            if (!_grouped) undoSignIn(session, uidBefore);
            call.reply.Clear();
            call.after.clear();
            call.fail(kErrInternal);
        }
    }
    // A request sent with id 0 expects nothing back; an answer with id 0 would read as a push.
    if (id != 0 && session.isOpen()) sendReply(session, call);
    // Runs after the reply is queued, so pushes sent from here reach the client behind it. Each
    // function has its own operation, and one that throws does not stop the rest.
    for (auto& fn : call.after) {
        try {
            AccountStore::Operation op(_accounts);
            fn();
            op.finish();
        } catch (const std::exception& e) {
            log("\"" + path + "\" failed after its reply: " + e.what());
        }
    }
    // A failed handler has put the accounts back to the database, undoing the group's other
    // requests with it: they are answered as not saved.
    if (_grouped && threw) failGroup(std::exchange(_open, {}), _currentRequest);
    _currentRequest = -1;
}

// Keeps only a weak pointer, so a waiting frame does not keep a closed session alive.
void Server::hold(Session& session, uint16_t id, std::string frame) {
    _open.held.push_back({session.weak_from_this(), id, std::move(frame), _currentRequest});
    scheduleFlush();
}

// Posting instead of flushing at once lets requests handled before the post runs share one commit.
// _flushPosted keeps it to one post at a time, and the weak _alive drops the post if the server is
// gone.
void Server::scheduleFlush() {
    if (_flushPosted || !_grouped) return;
    _flushPosted = true;
    asio::post(_io, [this, alive = std::weak_ptr<int>(_alive)] {
        if (!alive.expired()) flushGroup();
    });
}

void Server::flushGroup() {
    _flushPosted = false;
    // With a commit in flight the open group goes on growing; it is started when that one is done.
    if (_grouped && !_accounts.committing()) startGroup();
}

// Takes the open group and leaves an empty one, which collects requests while this one is being
// written.
void Server::startGroup() {
    Group group = std::exchange(_open, {});
    // Tells a late notice from a current one: if commitNow has already settled commit 5 and
    // started 6, the notice posted for 5 finds 6 and does nothing.
    const uint64_t seq = ++_commitSeq;
    bool started = false;
    try {
        // Called on the writer thread: the outcome is taken on the loop.
        started = _accounts.startCommit([&io = _io, alive = std::weak_ptr<int>(_alive), this, seq] {
            // This may be posted before startCommit has even returned, but it runs on the loop,
            // after startGroup has filled _writing. It then starts the next commit with what was
            // collected meanwhile.
            asio::post(io, [alive, this, seq] {
                if (alive.expired() || !_writing || seq != _commitSeq) return;  // taken already
                finishGroup();
                startGroup();
            });
        });
    } catch (const StorageError& e) {
        log("a group of " + std::to_string(group.requests.size()) + " requests was not saved: " + e.what());
        failGroup(std::move(group), -1);
        return;
    }
    if (started) _writing = std::move(group);
    else sendHeld(group);  // nothing to write, and no commit before it is still in flight
}

// Takes the outcome of the commit in flight, then releases or fails the frames that waited for it.
// True when there was none.
bool Server::finishGroup() {
    if (!_writing) return true;
    Group group = std::move(*_writing);
    _writing.reset();
    try {
        _accounts.finishCommit();
    } catch (const StorageError& e) {
        // The open group was built on what did not commit: it is undone too.
        Group later = std::exchange(_open, {});
        log("a group of " + std::to_string(group.requests.size()) + " requests (and " +
            std::to_string(later.requests.size()) + " handled since) was not saved: " + e.what());
        // Request indexes count within their own group, so joining the two shifts the later ones:
        // after a group of 3, index 0 becomes 3. An index of -1 belongs to no request and stays.
        const int offset = static_cast<int>(group.requests.size());
        for (auto& h : later.held) {
            if (h.request >= 0) h.request += offset;
            group.held.push_back(std::move(h));
        }
        for (auto& r : later.requests) group.requests.push_back(std::move(r));
        failGroup(std::move(group), -1);
        return false;
    }
    sendHeld(group);
    return true;
}

// Settles the commit in flight, then starts and settles one for the open group without waiting for
// the posted flush. If the first fails, finishGroup has failed the open group with it and nothing
// is left to commit.
bool Server::commitNow() {
    if (!_grouped) return true;
    if (!finishGroup()) return false;
    startGroup();
    return finishGroup();
}

// Uses sendNow because send would hold the frames again.
void Server::sendHeld(Group& group) {
    for (auto& h : group.held)
        if (auto s = h.session.lock()) s->sendNow(std::move(h.frame));
}

// Undoes the sign-ins, then decides frame by frame what still goes out; thrower is the index of
// the request whose reply is sent as it stands, or -1. The walk is backwards because of cases such
// as one connection going from uid 0 to 5 to 8: undoing the later step gives 5, then the earlier
// gives 0, while forwards it would end at 5.
void Server::failGroup(Group group, int thrower) {
    // Later sign-ins first, so that each connection ends as it was before the group.
    for (auto it = group.requests.rbegin(); it != group.requests.rend(); ++it)
        if (auto s = it->session.lock()) undoSignIn(*s, it->uidBefore);
    for (auto& h : group.held) {
        auto s = h.session.lock();
        if (!s) continue;
        // Id 0 is shared by heartbeats and pushes; a heartbeat answer has no body, so its frame is
        // exactly one header long.
        const bool reply = h.id != 0, heartbeat = !reply && h.frame.size() == kv::wire::kHeaderSize;
        if (heartbeat || (reply && (h.request < 0 || h.request == thrower))) {
            s->sendNow(std::move(h.frame));
        } else if (reply) {
            kv::pb::main::Response r;
            const std::string& package = group.requests[static_cast<std::size_t>(h.request)].package;
            if (!package.empty()) replyPackage(r, package);
            r.mutable_system()->set_error(kErrStorage);
            if (auto frame = encodeFrame(h.id, r.SerializeAsString())) s->sendNow(std::move(*frame));
        }
        // Pushes of an unsaved group announce what did not happen: dropped.
    }
}

// Does nothing if the uid did not change. The earlier account may itself have been undone, so it
// is looked up first; if it is missing, the session stays signed out.
void Server::undoSignIn(Session& session, uint32_t uidBefore) {
    if (session.uid() == uidBefore) return;
    signOut(session);
    if (uidBefore != 0 && _accounts.peek(uidBefore)) signIn(session, uidBefore);
}

// Negative tokens mark a bucket not used yet, which starts full. After that it refills with time
// up to twice the rate: at rate 3, a bucket holding 1 has 2.5 after half a second and at most 6.
double Server::Bucket::level(double rate, std::chrono::steady_clock::time_point now) {
    const double burst = 2.0 * rate;
    if (tokens < 0) tokens = burst;
    else tokens = std::min(burst, tokens + std::chrono::duration<double>(now - refill).count() * rate);
    refill = now;
    return tokens;
}

bool Server::takeAccountCreation(Session& session) {
    if (session._accountsMade >= _options.accountsPerConnection) return false;
    const auto now = std::chrono::steady_clock::now();
    const double perAddress = _options.accountsPerAddressPerSecond, overall = _options.accountsPerSecond;
    // Addresses whose allowance is whole again are forgotten, so the table stays small.
    if (_creationsByAddress.size() > 4096)
        for (auto it = _creationsByAddress.begin(); it != _creationsByAddress.end();)
            it = it->second.level(perAddress, now) >= 2.0 * perAddress ? _creationsByAddress.erase(it) : std::next(it);
    Bucket& source = _creationsByAddress[session._address];
    // Both buckets are tested before either is charged, so a refusal costs nothing. As a bucket
    // holds at most twice its rate, a rate below 0.5 never reaches the one token needed.
    if (source.level(perAddress, now) < 1 || _creations.level(overall, now) < 1) return false;
    source.tokens -= 1;
    _creations.tokens -= 1;
    ++session._accountsMade;
    return true;
}

void Server::sendReply(Session& session, Call& call) {
    const uint16_t id = call.id;
    const std::string path = call.path.text();
    if (!call.path.package.empty()) replyPackage(call.reply, call.path.package);
    if (!call.error.empty()) call.reply.mutable_system()->set_error(call.error);
    std::string out;
    // A reply that is too large is replaced by a bare error, so the client still gets an answer
    // under its id; changes the handler has made stay.
    if (!call.reply.SerializeToString(&out) || out.size() > FrameCutter::kMaxBody) {
        log("\"" + path + "\": reply cannot be framed");
        kv::pb::main::Response fallback;
        fallback.mutable_system()->set_error(kErrInternal);
        out = fallback.SerializeAsString();
    }
    if (_replyFilter && _replyFilter(session, id, path, out)) return;
    session.send(id, out);
}

// Puts the session online under uid and pushes out an older session of the same account. The
// session's previous account is signed out first, so a session never stands for two.
void Server::signIn(Session& session, uint32_t uid) {
    if (session.uid() == uid) return;
    signOut(session);
    auto it = _online.find(uid);
    if (it != _online.end() && it->second != &session) {
        Session* older = it->second;
        kv::pb::main::Response kick;
        kick.mutable_system()->set_error(kErrDuplicateLogin);
        // Sent while older still has its uid. If this push closes older, the pointer still holds,
        // because sessionClosed keeps the session until the loop runs again.
        older->sendPush(kick);
        // Cleared directly and not through signOut: the account stays online, and its table entry
        // is replaced just below.
        older->_uid = 0;
        log("session " + std::to_string(older->id()) + ": signed out by a newer login of " + std::to_string(uid));
    }
    _online[uid] = &session;
    session._uid = uid;
    session._everSignedIn = true;
    log("session " + std::to_string(session.id()) + ": signed in as " + std::to_string(uid));
}

void Server::signOut(Session& session) {
    if (session._uid == 0) return;
    const uint32_t uid = session._uid;
    auto it = _online.find(uid);
    // A session replaced by a newer login no longer owns the entry, so its sign-out must not take
    // the account offline.
    const bool wentOffline = it != _online.end() && it->second == &session;
    if (wentOffline) _online.erase(it);
    session._uid = 0;
    // Told later, from the loop: a session can close in the middle of a handler's push walk, and
    // the listeners change rooms and halls. An account back online by then is not told.
    if (wentOffline && !_offline.empty())
        asio::post(_io, [this, uid, alive = std::weak_ptr<int>(_alive)] {
            if (alive.expired() || isOnline(uid)) return;
            for (const auto& fn : _offline) {
                try {
                    AccountStore::Operation op(_accounts);
                    fn(uid);
                    op.finish();
                } catch (const std::exception& e) {
                    log(std::string("going offline failed: ") + e.what());
                }
            }
        });
}

// Null when the account is offline. The pointer is not owning, so do not keep it past the current
// handler.
Session* Server::sessionOf(uint32_t uid) const {
    auto it = _online.find(uid);
    return it == _online.end() ? nullptr : it->second;
}

// False when the account is offline or its session cannot take the frame. In grouped mode a push
// reported as true is still dropped if its group fails.
bool Server::push(uint32_t uid, const kv::pb::main::Response& msg) {
    Session* s = sessionOf(uid);
    return s && s->sendPush(msg);
}

// Gives no value both when the client sent none and when the server is not in test mode, so
// callers need only one normal path.
std::optional<int32_t> Server::mockOption(bool hasMock, int32_t mock) const {
    if (!hasMock) return std::nullopt;
    if (!_options.testMode) {
        log("ignored a mock option: the server is not in test mode");
        return std::nullopt;
    }
    return mock;
}

void Server::sessionClosed(Session& session) {
    log("session " + std::to_string(session.id()) + ": closed");
    // Must come before the erase below, since _online holds a bare pointer to the session.
    signOut(session);
    // Keep the session alive until its pending handlers have returned.
    auto it = _sessions.find(session.id());
    if (it != _sessions.end()) {
        auto keep = it->second;
        _sessions.erase(it);
        asio::post(_io, [keep] {});
    }
}

void Server::log(const std::string& line) const {
    if (!_options.quiet) std::cerr << "[kavoria-server] " << line << std::endl;
}

// Prints at most one line per key in ten seconds and counts the rest. With lines at 0, 3, 7 and 12
// seconds, the first is printed, two are counted, and the last is printed with "2 more". The time
// is taken from the last printed line, so a steady stream still shows up.
void Server::logLimited(const std::string& key, const std::string& line) {
    const auto now = std::chrono::steady_clock::now();
    auto [it, first] = _limitedLogs.try_emplace(key);
    Limited& l = it->second;
    if (!first && now - l.last < std::chrono::seconds(10)) {
        ++l.dropped;
        return;
    }
    log(l.dropped ? line + " (and " + std::to_string(l.dropped) + " more like it since the last line)" : line);
    l.last = now;
    l.dropped = 0;
}

}  // namespace standin
