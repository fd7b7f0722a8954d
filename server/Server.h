// The stand-in game server: one loopback listener, one session per client connection, all on one
// single-threaded io_context. Requests are dispatched by path through a table that services fill.
#pragma once

#include <cstdint>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <asio.hpp>

#include "main.pb.h"
#include "server/Accounts.h"
#include "server/Envelope.h"
#include "server/FrameCutter.h"

namespace standin {

// Error words the core answers with.
inline constexpr const char* kErrUnknownRequest = "SYSTEM_UNKNOWN_REQUEST";
inline constexpr const char* kErrNotLoggedIn = "AUTH_NOT_LOGGED_IN";
inline constexpr const char* kErrInternal = "SYSTEM_INTERNAL_ERROR";
inline constexpr const char* kErrInvalidToken = "AUTH_INVALID_TOKEN";
inline constexpr const char* kErrDuplicateLogin = "AUTH_DUPLICATE_LOGIN";
inline constexpr const char* kErrStorage = "SYSTEM_STORAGE_FAILED";
inline constexpr const char* kErrTooManyAccounts = "AUTH_TOO_MANY_ACCOUNTS";
inline constexpr const char* kErrFacebookUnavailable = "AUTH_FACEBOOK_UNAVAILABLE";

struct Options {
    uint16_t port = 0;       // 0: an ephemeral port
    std::string stateFile;   // "" keeps accounts in memory only
    bool testMode = false;   // enables the test hooks (the spin's mock option among them)
    bool quiet = false;      // no log lines (tests)
    // New accounts: at most this many per connection, this many a second per client address and,
    // as the last guard, over the whole server (bursts of twice as many), so that nobody fills
    // the store by signing in in a loop and one source cannot shut sign-up for the others.
    int accountsPerConnection = 3;
    int accountsPerAddressPerSecond = 20;
    int accountsPerSecond = 200;
    // Connections: at most this many at once (more are closed as they come), and a connection
    // that has not signed in within the time-out is closed.
    std::size_t maxConnections = 2000;
    std::chrono::milliseconds signInTimeout{60000};
    bool guidesDone = false; // new accounts start with every guide finished (tests that do not play it)
};

class Server;

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(Server& server, asio::ip::tcp::socket socket, uint64_t id);
    void start();
    // Queues one frame; a body too long for a frame is refused (false).
    bool send(uint16_t id, const std::string& body);
    bool sendPush(const kv::pb::main::Response& push);
    void close();

    uint64_t id() const { return _id; }
    uint32_t uid() const { return _uid; }
    bool isOpen() const { return !_closed; }

private:
    friend class Server;
    void doRead();
    void doWrite();
    void onFrame(Frame frame);
    bool sendNow(std::string frame);

    Server& _server;
    asio::ip::tcp::socket _socket;
    uint64_t _id;
    std::string _address;  // the client's address, for the sign-up limit per source
    asio::steady_timer _signInTimer;
    bool _everSignedIn = false;
    uint32_t _uid = 0;
    int _accountsMade = 0;
    bool _closed = false;
    bool _writing = false;
    FrameCutter _cutter;
    std::array<char, 8192> _readBuf{};
    std::deque<std::string> _writeQueue;
    std::size_t _queuedBytes = 0;
};

// One request being answered. Handlers fill `reply` (usually through replyMessage) or call fail.
struct Call {
    Server& server;
    Session& session;
    uint16_t id;          // 0: the client expects no reply
    RequestPath path;
    kv::pb::main::Response reply;
    std::string error;

    template <class T>
    const T& request() const {
        const T* m = google::protobuf::DynamicCastToGenerated<T>(path.message);
        if (!m) throw std::logic_error("request message of another type");
        return *m;
    }
    // The reply message of this operation, made present.
    template <class T>
    T& replyMessage() {
        T* m = google::protobuf::DynamicCastToGenerated<T>(replyOperation(reply, path.package, path.operation));
        if (!m) throw std::logic_error("reply message of another type");
        return *m;
    }
    void fail(std::string word) { error = std::move(word); }
    // Runs once the reply has been sent (or would have been, for a request without reply id):
    // pushes that must reach the client after the reply it answers.
    void afterReply(std::function<void()> fn) { after.push_back(std::move(fn)); }
    std::vector<std::function<void()>> after;
    uint32_t uid() const { return session.uid(); }
    Account* account() const;
};

using Handler = std::function<void(Call&)>;
// Sees every framed reply before it is sent; returning true takes it (the test hooks drop or hold
// replies with it).
using ReplyFilter = std::function<bool(Session&, uint16_t id, const std::string& path, const std::string& frameBody)>;
// True: the request is thrown away unhandled, as one lost on its way.
using RequestFilter = std::function<bool(const std::string& path)>;

enum class Access { Anyone, SignedIn };

class Server {
public:
    Server(asio::io_context& io, Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the state file and starts listening; throws on failure.
    void start();
    void stop();
    uint16_t port() const { return _port; }

    void addHandler(const std::string& path, Handler handler, Access access = Access::SignedIn);
    bool hasHandler(const std::string& path) const { return _handlers.count(path) != 0; }

    AccountStore& accounts() { return _accounts; }
    const Options& options() const { return _options; }

    // Marks the session signed in as uid. An older session of the same account gets the push
    // "system.error" AUTH_DUPLICATE_LOGIN and is signed out; its connection stays open, so that
    // the client closes it itself (closing it here would make the client's automatic retry sign
    // in again and kick the newer one in turn).
    void signIn(Session& session, uint32_t uid);
    void signOut(Session& session);
    Session* sessionOf(uint32_t uid) const;
    // Sends a push to the signed-in session of uid; false when the account is not online.
    bool push(uint32_t uid, const kv::pb::main::Response& push);
    bool isOnline(uint32_t uid) const { return sessionOf(uid) != nullptr; }
    // Called, from the loop soon after, when an account has no signed-in session any more (logout,
    // closed connection) and has not signed in again meanwhile; not when a newer login of the same
    // account took the session over.
    void addOfflineListener(std::function<void(uint32_t uid)> fn) { _offline.push_back(std::move(fn)); }
    void setReplyFilter(ReplyFilter f) { _replyFilter = std::move(f); }
    void setRequestFilter(RequestFilter f) { _requestFilter = std::move(f); }

    // Whether the session may make one more account; counts it when so.
    bool takeAccountCreation(Session& session);
    // Sandbox Facebook tokens and store receipts prove nothing: honoured only in test mode.
    bool sandboxAllowed() const { return _options.testMode; }

    // The spin's mock option is a test hook: honoured only in test mode.
    std::optional<int32_t> mockOption(bool hasMock, int32_t mock) const;

    std::size_t sessionCount() const { return _sessions.size(); }
    void log(const std::string& line) const;
    // A line that may come again and again (a failing accept): at most one a `key` every 10 s,
    // the next one saying how many were left out.
    void logLimited(const std::string& key, const std::string& line);

    // With a state file, requests are committed in groups: every request handled since the last
    // commit is written in one transaction, and every frame (reply or push) they made is held
    // until then. The commit runs on the store's writer thread while the loop goes on handling
    // the next group, whose frames wait for both commits. Posted after the requests waiting at
    // the moment; starts the group's commit unless one is in flight (then it starts when that
    // one is done).
    void flushGroup();
    // Commits everything handled so far and waits for it (a save outside a request, stop). False
    // when a commit failed (its group, and the one built on it, were answered as not saved).
    bool commitNow();

private:
    friend class Session;
    // A frame held until the group's commit; `request` is its request's place in the group, -1
    // for frames sent outside a request.
    struct HeldFrame {
        std::weak_ptr<Session> session;
        uint16_t id;
        std::string frame;
        int request;
    };
    struct GroupRequest {
        std::weak_ptr<Session> session;
        std::string package;
        uint32_t uidBefore;
    };
    // The requests of one commit and the frames they wait to send.
    struct Group {
        std::vector<HeldFrame> held;
        std::vector<GroupRequest> requests;
        bool empty() const { return held.empty() && requests.empty(); }
    };
    void hold(Session& session, uint16_t id, std::string frame);
    void scheduleFlush();
    // Hands the open group to the writer, or sends its frames at once when it changed nothing.
    void startGroup();
    // Takes the outcome of the commit in flight (waiting for it): its frames leave, or, when it
    // failed, it and the open group built on it are answered as not saved. False then.
    bool finishGroup();
    void sendHeld(Group& group);
    // Answers every request of the group with the error word (the request `thrower` keeps its own
    // answer) and drops their pushes; the accounts are already back to the database.
    void failGroup(Group group, int thrower);
    void doAccept();
    void dispatch(Session& session, uint16_t id, const std::string& body);
    void sendReply(Session& session, Call& call);
    void sessionClosed(Session& session);
    void undoSignIn(Session& session, uint32_t uidBefore);

    asio::io_context& _io;
    Options _options;
    asio::ip::tcp::acceptor _acceptor;
    uint16_t _port = 0;
    uint64_t _nextSessionId = 1;
    AccountStore _accounts;
    struct Route {
        Handler handler;
        Access access;
    };
    std::unordered_map<std::string, Route> _handlers;
    std::unordered_map<uint64_t, std::shared_ptr<Session>> _sessions;
    std::unordered_map<uint32_t, Session*> _online;
    std::vector<std::function<void(uint32_t)>> _offline;
    ReplyFilter _replyFilter;
    RequestFilter _requestFilter;
    // A token bucket of new accounts: `rate` a second, a burst of twice as many.
    struct Bucket {
        double tokens = -1;  // -1 until first used
        std::chrono::steady_clock::time_point refill;
        double level(double rate, std::chrono::steady_clock::time_point now);
    };
    Bucket _creations;
    std::unordered_map<std::string, Bucket> _creationsByAddress;
    asio::steady_timer _acceptRetry;
    std::chrono::milliseconds _acceptBackoff{0};
    struct Limited {
        std::chrono::steady_clock::time_point last;
        long long dropped = 0;
    };
    std::unordered_map<std::string, Limited> _limitedLogs;
    bool _grouped = false;
    bool _flushPosted = false;
    int _currentRequest = -1;
    Group _open;                    // handled since the last commit started
    std::optional<Group> _writing;  // its commit in flight
    uint64_t _commitSeq = 0;        // the commit started last (a late word of an earlier one is ignored)
    std::shared_ptr<int> _alive = std::make_shared<int>(0);  // posted work checks the server still exists
};

}  // namespace standin
