#include "vault_core/storage/vault_db.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/files.h"

#include <sodium.h>
#include <zlib.h>

#include <cstdlib>
#include <map>
#include <shared_mutex>
#include <system_error>

namespace pelmora::core {

namespace {

constexpr std::uint8_t kMetaFormat = 1;

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS vault_meta(key TEXT PRIMARY KEY, value BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS items(
  id TEXT PRIMARY KEY, version INTEGER NOT NULL,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
  last_used_at INTEGER, archived_at INTEGER, deleted_at INTEGER,
  meta BLOB NOT NULL, content BLOB NOT NULL);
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
)sql";

constexpr const char* kItemColumns =
    "id, version, created_at, updated_at, last_used_at, archived_at, deleted_at, meta";
const std::string kVaultDbItemById = std::string("SELECT ") + kItemColumns + ", content FROM items WHERE id = ?";
const std::string kVaultDbAttachmentsOfItem =
    "SELECT id, created_at, meta FROM attachments WHERE item_id = ? ORDER BY created_at, rowid";

void vaultDbLockResult(int rc)
{
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "vault lock");
}

// Titles are matched with ASCII letters folded, as the tools name items.
std::string vaultDbFoldedTitle(std::string_view title)
{
    std::string out(title);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string num(std::int64_t v) { return std::to_string(v); }
std::string num(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); }

// Live rows: the meta blob carries the row's clear state, so no column can
// be edited on its own; the content blob is bound to the same version.
std::string metaAd(const std::string& vault, const ItemHeader& h)
{
    return aead::withNul({"pelmora/item/v2", vault, h.id, std::to_string(h.version), "meta", num(h.createdAt),
                          num(h.updatedAt), num(h.lastUsedAt), num(h.archivedAt), num(h.deletedAt)});
}

std::string contentAd(const std::string& vault, const std::string& item, std::uint32_t version)
{
    return aead::withNul({"pelmora/item/v2", vault, item, std::to_string(version), "content"});
}

// Saved versions have roles of their own: a history blob never opens as a live row.
std::string historyMetaAd(const std::string& vault, const std::string& item, const HistoryInfo& info,
                          std::int64_t createdAt)
{
    return aead::withNul({"pelmora/item/v2", vault, item, std::to_string(info.version), "history-meta",
                          num(info.savedAt), num(createdAt), info.reason});
}

std::string historyContentAd(const std::string& vault, const std::string& item, std::uint32_t version)
{
    return aead::withNul({"pelmora/item/v2", vault, item, std::to_string(version), "history-content"});
}

std::string conflictMetaAd(const std::string& vault, const std::string& item, std::uint32_t version,
                           std::int64_t foundAt)
{
    return aead::withNul({"pelmora/item/v2", vault, item, std::to_string(version), "conflict-meta", num(foundAt)});
}

std::string conflictContentAd(const std::string& vault, const std::string& item, std::uint32_t version)
{
    return aead::withNul({"pelmora/item/v2", vault, item, std::to_string(version), "conflict-content"});
}

std::string attachmentMetaAd(const std::string& vault, const std::string& item, const std::string& att,
                             std::int64_t createdAt)
{
    return aead::withNul({"pelmora/attachment/v2", vault, item, att, "meta", num(createdAt)});
}

std::string attachmentDataAd(const std::string& vault, const std::string& item, const std::string& att)
{
    return aead::withNul({"pelmora/attachment/v2", vault, item, att, "data"});
}

ManifestEntry entryOf(const ItemHeader& h)
{
    return {h.version, h.createdAt, h.updatedAt, h.lastUsedAt, h.archivedAt, h.deletedAt};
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
    // Room for a large vault's rows (sealed as they are on disk) between
    // lists, capped at 8 MiB: a list or deep search decrypts every row, which
    // costs far more than reading pages the system already caches, and at
    // 100 000 items a larger cache was a tenth of the application's memory.
    db.exec("PRAGMA cache_size=-8192");
    db.exec("PRAGMA foreign_keys=OFF");
}

} // namespace

// A write's changes to the manifest: applied to the copy in memory as they
// are made, written with the write's transaction, undone in memory when the
// write fails.
class VaultDb::ManifestChange {
public:
    explicit ManifestChange(VaultDb& db) : db_(db), generation_(db.generation_), hashes_(db.bucketHashes_) {}
    ~ManifestChange()
    {
        if (done_)
            return;
        for (auto& [id, entry] : before_) {
            if (entry)
                db_.manifest_[id] = *entry;
            else
                db_.manifest_.erase(id);
        }
        db_.generation_ = generation_;
        db_.bucketHashes_ = hashes_;
    }
    ManifestChange(const ManifestChange&) = delete;
    ManifestChange& operator=(const ManifestChange&) = delete;

    void set(const ItemHeader& h)
    {
        remember(h.id);
        db_.manifest_[h.id] = entryOf(h);
    }
    void erase(const std::string& id)
    {
        remember(id);
        db_.manifest_.erase(id);
    }
    // Inside the write's transaction, just before its commit.
    void write() { db_.writeManifestLocked(dirty_, generation_ + 1); }
    // After the commit.
    void committed()
    {
        done_ = true;
        db_.notifyCommit();
    }

private:
    void remember(const std::string& id)
    {
        dirty_.insert(bucketOf(id));
        if (before_.count(id))
            return;
        const auto it = db_.manifest_.find(id);
        before_[id] = it == db_.manifest_.end() ? std::nullopt : std::optional<ManifestEntry>(it->second);
    }

    VaultDb& db_;
    std::uint64_t generation_;
    std::array<std::string, kManifestBuckets> hashes_;
    std::map<std::string, std::optional<ManifestEntry>> before_;
    std::set<std::size_t> dirty_;
    bool done_ = false;
};

std::string serializeMeta(const ItemMeta& m)
{
    bin::Writer w;
    w.u8(kMetaFormat);
    w.str(m.kind);
    w.str(m.title);
    w.optStr(m.subtitle);
    w.boolean(m.favorite);
    w.boolean(m.watchtowerIgnored);
    w.strList(m.tags);
    w.optStr(m.host);
    w.boolean(m.twoFactorAvailable);
    for (const bool f : m.security)
        w.boolean(f);
    w.str(m.searchText);
    return std::move(w.buffer());
}

ItemMeta parseMeta(std::string_view bytes)
{
    bin::Reader r(bytes, "item record");
    const auto format = r.u8();
    if (format != kMetaFormat)
        throw CoreError::unsupportedSchema(format);
    ItemMeta m;
    m.kind = r.str();
    m.title = r.str();
    m.subtitle = r.optStr();
    m.favorite = r.boolean();
    m.watchtowerIgnored = r.boolean();
    m.tags = r.strList();
    m.host = r.optStr();
    m.twoFactorAvailable = r.boolean();
    for (bool& f : m.security)
        f = r.boolean();
    m.searchText = r.str();
    return m;
}

namespace {

// Stored item records: the record as serializeMeta writes it, or, where that
// saves bytes, kMetaDeflated, the record's length (u32) and the record
// deflated. Either form is sealed whole, so the flag is authenticated with it.
// The search text repeats the title, subtitle, tags and user name, so a
// login's record shrinks by about a third. Only the record is packed, never
// the content: the record holds no password, so no secret's length shows
// through the packed size.
constexpr std::uint8_t kMetaDeflated = 0x80;
// No record comes near this; a larger length is damage.
constexpr std::uint32_t kMaxPackedMeta = 64u << 20;

// zlib's buffers held the record in clear: wiped before they go back.
voidpf wipingAlloc(voidpf, uInt items, uInt size)
{
    const std::size_t bytes = std::size_t(items) * size;
    auto* block = static_cast<std::size_t*>(std::malloc(bytes + sizeof(std::max_align_t)));
    if (!block)
        return Z_NULL;
    *block = bytes;
    return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

void wipingFree(voidpf, voidpf address)
{
    if (!address)
        return;
    char* block = static_cast<char*>(address) - sizeof(std::max_align_t);
    sodium_memzero(address, *reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

SecretBytes packMeta(const ItemMeta& m)
{
    SecretBytes plain(serializeMeta(m));
    z_stream z{};
    z.zalloc = wipingAlloc;
    z.zfree = wipingFree;
    // A small window: a record is a few hundred bytes.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -12, 6, Z_DEFAULT_STRATEGY) != Z_OK)
        return plain;
    SecretBytes packed(std::string(5 + deflateBound(&z, uLong(plain.size())), '\0'));
    packed.str()[0] = static_cast<char>(kMetaDeflated);
    const auto n = static_cast<std::uint32_t>(plain.size());
    for (int i = 0; i < 4; ++i)
        packed.str()[1 + i] = static_cast<char>((n >> (8 * i)) & 0xff);
    z.next_in = reinterpret_cast<Bytef*>(plain.str().data());
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.str().data() + 5);
    z.avail_out = uInt(packed.size() - 5);
    const int rc = deflate(&z, Z_FINISH);
    const std::size_t used = 5 + z.total_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END || used >= plain.size())
        return plain;
    packed.str().resize(used);
    return packed;
}

ItemMeta unpackMeta(std::string_view stored)
{
    if (stored.empty() || static_cast<std::uint8_t>(stored[0]) != kMetaDeflated)
        return parseMeta(stored);
    if (stored.size() < 5)
        throw CoreError::corrupted("item record is damaged");
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= std::uint32_t(static_cast<std::uint8_t>(stored[1 + i])) << (8 * i);
    if (n == 0 || n > kMaxPackedMeta)
        throw CoreError::corrupted("item record is damaged");
    SecretBytes plain(std::string(n, '\0'));
    z_stream z{};
    z.zalloc = wipingAlloc;
    z.zfree = wipingFree;
    if (inflateInit2(&z, -15) != Z_OK)
        throw CoreError::internal("cannot unpack an item record");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data() + 5));
    z.avail_in = uInt(stored.size() - 5);
    z.next_out = reinterpret_cast<Bytef*>(plain.str().data());
    z.avail_out = uInt(n);
    // The whole record in one call into a buffer of its size: zlib needs no window.
    const int rc = inflate(&z, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && z.total_out == n && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole)
        throw CoreError::corrupted("item record is damaged");
    return parseMeta(plain.str());
}

} // namespace

void VaultDb::create(const std::filesystem::path& path, const std::string& vaultId, const SecureKey& vaultKey,
                     std::string_view wrappedKey, std::int64_t createdAt, std::string_view sealedName)
{
    if (!files::isValidId(vaultId))
        throw CoreError::invalidInput("invalid vault id");
    files::ensurePrivateDirectory(path.parent_path());
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        throw CoreError::alreadyExists("vault " + vaultId + " already exists");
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
            db.exec(kSchema);
            sql::Transaction tx(db);
            auto put = db.prepare("INSERT INTO vault_meta(key, value) VALUES(?, ?)");
            put.bind(1, std::string_view("format")).bind(2, std::int64_t{kFormat}).run();
            put.reset();
            put.bind(1, std::string_view("vault_id")).bind(2, std::string_view(vaultId)).run();
            put.reset();
            put.bind(1, std::string_view("vault_key")).bindBlob(2, wrappedKey).run();
            put.reset();
            put.bind(1, std::string_view("created_at")).bind(2, createdAt).run();
            put.reset();
            put.bind(1, std::string_view("updated_at")).bind(2, createdAt).run();
            put.reset();
            put.bind(1, std::string_view("name")).bindBlob(2, sealedName).run();
            tx.commit();
        }
        // The empty manifest, before anyone can open the file as a vault.
        VaultDb db(path, vaultId);
        db.key_ = vaultKey.clone();
        sql::Transaction tx(db.db_);
        std::set<std::size_t> all;
        for (std::size_t b = 0; b < kManifestBuckets; ++b)
            all.insert(b);
        db.writeManifestLocked(all, 0);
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
            throw CoreError::corrupted("the file of vault " + vaultId_ + " is not a vault database");
        auto s = db_.prepare("SELECT value FROM vault_meta WHERE key = 'format'");
        if (!s.step())
            throw CoreError::corrupted("vault " + vaultId_ + " has no format record");
        const auto format = s.int64(0);
        if (format > kFormat || format < 1)
            throw CoreError::unsupportedSchema(static_cast<std::uint16_t>(format));
        format_ = static_cast<int>(format);
        auto id = db_.prepare("SELECT value FROM vault_meta WHERE key = 'vault_id'");
        if (!id.step() || id.text(0) != vaultId_)
            throw CoreError::corrupted("vault file does not belong to vault " + vaultId_);
        configure(db_);
        db_.exec(kSchema); // tables added by later versions
    } catch (const CoreError& e) {
        // A damaged file may fail anywhere above, with SQLite's own words.
        if (e.kind() == CoreError::Kind::Internal)
            throw CoreError::corrupted("vault " + vaultId_ + " cannot be read: " + e.what());
        const bool named = std::string_view(e.what()).find(vaultId_) != std::string_view::npos;
        if (e.kind() == CoreError::Kind::Corrupted && !named)
            throw CoreError::corrupted("vault " + vaultId_ + ": " + e.what());
        throw;
    }
}

std::string VaultDb::wrappedKey()
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT value FROM vault_meta WHERE key = 'vault_key'");
    if (!s.step())
        throw CoreError::corrupted("vault " + vaultId_ + " has no key");
    return std::string(s.blob(0));
}

std::optional<std::string> VaultDb::nextWrappedKey()
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT value FROM vault_meta WHERE key = 'vault_key_next'");
    if (!s.step())
        return std::nullopt;
    return std::string(s.blob(0));
}

void VaultDb::setNextWrappedKey(std::string_view wrapped)
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("INSERT OR REPLACE INTO vault_meta(key, value) VALUES('vault_key_next', ?)");
    s.bindBlob(1, wrapped).run();
}

void VaultDb::promoteNextWrappedKey()
{
    std::lock_guard lock(mutex_);
    sql::Transaction tx(db_);
    db_.exec("UPDATE vault_meta SET value = (SELECT value FROM vault_meta WHERE key = 'vault_key_next') "
             "WHERE key = 'vault_key' AND EXISTS (SELECT 1 FROM vault_meta WHERE key = 'vault_key_next')");
    db_.exec("DELETE FROM vault_meta WHERE key = 'vault_key_next'");
    tx.commit();
}

std::int64_t VaultDb::createdAt()
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT value FROM vault_meta WHERE key = 'created_at'");
    return s.step() ? s.int64(0) : 0;
}

std::int64_t VaultDb::updatedAt()
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT value FROM vault_meta WHERE key = 'updated_at'");
    return s.step() ? s.int64(0) : 0;
}

std::optional<std::string> VaultDb::registryName()
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT value FROM vault_meta WHERE key = 'name'");
    if (!s.step())
        return std::nullopt;
    return std::string(s.blob(0));
}

void VaultDb::setRegistryName(std::string_view sealedName)
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("INSERT OR REPLACE INTO vault_meta(key, value) VALUES('name', ?)");
    s.bindBlob(1, sealedName).run();
}

void VaultDb::touchUpdated(std::int64_t now)
{
    auto s = db_.prepare("INSERT OR REPLACE INTO vault_meta(key, value) VALUES('updated_at', ?)");
    s.bind(1, now).run();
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
    if (format_ < kFormat)
        migrateLocked();
    loadManifestLocked();
    compareRowsLocked();
    manifestLoaded_ = true;
    return generation_;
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

void VaultDb::wipeKey()
{
    closing_.store(true);
    std::lock_guard lock(mutex_);
    waitForKeyReadersLocked();
    key_.reset();
    dropTitleIndexLocked();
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

std::string VaultDb::sealMeta(const ItemHeader& h)
{
    const SecretBytes plain = packMeta(h.meta);
    return aead::seal(key_, plain.str(), metaAd(vaultId_, h));
}

ItemMeta VaultDb::openMeta(const ItemHeader& h, std::string_view blob)
{
    SecretBytes plain = aead::open(key_, blob, metaAd(vaultId_, h), "item", h.id);
    return unpackMeta(plain.str());
}

std::string VaultDb::sealContent(const std::string& id, std::uint32_t version, std::string_view content)
{
    return aead::seal(key_, content, contentAd(vaultId_, id, version));
}

SecretBytes VaultDb::openContent(const std::string& id, std::uint32_t version, std::string_view blob)
{
    return aead::open(key_, blob, contentAd(vaultId_, id, version), "item", id);
}

std::string VaultDb::sealHistoryMeta(const std::string& id, const HistoryInfo& info, std::int64_t createdAt,
                                     const ItemMeta& meta)
{
    const SecretBytes plain = packMeta(meta);
    return aead::seal(key_, plain.str(), historyMetaAd(vaultId_, id, info, createdAt));
}

void VaultDb::insertHistoryRow(const std::string& id, const HistoryInfo& info, std::int64_t createdAt,
                               const ItemMeta& meta, std::string_view content)
{
    auto s = db_.prepare("INSERT OR REPLACE INTO history(item_id, version, saved_at, created_at, reason, meta, "
                         "content) VALUES(?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, std::string_view(id))
        .bind(2, std::int64_t{info.version})
        .bind(3, info.savedAt)
        .bind(4, createdAt)
        .bind(5, std::string_view(info.reason))
        .bindBlob(6, sealHistoryMeta(id, info, createdAt, meta))
        .bindBlob(7, aead::seal(key_, content, historyContentAd(vaultId_, id, info.version)));
    s.run();
}

ItemFull VaultDb::openHistoryRow(const std::string& id, std::uint32_t version, sql::Statement& s, int first,
                                 HistoryInfo& info)
{
    info.version = version;
    info.savedAt = s.int64(first);
    info.reason = s.text(first + 2);
    ItemFull f;
    f.header.id = id;
    f.header.version = version;
    f.header.updatedAt = info.savedAt;
    f.header.createdAt = s.int64(first + 1);
    const std::string what = "saved version " + std::to_string(version) + " of item";
    SecretBytes meta = aead::open(key_, s.blob(first + 3), historyMetaAd(vaultId_, id, info, f.header.createdAt),
                                  what, id);
    f.header.meta = unpackMeta(meta.str());
    f.content = aead::open(key_, s.blob(first + 4), historyContentAd(vaultId_, id, version), what, id);
    return f;
}

std::string VaultDb::sealConflictMeta(const std::string& id, std::uint32_t version, std::int64_t foundAt,
                                      const ItemMeta& meta)
{
    const SecretBytes plain = packMeta(meta);
    return aead::seal(key_, plain.str(), conflictMetaAd(vaultId_, id, version, foundAt));
}

ItemHeader VaultDb::readClearColumns(sql::Statement& s) const
{
    ItemHeader h;
    h.id = s.text(0);
    const auto version = s.int64(1);
    if (version < 1 || version > UINT32_MAX)
        throw CoreError::corrupted("item " + h.id + " has a damaged version");
    h.version = static_cast<std::uint32_t>(version);
    h.createdAt = s.int64(2);
    h.updatedAt = s.int64(3);
    h.lastUsedAt = s.optInt64(4);
    h.archivedAt = s.optInt64(5);
    h.deletedAt = s.optInt64(6);
    if (const auto bad = suspect_.find(h.id); bad != suspect_.end())
        throw CoreError::corrupted("item " + h.id + " " + bad->second);
    return h;
}

void VaultDb::requireListed(const ItemHeader& h, const ManifestEntry* listed)
{
    // Whatever was written since the check is in the manifest too.
    if (!listed || !(*listed == entryOf(h)))
        throw CoreError::corrupted("item " + h.id + " differs from the vault's manifest");
}

ItemHeader VaultDb::readHeader(sql::Statement& s)
{
    ItemHeader h = readClearColumns(s);
    h.meta = openMeta(h, s.blob(7));
    const auto listed = manifest_.find(h.id);
    requireListed(h, listed == manifest_.end() ? nullptr : &listed->second);
    return h;
}

void VaultDb::requireNotMissing(const std::string& id) const
{
    if (missing_.count(id))
        throw CoreError::corrupted("item " + id + " is missing from vault " + vaultId_);
}

void VaultDb::itemNotFound(const std::string& id) const
{
    requireNotMissing(id);
    throw CoreError::notFound("item not found");
}

std::vector<ItemHeader> VaultDb::listHeaders()
{
    std::vector<ItemHeader> out;
    forEachHeader([&](ItemHeader& h) { out.push_back(std::move(h)); });
    return out;
}

void VaultDb::forEachHeader(const std::function<void(ItemHeader&)>& fn)
{
    std::lock_guard lock(mutex_);
    requireKey();
    // A list that silently left out a removed row would hide the removal.
    if (!missing_.empty())
        requireNotMissing(*missing_.begin());
    auto s = db_.prepare((std::string("SELECT ") + kItemColumns + " FROM items ORDER BY rowid").c_str());
    while (s.step()) {
        requireOpen(); // a lock does not wait for the whole pass
        ItemHeader h = readHeader(s);
        fn(h);
    }
}

VaultDb::TitleIndex::~TitleIndex()
{
    for (auto& [title, id] : ids)
        wipe(const_cast<std::string&>(title));
}

void VaultDb::forEachHeaderNamed(std::string_view name, const std::function<void(ItemHeader&)>& fn)
{
    std::lock_guard lock(mutex_);
    requireKey();
    if (!missing_.empty())
        requireNotMissing(*missing_.begin());
    if (!titleIndex_) {
        auto index = std::make_unique<TitleIndex>();
        auto s = db_.prepare((std::string("SELECT ") + kItemColumns + " FROM items ORDER BY rowid").c_str());
        while (s.step()) {
            requireOpen();
            ItemHeader h = readHeader(s);
            index->ids.emplace(vaultDbFoldedTitle(h.meta.title), std::move(h.id));
        }
        titleIndex_ = std::move(index);
    }
    std::vector<std::string> ids;
    if (manifest_.count(std::string(name)))
        ids.emplace_back(name);
    std::string folded = vaultDbFoldedTitle(name);
    const auto [first, last] = titleIndex_->ids.equal_range(folded);
    wipe(folded);
    for (auto it = first; it != last; ++it) {
        if (it->second != name)
            ids.push_back(it->second);
    }
    auto s = db_.prepare((std::string("SELECT ") + kItemColumns + " FROM items WHERE id = ?").c_str());
    for (const auto& id : ids) {
        requireOpen();
        s.reset();
        s.bind(1, std::string_view(id));
        // The manifest and the index follow every row write, so a named row
        // is there.
        if (!s.step())
            itemNotFound(id);
        ItemHeader h = readHeader(s);
        fn(h);
    }
}

void VaultDb::forEachItem(const std::function<void(ItemFull&)>& fn)
{
    std::lock_guard lock(mutex_);
    requireKey();
    if (!missing_.empty())
        requireNotMissing(*missing_.begin());
    auto s = db_.prepare((std::string("SELECT ") + kItemColumns + ", content FROM items ORDER BY rowid").c_str());
    while (s.step()) {
        requireOpen();
        ItemFull f;
        f.header = readHeader(s);
        f.content = openContent(f.header.id, f.header.version, s.blob(8));
        fn(f);
    }
}

std::vector<std::string> VaultDb::itemIds()
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT id FROM items ORDER BY rowid");
    std::vector<std::string> out;
    while (s.step())
        out.push_back(s.text(0));
    return out;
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

ItemFull VaultDb::get(const std::string& id) { return get(id, nullptr); }

ItemFull VaultDb::get(const std::string& id, std::vector<AttachmentInfo>* attachments)
{
    // The row is taken sealed, on a connection of the read's own under the
    // vault's lock shared, and opened after it, so concurrent reads overlap;
    // the key stays until the last of them is done (wipeKey waits for it).
    struct SealedAttachment {
        std::string id;
        std::int64_t createdAt = 0;
        std::string meta;
    };
    ItemFull f;
    std::string sealedMeta;
    std::string sealedContent;
    std::optional<ManifestEntry> listed;
    std::vector<SealedAttachment> sealedAttachments;
    std::optional<KeyRead> keyRead;
    ReadConnection connection(*this);
    {
        // Shared: no write runs meanwhile, so the row and the manifest agree.
        std::shared_lock lock(mutex_);
        requireKey();
        auto s = (*connection).prepareCached(kVaultDbItemById);
        s.bind(1, std::string_view(id));
        if (!s.step())
            itemNotFound(id);
        f.header = readClearColumns(s);
        sealedMeta = s.blob(7);
        sealedContent = s.blob(8);
        if (const auto it = manifest_.find(f.header.id); it != manifest_.end())
            listed = it->second;
        if (attachments) {
            auto a = (*connection).prepareCached(kVaultDbAttachmentsOfItem);
            a.bind(1, std::string_view(id));
            while (a.step())
                sealedAttachments.push_back({a.text(0), a.int64(1), std::string(a.blob(2))});
        }
        keyRead.emplace(*this);
    }
    f.header.meta = openMeta(f.header, sealedMeta);
    requireListed(f.header, listed ? &*listed : nullptr);
    f.content = openContent(f.header.id, f.header.version, sealedContent);
    if (attachments) {
        attachments->clear();
        for (const SealedAttachment& sealed : sealedAttachments)
            attachments->push_back(openAttachmentInfo(id, sealed.id, sealed.createdAt, sealed.meta));
    }
    // A lock that came while the row was opened wins; what was opened is
    // wiped as it goes.
    requireOpen();
    return f;
}

void VaultDb::insertItemRow(const ItemHeader& h, std::string_view content)
{
    dropTitleIndexLocked();
    auto s = db_.prepare("INSERT INTO items(id, version, created_at, updated_at, last_used_at, archived_at, "
                         "deleted_at, meta, content) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, std::string_view(h.id))
        .bind(2, std::int64_t{h.version})
        .bind(3, h.createdAt)
        .bind(4, h.updatedAt)
        .bind(5, h.lastUsedAt)
        .bind(6, h.archivedAt)
        .bind(7, h.deletedAt)
        .bindBlob(8, sealMeta(h))
        .bindBlob(9, sealContent(h.id, h.version, content));
    s.run();
}

void VaultDb::updateItemRow(const ItemHeader& h, std::string_view content)
{
    dropTitleIndexLocked();
    auto u = db_.prepare("UPDATE items SET version = ?, created_at = ?, updated_at = ?, last_used_at = ?, "
                         "archived_at = ?, deleted_at = ?, meta = ?, content = ? WHERE id = ?");
    u.bind(1, std::int64_t{h.version})
        .bind(2, h.createdAt)
        .bind(3, h.updatedAt)
        .bind(4, h.lastUsedAt)
        .bind(5, h.archivedAt)
        .bind(6, h.deletedAt)
        .bindBlob(7, sealMeta(h))
        .bindBlob(8, sealContent(h.id, h.version, content))
        .bind(9, std::string_view(h.id));
    u.run();
}

// The row's state and meta only; the content blob is bound to the version, which stays.
void VaultDb::updateItemState(const ItemHeader& h)
{
    auto u = db_.prepare("UPDATE items SET created_at = ?, updated_at = ?, last_used_at = ?, archived_at = ?, "
                         "deleted_at = ?, meta = ? WHERE id = ? AND version = ?");
    u.bind(1, h.createdAt)
        .bind(2, h.updatedAt)
        .bind(3, h.lastUsedAt)
        .bind(4, h.archivedAt)
        .bind(5, h.deletedAt)
        .bindBlob(6, sealMeta(h))
        .bind(7, std::string_view(h.id))
        .bind(8, std::int64_t{h.version});
    u.run();
}

ItemHeader VaultDb::create(const ItemMeta& meta, std::string_view content, std::int64_t now)
{
    std::lock_guard lock(mutex_);
    requireKey();
    ItemHeader h;
    h.id = randomId("", 26);
    h.version = 1;
    h.createdAt = now;
    h.updatedAt = now;
    h.meta = meta;
    sql::Transaction tx(db_);
    ManifestChange change(*this);
    insertItemRow(h, content);
    change.set(h);
    touchUpdated(now);
    change.write();
    tx.commit();
    change.committed();
    return h;
}

ItemHeader VaultDb::mutate(const std::string& id, std::optional<std::uint32_t> expected, std::int64_t now,
                           const std::optional<std::string>& historyReason, const MutateFn& fn)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    auto s = db_.prepare((std::string("SELECT ") + kItemColumns + ", content FROM items WHERE id = ?").c_str());
    s.bind(1, std::string_view(id));
    if (!s.step())
        itemNotFound(id);
    ItemHeader h = readHeader(s);
    if (expected && *expected != h.version)
        throw CoreError::versionConflict(h.version, *expected);
    SecretBytes content = openContent(h.id, h.version, s.blob(8));
    s.reset();
    const ItemHeader old = h;
    // A fresh copy: fn may change the content in place.
    const SecretBytes oldContent(std::string(content.str()));
    if (!fn(h, content))
        return h;
    if (h.version == UINT32_MAX)
        throw CoreError::internal("item version is exhausted");
    h.version = old.version + 1;
    h.updatedAt = now;
    ManifestChange change(*this);
    if (historyReason) {
        // The replaced version is sealed again under the history's own roles,
        // with its reason and time.
        insertHistoryRow(id, HistoryInfo{old.version, old.updatedAt, *historyReason}, old.createdAt, old.meta,
                         oldContent.str());
        auto prune = db_.prepare("DELETE FROM history WHERE item_id = ? AND version NOT IN (SELECT version FROM "
                                 "history WHERE item_id = ? ORDER BY version DESC LIMIT ?)");
        prune.bind(1, std::string_view(id)).bind(2, std::string_view(id)).bind(3, std::int64_t{kHistoryKept});
        prune.run();
    }
    updateItemRow(h, content.str());
    change.set(h);
    touchUpdated(now);
    change.write();
    tx.commit();
    change.committed();
    return h;
}

void VaultDb::setLastUsed(const std::string& id, std::int64_t at)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    auto s = db_.prepare((std::string("SELECT ") + kItemColumns + " FROM items WHERE id = ?").c_str());
    s.bind(1, std::string_view(id));
    if (!s.step())
        itemNotFound(id);
    ItemHeader h = readHeader(s);
    s.reset();
    h.lastUsedAt = at;
    ManifestChange change(*this);
    updateItemState(h);
    change.set(h);
    change.write();
    tx.commit();
    change.committed();
}

void VaultDb::requireItem(const std::string& id)
{
    auto s = db_.prepare("SELECT 1 FROM items WHERE id = ?");
    s.bind(1, std::string_view(id));
    if (!s.step())
        itemNotFound(id);
}

void VaultDb::deleteItemRows(const std::string& id)
{
    dropTitleIndexLocked();
    for (const char* q : {"DELETE FROM items WHERE id = ?", "DELETE FROM history WHERE item_id = ?",
                          "DELETE FROM conflicts WHERE item_id = ?", "DELETE FROM attachments WHERE item_id = ?"}) {
        auto s = db_.prepare(q);
        s.bind(1, std::string_view(id)).run();
    }
}

void VaultDb::erase(const std::string& id, std::optional<std::uint32_t> expected)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    {
        // Only an item that passes its checks is erased.
        auto s = db_.prepare((std::string("SELECT ") + kItemColumns + " FROM items WHERE id = ?").c_str());
        s.bind(1, std::string_view(id));
        if (!s.step())
            itemNotFound(id);
        const ItemHeader h = readHeader(s);
        if (expected && *expected != h.version)
            throw CoreError::versionConflict(h.version, *expected);
    }
    ManifestChange change(*this);
    deleteItemRows(id);
    change.erase(id);
    change.write();
    tx.commit();
    change.committed();
}

VaultCounts VaultDb::counts()
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT "
                         "SUM(CASE WHEN deleted_at IS NULL AND archived_at IS NULL THEN 1 ELSE 0 END), "
                         "SUM(CASE WHEN deleted_at IS NULL AND archived_at IS NOT NULL THEN 1 ELSE 0 END), "
                         "SUM(CASE WHEN deleted_at IS NOT NULL THEN 1 ELSE 0 END) FROM items");
    VaultCounts c;
    if (s.step()) {
        c.live = static_cast<std::uint32_t>(s.int64(0));
        c.archived = static_cast<std::uint32_t>(s.int64(1));
        c.trashed = static_cast<std::uint32_t>(s.int64(2));
    }
    return c;
}

std::uint32_t VaultDb::itemCount()
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT COUNT(*) FROM items");
    return s.step() ? static_cast<std::uint32_t>(s.int64(0)) : 0;
}

std::uint32_t VaultDb::purgeTrash(std::int64_t trashedBefore)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    std::vector<std::string> ids;
    {
        // Every candidate is checked before anything goes: a trash time set
        // by hand, or a row put back from an older copy, fails the purge.
        auto s = db_.prepare((std::string("SELECT ") + kItemColumns
                              + " FROM items WHERE deleted_at IS NOT NULL AND deleted_at < ?")
                                 .c_str());
        s.bind(1, trashedBefore);
        while (s.step()) {
            const ItemHeader h = readHeader(s);
            ids.push_back(h.id);
        }
    }
    if (ids.empty())
        return 0;
    ManifestChange change(*this);
    for (const auto& id : ids) {
        deleteItemRows(id);
        change.erase(id);
    }
    change.write();
    tx.commit();
    change.committed();
    return static_cast<std::uint32_t>(ids.size());
}

std::uint32_t VaultDb::backfillCreatedAt()
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    // The earliest saved version is the best witness of when the item began.
    std::vector<ItemHeader> changed;
    {
        auto s = db_.prepare((std::string("SELECT ") + kItemColumns
                              + ", (SELECT MIN(saved_at) FROM history WHERE history.item_id = items.id AND "
                                "saved_at > 0) FROM items WHERE created_at <= 0")
                                 .c_str());
        while (s.step()) {
            ItemHeader h = readHeader(s);
            h.createdAt = s.optInt64(8).value_or(h.updatedAt);
            changed.push_back(std::move(h));
        }
    }
    if (changed.empty())
        return 0;
    ManifestChange change(*this);
    for (const auto& h : changed) {
        updateItemState(h);
        change.set(h);
    }
    change.write();
    tx.commit();
    change.committed();
    return static_cast<std::uint32_t>(changed.size());
}

std::uint32_t VaultDb::rewriteMeta(const RewriteMetaFn& fn)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    ManifestChange change(*this);
    const std::uint32_t changed = rewriteMetaLocked(fn, change);
    if (changed == 0)
        return 0;
    change.write();
    tx.commit();
    change.committed();
    return changed;
}

std::uint32_t VaultDb::rewriteMetaOnce(const char* marker, std::int64_t version, const RewriteMetaFn& fn)
{
    std::lock_guard lock(mutex_);
    requireKey();
    const auto done = [&] {
        auto s = db_.prepare("SELECT value FROM vault_meta WHERE key = ?");
        s.bind(1, std::string_view(marker));
        return s.step() && s.int64(0) >= version;
    };
    if (done())
        return 0;
    sql::Transaction tx(db_);
    if (done())
        return 0;
    ManifestChange change(*this);
    const std::uint32_t changed = rewriteMetaLocked(fn, change);
    auto put = db_.prepare("INSERT OR REPLACE INTO vault_meta(key, value) VALUES(?, ?)");
    put.bind(1, std::string_view(marker)).bind(2, version).run();
    change.write();
    tx.commit();
    change.committed();
    return changed;
}

std::uint32_t VaultDb::rewriteMetaLocked(const RewriteMetaFn& fn, ManifestChange& change)
{
    std::vector<ItemHeader> changed;
    {
        auto s = db_.prepare((std::string("SELECT ") + kItemColumns + ", content FROM items").c_str());
        while (s.step()) {
            requireOpen();
            ItemHeader h = readHeader(s);
            SecretBytes content = openContent(h.id, h.version, s.blob(8));
            ItemMeta meta = h.meta;
            if (fn(h, content, meta)) {
                h.meta = std::move(meta);
                changed.push_back(std::move(h));
            }
        }
    }
    // A rewritten meta may carry another title; a use or a time never does.
    if (!changed.empty())
        dropTitleIndexLocked();
    for (const auto& h : changed) {
        updateItemState(h);
        change.set(h);
    }
    return static_cast<std::uint32_t>(changed.size());
}

std::vector<HistoryInfo> VaultDb::listHistory(const std::string& id)
{
    std::lock_guard lock(mutex_);
    requireKey();
    requireItem(id);
    auto s = db_.prepare("SELECT version, saved_at, created_at, reason, meta, content FROM history WHERE item_id = ? "
                         "ORDER BY version DESC");
    s.bind(1, std::string_view(id));
    std::vector<HistoryInfo> out;
    while (s.step()) {
        // The reason and time shown are the ones sealed with the version.
        HistoryInfo info;
        openHistoryRow(id, static_cast<std::uint32_t>(s.int64(0)), s, 1, info);
        out.push_back(std::move(info));
    }
    return out;
}

ItemFull VaultDb::getHistory(const std::string& id, std::uint32_t version)
{
    std::lock_guard lock(mutex_);
    requireKey();
    auto s = db_.prepare("SELECT saved_at, created_at, reason, meta, content FROM history WHERE item_id = ? AND "
                         "version = ?");
    s.bind(1, std::string_view(id)).bind(2, std::int64_t{version});
    if (!s.step())
        throw CoreError::notFound("version not found");
    HistoryInfo info;
    return openHistoryRow(id, version, s, 0, info);
}

std::vector<std::uint32_t> VaultDb::listConflicts(const std::string& id)
{
    std::lock_guard lock(mutex_);
    requireKey();
    requireItem(id);
    auto s = db_.prepare("SELECT version FROM conflicts WHERE item_id = ? ORDER BY version");
    s.bind(1, std::string_view(id));
    std::vector<std::uint32_t> out;
    while (s.step())
        out.push_back(static_cast<std::uint32_t>(s.int64(0)));
    return out;
}

ItemFull VaultDb::getConflict(const std::string& id, std::uint32_t version)
{
    std::lock_guard lock(mutex_);
    requireKey();
    auto s = db_.prepare("SELECT found_at, meta, content FROM conflicts WHERE item_id = ? AND version = ?");
    s.bind(1, std::string_view(id)).bind(2, std::int64_t{version});
    if (!s.step())
        throw CoreError::notFound("conflicting copy not found");
    ItemFull f;
    f.header.id = id;
    f.header.version = version;
    f.header.updatedAt = s.int64(0);
    f.header.createdAt = s.int64(0);
    SecretBytes meta = aead::open(key_, s.blob(1), conflictMetaAd(vaultId_, id, version, f.header.updatedAt),
                                  "conflicting copy of item", id);
    f.header.meta = unpackMeta(meta.str());
    f.content = aead::open(key_, s.blob(2), conflictContentAd(vaultId_, id, version), "conflicting copy of item", id);
    return f;
}

void VaultDb::addConflict(const std::string& id, std::uint32_t version, const ItemMeta& meta,
                          std::string_view content, std::int64_t now)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    requireItem(id);
    ManifestChange change(*this);
    auto s = db_.prepare("INSERT OR REPLACE INTO conflicts(item_id, version, found_at, meta, content) "
                         "VALUES(?, ?, ?, ?, ?)");
    s.bind(1, std::string_view(id))
        .bind(2, std::int64_t{version})
        .bind(3, now)
        .bindBlob(4, sealConflictMeta(id, version, now, meta))
        .bindBlob(5, aead::seal(key_, content, conflictContentAd(vaultId_, id, version)));
    s.run();
    change.write();
    tx.commit();
    change.committed();
}

void VaultDb::discardConflict(const std::string& id, std::uint32_t version)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    ManifestChange change(*this);
    auto s = db_.prepare("DELETE FROM conflicts WHERE item_id = ? AND version = ?");
    s.bind(1, std::string_view(id)).bind(2, std::int64_t{version}).run();
    if (db_.changes() == 0)
        throw CoreError::notFound("conflicting copy not found");
    change.write();
    tx.commit();
    change.committed();
}

AttachmentInfo VaultDb::openAttachmentInfo(const std::string& itemId, std::string attachmentId,
                                           std::int64_t createdAt, std::string_view sealedMeta) const
{
    AttachmentInfo a;
    a.id = std::move(attachmentId);
    a.createdAt = createdAt;
    SecretBytes plain = aead::open(key_, sealedMeta, attachmentMetaAd(vaultId_, itemId, a.id, a.createdAt),
                                   "attachment", a.id);
    bin::Reader r(plain.str(), "attachment record");
    a.fileName = r.str();
    a.mimeType = r.str();
    a.size = r.i64();
    return a;
}

std::vector<AttachmentInfo> VaultDb::listAttachments(const std::string& itemId)
{
    std::lock_guard lock(mutex_);
    requireKey();
    auto s = db_.prepareCached(kVaultDbAttachmentsOfItem);
    s.bind(1, std::string_view(itemId));
    std::vector<AttachmentInfo> out;
    while (s.step())
        out.push_back(openAttachmentInfo(itemId, s.text(0), s.int64(1), s.blob(2)));
    return out;
}

void VaultDb::insertAttachmentRow(const std::string& itemId, const AttachmentInfo& a, std::string_view data)
{
    bin::Writer w;
    w.str(a.fileName);
    w.str(a.mimeType);
    w.i64(a.size);
    SecretBytes meta(std::move(w.buffer()));
    auto s = db_.prepare("INSERT INTO attachments(id, item_id, created_at, meta, data) VALUES(?, ?, ?, ?, ?)");
    s.bind(1, std::string_view(a.id))
        .bind(2, std::string_view(itemId))
        .bind(3, a.createdAt)
        .bindBlob(4, aead::seal(key_, meta.str(), attachmentMetaAd(vaultId_, itemId, a.id, a.createdAt)))
        .bindBlob(5, aead::seal(key_, data, attachmentDataAd(vaultId_, itemId, a.id)));
    s.run();
}

AttachmentInfo VaultDb::addAttachment(const std::string& itemId, const std::string& fileName,
                                      const std::string& mimeType, std::string_view data, std::int64_t now)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    requireItem(itemId);
    ManifestChange change(*this);
    AttachmentInfo a{randomId("a", 25), fileName, mimeType, static_cast<std::int64_t>(data.size()), now};
    insertAttachmentRow(itemId, a, data);
    touchUpdated(now);
    change.write();
    tx.commit();
    change.committed();
    return a;
}

SecretBytes VaultDb::readAttachment(const std::string& itemId, const std::string& attachmentId)
{
    std::lock_guard lock(mutex_);
    requireKey();
    auto s = db_.prepare("SELECT data FROM attachments WHERE id = ? AND item_id = ?");
    s.bind(1, std::string_view(attachmentId)).bind(2, std::string_view(itemId));
    if (!s.step())
        throw CoreError::notFound("attachment not found");
    return aead::open(key_, s.blob(0), attachmentDataAd(vaultId_, itemId, attachmentId), "attachment",
                      attachmentId);
}

void VaultDb::removeAttachment(const std::string& itemId, const std::string& attachmentId)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    ManifestChange change(*this);
    auto s = db_.prepare("DELETE FROM attachments WHERE id = ? AND item_id = ?");
    s.bind(1, std::string_view(attachmentId)).bind(2, std::string_view(itemId)).run();
    if (db_.changes() == 0)
        throw CoreError::notFound("attachment not found");
    change.write();
    tx.commit();
    change.committed();
}

std::map<std::string, std::set<std::string>> VaultDb::attachmentIds()
{
    std::lock_guard lock(mutex_);
    requireKey();
    auto s = db_.prepare("SELECT item_id, id FROM attachments");
    std::map<std::string, std::set<std::string>> out;
    while (s.step())
        out[s.text(0)].insert(s.text(1));
    return out;
}

void VaultDb::putAttachment(const std::string& itemId, const AttachmentFull& a)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    requireItem(itemId);
    ManifestChange change(*this);
    insertAttachmentRow(itemId, a.info, a.data.str());
    change.write();
    tx.commit();
    change.committed();
}

void VaultDb::addHistory(const std::string& id, const std::vector<std::pair<HistoryInfo, ItemFull>>& versions)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    requireItem(id);
    ManifestChange change(*this);
    addHistoryRows(id, versions);
    change.write();
    tx.commit();
    change.committed();
}

void VaultDb::addHistoryRows(const std::string& id, const std::vector<std::pair<HistoryInfo, ItemFull>>& versions)
{
    for (const auto& [info, full] : versions) {
        auto taken = db_.prepare("SELECT 1 FROM history WHERE item_id = ? AND version = ?");
        taken.bind(1, std::string_view(id)).bind(2, std::int64_t{info.version});
        if (taken.step())
            continue;
        taken.reset();
        insertHistoryRow(id, info, full.header.createdAt, full.header.meta, full.content.str());
    }
    auto prune = db_.prepare("DELETE FROM history WHERE item_id = ? AND version NOT IN (SELECT version FROM "
                             "history WHERE item_id = ? ORDER BY version DESC LIMIT ?)");
    prune.bind(1, std::string_view(id)).bind(2, std::string_view(id)).bind(3, std::int64_t{kHistoryKept});
    prune.run();
}

ItemBundle VaultDb::exportItem(const std::string& id)
{
    ItemBundle b;
    b.item = get(id);
    for (const auto& h : listHistory(id))
        b.history.emplace_back(h, getHistory(id, h.version));
    for (const auto v : listConflicts(id)) {
        ItemFull c = getConflict(id, v);
        const auto found = c.header.updatedAt;
        b.conflicts.emplace_back(found, std::move(c));
    }
    for (const auto& a : listAttachments(id))
        b.attachments.push_back({a, readAttachment(id, a.id)});
    return b;
}

void VaultDb::importItem(const ItemBundle& b)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    ManifestChange change(*this);
    insertBundle(b, change);
    change.write();
    tx.commit();
    change.committed();
}

void VaultDb::importItems(const std::vector<ItemBundle>& bundles, std::int64_t now,
                          const std::vector<ItemAdditions>& additions)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    ManifestChange change(*this);
    for (const auto& b : bundles)
        insertBundle(b, change);
    for (const auto& a : additions) {
        requireItem(a.id);
        for (const auto& attachment : a.attachments)
            insertAttachmentRow(a.id, attachment.info, attachment.data.str());
        if (!a.history.empty())
            addHistoryRows(a.id, a.history);
    }
    if (!bundles.empty() || !additions.empty())
        touchUpdated(now);
    change.write();
    tx.commit();
    change.committed();
}

void VaultDb::insertBundle(const ItemBundle& b, ManifestChange& change)
{
    const std::string& id = b.item.header.id;
    {
        auto s = db_.prepare("SELECT 1 FROM items WHERE id = ?");
        s.bind(1, std::string_view(id));
        if (s.step())
            throw CoreError::alreadyExists("the target vault already holds this item");
    }
    insertItemRow(b.item.header, b.item.content.str());
    change.set(b.item.header);
    for (const auto& [info, full] : b.history)
        insertHistoryRow(id, info, full.header.createdAt, full.header.meta, full.content.str());
    for (const auto& [found, full] : b.conflicts) {
        auto s = db_.prepare("INSERT INTO conflicts(item_id, version, found_at, meta, content) VALUES(?, ?, ?, ?, ?)");
        s.bind(1, std::string_view(id))
            .bind(2, std::int64_t{full.header.version})
            .bind(3, found)
            .bindBlob(4, sealConflictMeta(id, full.header.version, found, full.header.meta))
            .bindBlob(5, aead::seal(key_, full.content.str(), conflictContentAd(vaultId_, id, full.header.version)));
        s.run();
    }
    for (const auto& a : b.attachments)
        insertAttachmentRow(id, a.info, a.data.str());
}

} // namespace pelmora::core
