// A small RAII face of the SQLite C library: one connection, prepared statements, and errors as
// exceptions that carry SQLite's own message (which never holds row values).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace standin::sql {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Db;

class Statement {
public:
    Statement(Db& db, const char* text);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, int64_t v);
    Statement& bind(int index, const std::string& v);
    Statement& bindNull(int index);
    // Steps once: true when a row is there to read.
    bool step();
    // Runs to the end (statements that return no rows).
    void run();
    void reset();

    int64_t integer(int col) const;
    std::string text(int col) const;
    bool isNull(int col) const;

private:
    Db& _db;
    sqlite3_stmt* _stmt = nullptr;
};

class Db {
public:
    // Opens (creating) the database file; throws Error. `readOnly` opens an existing file only
    // to read it, so that nothing of a file that may not be ours is written.
    explicit Db(const std::string& path, bool readOnly = false);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    void exec(const char* text);
    [[noreturn]] void fail(const std::string& what) const;
    sqlite3* handle() const { return _db; }

private:
    sqlite3* _db = nullptr;
};

// True when the file starts with SQLite's header (an empty or missing file is not a database).
bool looksLikeDatabase(const std::string& path);

}  // namespace standin::sql
