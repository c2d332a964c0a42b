// A thin RAII layer over SQLite: one connection, prepared statements with bound
// parameters only, errors as CoreError.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora::core::sql {

class Statement;

class Database {
public:
    Database() = default;
    // Opens (creating when asked) the database file. Throws CoreError.
    Database(const std::filesystem::path& path, bool create);
    ~Database();
    Database(Database&& o) noexcept : db_(o.db_), name_(std::move(o.name_)) { o.db_ = nullptr; }
    Database& operator=(Database&& o) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void close();
    // For fixed statements only (schema, pragmas, transactions): never data.
    void exec(const char* sql);
    Statement prepare(const char* sql);
    std::int64_t changes() const;
    [[noreturn]] void fail(int rc, const char* what) const;

private:
    sqlite3* db_ = nullptr;
    std::string name_;
};

class Statement {
public:
    Statement(Database& db, sqlite3_stmt* stmt) : db_(&db), stmt_(stmt) {}
    ~Statement();
    Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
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
