#include "server/Accounts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "server/Sqlite.h"

namespace standin {

namespace {
constexpr const char* kTokenPrefix = "kvt-";
constexpr std::size_t kTokenDigits = 32;
constexpr const char* kFbPrefix = "desktop-fb-";
constexpr std::size_t kFbIdMax = 64;
}  // namespace

bool isWellFormedToken(const std::string& token) {
    const std::string prefix = kTokenPrefix;
    if (token.size() != prefix.size() + kTokenDigits || token.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < token.size(); ++i) {
        const char c = token[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::optional<std::string> facebookIdOf(const std::string& accessToken) {
    // The desktop Facebook sandbox signs in with "sandbox-fb:<uid>:<16 hex digits>", a new nonce
    // each time; the uid is the identity.
    const std::string sandbox = "sandbox-fb:";
    if (accessToken.compare(0, sandbox.size(), sandbox) == 0) {
        const auto colon = accessToken.find(':', sandbox.size());
        if (colon == std::string::npos) return std::nullopt;
        const std::string uid = accessToken.substr(sandbox.size(), colon - sandbox.size());
        const std::string nonce = accessToken.substr(colon + 1);
        const bool uidOk = !uid.empty() && uid.size() <= 32 &&
                           std::all_of(uid.begin(), uid.end(), [](char c) { return c >= '0' && c <= '9'; });
        const bool nonceOk = nonce.size() == 16 && std::all_of(nonce.begin(), nonce.end(), [](char c) {
                                 return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                             });
        if (!uidOk || !nonceOk) return std::nullopt;
        return uid;
    }
    const std::string prefix = kFbPrefix;
    if (accessToken.size() <= prefix.size() || accessToken.size() > prefix.size() + kFbIdMax ||
        accessToken.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    for (std::size_t i = prefix.size(); i < accessToken.size(); ++i) {
        const char c = accessToken[i];
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return std::nullopt;
    }
    return accessToken.substr(prefix.size());
}

AccountStore::AccountStore() = default;

namespace {

using nlohmann::json;

// Where a migrated JSON state is kept, beside the database that replaced it.
constexpr const char* kJsonBackupSuffix = ".pre-sqlite.json";
constexpr const char* kMigratingSuffix = ".migrating";
constexpr int kBusyMs = 200;

// The profile's fields that differ from a new account's: a row that is rewritten at every spin
// stays a fraction of a page (a field left out reads back as its default).
json profileJson(const Profile& p) {
    static const json defaults = Profile{};
    json j = p;
    // Both objects have the same keys in the same order: walked side by side.
    auto d = defaults.begin();
    for (auto it = j.begin(); it != j.end();) {
        const bool same = d != defaults.end() && d.key() == it.key() && *d == *it;
        if (d != defaults.end()) ++d;
        it = same ? j.erase(it) : std::next(it);
    }
    return j;
}

json toJson(const Account& a) {
    return {{"uid", a.uid},          {"token", a.token},        {"fb_id", a.fbId},     {"name", a.name},
            {"icon", a.icon},        {"avatar", a.avatar},      {"chips", a.chips},    {"level", a.level},
            {"exp", a.exp},          {"slots_uuid", a.slotsUuid}, {"hall_uuid", a.hallUuid}, {"profile", profileJson(a.profile)}};
}

// A field of a stored account, of the type it must have; absent fields keep their defaults.
struct Reader {
    const json& e;
    std::string where;

    [[noreturn]] void bad(const char* key, const char* what) const {
        throw std::runtime_error(where + ": \"" + key + "\" " + what);
    }
    void text(const char* key, std::string& out) const {
        auto it = e.find(key);
        if (it == e.end()) return;
        if (!it->is_string()) bad(key, "is not a text");
        out = it->get<std::string>();
    }
    template <class T>
    void number(const char* key, T& out, int64_t lo, int64_t hi) const {
        auto it = e.find(key);
        if (it == e.end()) return;
        if (!it->is_number_integer()) bad(key, "is not a whole number");
        if (it->is_number_unsigned() ? it->get<uint64_t>() > static_cast<uint64_t>(hi)
                                     : (it->get<int64_t>() < lo || it->get<int64_t>() > hi))
            bad(key, "is out of range");
        out = static_cast<T>(it->get<int64_t>());
    }
};

// Stored records hold whole numbers only: the library casts a fraction, or a number no integer
// holds (1e300), into an integer field with undefined behaviour, so such a record is refused.
bool wholeNumbersOnly(const json& j) {
    std::vector<const json*> open{&j};
    while (!open.empty()) {
        const json* v = open.back();
        open.pop_back();
        if (v->is_number_float()) return false;
        if (v->is_structured())
            for (const auto& child : *v) open.push_back(&child);
    }
    return true;
}

template <class T>
std::optional<T> recordFrom(const json& j) {
    if (!wholeNumbersOnly(j)) return std::nullopt;
    try {
        return j.get<T>();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

Account accountFrom(const json& e, const std::string& where) {
    if (!e.is_object()) throw std::runtime_error(where + ": not an object");
    Reader r{e, where};
    Account a;
    if (!e.contains("uid")) r.bad("uid", "is missing");
    if (!e.contains("token")) r.bad("token", "is missing");
    r.number("uid", a.uid, 1, UINT32_MAX);
    r.text("token", a.token);
    if (!isWellFormedToken(a.token)) r.bad("token", "is malformed");
    r.text("fb_id", a.fbId);
    r.text("name", a.name);
    r.text("icon", a.icon);
    a.avatar = StartingValues::kAvatar;
    r.number("avatar", a.avatar, INT32_MIN, INT32_MAX);
    a.chips = StartingValues::kChips;
    r.number("chips", a.chips, 0, INT64_MAX);
    r.number("level", a.level, 1, INT32_MAX);
    r.number("exp", a.exp, 0, INT64_MAX);
    r.text("slots_uuid", a.slotsUuid);
    r.text("hall_uuid", a.hallUuid);
    if (e.contains("profile")) {
        auto profile = recordFrom<Profile>(e.at("profile"));
        if (!profile) throw std::runtime_error(where + ": \"profile\" is not a valid profile");
        a.profile = std::move(*profile);
    }
    return a;
}

Globals globalsFrom(const json& j, const std::string& where) {
    auto globals = recordFrom<Globals>(j);
    if (!globals) throw std::runtime_error(where + ": not a valid record");
    return std::move(*globals);
}

void fsyncPath(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::string dirOf(const std::string& path) {
    const auto parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

void removeDatabaseFiles(const std::string& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix, ec);
}

// Creates the file, readable by its owner only (it holds the account tokens), before SQLite opens it;
// SQLite gives its -wal and -shm files the same mode.
void createPrivate(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw sql::Error(std::string("cannot create the file: ") + std::strerror(errno));
    ::close(fd);
}

// The marks of a store of ours in the database header: SQLite's application id and the schema
// version in user_version.
constexpr int64_t kApplicationId = 0x4b565354;  // "KVST"
constexpr int64_t kSchemaVersion = 1;

int64_t pragmaNumber(sql::Db& db, const char* text) {
    sql::Statement q(db, text);
    return q.step() ? q.integer(0) : 0;
}

// Refuses a database that is not a store of ours before anything is written to it: it is read
// through a read-only connection and left as it was. A store of the version before the marks is
// known by its tables (those of ours and no others, the accounts table with our columns); an
// empty database is taken as a new store.
void checkOurs(const std::string& path) {
    const std::string foreign = path + ": not a kavoria-server state (a database of another program); left untouched";
    sql::Db db(path, true);
    const int64_t app = pragmaNumber(db, "PRAGMA application_id");
    const int64_t version = pragmaNumber(db, "PRAGMA user_version");
    if (app == kApplicationId) {
        if (version > kSchemaVersion)
            throw std::runtime_error(path + ": a state of a newer kavoria-server (version " + std::to_string(version) +
                                     "); left untouched");
        return;
    }
    if (app != 0 || version != 0) throw std::runtime_error(foreign);
    const std::set<std::string> ours = {"meta", "accounts", "receipts", "share_keys"};
    std::set<std::string> tables;
    sql::Statement q(db, "SELECT type, name FROM sqlite_master");
    while (q.step()) {
        const std::string type = q.text(0), name = q.text(1);
        if (type == "index" && name.rfind("sqlite_autoindex_", 0) == 0) continue;
        if (type != "table" || !ours.count(name)) throw std::runtime_error(foreign);
        tables.insert(name);
    }
    if (tables.empty()) return;
    std::set<std::string> columns;
    sql::Statement c(db, "PRAGMA table_info(accounts)");
    while (c.step()) columns.insert(c.text(1));
    if (!tables.count("meta") || columns != std::set<std::string>{"uid", "token", "fb_id", "data"})
        throw std::runtime_error(foreign);
}

void prepareDatabase(sql::Db& db) {
    sqlite3_busy_timeout(db.handle(), kBusyMs);
    {
        sql::Statement wal(db, "PRAGMA journal_mode=WAL");
        if (!wal.step() || wal.text(0) != "wal") throw sql::Error("cannot switch the journal to WAL");
    }
    // A commit returns once its WAL frames are on disk: an answered change outlives a kill or a crash.
    db.exec("PRAGMA synchronous=FULL");
    db.exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
            "CREATE TABLE IF NOT EXISTS accounts(uid INTEGER PRIMARY KEY, token TEXT NOT NULL UNIQUE, "
            "fb_id TEXT, data TEXT NOT NULL);"
            "CREATE TABLE IF NOT EXISTS receipts(nonce TEXT PRIMARY KEY, data TEXT NOT NULL);"
            "CREATE TABLE IF NOT EXISTS share_keys(key TEXT PRIMARY KEY, data TEXT NOT NULL);");
    db.exec(("PRAGMA application_id=" + std::to_string(kApplicationId) + "; PRAGMA user_version=" +
             std::to_string(kSchemaVersion))
                .c_str());
}

}  // namespace

std::string AccountStore::newToken() {
    static std::random_device rd;
    static const char* hex = "0123456789abcdef";
    for (;;) {
        std::string t = kTokenPrefix;
        for (std::size_t i = 0; i < kTokenDigits / 8; ++i) {
            uint32_t r = rd();
            for (int k = 0; k < 8; ++k, r >>= 4) t.push_back(hex[r & 15]);
        }
        if (!_byToken.count(t)) return t;
    }
}

void AccountStore::index(const Account& a) {
    _byToken[a.token] = a.uid;
    if (!a.fbId.empty()) _byFb[a.fbId] = a.uid;
}

void AccountStore::unindex(const Account& a) {
    auto t = _byToken.find(a.token);
    if (t != _byToken.end() && t->second == a.uid) _byToken.erase(t);
    auto f = _byFb.find(a.fbId);
    if (!a.fbId.empty() && f != _byFb.end() && f->second == a.uid) _byFb.erase(f);
}

Account& AccountStore::create(const std::string& fbId) {
    Account a;
    a.uid = _nextUid++;
    a.token = newToken();
    a.fbId = fbId;
    a.name = (fbId.empty() ? "Guest " : "Player ") + std::to_string(a.uid);
    a.avatar = StartingValues::kAvatar;
    a.chips = StartingValues::kChips;
    a.level = StartingValues::kLevel;
    a.exp = StartingValues::kExp;
    index(a);
    const uint32_t uid = a.uid;
    Account& stored = _accounts[uid] = std::move(a);
    _touched.insert(uid);
    save();
    return stored;
}

Account* AccountStore::touch(uint32_t uid) {
    auto it = _accounts.find(uid);
    if (it == _accounts.end()) return nullptr;
    _touched.insert(uid);
    return &it->second;
}

Account* AccountStore::byUid(uint32_t uid) { return touch(uid); }

const Account* AccountStore::peek(uint32_t uid) const {
    auto it = _accounts.find(uid);
    return it == _accounts.end() ? nullptr : &it->second;
}

Account* AccountStore::byToken(const std::string& token) {
    auto it = _byToken.find(token);
    return it == _byToken.end() ? nullptr : touch(it->second);
}

Account* AccountStore::byFacebookId(const std::string& fbId) {
    auto it = _byFb.find(fbId);
    return it == _byFb.end() ? nullptr : touch(it->second);
}

void AccountStore::bindFacebook(Account& acc, const std::string& fbId) {
    if (!acc.fbId.empty()) _byFb.erase(acc.fbId);
    acc.fbId = fbId;
    if (!fbId.empty()) _byFb[fbId] = acc.uid;
    _touched.insert(acc.uid);
    save();
}

// Copies the WAL back into the database file on a connection and thread of its own, so that a
// commit never waits for it: SQLite would otherwise run it (two syncs and the pages) inside the
// commit that passes the limit. A passive checkpoint takes no lock the writer waits for; each one
// syncs the WAL before and the file after, as SQLite's own does.
class AccountStore::Checkpointer {
public:
    explicit Checkpointer(const std::string& path) : _db(path) {
        sqlite3_busy_timeout(_db.handle(), kBusyMs);
        _db.exec("PRAGMA synchronous=FULL");
        _thread = std::thread([this] { run(); });
    }
    ~Checkpointer() {
        {
            std::lock_guard lock(_m);
            _quit = true;
        }
        _cv.notify_all();
        _thread.join();
    }
    // The writer connection's WAL hook, after every commit: `frames` is the WAL's length.
    static int onCommit(void* self, sqlite3* db, const char* name, int frames) {
        auto* c = static_cast<Checkpointer*>(self);
        if (frames >= kFrames) c->poke();
        // Should the copy fall behind for long (the WAL restarts only once it has caught up),
        // the writer copies itself rather than let the WAL grow without bound.
        if (frames >= kMostFrames) sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }

private:
    static constexpr int kFrames = 1000;  // SQLite's own limit, about 4 MB
    static constexpr int kMostFrames = 20000;
    void poke() {
        {
            std::lock_guard lock(_m);
            _due = true;
        }
        _cv.notify_all();
    }
    void run() {
        for (;;) {
            {
                std::unique_lock lock(_m);
                _cv.wait(lock, [this] { return _quit || _due; });
                if (_quit) return;
                _due = false;
            }
            // A failed copy leaves the WAL as it is, every commit still in it; the next one tries again.
            sqlite3_wal_checkpoint_v2(_db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
    }
    sql::Db _db;
    std::mutex _m;
    std::condition_variable _cv;
    bool _due = false;
    bool _quit = false;
    std::thread _thread;
};

void AccountStore::open(const std::string& path) {
    _path = path;
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (exists && !std::filesystem::is_regular_file(path, ec)) throw std::runtime_error(path + ": not a file");
    try {
        if (exists && !sql::looksLikeDatabase(path) && std::filesystem::file_size(path, ec) > 0) migrateJson(path);
        if (exists && sql::looksLikeDatabase(path)) checkOurs(path);
        if (!exists) createPrivate(path);
        _db = std::make_unique<sql::Db>(path);
        prepareDatabase(*_db);
        loadDatabase();
        // Stop now rather than at the first sign-in when the file cannot be written.
        _db->exec("BEGIN IMMEDIATE; INSERT OR REPLACE INTO meta(key, value) VALUES('version', '1'); COMMIT");
        _checkpointer = std::make_unique<Checkpointer>(path);
        sqlite3_wal_hook(_db->handle(), &Checkpointer::onCommit, _checkpointer.get());
    } catch (const sql::Error& e) {
        _checkpointer.reset();
        _db.reset();
        throw std::runtime_error(path + ": " + e.what());
    }
}

void AccountStore::loadDatabase() {
    std::map<uint32_t, Account> accounts;
    std::unordered_map<std::string, uint32_t> tokens, fbs;
    std::unordered_map<uint32_t, std::string> saved;
    uint32_t nextUid = StartingValues::kFirstUid;
    {
        sql::Statement q(*_db, "SELECT value FROM meta WHERE key = 'next_uid'");
        if (q.step()) {
            const std::string v = q.text(0);
            char* end = nullptr;
            const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
            if (v.empty() || *end || n > UINT32_MAX) throw std::runtime_error(_path + ": next_uid is not a uid");
            nextUid = static_cast<uint32_t>(n);
        }
    }
    sql::Statement q(*_db, "SELECT uid, token, fb_id, data FROM accounts ORDER BY uid");
    while (q.step()) {
        const std::string where = _path + ": account " + std::to_string(q.integer(0));
        const std::string data = q.text(3);
        const json j = json::parse(data, nullptr, false);
        if (j.is_discarded()) throw std::runtime_error(where + ": its record is not valid JSON");
        Account a = accountFrom(j, where);
        if (a.uid != q.integer(0) || tokens.count(a.token)) throw std::runtime_error(where + ": does not match its row");
        // The columns beside the record say what it says (a token column taken from another
        // account would fail every later write of that account on the unique index).
        if (q.isNull(1) || q.text(1) != a.token) throw std::runtime_error(where + ": \"token\" does not match its row");
        if (a.fbId.empty() ? !q.isNull(2) : (q.isNull(2) || q.text(2) != a.fbId))
            throw std::runtime_error(where + ": \"fb_id\" does not match its row");
        if (!a.fbId.empty() && (!facebookIdOf(kFbPrefix + a.fbId) || fbs.count(a.fbId)))
            throw std::runtime_error(where + ": \"fb_id\" is malformed or taken");
        tokens[a.token] = a.uid;
        if (!a.fbId.empty()) fbs[a.fbId] = a.uid;
        if (a.uid >= nextUid) nextUid = a.uid + 1;
        saved[a.uid] = toJson(a).dump();
        accounts[a.uid] = std::move(a);
    }
    Globals globals;
    std::map<std::string, std::string> savedReceipts, savedKeys;
    {
        sql::Statement r(*_db, "SELECT nonce, data FROM receipts");
        while (r.step()) {
            const std::string where = _path + ": receipt " + std::to_string(globals.receipts.size() + 1);
            const json j = json::parse(r.text(1), nullptr, false);
            if (j.is_discarded()) throw std::runtime_error(where + ": its record is not valid JSON");
            auto found = recordFrom<ReceiptRecord>(j);
            if (!found) throw std::runtime_error(where + ": not a valid record");
            ReceiptRecord rec = std::move(*found);
            savedReceipts[r.text(0)] = json(rec).dump();
            globals.receipts[r.text(0)] = std::move(rec);
        }
        sql::Statement k(*_db, "SELECT key, data FROM share_keys");
        while (k.step()) {
            const std::string where = _path + ": invitation key " + std::to_string(globals.shareKeys.size() + 1);
            const json j = json::parse(k.text(1), nullptr, false);
            if (j.is_discarded()) throw std::runtime_error(where + ": its record is not valid JSON");
            auto found = recordFrom<ShareKeyRecord>(j);
            if (!found) throw std::runtime_error(where + ": not a valid record");
            ShareKeyRecord rec = std::move(*found);
            savedKeys[k.text(0)] = json(rec).dump();
            globals.shareKeys[k.text(0)] = std::move(rec);
        }
    }
    _accounts = std::move(accounts);
    _byToken = std::move(tokens);
    _byFb = std::move(fbs);
    _nextUid = _savedNextUid = nextUid;
    _globals = std::move(globals);
    _saved = std::move(saved);
    _savedReceipts = std::move(savedReceipts);
    _savedShareKeys = std::move(savedKeys);
    _touched.clear();
    _globalsTouched = false;
}

void AccountStore::migrateJson(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    json j;
    try {
        j = json::parse(text);
    } catch (const json::parse_error& e) {
        // The parser's own message quotes the text it read, which may be a token.
        throw std::runtime_error(path + ": not a database and not valid JSON (byte " + std::to_string(e.byte) + ")");
    } catch (const json::exception&) {
        throw std::runtime_error(path + ": not a database and not valid JSON (a number out of range)");
    }
    if (!j.is_object()) throw std::runtime_error(path + ": not a state");
    auto list = j.find("accounts");
    if (list == j.end() || !list->is_array()) throw std::runtime_error(path + ": \"accounts\" is not a list");
    uint32_t nextUid = StartingValues::kFirstUid;
    if (auto n = j.find("next_uid"); n != j.end()) {
        if (!n->is_number_unsigned() || n->get<uint64_t>() > UINT32_MAX)
            throw std::runtime_error(path + ": \"next_uid\" is not a uid");
        nextUid = n->get<uint32_t>();
    }
    std::map<uint32_t, Account> accounts;
    std::unordered_map<std::string, uint32_t> tokens, fbs;
    std::size_t n = 0;
    for (const auto& e : *list) {
        const std::string where = path + ": account entry " + std::to_string(++n);
        Account a = accountFrom(e, where);
        if (accounts.count(a.uid) || tokens.count(a.token)) throw std::runtime_error(where + ": uid or token taken twice");
        if (!a.fbId.empty() && (!facebookIdOf(kFbPrefix + a.fbId) || fbs.count(a.fbId)))
            throw std::runtime_error(where + ": \"fb_id\" is malformed or taken");
        tokens[a.token] = a.uid;
        if (!a.fbId.empty()) fbs[a.fbId] = a.uid;
        if (a.uid >= nextUid) nextUid = a.uid + 1;
        accounts[a.uid] = std::move(a);
    }
    Globals globals;
    if (auto g = j.find("globals"); g != j.end()) globals = globalsFrom(*g, path + ": \"globals\"");

    // The JSON text is kept first; the database then replaces the file in one rename, so that a
    // stop at any point leaves either the JSON state (migrated again next time) or the database.
    const std::string backup = path + kJsonBackupSuffix;
    {
        const int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error(backup + ": cannot be written");
        const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) throw std::runtime_error(backup + ": cannot be written");
    }
    const std::string tmp = path + kMigratingSuffix;
    removeDatabaseFiles(tmp);
    try {
        createPrivate(tmp);
        _accounts = std::move(accounts);
        _byToken = std::move(tokens);
        _byFb = std::move(fbs);
        _nextUid = nextUid;
        _globals = std::move(globals);
        _db = std::make_unique<sql::Db>(tmp);
        prepareDatabase(*_db);
        writeAll();
        _db.reset();  // the last connection's close folds the WAL into the file and removes it
    } catch (const sql::Error& e) {
        _db.reset();
        removeDatabaseFiles(tmp);
        throw std::runtime_error(tmp + ": " + e.what());
    }
    std::filesystem::rename(tmp, path);
    fsyncPath(dirOf(path));
}

void AccountStore::writeAll() {
    _db->exec("BEGIN IMMEDIATE");
    sql::Statement acc(*_db, "INSERT OR REPLACE INTO accounts(uid, token, fb_id, data) VALUES(?, ?, ?, ?)");
    for (const auto& [uid, a] : _accounts) {
        acc.bind(1, static_cast<int64_t>(uid)).bind(2, a.token);
        if (a.fbId.empty()) acc.bindNull(3);
        else acc.bind(3, a.fbId);
        acc.bind(4, toJson(a).dump()).run();
    }
    sql::Statement rec(*_db, "INSERT OR REPLACE INTO receipts(nonce, data) VALUES(?, ?)");
    for (const auto& [nonce, r] : _globals.receipts) rec.bind(1, nonce).bind(2, json(r).dump()).run();
    sql::Statement key(*_db, "INSERT OR REPLACE INTO share_keys(key, data) VALUES(?, ?)");
    for (const auto& [k, r] : _globals.shareKeys) key.bind(1, k).bind(2, json(r).dump()).run();
    sql::Statement meta(*_db, "INSERT OR REPLACE INTO meta(key, value) VALUES('next_uid', ?)");
    meta.bind(1, std::to_string(_nextUid)).run();
    _db->exec("COMMIT");
}

namespace {

// Changed and dropped entries of a book kept as one row per key.
struct BookChange {
    std::vector<std::pair<std::string, std::string>> put;
    std::vector<std::string> drop;
    bool empty() const { return put.empty() && drop.empty(); }
};

template <class Live>
BookChange bookDiff(const Live& live, const std::map<std::string, std::string>& saved) {
    BookChange c;
    for (const auto& [k, v] : live) {
        std::string data = json(v).dump();
        auto s = saved.find(k);
        if (s == saved.end() || s->second != data) c.put.emplace_back(k, std::move(data));
    }
    for (const auto& [k, v] : saved)
        if (!live.count(k)) c.drop.push_back(k);
    return c;
}

struct Row {
    uint32_t uid;
    std::string token;
    std::string fbId;
    std::string data;
};

// One transaction's worth of changes, self-contained so that another thread can write it.
struct Batch {
    std::vector<Row> rows;
    BookChange receipts, keys;
    std::optional<uint32_t> nextUid;
};

}  // namespace

struct AccountStore::Undo {
    std::vector<std::pair<uint32_t, std::optional<std::string>>> rows;
    std::vector<std::pair<std::string, std::optional<std::string>>> receipts, keys;
    uint32_t nextUid = 0;
};

// The thread that writes the batches, one at a time, each in one transaction. Its statements are
// prepared once and used on that thread only; the loop touches the database only while no batch
// is in flight (at start), so the connection is never used by two threads at once.
class AccountStore::Writer {
public:
    explicit Writer(sql::Db& db) : _db(db), _thread([this] { run(); }) {}
    ~Writer() {
        {
            std::lock_guard lock(_m);
            _quit = true;
        }
        _cv.notify_all();
        _thread.join();
    }
    void submit(Batch batch, std::function<void()> done) {
        {
            std::lock_guard lock(_m);
            _job = std::move(batch);
            _done = std::move(done);
            _finished = false;
            _error.reset();
        }
        _cv.notify_all();
    }
    // The outcome of the last batch once written: nothing, or SQLite's message.
    std::optional<std::string> wait() {
        std::unique_lock lock(_m);
        _cv.wait(lock, [this] { return _finished; });
        return _error;
    }

private:
    void run() {
        for (;;) {
            Batch batch;
            std::function<void()> done;
            {
                std::unique_lock lock(_m);
                _cv.wait(lock, [this] { return _quit || _job; });
                if (!_job) return;
                batch = std::move(*_job);
                _job.reset();
                done = std::move(_done);
            }
            std::optional<std::string> error;
            try {
                write(batch);
            } catch (const sql::Error& e) {
                error = e.what();
                try {
                    _db.exec("ROLLBACK");
                } catch (const sql::Error&) {
                    // No transaction left to roll back (the failed COMMIT ended it).
                }
            }
            {
                std::lock_guard lock(_m);
                _error = std::move(error);
                _finished = true;
            }
            _cv.notify_all();
            if (done) done();
        }
    }
    sql::Statement& statement(std::unique_ptr<sql::Statement>& s, const char* text) {
        if (!s) s = std::make_unique<sql::Statement>(_db, text);
        return *s;
    }
    void write(const Batch& b) {
        _db.exec("BEGIN IMMEDIATE");
        if (!b.rows.empty()) {
            sql::Statement& put = statement(
                _putAccount, "INSERT INTO accounts(uid, token, fb_id, data) VALUES(?, ?, ?, ?) "
                             "ON CONFLICT(uid) DO UPDATE SET token = excluded.token, fb_id = excluded.fb_id, "
                             "data = excluded.data");
            for (const Row& r : b.rows) {
                put.bind(1, static_cast<int64_t>(r.uid)).bind(2, r.token);
                if (r.fbId.empty()) put.bindNull(3);
                else put.bind(3, r.fbId);
                put.bind(4, r.data).run();
            }
        }
        auto book = [this](const BookChange& c, std::unique_ptr<sql::Statement>& put, const char* putSql,
                           std::unique_ptr<sql::Statement>& drop, const char* dropSql) {
            for (const auto& [k, data] : c.put) statement(put, putSql).bind(1, k).bind(2, data).run();
            for (const auto& k : c.drop) statement(drop, dropSql).bind(1, k).run();
        };
        book(b.receipts, _putReceipt, "INSERT OR REPLACE INTO receipts(nonce, data) VALUES(?, ?)", _dropReceipt,
             "DELETE FROM receipts WHERE nonce = ?");
        book(b.keys, _putKey, "INSERT OR REPLACE INTO share_keys(key, data) VALUES(?, ?)", _dropKey,
             "DELETE FROM share_keys WHERE key = ?");
        if (b.nextUid)
            statement(_putNextUid, "INSERT OR REPLACE INTO meta(key, value) VALUES('next_uid', ?)")
                .bind(1, std::to_string(*b.nextUid))
                .run();
        _db.exec("COMMIT");
    }

    sql::Db& _db;
    std::unique_ptr<sql::Statement> _putAccount, _putReceipt, _dropReceipt, _putKey, _dropKey, _putNextUid;
    std::mutex _m;
    std::condition_variable _cv;
    std::optional<Batch> _job;
    std::function<void()> _done;
    bool _finished = true;
    bool _quit = false;
    std::optional<std::string> _error;
    std::thread _thread;  // last: it starts once the rest is made
};

AccountStore::~AccountStore() {
    // The writer finishes its batch first; then no commit calls the hook of the checkpointer.
    _writer.reset();
    if (_db) sqlite3_wal_hook(_db->handle(), nullptr, nullptr);
    _checkpointer.reset();
}

void AccountStore::commit(bool everything) {
    finishCommit();
    if (everything) _everythingDue = true;
    if (startCommit({})) finishCommit();
}

bool AccountStore::startCommit(std::function<void()> done) {
    if (_inFlight) throw std::logic_error("a commit is in flight");
    if (!_db) {
        _everythingDue = false;
        _touched.clear();
        _globalsTouched = false;
        return false;
    }
    if (_everythingDue) {
        _everythingDue = false;
        for (const auto& [uid, a] : _accounts) _touched.insert(uid);
        _globalsTouched = true;
    }
    Batch batch;
    try {
        for (uint32_t uid : _touched) {
            auto it = _accounts.find(uid);
            if (it == _accounts.end()) continue;
            std::string data = toJson(it->second).dump();
            auto s = _saved.find(uid);
            if (s == _saved.end() || s->second != data)
                batch.rows.push_back({uid, it->second.token, it->second.fbId, std::move(data)});
        }
        if (_globalsTouched) {
            batch.receipts = bookDiff(_globals.receipts, _savedReceipts);
            batch.keys = bookDiff(_globals.shareKeys, _savedShareKeys);
        }
    } catch (const json::exception& e) {
        // A text that is not UTF-8 cannot be written as JSON: the group is not kept.
        rollback();
        throw StorageError(_path + ": " + e.what());
    }
    if (_nextUid != _savedNextUid) batch.nextUid = _nextUid;
    _touched.clear();
    _globalsTouched = false;
    if (batch.rows.empty() && batch.receipts.empty() && batch.keys.empty() && !batch.nextUid) return false;

    // The rows say what the batch writes from now on, so that the next group compares with it;
    // the undo keeps what they said before.
    auto undo = std::make_unique<Undo>();
    undo->nextUid = _savedNextUid;
    for (const Row& r : batch.rows) {
        auto s = _saved.find(r.uid);
        undo->rows.emplace_back(r.uid, s == _saved.end() ? std::nullopt : std::optional<std::string>(s->second));
        _saved[r.uid] = r.data;
    }
    auto apply = [](const BookChange& c, std::map<std::string, std::string>& saved, auto& undone) {
        for (const auto& [k, data] : c.put) {
            auto s = saved.find(k);
            undone.emplace_back(k, s == saved.end() ? std::nullopt : std::optional<std::string>(s->second));
            saved[k] = data;
        }
        for (const auto& k : c.drop) {
            auto s = saved.find(k);
            if (s == saved.end()) continue;
            undone.emplace_back(k, std::move(s->second));
            saved.erase(s);
        }
    };
    apply(batch.receipts, _savedReceipts, undo->receipts);
    apply(batch.keys, _savedShareKeys, undo->keys);
    _savedNextUid = _nextUid;
    if (!_writer) _writer = std::make_unique<Writer>(*_db);
    _inFlight = std::move(undo);
    _writer->submit(std::move(batch), std::move(done));
    return true;
}

void AccountStore::finishCommit() {
    if (!_inFlight) return;
    const auto error = _writer->wait();
    const std::unique_ptr<Undo> undo = std::move(_inFlight);
    if (!error) {
        ++_commits;
        return;
    }
    // Back to what the database holds: the batch's rows as they were, and every account the batch
    // wrote or the requests since looked up goes back to its row.
    for (auto& [uid, old] : undo->rows) {
        if (old) _saved[uid] = std::move(*old);
        else _saved.erase(uid);
        _touched.insert(uid);
    }
    auto restore = [](auto& undone, std::map<std::string, std::string>& saved) {
        for (auto it = undone.rbegin(); it != undone.rend(); ++it) {
            if (it->second) saved[it->first] = std::move(*it->second);
            else saved.erase(it->first);
        }
    };
    restore(undo->receipts, _savedReceipts);
    restore(undo->keys, _savedShareKeys);
    if (!undo->receipts.empty() || !undo->keys.empty()) _globalsTouched = true;
    _savedNextUid = undo->nextUid;
    rollback();
    throw StorageError(_path + ": " + *error);
}

void AccountStore::discard() {
    if (_db) rollback();
}

void AccountStore::rollback() {
    for (uint32_t uid : _touched) {
        auto it = _accounts.find(uid);
        if (it == _accounts.end()) continue;
        unindex(it->second);
        auto s = _saved.find(uid);
        if (s == _saved.end()) {
            _accounts.erase(it);  // made by the failed operation
            continue;
        }
        it->second = accountFrom(json::parse(s->second), "account");
        index(it->second);
    }
    if (_globalsTouched) {
        Globals g;
        for (const auto& [k, data] : _savedReceipts) g.receipts[k] = json::parse(data).get<ReceiptRecord>();
        for (const auto& [k, data] : _savedShareKeys) g.shareKeys[k] = json::parse(data).get<ShareKeyRecord>();
        _globals = std::move(g);
    }
    _nextUid = _savedNextUid;
    _touched.clear();
    _globalsTouched = false;
}

}  // namespace standin
