// Player accounts of the stand-in server, in memory, optionally kept in an SQLite database (one
// row per account, one transaction per operation that changes accounts).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/Profile.h"

namespace standin {

struct Account {
    uint32_t uid = 0;
    std::string token;   // server token handed to the client; a secret, never logged
    std::string fbId;    // Facebook identity bound to the account, "" for a guest
    std::string name;
    std::string icon;
    int32_t avatar = 1;
    int64_t chips = 0;
    int32_t level = 1;
    int64_t exp = 0;
    std::string slotsUuid;  // machine room the account is still seated in, "" when none
    std::string hallUuid;   // hall the account is still in, "" when none
    Profile profile;
};

// What a new account starts with.
struct StartingValues {
    static constexpr int64_t kChips = 50000;
    static constexpr int32_t kLevel = 1;
    static constexpr int64_t kExp = 0;
    static constexpr int32_t kAvatar = 1;
    static constexpr uint32_t kFirstUid = 100001;
};

// Token forms. Server tokens are "kvt-" and 32 lower-case hex digits; desktop Facebook access
// tokens are "desktop-fb-" and an id of 1 to 64 letters, digits, '.', '_' or '-', or the
// Facebook sandbox's "sandbox-fb:<uid of 1 to 32 digits>:<16 lower-case hex digits>" (id: the uid).
bool isWellFormedToken(const std::string& token);
// The Facebook id of a desktop access token, or nothing when the token is malformed.
std::optional<std::string> facebookIdOf(const std::string& accessToken);

// A write of the database failed; the store has gone back to what the database holds.
struct StorageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace sql {
class Db;
}

class AccountStore {
public:
    AccountStore();
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    // Opens the database at path, creating it when missing, and loads every account. A file that
    // holds a JSON state of an older server is migrated into a database at the same path (the
    // JSON text is kept beside it). Throws std::runtime_error, naming the file, when the file
    // cannot be read as a state or cannot be written; a damaged file is left as it was.
    void open(const std::string& path);

    // Writes what changed since the last commit (each changed account's row, the changed receipt
    // and key entries) in one transaction, and returns once it is on disk. On failure the accounts
    // go back to the last committed state and StorageError is thrown. Without a database it only
    // forgets what was touched. `everything` compares every account with its row, not only those
    // looked up since the last commit (a caller outside a request may hold an account from earlier).
    // A commit still in flight is finished first.
    void commit(bool everything = false);
    // The same in the background: what differs from the rows is encoded now, and the store's
    // writer thread runs the transaction and its sync, then calls `done` (on that thread). The
    // accounts may change meanwhile; finishCommit takes the outcome. False when nothing differs
    // (nothing goes to the writer). At most one commit is in flight: call only when none is.
    bool startCommit(std::function<void()> done);
    bool committing() const { return _inFlight != nullptr; }
    // Waits for the commit in flight and takes its outcome. When it failed, every change not yet
    // committed (that commit's and those made since, which were built on it) is undone, back to
    // what the database holds, and StorageError is thrown.
    void finishCommit();
    // Inside an operation the commit waits for the operation's end; outside it commits now,
    // everything that differs from the database (or, with deferred commits, at the next commit).
    void save() {
        if (_depth != 0) return;
        if (_commitNow) {
            _everythingDue = true;
            _commitNow();
        } else {
            commit(true);
        }
    }
    void changed() { save(); }
    // Drops what was changed since the last commit (a handler failed half-way); no commit may be
    // in flight. Without a database nothing is kept to go back to, and the changes stay.
    void discard();
    // Group commit: an operation's end no longer commits; it calls onPending, and the owner
    // commits (commit()) once for every operation since the last commit. A save outside an
    // operation calls commitNow, which commits the group at once (throwing StorageError).
    void deferCommits(std::function<void()> onPending, std::function<void()> commitNow) {
        _onPending = std::move(onPending);
        _commitNow = std::move(commitNow);
    }
    // Transactions written since the start.
    std::size_t commits() const { return _commits; }

    // One operation: what it changes is committed once, when the outermost scope finishes.
    class Operation {
    public:
        explicit Operation(AccountStore& s) : _s(s) { ++_s._depth; }
        ~Operation() {
            if (!_done) --_s._depth;
        }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;
        // Commits when this is the outermost scope; throws StorageError like commit.
        void finish() {
            _done = true;
            if (--_s._depth != 0) return;
            if (_s._onPending) _s._onPending();
            else _s.commit();
        }

    private:
        AccountStore& _s;
        bool _done = false;
    };

    Account& create(const std::string& fbId = {});
    // Lookups that may change the account: the account is written at the next commit when it differs.
    Account* byUid(uint32_t uid);
    Account* byToken(const std::string& token);
    Account* byFacebookId(const std::string& fbId);
    // A lookup that only reads.
    const Account* peek(uint32_t uid) const;
    void bindFacebook(Account& acc, const std::string& fbId);

    std::size_t size() const { return _accounts.size(); }
    // Every uid, in increasing order.
    std::vector<uint32_t> uids() const {
        std::vector<uint32_t> out;
        out.reserve(_accounts.size());
        for (const auto& [uid, a] : _accounts) out.push_back(uid);
        return out;
    }

    Globals& globals() {
        _globalsTouched = true;
        return _globals;
    }

private:
    std::string newToken();
    Account* touch(uint32_t uid);
    void loadDatabase();
    void migrateJson(const std::string& jsonPath);
    void writeAll();
    void rollback();
    struct Undo;
    class Writer;
    class Checkpointer;
    void index(const Account& a);
    void unindex(const Account& a);

    std::map<uint32_t, Account> _accounts;  // std::map: references stay valid as accounts are added
    std::unordered_map<std::string, uint32_t> _byToken;
    std::unordered_map<std::string, uint32_t> _byFb;
    uint32_t _nextUid = StartingValues::kFirstUid;
    std::string _path;
    Globals _globals;

    // What the database holds, as written (with a commit in flight: once it is done): the account
    // rows, the receipt and key entries.
    std::unordered_map<uint32_t, std::string> _saved;
    std::map<std::string, std::string> _savedReceipts;
    std::map<std::string, std::string> _savedShareKeys;
    uint32_t _savedNextUid = StartingValues::kFirstUid;
    std::set<uint32_t> _touched;
    bool _globalsTouched = false;
    int _depth = 0;
    std::size_t _commits = 0;
    bool _everythingDue = false;  // the next commit compares every account (a save outside an operation)
    std::function<void()> _onPending;
    std::function<void()> _commitNow;
    std::unique_ptr<sql::Db> _db;
    // What the commit in flight changed of the rows above (they say what it wrote), so that a
    // failure can put them back; null when none is in flight.
    std::unique_ptr<Undo> _inFlight;
    std::unique_ptr<Checkpointer> _checkpointer;
    std::unique_ptr<Writer> _writer;  // after _db and _checkpointer: it goes first
};

}  // namespace standin
