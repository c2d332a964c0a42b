/*
 * Wraps an SQLite connection, its statements and its transactions in objects that release them on
 * leaving scope. A Database prepares Statements, either fresh ones that are finalised at the end
 * or cached ones that are reset and lent again. Values are bound, step moves through the rows, and
 * the column readers read the current one. Failed preparing, stepping and exec calls go through
 * Database::fail, which picks the kind of CoreError. Statements and transactions point back to
 * their Database, so it must outlive their use.
 */
#include "vault_core/storage/sqlite.h"

#include <cstdio>

#include "vault_core/core_error.h"

namespace pelmora::core::sql {

Database::Database(const std::filesystem::path& path, bool create) : name_(path.filename().string())
{
    // NOMUTEX leaves out SQLite's own locking, so two threads must not use one connection at the
    // same time. NOFOLLOW refuses a path that is a symbolic link.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX
        | SQLITE_OPEN_NOFOLLOW;
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. Its message is copied before
        // the close, and the close is done here because a throwing constructor runs no destructor.
        const std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        if (rc == SQLITE_CANTOPEN && !create)
            throw CoreError::notFound<R::databaseMissing>(name_);
        throw CoreError::io<R::databaseNotOpened>(name_, msg);
    }
    sqlite3_extended_result_codes(db_, 1);
    // Waits up to five seconds for another connection's lock before reporting SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
}

Database::~Database() { close(); }

Database& Database::operator=(Database&& o) noexcept
{
    if (this != &o) {
        close();
        db_ = o.db_;
        name_ = std::move(o.name_);
        cached_ = std::move(o.cached_);
        o.db_ = nullptr;
    }
    return *this;
}

void Database::finalizeCached() noexcept
{
    for (auto& [sql, cached] : cached_)
        sqlite3_finalize(cached.stmt);
    cached_.clear();
}

void Database::close()
{
    // Cached statements go first, so a Statement lent by prepareCached must be gone by now. With
    // one from prepare still alive, sqlite3_close_v2 puts off the real close until it is
    // finalised.
    finalizeCached();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void Database::fail(int rc, const char* what) const
{
    // Extended codes keep the primary one in the low byte: SQLITE_IOERR_READ is 266, and 266 &
    // 0xff is 10, SQLITE_IOERR.
    const int primary = rc & 0xff;
    const wire::Reason msg = wire::reason<R::databaseFailure>(what, name_, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
        throw CoreError::corrupted<R::databaseNotReadable>(name_, sqlite3_errstr(rc));
    if (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN
        || primary == SQLITE_PERM || primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        throw CoreError::io(msg);
    throw CoreError::internal(msg);
}

void Database::exec(const char* sql)
{
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    // The copy of the message is not needed, as fail asks the connection for it. Freeing null does
    // nothing.
    sqlite3_free(err);
    if (rc != SQLITE_OK)
        fail(rc, "statement failed");
}

Statement Database::prepare(const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement in the text is compiled; exec runs several.
    const int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, "cannot prepare statement");
    return Statement(*this, stmt);
}

Statement Database::prepareCached(const std::string& sql)
{
    auto it = cached_.find(sql);
    if (it == cached_.end()) {
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK)
            fail(rc, "cannot prepare statement");
        try {
            // The map may run out of memory while adding, and nothing else owns the statement yet.
            it = cached_.emplace(sql, CachedStatement{stmt, false}).first;
        } catch (...) {
            sqlite3_finalize(stmt);
            throw;
        }
    }
    // Sharing it would reset the outer user's rows. The fresh one carries no flag, so its
    // Statement finalises it.
    if (it->second.inUse)
        return prepare(sql.c_str());
    it->second.inUse = true;
    return Statement(*this, it->second.stmt, &it->second.inUse);
}

// Counts the latest INSERT, UPDATE or DELETE. Other statements leave the number as it was, so read
// it straight after the write.
std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

std::pair<std::int64_t, std::int64_t> Database::contentStamp()
{
    // data_version moves only for other connections' commits, the total
    // count only for this one's writes: together they miss none.
    auto s = prepareCached("PRAGMA data_version");
    const std::int64_t others = s.step() ? s.int64(0) : -1;
    return {sqlite3_total_changes64(db_), others};
}

Statement::~Statement()
{
    // Moved from: the new owner does the releasing.
    if (!stmt_)
        return;
    if (cachedInUse_) {
        // Reset at once: a statement left stepping would hold its read
        // transaction open, and its bound values (ids) would linger.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        *cachedInUse_ = false;
    } else {
        sqlite3_finalize(stmt_);
    }
}

Statement& Statement::bind(int index, std::int64_t v)
{
    // Indexes start at 1. A statement that has been stepped must be reset before it is bound
    // again.
    sqlite3_bind_int64(stmt_, index, v);
    return *this;
}

Statement& Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go before step.
    sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes)
{
    // A zero-length blob must still be a blob, not NULL.
    static constexpr char empty = 0;
    sqlite3_bind_blob64(stmt_, index, bytes.empty() ? &empty : bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind(int index, std::optional<std::int64_t> v)
{
    if (v)
        sqlite3_bind_int64(stmt_, index, *v);
    else
        sqlite3_bind_null(stmt_, index);
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Ends the failed run before the throw, so it does not stay active while the exception
    // travels.
    sqlite3_reset(stmt_);
    db_->fail(rc, "statement failed");
}

void Statement::reset()
{
    sqlite3_reset(stmt_);
    // sqlite3_reset alone keeps the bound values. After this each parameter is NULL until bound
    // again.
    sqlite3_clear_bindings(stmt_);
}

bool Statement::isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

// NULL reads as 0 here; optInt64 tells the two apart.
std::int64_t Statement::int64(int col) const { return sqlite3_column_int64(stmt_, col); }

std::optional<std::int64_t> Statement::optInt64(int col) const
{
    if (isNull(col))
        return std::nullopt;
    return sqlite3_column_int64(stmt_, col);
}

std::string Statement::text(int col) const
{
    // The text is fetched before its length, since fetching may convert the value and change its
    // byte count. NULL becomes an empty string.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
}

std::string_view Statement::blob(int col) const
{
    // SQLite returns null for a zero-length blob as well as for NULL, so only isNull tells them
    // apart. The view also ends with a reset or with the Statement.
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string_view();
}

// IMMEDIATE takes the write lock now, so a busy database fails here and not midway through the
// writes. SQLite refuses a BEGIN inside another transaction, so these do not nest.
Transaction::Transaction(Database& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction()
{
    if (!done_) {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
            // SQLite rolls back on its own when the connection closes; say so.
            std::fprintf(stderr, "[Pelmora] core: a transaction could not be rolled back\n");
        }
    }
}

void Transaction::commit()
{
    db_.exec("COMMIT");
    // Set only after COMMIT succeeds, so a failed one is still rolled back by the destructor.
    done_ = true;
}

} // namespace pelmora::core::sql
