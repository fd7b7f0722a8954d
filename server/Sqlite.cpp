/*
 * Opens one SQLite connection, runs prepared statements on it and turns failed calls into Error
 * with SQLite's message. A Statement is bound, stepped and read, then reset before it is bound
 * again. It keeps a reference to its Db, so it must be destroyed first: sqlite3_close refuses to
 * close while statements remain.
 */
#include "server/Sqlite.h"

#include <sqlite3.h>

#include <cstring>
#include <fstream>

namespace standin::sql {

Db::Db(const std::string& path, bool readOnly) {
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still leave a handle, and no destructor runs after a throwing
        // constructor, so the message is copied and the handle closed here.
        const std::string msg = _db ? sqlite3_errmsg(_db) : sqlite3_errstr(rc);
        sqlite3_close(_db);
        _db = nullptr;
        throw Error(msg);
    }
    sqlite3_extended_result_codes(_db, 1);
}

Db::~Db() { sqlite3_close(_db); }

void Db::exec(const char* text) {
    char* err = nullptr;
    if (sqlite3_exec(_db, text, nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string msg = err ? err : sqlite3_errmsg(_db);
        sqlite3_free(err);
        throw Error(msg);
    }
}

void Db::fail(const std::string& what) const { throw Error(what + ": " + sqlite3_errmsg(_db)); }

Statement::Statement(Db& db, const char* text) : _db(db) {
    if (sqlite3_prepare_v2(db.handle(), text, -1, &_stmt, nullptr) != SQLITE_OK) db.fail("prepare");
}

Statement::~Statement() { sqlite3_finalize(_stmt); }

Statement& Statement::bind(int index, int64_t v) {
    if (sqlite3_bind_int64(_stmt, index, v) != SQLITE_OK) _db.fail("bind");
    return *this;
}

Statement& Statement::bind(int index, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so v may be a temporary.
    if (sqlite3_bind_text(_stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        _db.fail("bind");
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (sqlite3_bind_null(_stmt, index) != SQLITE_OK) _db.fail("bind");
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The reset makes the statement runnable again; the connection keeps the error message for
    // fail.
    sqlite3_reset(_stmt);
    _db.fail("step");
}

void Statement::run() {
    while (step()) {
    }
    reset();
}

void Statement::reset() {
    sqlite3_reset(_stmt);
    // sqlite3_reset alone keeps the old bindings; once cleared, a parameter not bound again reads
    // as NULL.
    sqlite3_clear_bindings(_stmt);
}

int64_t Statement::integer(int col) const { return sqlite3_column_int64(_stmt, col); }

std::string Statement::text(int col) const {
    // Text comes before length because a conversion can change the byte count. NULL gives an empty
    // string.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(_stmt, col))) : std::string();
}

bool Statement::isNull(int col) const { return sqlite3_column_type(_stmt, col) == SQLITE_NULL; }

bool looksLikeDatabase(const std::string& path) {
    static const char header[] = "SQLite format 3";  // 16 bytes with its NUL
    std::ifstream in(path, std::ios::binary);
    char buf[sizeof header] = {};
    // A missing file, or one shorter than 16 bytes, fails this read.
    if (!in.read(buf, sizeof buf)) return false;
    return std::memcmp(buf, header, sizeof header) == 0;
}

}  // namespace standin::sql
