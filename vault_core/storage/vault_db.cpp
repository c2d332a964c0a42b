// The vault file: creating and opening it, its own records (key wraps, times,
// name), the key's life and the locks reads and writes share.
#include "vault_core/storage/vault_db.h"

#include "vault_core/core_error.h"
#include "vault_core/storage/files.h"
#include "vault_core/storage/vault_db_internal.h"
#include "vault_core/storage/vault_meta.h"

#include <algorithm>
#include <system_error>

namespace pelmora::core {

namespace {

const std::string kSchema = std::string("CREATE TABLE IF NOT EXISTS items") + vaultdb::kItemsTable + ";" + R"sql(
CREATE TABLE IF NOT EXISTS vault_meta(key TEXT PRIMARY KEY, value BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS history(
  item_id TEXT NOT NULL, version INTEGER NOT NULL, saved_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL, reason TEXT NOT NULL,
  meta BLOB NOT NULL, content BLOB NOT NULL, PRIMARY KEY(item_id, version));
CREATE TABLE IF NOT EXISTS conflicts(
  item_id TEXT NOT NULL, version INTEGER NOT NULL, found_at INTEGER NOT NULL,
  meta BLOB NOT NULL, content BLOB NOT NULL, PRIMARY KEY(item_id, version));
CREATE TABLE IF NOT EXISTS attachments(
  id TEXT PRIMARY KEY, item_id TEXT NOT NULL, created_at INTEGER NOT NULL,
  meta BLOB NOT NULL, data BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS attachments_item ON attachments(item_id);
CREATE TABLE IF NOT EXISTS manifest(bucket INTEGER PRIMARY KEY, body BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS verdicts(
  item_id TEXT PRIMARY KEY, version INTEGER NOT NULL, body BLOB NOT NULL) WITHOUT ROWID;
)sql";

void vaultDbLockResult(int rc)
{
    if (rc != 0)
        throw CoreError::internal<R::vaultLockFailed>(std::generic_category().message(rc));
}

std::int64_t pageSize(sql::Database& db)
{
    auto s = db.prepare("PRAGMA page_size");
    return s.step() && s.int64(0) > 0 ? s.int64(0) : 4096;
}

void configure(sql::Database& db)
{
    db.exec("PRAGMA journal_mode=WAL");
    // Every answered write survives a crash of the process or the machine.
    db.exec("PRAGMA synchronous=FULL");
    // The log is emptied at each checkpoint; without a limit its file keeps
    // the size of the largest burst (megabytes after an import) while open.
    db.exec("PRAGMA journal_size_limit=1048576");
    // A checkpoint every 4 MiB of log, as SQLite's default of 1000 pages
    // gives with 4 KiB pages: new files have 16 KiB ones.
    db.exec(("PRAGMA wal_autocheckpoint=" + std::to_string((4 << 20) / pageSize(db))).c_str());
    db.exec("PRAGMA secure_delete=ON");
    // Capped at 2 MiB: a list or deep search decrypts every row, which costs
    // far more than reading pages the system already caches, so a cache that
    // held a whole vault (8 MiB held all of a 10 000-item one) bought no
    // speed and stayed in the application's memory while it was unlocked.
    db.exec("PRAGMA cache_size=-2048");
    db.exec("PRAGMA foreign_keys=OFF");
}

} // namespace

void VaultDb::create(const std::filesystem::path& path, const std::string& vaultId, const SecureKey& vaultKey,
                     std::string_view wrappedKey, std::int64_t createdAt, std::string_view sealedName)
{
    if (!files::isValidId(vaultId))
        throw CoreError::invalidInput<R::invalidVaultId>();
    files::ensurePrivateDirectory(path.parent_path());
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        throw CoreError::alreadyExists<R::vaultExists>(vaultId);
    // The WAL and shared-memory files take the database file's mode.
    files::touchPrivateFile(path);
    try {
        {
            sql::Database db(path, false);
            // Set before the first page is written; fixed for the file's life
            // once it is in WAL mode. An item row is about 500 bytes, and a
            // 4 KiB page left some 9 % of the item pages unused, 16 KiB under 1 %.
            db.exec("PRAGMA page_size=16384");
            configure(db);
            db.exec(kSchema.c_str());
            sql::Transaction tx(db);
            VaultMeta meta(db);
            meta.putNumber(metakey::format, kFormat);
            meta.putText(metakey::vaultId, vaultId);
            meta.putBytes(metakey::vaultKey, wrappedKey);
            meta.putNumber(metakey::createdAt, createdAt);
            meta.putNumber(metakey::updatedAt, createdAt);
            meta.putBytes(metakey::name, sealedName);
            tx.commit();
        }
        // The empty manifest, before anyone can open the file as a vault.
        VaultDb db(path, vaultId);
        db.key_ = vaultKey.clone();
        sql::Transaction tx(db.db_);
        db.writeTopLocked(0);
        tx.commit();
    } catch (...) {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::path p = path;
            p += suffix;
            std::filesystem::remove(p, ec);
        }
        throw;
    }
}

VaultDb::VaultDb(const std::filesystem::path& path, std::string vaultId) : path_(path), vaultId_(std::move(vaultId))
{
    try {
        db_ = sql::Database(path, false);
        // Read before anything is written: an empty or foreign file stays as it was.
        auto table = db_.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'vault_meta'");
        if (!table.step() || table.int64(0) == 0)
            throw CoreError::corrupted<R::notAVaultDatabase>(vaultId_);
        VaultMeta meta(db_);
        const std::optional<std::int64_t> format = meta.number(metakey::format);
        if (!format)
            throw CoreError::corrupted<R::vaultHasNoFormat>(vaultId_);
        if (*format > kFormat || *format < 1)
            throw CoreError::unsupportedSchema(static_cast<std::uint16_t>(*format));
        format_ = static_cast<int>(*format);
        if (meta.text(metakey::vaultId) != vaultId_)
            throw CoreError::corrupted<R::vaultFileForeign>(vaultId_);
        configure(db_);
        db_.exec(kSchema.c_str()); // tables added by later versions
    } catch (const CoreError& e) {
        // A damaged file may fail anywhere above, with SQLite's own words.
        if (e.kind() == CoreError::Kind::Internal)
            throw CoreError::corrupted<R::vaultUnreadable>(vaultId_, e.what());
        const bool named = std::string_view(e.what()).find(vaultId_) != std::string_view::npos;
        if (e.kind() == CoreError::Kind::Corrupted && !named)
            throw CoreError::corrupted<R::vaultFailure>(vaultId_, e.what());
        throw;
    }
}

std::string VaultDb::wrappedKey()
{
    std::lock_guard lock(mutex_);
    std::optional<std::string> wrapped = VaultMeta(db_).bytes(metakey::vaultKey);
    if (!wrapped)
        throw CoreError::corrupted<R::vaultHasNoKey>(vaultId_);
    return std::move(*wrapped);
}

std::optional<std::string> VaultDb::nextWrappedKey()
{
    std::lock_guard lock(mutex_);
    return VaultMeta(db_).bytes(metakey::vaultKeyNext);
}

void VaultDb::setNextWrappedKey(std::string_view wrapped)
{
    std::lock_guard lock(mutex_);
    VaultMeta(db_).putBytes(metakey::vaultKeyNext, wrapped);
}

void VaultDb::promoteNextWrappedKey()
{
    std::lock_guard lock(mutex_);
    sql::Transaction tx(db_);
    VaultMeta meta(db_);
    if (const std::optional<std::string> next = meta.bytes(metakey::vaultKeyNext)) {
        meta.putBytes(metakey::vaultKey, *next);
        meta.erase(metakey::vaultKeyNext);
    }
    tx.commit();
}

std::int64_t VaultDb::createdAt()
{
    std::lock_guard lock(mutex_);
    return VaultMeta(db_).number(metakey::createdAt).value_or(0);
}

std::int64_t VaultDb::updatedAt()
{
    std::lock_guard lock(mutex_);
    return VaultMeta(db_).number(metakey::updatedAt).value_or(0);
}

std::optional<std::string> VaultDb::registryName()
{
    std::lock_guard lock(mutex_);
    return VaultMeta(db_).bytes(metakey::name);
}

void VaultDb::setRegistryName(std::string_view sealedName)
{
    std::lock_guard lock(mutex_);
    VaultMeta(db_).putBytes(metakey::name, sealedName);
}

void VaultDb::touchUpdated(std::int64_t now)
{
    VaultMeta(db_).putNumber(metakey::updatedAt, now);
}

void VaultDb::setKey(SecureKey key)
{
    std::lock_guard lock(mutex_);
    waitForKeyReadersLocked();
    key_ = std::move(key);
    dropTitleIndexLocked();
}

std::uint64_t VaultDb::checkIntegrity()
{
    std::lock_guard lock(mutex_);
    if (key_.empty() || closing())
        throw CoreError::notUnlocked();
    // The manifest in memory is about to be replaced (by an upgrade too).
    dropManifestViews();
    if (format_ < kFormat)
        migrateLocked();
    std::vector<std::vector<OpenedEntry>> listed = loadManifestLocked();
    compareRowsLocked(std::move(listed));
    manifestLoaded_ = true;
    compactedItems_ = static_cast<std::size_t>(
        std::max<std::int64_t>(VaultMeta(db_).number(metakey::compactedItems).value_or(0), 0));
    return generation_;
}

bool VaultDb::countedByAccount()
{
    std::lock_guard lock(mutex_);
    return countedByAccount_;
}

void VaultDb::markCountedByAccount()
{
    std::lock_guard lock(mutex_);
    countedByAccount_ = true;
}

void VaultDb::compactLocked() noexcept
{
    // Only space is at stake: a file left uncompacted is whole and current.
    try {
        db_.exec("VACUUM");
        compactedItems_ = manifest_.size();
        VaultMeta(db_).putNumber(metakey::compactedItems, static_cast<std::int64_t>(compactedItems_));
        // The whole file went through the log: empty it now, not at the next
        // checkpoint, so it does not hold a copy of the file meanwhile.
        db_.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (...) {
    }
}

void VaultDb::compactIfGrownLocked() noexcept
{
    const std::size_t items = manifest_.size();
    if (items >= kCompactFrom && items >= compactedItems_ + compactedItems_ / 4)
        compactLocked();
}

std::uint64_t VaultDb::generation()
{
    std::lock_guard lock(mutex_);
    return generation_;
}

void VaultDb::setCommitHook(std::function<void(const std::string&, std::uint64_t)> hook)
{
    std::lock_guard lock(mutex_);
    commitHook_ = std::move(hook);
}

void VaultDb::notifyCommit() noexcept
{
    if (commitHook_)
        commitHook_(vaultId_, generation_);
}

void VaultDb::wipeKey(Leftovers& wiped)
{
    closing_.store(true);
    std::lock_guard lock(mutex_);
    waitForKeyReadersLocked();
    wiped.keep(std::move(key_));
    if (titleIndex_) {
        titleIndex_->wipeTitles();
        wiped.keep(std::move(titleIndex_));
    }
}

void VaultDb::bindLockEpoch(std::shared_ptr<const std::atomic<std::uint64_t>> requests, std::uint64_t at)
{
    lockRequests_ = std::move(requests);
    openedAt_ = at;
}

bool VaultDb::closing() const
{
    return closing_.load(std::memory_order_relaxed)
        || (lockRequests_ && lockRequests_->load(std::memory_order_relaxed) != openedAt_);
}

void VaultDb::requireOpen() const
{
    if (closing())
        throw CoreError::notUnlocked();
}

void VaultDb::requireKey() const
{
    // Nothing is read or written before the rows were checked against the manifest.
    if (key_.empty() || closing() || !manifestLoaded_)
        throw CoreError::notUnlocked();
}

VaultDb::WriterFirstLock::WriterFirstLock()
{
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    const int rc = pthread_rwlock_init(&rw_, &attr);
    pthread_rwlockattr_destroy(&attr);
    vaultDbLockResult(rc);
}

VaultDb::WriterFirstLock::~WriterFirstLock() { pthread_rwlock_destroy(&rw_); }

void VaultDb::WriterFirstLock::lock() { vaultDbLockResult(pthread_rwlock_wrlock(&rw_)); }

void VaultDb::WriterFirstLock::unlock() { pthread_rwlock_unlock(&rw_); }

void VaultDb::WriterFirstLock::lock_shared() { vaultDbLockResult(pthread_rwlock_rdlock(&rw_)); }

void VaultDb::WriterFirstLock::unlock_shared() { pthread_rwlock_unlock(&rw_); }

VaultDb::KeyRead::KeyRead(VaultDb& db) : db_(db)
{
    db_.keyReaders_.fetch_add(1);
}

VaultDb::KeyRead::~KeyRead()
{
    if (db_.keyReaders_.fetch_sub(1) == 1)
        db_.keyReaders_.notify_all();
}

void VaultDb::waitForKeyReadersLocked()
{
    // Readers leave without the vault's lock, so waiting under it is safe,
    // and no new one enters while it is held.
    for (auto n = keyReaders_.load(); n != 0; n = keyReaders_.load())
        keyReaders_.wait(n);
}

VaultDb::ReadConnection::ReadConnection(VaultDb& db) : db_(db)
{
    {
        std::lock_guard lock(db_.readersMutex_);
        if (!db_.idleReaders_.empty()) {
            connection_ = std::move(db_.idleReaders_.back());
            db_.idleReaders_.pop_back();
            return;
        }
    }
    connection_ = std::make_unique<sql::Database>(db_.path_, false);
    connection_->exec("PRAGMA query_only=ON");
    // A reader looks up one row at a time: a few pages keep the trees' upper
    // levels. At the default 2 MiB each pooled reader kept the pages of every
    // row it had read, some 7 MiB after a full pass, while the vault was open.
    connection_->exec("PRAGMA cache_size=-256");
}

VaultDb::ReadConnection::~ReadConnection()
{
    try {
        std::lock_guard lock(db_.readersMutex_);
        db_.idleReaders_.push_back(std::move(connection_));
    } catch (...) {
        // Not kept: closed here.
    }
}

} // namespace pelmora::core
