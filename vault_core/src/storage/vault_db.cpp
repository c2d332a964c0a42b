/*
 * Keeps one vault in one SQLite file: ids, versions and times are plain columns, while item
 * details, contents and attachments are stored as blobs sealed under key_. The associated data of
 * each blob names its vault, its item and its role, and for items also the version, so a blob
 * opens only in the place it was sealed for. The path-taking create writes a new file, the
 * constructor checks an existing one, and setKey then allows the methods that seal or open data.
 * Methods that use the database after construction hold mutex_, either themselves or through their
 * caller. Changes spanning several statements run in a sql::Transaction, so an exception undoes
 * them together.
 */
#include "vault_core/storage/vault_db.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/files.h"

namespace pelmora::core {

namespace {

// First byte of each serialized ItemMeta. parseMeta refuses any other value, so a changed field
// layout needs a new number here and a way to read the records already stored.
constexpr std::uint8_t kMetaFormat = 1;

// Each statement has IF NOT EXISTS, so the script can run again on every open. That adds missing
// tables but does not alter the columns of a table that already exists. Versions and times stay
// outside the blobs so that listing ids, counting and selecting trash need no decryption.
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
)sql";

// The order is a contract with readHeader, which reads these columns by index 0 to 7. Queries that
// append ", content" find it at index 8, so a column added here moves that index too.
constexpr const char* kItemColumns =
    "id, version, created_at, updated_at, last_used_at, archived_at, deleted_at, meta";

// Associated data for item blobs. Version 3 of item X has the parts "pelmora/item/v1", the vault
// id, X, "3" and the role. Changing a row's version without sealing its blobs again therefore
// makes them unreadable, and a meta blob cannot be passed off as content.
std::string itemAd(const std::string& vault, const std::string& item, std::uint32_t version, const char* role)
{
    return aead::withNul({"pelmora/item/v1", vault, item, std::to_string(version), role});
}

// Attachments have no version; the owning item is part of the binding instead, so an attachment
// row cannot simply be moved to another item without sealing it again.
std::string attachmentAd(const std::string& vault, const std::string& item, const std::string& att, const char* role)
{
    return aead::withNul({"pelmora/attachment/v1", vault, item, att, role});
}

// Must run outside a transaction, because SQLite does not switch to WAL or change the synchronous
// level inside one. The negative cache size counts KiB, so -32768 allows 32 MiB.
void configure(sql::Database& db)
{
    db.exec("PRAGMA journal_mode=WAL");
    // Every answered write survives a crash of the process or the machine.
    db.exec("PRAGMA synchronous=FULL");
    // SQLite overwrites deleted content with zeros, so erased rows do not linger in free pages of
    // the database file.
    db.exec("PRAGMA secure_delete=ON");
    // Room for a large vault's rows (sealed as they are on disk) between lists.
    db.exec("PRAGMA cache_size=-32768");
    // The schema declares no foreign keys. deleteItemRows clears the dependent tables, and
    // requireItem checks the owner before a conflict or attachment is added.
    db.exec("PRAGMA foreign_keys=OFF");
}

} // namespace

// The order of the writes is the format: parseMeta has to read the same fields in the same order.
// Adding, removing or moving a field changes what every later read returns.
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
    // No element count is written for these flags. Both sides loop over m.security, so a different
    // number of flags would shift searchText behind them and needs a new kMetaFormat.
    for (const bool f : m.security)
        w.boolean(f);
    w.str(m.searchText);
    return std::move(w.buffer());
}

// The format byte is checked before any field is read, so a record with another layout is reported
// as an unsupported schema instead of being misread.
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

// Creates the file of a new vault. The id is validated before anything touches the disk, and the
// file is created with private mode before SQLite opens it, which is why the database is opened
// without the create flag.
void VaultDb::create(const std::filesystem::path& path, const std::string& vaultId, std::string_view wrappedKey,
                     std::int64_t createdAt, std::string_view sealedName)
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
        sql::Database db(path, false);
        configure(db);
        db.exec(kSchema);
        // The tables already exist at this point; the transaction covers the vault_meta rows, so
        // format, id, key, times and name appear together or not at all.
        sql::Transaction tx(db);
        // One statement serves all six rows. It must be reset before the next bind, since SQLite
        // refuses to bind to a statement that has been stepped and not reset.
        auto put = db.prepare("INSERT INTO vault_meta(key, value) VALUES(?, ?)");
        // The value column is declared BLOB, which makes SQLite keep the type it was given. The
        // format and the times remain integers and the vault id remains text, as the readers
        // expect.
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
    } catch (...) {
        // Unwinding has destroyed db before this runs, so the half-made file is no longer held
        // open. The "already exists" refusal is thrown outside this try and so never leads to a
        // removal here.
        std::filesystem::remove(path, ec);
        throw;
    }
}

VaultDb::VaultDb(const std::filesystem::path& path, std::string vaultId) : vaultId_(std::move(vaultId))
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
        // Checked before configure and kSchema, so a file with a format above kFormat is refused
        // without being changed. Zero and negative values are refused as well.
        if (format > kFormat || format < 1)
            throw CoreError::unsupportedSchema(static_cast<std::uint16_t>(format));
        // Catches a file stored under another vault's name here, with a clear message, instead of
        // later as blobs that fail to open.
        auto id = db_.prepare("SELECT value FROM vault_meta WHERE key = 'vault_id'");
        if (!id.step() || id.text(0) != vaultId_)
            throw CoreError::corrupted("vault file does not belong to vault " + vaultId_);
        configure(db_);
        db_.exec(kSchema); // tables added by later versions of format 1
    } catch (const CoreError& e) {
        // A damaged file may fail anywhere above, with SQLite's own words.
        if (e.kind() == CoreError::Kind::Internal)
            throw CoreError::corrupted("vault " + vaultId_ + " cannot be read: " + e.what());
        // Avoids naming the vault twice. "vault X has no format record" already contains the id
        // and passes unchanged, while a corruption message without it gets the prefix "vault X: ".
        // Other kinds, such as an unsupported schema, keep their kind and text.
        const bool named = std::string_view(e.what()).find(vaultId_) != std::string_view::npos;
        if (e.kind() == CoreError::Kind::Corrupted && !named)
            throw CoreError::corrupted("vault " + vaultId_ + ": " + e.what());
        throw;
    }
}

// Needs no key, since the wrapped key has to be read before there is one to set.
std::string VaultDb::wrappedKey()
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT value FROM vault_meta WHERE key = 'vault_key'");
    if (!s.step())
        throw CoreError::corrupted("vault " + vaultId_ + " has no key");
    // Copied because the view from blob() ends with the statement.
    return std::string(s.blob(0));
}

// Reads a plain value, so it works without the key. A missing row gives 0 rather than an error.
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

// Returns the stored bytes still sealed. None means that the vault has no name row.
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

// Takes no lock. create, mutate and addAttachment call it with mutex_ held and a transaction open,
// so the new time is committed together with the change it stands for.
void VaultDb::touchUpdated(std::int64_t now)
{
    auto s = db_.prepare("INSERT OR REPLACE INTO vault_meta(key, value) VALUES('updated_at', ?)");
    s.bind(1, now).run();
}

// Does not clear closing_, so setting a key after wipeKey does not by itself make requireKey pass
// again.
void VaultDb::setKey(SecureKey key)
{
    std::lock_guard lock(mutex_);
    key_ = std::move(key);
}

// The flag is set before waiting for the mutex. A long pass in another thread holds mutex_ but
// sees the flag at its next row, throws and lets go; with the order reversed, this call would wait
// for the whole pass.
void VaultDb::wipeKey()
{
    closing_.store(true);
    std::lock_guard lock(mutex_);
    key_.reset();
}

// Ties this object to a shared counter of lock requests. The members are set without taking
// mutex_, so bind before other threads use the object. With at = 5, the vault counts as closing as
// soon as the counter holds anything but 5.
void VaultDb::bindLockEpoch(std::shared_ptr<const std::atomic<std::uint64_t>> requests, std::uint64_t at)
{
    lockRequests_ = std::move(requests);
    openedAt_ = at;
}

// Takes no lock, so it can be asked at any time. Without a bound counter, only the flag decides.
// Relaxed loads are enough because the values only signal a stop; key_ itself is guarded by
// mutex_.
bool VaultDb::closing() const
{
    return closing_.load(std::memory_order_relaxed)
        || (lockRequests_ && lockRequests_->load(std::memory_order_relaxed) != openedAt_);
}

// The check between rows of a long pass. key_ needs no second look there: wipeKey can reset it
// only after the pass has released mutex_.
void VaultDb::requireOpen() const
{
    if (closing())
        throw CoreError::notUnlocked();
}

// Call with mutex_ held, and keep holding it while key_ is used; otherwise wipeKey could empty the
// key between this check and its use.
void VaultDb::requireKey() const
{
    if (key_.empty() || closing())
        throw CoreError::notUnlocked();
}

// The version passed in must be the one stored in the same row, because openMeta rebuilds the
// associated data from that column.
std::string VaultDb::sealMeta(const std::string& id, std::uint32_t version, const ItemMeta& meta, const char* role)
{
    SecretBytes plain(serializeMeta(meta));
    return aead::seal(key_, plain.str(), itemAd(vaultId_, id, version, role));
}

ItemMeta VaultDb::openMeta(const std::string& id, std::uint32_t version, std::string_view blob, const char* role)
{
    SecretBytes plain = aead::open(key_, blob, itemAd(vaultId_, id, version, role), "item", id);
    return parseMeta(plain.str());
}

std::string VaultDb::sealContent(const std::string& id, std::uint32_t version, std::string_view content,
                                 const char* role)
{
    return aead::seal(key_, content, itemAd(vaultId_, id, version, role));
}

SecretBytes VaultDb::openContent(const std::string& id, std::uint32_t version, std::string_view blob,
                                 const char* role)
{
    return aead::open(key_, blob, itemAd(vaultId_, id, version, role), "item", id);
}

// Expects a statement standing on a row that starts with kItemColumns. Opens the meta blob as
// well, so it needs the key, and a damaged blob fails the whole read.
ItemHeader VaultDb::readHeader(sql::Statement& s)
{
    ItemHeader h;
    h.id = s.text(0);
    const auto version = s.int64(1);
    // Checked before narrowing to 32 bits: 4294967296 would otherwise turn into 0 and 4294967297
    // into 1, a plausible but wrong version.
    if (version < 1 || version > UINT32_MAX)
        throw CoreError::corrupted("item " + h.id + " has a damaged version");
    h.version = static_cast<std::uint32_t>(version);
    h.createdAt = s.int64(2);
    h.updatedAt = s.int64(3);
    h.lastUsedAt = s.optInt64(4);
    h.archivedAt = s.optInt64(5);
    h.deletedAt = s.optInt64(6);
    h.meta = openMeta(h.id, h.version, s.blob(7), "meta");
    return h;
}

std::vector<ItemHeader> VaultDb::listHeaders()
{
    std::vector<ItemHeader> out;
    forEachHeader([&](ItemHeader& h) { out.push_back(std::move(h)); });
    return out;
}

// Rows are opened one by one in rowid order, which normally is the order of insertion. fn runs
// with mutex_ held, so other threads wait until the pass ends; it may move from the header, as
// listHeaders does.
void VaultDb::forEachHeader(const std::function<void(ItemHeader&)>& fn)
{
    std::lock_guard lock(mutex_);
    requireKey();
    auto s = db_.prepare((std::string("SELECT ") + kItemColumns + " FROM items ORDER BY rowid").c_str());
    while (s.step()) {
        requireOpen(); // a lock does not wait for the whole pass
        ItemHeader h = readHeader(s);
        fn(h);
    }
}

// Like forEachHeader but with contents. f lives for one row, so the pass itself keeps at most one
// decrypted item at a time.
void VaultDb::forEachItem(const std::function<void(ItemFull&)>& fn)
{
    std::lock_guard lock(mutex_);
    requireKey();
    auto s = db_.prepare((std::string("SELECT ") + kItemColumns + ", content FROM items ORDER BY rowid").c_str());
    while (s.step()) {
        requireOpen();
        ItemFull f;
        f.header = readHeader(s);
        f.content = openContent(f.header.id, f.header.version, s.blob(8), "content");
        fn(f);
    }
}

// Ids are plain columns, so this needs no key and includes archived and trashed items.
std::vector<std::string> VaultDb::itemIds()
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT id FROM items ORDER BY rowid");
    std::vector<std::string> out;
    while (s.step())
        out.push_back(s.text(0));
    return out;
}

// Finds archived and trashed items too; callers that want only live ones must look at the header's
// times.
ItemFull VaultDb::get(const std::string& id)
{
    std::lock_guard lock(mutex_);
    requireKey();
    auto s = db_.prepare((std::string("SELECT ") + kItemColumns + ", content FROM items WHERE id = ?").c_str());
    s.bind(1, std::string_view(id));
    if (!s.step())
        throw CoreError::notFound("item not found");
    ItemFull f;
    f.header = readHeader(s);
    f.content = openContent(f.header.id, f.header.version, s.blob(8), "content");
    return f;
}

// Takes no lock and opens no transaction; its callers do both. Id, version and times are stored
// just as the header gives them, which lets importItem keep an item's past. An id already present
// fails on the primary key.
void VaultDb::insertItemRow(const ItemHeader& h, std::string_view content)
{
    auto s = db_.prepare("INSERT INTO items(id, version, created_at, updated_at, last_used_at, archived_at, "
                         "deleted_at, meta, content) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, std::string_view(h.id))
        .bind(2, std::int64_t{h.version})
        .bind(3, h.createdAt)
        .bind(4, h.updatedAt)
        .bind(5, h.lastUsedAt)
        .bind(6, h.archivedAt)
        .bind(7, h.deletedAt)
        .bindBlob(8, sealMeta(h.id, h.version, h.meta, "meta"))
        .bindBlob(9, sealContent(h.id, h.version, content, "content"));
    s.run();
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
    insertItemRow(h, content);
    touchUpdated(now);
    tx.commit();
    return h;
}

// Reads an item, lets fn change it and stores the result as the next version, with the old one
// optionally kept in history. Item, history and vault time are committed together. fn runs inside
// the transaction with mutex_ held, so it should be short.
ItemHeader VaultDb::mutate(const std::string& id, std::optional<std::uint32_t> expected, std::int64_t now,
                           const std::optional<std::string>& historyReason, const MutateFn& fn)
{
    std::lock_guard lock(mutex_);
    requireKey();
    // BEGIN IMMEDIATE takes the write lock before the read, so no other connection can change the
    // row between the version check and the update.
    sql::Transaction tx(db_);
    auto s = db_.prepare((std::string("SELECT ") + kItemColumns + ", content FROM items WHERE id = ?").c_str());
    s.bind(1, std::string_view(id));
    if (!s.step())
        throw CoreError::notFound("item not found");
    ItemHeader h = readHeader(s);
    // A caller who last saw version 4 while the row is at 5 gets a conflict instead of overwriting
    // the newer state. Without an expected version, the change applies to whatever is stored.
    if (expected && *expected != h.version)
        throw CoreError::versionConflict(h.version, *expected);
    SecretBytes content = openContent(h.id, h.version, s.blob(8), "content");
    // The sealed blobs are copied now because the views end when the statement is reset, and
    // history needs them later.
    const std::string oldMeta(s.blob(7));
    const std::string oldContent(s.blob(8));
    // Taken before fn runs, since fn gets the header by reference and may alter it.
    const std::uint32_t oldVersion = h.version;
    const std::int64_t oldUpdated = h.updatedAt;
    const std::int64_t created = h.createdAt;
    s.reset();
    // False means nothing to store: the transaction is left without commit and rolls back, and the
    // header is returned without a new version.
    if (!fn(h, content))
        return h;
    // One step beyond 4294967295 would wrap to 0, which readHeader rejects as damaged.
    if (h.version == UINT32_MAX)
        throw CoreError::internal("item version is exhausted");
    h.version = oldVersion + 1;
    h.updatedAt = now;
    if (historyReason) {
        // The sealed blobs stay bound to (vault, item, old version): copied as they are.
        auto hs = db_.prepare("INSERT OR REPLACE INTO history(item_id, version, saved_at, created_at, reason, meta, "
                              "content) VALUES(?, ?, ?, ?, ?, ?, ?)");
        // saved_at receives the time the old version was written, not the current time. An item at
        // version 3, updated at 100 and changed at 200, leaves version 3 with saved_at 100 in
        // history and becomes version 4, updated at 200.
        hs.bind(1, std::string_view(id))
            .bind(2, std::int64_t{oldVersion})
            .bind(3, oldUpdated)
            .bind(4, created)
            .bind(5, std::string_view(*historyReason))
            .bindBlob(6, oldMeta)
            .bindBlob(7, oldContent);
        hs.run();
        // Keeps the highest kHistoryKept versions of this item. If the limit were 3 and versions 1
        // to 4 were saved, the inner query would yield 4, 3 and 2, and version 1 would go.
        auto prune = db_.prepare("DELETE FROM history WHERE item_id = ? AND version NOT IN (SELECT version FROM "
                                 "history WHERE item_id = ? ORDER BY version DESC LIMIT ?)");
        prune.bind(1, std::string_view(id)).bind(2, std::string_view(id)).bind(3, std::int64_t{kHistoryKept});
        prune.run();
    }
    // Every header column is written back, so fn can archive, trash or restore through h. It must
    // leave h.id alone: the blobs are sealed for h.id, but the row is found by id.
    auto u = db_.prepare("UPDATE items SET version = ?, created_at = ?, updated_at = ?, last_used_at = ?, "
                         "archived_at = ?, deleted_at = ?, meta = ?, content = ? WHERE id = ?");
    u.bind(1, std::int64_t{h.version})
        .bind(2, h.createdAt)
        .bind(3, h.updatedAt)
        .bind(4, h.lastUsedAt)
        .bind(5, h.archivedAt)
        .bind(6, h.deletedAt)
        .bindBlob(7, sealMeta(h.id, h.version, h.meta, "meta"))
        .bindBlob(8, sealContent(h.id, h.version, content.str(), "content"))
        .bind(9, std::string_view(id));
    u.run();
    touchUpdated(now);
    tx.commit();
    return h;
}

// Raises neither the version nor the updated time and writes no history. The blobs stay valid
// because last_used_at is not part of their associated data.
void VaultDb::setLastUsed(const std::string& id, std::int64_t at)
{
    std::lock_guard lock(mutex_);
    requireKey();
    auto s = db_.prepare("UPDATE items SET last_used_at = ? WHERE id = ?");
    s.bind(1, at).bind(2, std::string_view(id)).run();
    // SQLite counts matched rows even when the value stays the same, so 0 means that the id does
    // not exist.
    if (db_.changes() == 0)
        throw CoreError::notFound("item not found");
}

// Expects the caller to hold mutex_. Inside a transaction the answer stays true until the commit;
// in the list methods it tells an unknown item from one with an empty list.
void VaultDb::requireItem(const std::string& id)
{
    auto s = db_.prepare("SELECT 1 FROM items WHERE id = ?");
    s.bind(1, std::string_view(id));
    if (!s.step())
        throw CoreError::notFound("item not found");
}

// Deletes from all four tables, so a new table with per-item rows has to be added here. An unknown
// id deletes nothing and is no error. Callers supply the transaction that keeps the deletions
// together.
void VaultDb::deleteItemRows(const std::string& id)
{
    for (const char* q : {"DELETE FROM items WHERE id = ?", "DELETE FROM history WHERE item_id = ?",
                          "DELETE FROM conflicts WHERE item_id = ?", "DELETE FROM attachments WHERE item_id = ?"}) {
        auto s = db_.prepare(q);
        s.bind(1, std::string_view(id)).run();
    }
}

// Removes the item for good, whether or not it was in the trash.
void VaultDb::erase(const std::string& id)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    requireItem(id);
    deleteItemRows(id);
    tx.commit();
}

VaultCounts VaultDb::counts()
{
    std::lock_guard lock(mutex_);
    // Trash takes precedence: an item both archived and deleted counts only as trashed. Each row
    // falls into exactly one group, so the three sums add up to itemCount.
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

// Erases items trashed strictly before the limit: with 1000, one deleted at 999 goes and one
// deleted at 1000 stays. Either all of them are erased or none.
std::uint32_t VaultDb::purgeTrash(std::int64_t trashedBefore)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    std::vector<std::string> ids;
    {
        // The ids are collected first and the statement ends with this block, so no query is still
        // reading items while its rows are being deleted.
        auto s = db_.prepare("SELECT id FROM items WHERE deleted_at IS NOT NULL AND deleted_at < ?");
        s.bind(1, trashedBefore);
        while (s.step())
            ids.push_back(s.text(0));
    }
    for (const auto& id : ids)
        deleteItemRows(id);
    tx.commit();
    return static_cast<std::uint32_t>(ids.size());
}

// Repairs only rows whose created_at is zero or negative. Saved times of 0, 50 and 80 give 50;
// without a usable history row, updated_at is taken. A single UPDATE is atomic, and as created_at
// is not bound into the blobs, nothing is sealed again.
std::uint32_t VaultDb::backfillCreatedAt()
{
    std::lock_guard lock(mutex_);
    requireKey();
    // The earliest saved version is the best witness of when the item began.
    auto s = db_.prepare("UPDATE items SET created_at = COALESCE((SELECT MIN(saved_at) FROM history WHERE "
                         "history.item_id = items.id AND saved_at > 0), updated_at) WHERE created_at <= 0");
    s.run();
    return static_cast<std::uint32_t>(db_.changes());
}

// Lets fn derive new meta for stored items and returns how many changed. Versions, updated times
// and history stay as they are.
std::uint32_t VaultDb::rewriteMeta(const RewriteMetaFn& fn)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    const std::uint32_t changed = rewriteMetaLocked(fn);
    tx.commit();
    return changed;
}

// Runs a rewrite once per marker and version. With 2 stored under the marker, a call with 2
// returns 0, while a call with 3 runs and stores 3. Markers share vault_meta with "format",
// "vault_id" and the other keys, so they must not reuse those names.
std::uint32_t VaultDb::rewriteMetaOnce(const char* marker, std::int64_t version, const RewriteMetaFn& fn)
{
    std::lock_guard lock(mutex_);
    requireKey();
    const auto done = [&] {
        auto s = db_.prepare("SELECT value FROM vault_meta WHERE key = ?");
        s.bind(1, std::string_view(marker));
        return s.step() && s.int64(0) >= version;
    };
    // Answers the usual case without taking the write lock.
    if (done())
        return 0;
    sql::Transaction tx(db_);
    // Asked again under the write lock, since another connection may have finished the rewrite
    // after the first check.
    if (done())
        return 0;
    const std::uint32_t changed = rewriteMetaLocked(fn);
    // Committed together with the rewritten rows: after a crash both are there or neither is, and
    // the rewrite runs again.
    auto put = db_.prepare("INSERT OR REPLACE INTO vault_meta(key, value) VALUES(?, ?)");
    put.bind(1, std::string_view(marker)).bind(2, version).run();
    tx.commit();
    return changed;
}

// The caller holds mutex_, the key and a transaction. New meta is gathered in a first pass and
// written in a second, so the table is not updated while it is being read. If a lock request ends
// the first pass, nothing has been written.
std::uint32_t VaultDb::rewriteMetaLocked(const RewriteMetaFn& fn)
{
    std::vector<std::pair<ItemHeader, ItemMeta>> changed;
    {
        auto s = db_.prepare((std::string("SELECT ") + kItemColumns + ", content FROM items").c_str());
        while (s.step()) {
            requireOpen();
            ItemHeader h = readHeader(s);
            SecretBytes content = openContent(h.id, h.version, s.blob(8), "content");
            // fn edits this copy, while h still shows the stored meta for comparison.
            ItemMeta meta = h.meta;
            if (fn(h, content, meta))
                changed.emplace_back(std::move(h), std::move(meta));
        }
    }
    // The new blob is sealed for the version that was read, so the row is matched on that version
    // as well.
    auto u = db_.prepare("UPDATE items SET meta = ? WHERE id = ? AND version = ?");
    for (const auto& [h, meta] : changed) {
        u.bindBlob(1, sealMeta(h.id, h.version, meta, "meta")).bind(2, std::string_view(h.id)).bind(
            3, std::int64_t{h.version});
        u.run();
        u.reset();
    }
    return static_cast<std::uint32_t>(changed.size());
}

// Newest version first. Only plain columns are read, so no saved copy is opened.
std::vector<HistoryInfo> VaultDb::listHistory(const std::string& id)
{
    std::lock_guard lock(mutex_);
    requireKey();
    requireItem(id);
    auto s = db_.prepare("SELECT version, saved_at, reason FROM history WHERE item_id = ? ORDER BY version DESC");
    s.bind(1, std::string_view(id));
    std::vector<HistoryInfo> out;
    while (s.step())
        out.push_back({static_cast<std::uint32_t>(s.int64(0)), s.int64(1), s.text(2)});
    return out;
}

// Uses the same roles as a current item, because mutate copies the sealed blobs into history
// unchanged. The time the version was written comes back as updatedAt; the last-used, archive and
// trash times are not kept in history.
ItemFull VaultDb::getHistory(const std::string& id, std::uint32_t version)
{
    std::lock_guard lock(mutex_);
    requireKey();
    auto s = db_.prepare("SELECT saved_at, created_at, meta, content FROM history WHERE item_id = ? AND version = ?");
    s.bind(1, std::string_view(id)).bind(2, std::int64_t{version});
    if (!s.step())
        throw CoreError::notFound("version not found");
    ItemFull f;
    f.header.id = id;
    f.header.version = version;
    f.header.updatedAt = s.int64(0);
    f.header.createdAt = s.int64(1);
    f.header.meta = openMeta(id, version, s.blob(2), "meta");
    f.content = openContent(id, version, s.blob(3), "content");
    return f;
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

// The table holds only the time the copy was found, so it fills both header times. exportItem
// relies on updatedAt carrying it.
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
    f.header.meta = openMeta(id, version, s.blob(1), "conflict-meta");
    f.content = openContent(id, version, s.blob(2), "conflict-content");
    return f;
}

// Keeps a competing copy beside the item without changing the item. The separate "conflict-" roles
// matter because the copy may have the same version as the item: its blobs still cannot be taken
// for the item's own. Adding the same version again replaces the earlier copy.
void VaultDb::addConflict(const std::string& id, std::uint32_t version, const ItemMeta& meta,
                          std::string_view content, std::int64_t now)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    requireItem(id);
    auto s = db_.prepare("INSERT OR REPLACE INTO conflicts(item_id, version, found_at, meta, content) "
                         "VALUES(?, ?, ?, ?, ?)");
    s.bind(1, std::string_view(id))
        .bind(2, std::int64_t{version})
        .bind(3, now)
        .bindBlob(4, sealMeta(id, version, meta, "conflict-meta"))
        .bindBlob(5, sealContent(id, version, content, "conflict-content"));
    s.run();
    tx.commit();
}

void VaultDb::discardConflict(const std::string& id, std::uint32_t version)
{
    std::lock_guard lock(mutex_);
    requireKey();
    auto s = db_.prepare("DELETE FROM conflicts WHERE item_id = ? AND version = ?");
    s.bind(1, std::string_view(id)).bind(2, std::int64_t{version}).run();
    if (db_.changes() == 0)
        throw CoreError::notFound("conflicting copy not found");
}

// Reads and opens only the small meta blobs, not the data. An unknown item gives an empty list.
// Attachments with equal times are ordered by rowid.
std::vector<AttachmentInfo> VaultDb::listAttachments(const std::string& itemId)
{
    std::lock_guard lock(mutex_);
    requireKey();
    auto s = db_.prepare("SELECT id, created_at, meta FROM attachments WHERE item_id = ? ORDER BY created_at, rowid");
    s.bind(1, std::string_view(itemId));
    std::vector<AttachmentInfo> out;
    while (s.step()) {
        AttachmentInfo a;
        a.id = s.text(0);
        a.createdAt = s.int64(1);
        SecretBytes plain = aead::open(key_, s.blob(2), attachmentAd(vaultId_, itemId, a.id, "meta"),
                                       "attachment", a.id);
        bin::Reader r(plain.str(), "attachment record");
        a.fileName = r.str();
        a.mimeType = r.str();
        a.size = r.i64();
        out.push_back(std::move(a));
    }
    return out;
}

// listAttachments reads name, type and size back in this order, and no format byte guards it, so
// both must change together. Name, type and size are sealed; the ids and the creation time are
// plain.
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
        .bindBlob(4, aead::seal(key_, meta.str(), attachmentAd(vaultId_, itemId, a.id, "meta")))
        .bindBlob(5, aead::seal(key_, data, attachmentAd(vaultId_, itemId, a.id, "data")));
    s.run();
}

// The owner is checked inside the transaction because the schema would accept an attachment
// without an item. The vault's updated time moves, but the item's version does not.
AttachmentInfo VaultDb::addAttachment(const std::string& itemId, const std::string& fileName,
                                      const std::string& mimeType, std::string_view data, std::int64_t now)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    requireItem(itemId);
    AttachmentInfo a{randomId("a", 25), fileName, mimeType, static_cast<std::int64_t>(data.size()), now};
    insertAttachmentRow(itemId, a, data);
    touchUpdated(now);
    tx.commit();
    return a;
}

// Both ids must match the row, so an attachment cannot be read through another item. The same pair
// is also part of the associated data.
SecretBytes VaultDb::readAttachment(const std::string& itemId, const std::string& attachmentId)
{
    std::lock_guard lock(mutex_);
    requireKey();
    auto s = db_.prepare("SELECT data FROM attachments WHERE id = ? AND item_id = ?");
    s.bind(1, std::string_view(attachmentId)).bind(2, std::string_view(itemId));
    if (!s.step())
        throw CoreError::notFound("attachment not found");
    return aead::open(key_, s.blob(0), attachmentAd(vaultId_, itemId, attachmentId, "data"),
                      "attachment", attachmentId);
}

void VaultDb::removeAttachment(const std::string& itemId, const std::string& attachmentId)
{
    std::lock_guard lock(mutex_);
    requireKey();
    auto s = db_.prepare("DELETE FROM attachments WHERE id = ? AND item_id = ?");
    s.bind(1, std::string_view(attachmentId)).bind(2, std::string_view(itemId)).run();
    if (db_.changes() == 0)
        throw CoreError::notFound("attachment not found");
}

// Gathers an item with its history, conflicts and attachments in decrypted form, because the blobs
// are bound to this vault and cannot be copied to another. Each call locks for itself, so callers
// that need a single consistent picture must keep writers away meanwhile.
ItemBundle VaultDb::exportItem(const std::string& id)
{
    ItemBundle b;
    b.item = get(id);
    for (const auto& h : listHistory(id))
        b.history.emplace_back(h, getHistory(id, h.version));
    for (const auto v : listConflicts(id)) {
        ItemFull c = getConflict(id, v);
        // Read before c is moved into the pair.
        const auto found = c.header.updatedAt;
        b.conflicts.emplace_back(found, std::move(c));
    }
    for (const auto& a : listAttachments(id))
        b.attachments.push_back({a, readAttachment(id, a.id)});
    return b;
}

// Stores a bundle from exportItem, sealing everything anew under this vault's key and id. Item id,
// versions, times and attachment ids are kept, and a failure at any row undoes the whole import.
void VaultDb::importItem(const ItemBundle& b)
{
    std::lock_guard lock(mutex_);
    requireKey();
    const std::string& id = b.item.header.id;
    sql::Transaction tx(db_);
    {
        // Checked explicitly so that a duplicate is reported as alreadyExists rather than as a
        // failed insert.
        auto s = db_.prepare("SELECT 1 FROM items WHERE id = ?");
        s.bind(1, std::string_view(id));
        if (s.step())
            throw CoreError::alreadyExists("the target vault already holds this item");
    }
    insertItemRow(b.item.header, b.item.content.str());
    for (const auto& [info, full] : b.history) {
        auto s = db_.prepare("INSERT INTO history(item_id, version, saved_at, created_at, reason, meta, content) "
                             "VALUES(?, ?, ?, ?, ?, ?, ?)");
        // The row and both seals use info.version; getHistory later rebuilds the associated data
        // from that column, so they have to agree.
        s.bind(1, std::string_view(id))
            .bind(2, std::int64_t{info.version})
            .bind(3, info.savedAt)
            .bind(4, full.header.createdAt)
            .bind(5, std::string_view(info.reason))
            .bindBlob(6, sealMeta(id, info.version, full.header.meta, "meta"))
            .bindBlob(7, sealContent(id, info.version, full.content.str(), "content"));
        s.run();
    }
    for (const auto& [found, full] : b.conflicts) {
        auto s = db_.prepare("INSERT INTO conflicts(item_id, version, found_at, meta, content) VALUES(?, ?, ?, ?, ?)");
        s.bind(1, std::string_view(id))
            .bind(2, std::int64_t{full.header.version})
            .bind(3, found)
            .bindBlob(4, sealMeta(id, full.header.version, full.header.meta, "conflict-meta"))
            .bindBlob(5, sealContent(id, full.header.version, full.content.str(), "conflict-content"));
        s.run();
    }
    // Attachment ids are unique across the whole vault, not per item, so one that is already taken
    // makes the import fail.
    for (const auto& a : b.attachments)
        insertAttachmentRow(id, a.info, a.data.str());
    tx.commit();
}

} // namespace pelmora::core
