// A thin RAII layer over SQLite: one connection, prepared statements with bound
// parameters only, errors as CoreError.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace pelmora::core::sql {

class Statement;

class Database {
public:
    Database() = default;
    // Opens (creating when asked) the database file. Throws CoreError.
    Database(const std::filesystem::path& path, bool create);
    ~Database();
    Database(Database&& o) noexcept : db_(o.db_), name_(std::move(o.name_)), cached_(std::move(o.cached_))
    {
        o.db_ = nullptr;
    }
    Database& operator=(Database&& o) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void close();
    // For fixed statements only (schema, pragmas, transactions): never data.
    void exec(const char* sql);
    Statement prepare(const char* sql);
    // The same statement kept prepared for the connection's life (reads on
    // hot paths): handed back reset when the returned Statement goes. One
    // already in use is prepared afresh, so nesting is safe.
    Statement prepareCached(const std::string& sql);
    std::int64_t changes() const;
    // Changes differently as soon as the file's content may have: a row
    // written on this connection (committed or not) or a commit by another.
    std::pair<std::int64_t, std::int64_t> contentStamp();
    [[noreturn]] void fail(int rc, const char* what) const;

private:
    struct CachedStatement {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };

    void finalizeCached() noexcept;

    sqlite3* db_ = nullptr;
    std::string name_;
    // Nodes keep their address, so a statement in use can hand its flag back.
    std::unordered_map<std::string, CachedStatement> cached_;
};

class Statement {
public:
    Statement(Database& db, sqlite3_stmt* stmt, bool* cachedInUse = nullptr)
        : db_(&db), stmt_(stmt), cachedInUse_(cachedInUse)
    {
    }
    ~Statement();
    Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_), cachedInUse_(o.cachedInUse_)
    {
        o.stmt_ = nullptr;
        o.cachedInUse_ = nullptr;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    Statement& bind(int index, std::int64_t v);
    Statement& bind(int index, std::string_view text);
    Statement& bindBlob(int index, std::string_view bytes);
    Statement& bind(int index, std::optional<std::int64_t> v);

    // True while a row is available.
    bool step();
    void run() { while (step()) {} }
    void reset();

    bool isNull(int col) const;
    std::int64_t int64(int col) const;
    std::optional<std::int64_t> optInt64(int col) const;
    std::string text(int col) const;
    std::string_view blob(int col) const; // valid until the next step

private:
    Database* db_;
    sqlite3_stmt* stmt_;
    bool* cachedInUse_; // set: the connection's cached statement, reset rather than finalised
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left by an exception.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& db_;
    bool done_ = false;
};

} // namespace pelmora::core::sql
