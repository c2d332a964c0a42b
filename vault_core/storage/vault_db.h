// One vault: an SQLite database (WAL) whose rows keep ids, versions and times
// in clear (for queries) and everything else sealed under the vault key. Each
// blob is bound to vault, item, version and role, and an item's clear state
// (times, trash, archive, last use) and a saved version's reason and time are
// bound into its record, so a moved, copied or edited row, column or blob
// is reported as corrupted, naming the item. A sealed manifest (item ->
// version, state and record, in blocks, plus a write generation) catches rows
// rolled back or removed one by one. Every public method is one transaction
// and thread-safe.
#pragma once

#include "bridge_wire/live_rows_digest.h"
#include "bridge_wire/reasons/reasons.h"
#include "vault_core/crypto/leftovers.h"
#include "vault_core/crypto/secret_bytes.h"
#include "vault_core/crypto/secure_key.h"
#include "vault_core/storage/manifest_map.h"
#include "vault_core/storage/sqlite.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace pelmora::core {

namespace vaultdb {
struct FoundBlockEntry;
}

// What a list row needs: the item's record, kept in its manifest block.
struct ItemMeta {
    std::string kind;
    std::string title;
    std::optional<std::string> subtitle;
    bool favorite = false;
    bool watchtowerIgnored = false;
    std::vector<std::string> tags;
    std::optional<std::string> host;
    bool twoFactorAvailable = false;
    std::array<bool, 4> security{};
    // Lower-cased non-secret fields and notes for the full-content search;
    // wiped with the meta, since notes are the user's own words.
    std::string searchText;

    ItemMeta() = default;
    ItemMeta(const ItemMeta&) = default;
    ItemMeta(ItemMeta&&) noexcept = default;
    ItemMeta& operator=(const ItemMeta&) = default;
    ItemMeta& operator=(ItemMeta&&) noexcept = default;
    ~ItemMeta() { wipe(searchText); }
};

struct ItemHeader {
    std::string id;
    std::uint32_t version = 1;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    std::optional<std::int64_t> lastUsedAt;
    std::optional<std::int64_t> archivedAt;
    std::optional<std::int64_t> deletedAt;
    ItemMeta meta;
};

struct ItemFull {
    ItemHeader header;
    SecretBytes content; // opaque to the store
};

struct HistoryInfo {
    std::uint32_t version = 0;
    std::int64_t savedAt = 0;
    std::string reason;
};

struct AttachmentInfo {
    std::string id;
    std::string fileName;
    std::string mimeType;
    std::int64_t size = 0;
    std::int64_t createdAt = 0;
};

struct AttachmentFull {
    AttachmentInfo info;
    SecretBytes data;
};

// Everything of one item, for moving it to another vault.
struct ItemBundle {
    ItemFull item;
    std::vector<std::pair<HistoryInfo, ItemFull>> history;
    std::vector<std::pair<std::int64_t, ItemFull>> conflicts; // found at, copy
    std::vector<AttachmentFull> attachments;
    // The health checks' verdict on the item's content, kept with it.
    std::optional<SecretBytes> verdict;
};

// What a restore adds to an item already here: attachments kept with their
// ids and saved versions.
struct ItemAdditions {
    std::string id;
    std::vector<AttachmentFull> attachments;
    std::vector<std::pair<HistoryInfo, ItemFull>> history;
};

struct VaultCounts {
    std::uint32_t live = 0;
    std::uint32_t archived = 0;
    std::uint32_t trashed = 0;
};

struct ManifestBlock {
    SecretBytes plain;
    std::vector<ManifestBlockEntry> entries;
    std::string_view record(const ManifestBlockEntry& e) const
    {
        return std::string_view(plain.str()).substr(e.recordAt, e.recordSize);
    }
};
// An entry as a block is written.
struct ManifestBlockPiece {
    const std::string* id;
    const ManifestEntry* entry;
    std::string_view record;
};

class VaultDb {
public:
    // 2: state bound into the meta blob, history roles of their own, manifest.
    // 3: manifest buckets written compactly and packed.
    // 4: items keyed by their id alone (rows in id order).
    // 5: content texts the item's search text holds kept as references to it.
    // 6: item records kept in the manifest's blocks, not in their rows.
    // A build that knows only an older format refuses the file as an
    // unsupported schema.
    static constexpr int kFormat = 6;
    // Formats 2 to 5: the manifest's fixed buckets.
    static constexpr std::size_t kManifestBuckets = 64;
    // A block holds the records of about this many items in id order: a
    // write reseals one block, a read opens one. One grown past
    // kBlockMaxItems is split in two.
    static constexpr std::size_t kBlockItems = 64;
    static constexpr std::size_t kBlockMaxItems = 2 * kBlockItems;
    // Opening a vault reads its blocks on one more thread (a few at most)
    // for every this many past the first.
    static constexpr std::size_t kBlocksPerOpenThread = 16;
    static constexpr std::size_t kHistoryKept = 50;
    // Items are keyed by random ids, so rows written after the file was last
    // compacted land all over the table's b-tree and leave its pages part
    // empty (a tenth of the file at 100 000 logins). From this many items on,
    // the file is compacted after an import of this many or more and once the
    // items grew by a quarter since the last time.
    static constexpr std::size_t kCompactFrom = 1000;

    // Creates a new vault file holding the wrapped vault key, its registry
    // record (the name sealed under the account key; empty: no name) and an
    // empty manifest sealed under the vault key.
    static void create(const std::filesystem::path& path, const std::string& vaultId, const SecureKey& vaultKey,
                       std::string_view wrappedKey, std::int64_t createdAt, std::string_view sealedName = {});
    // Opens an existing vault file; the key is checked by the caller. A file
    // that is not this vault's database is corrupted, naming the vault, and
    // is left as it was.
    VaultDb(const std::filesystem::path& path, std::string vaultId);

    const std::string& vaultId() const { return vaultId_; }
    std::string wrappedKey();
    // The vault key wrapped under a next account key while the account key is
    // being replaced; none otherwise.
    std::optional<std::string> nextWrappedKey();
    void setNextWrappedKey(std::string_view wrapped);
    // Makes the next wrap the vault's wrap (after the account moved to it).
    void promoteNextWrappedKey();
    std::int64_t createdAt();
    std::int64_t updatedAt();
    // What the registry needs to list this vault again: its sealed name
    // (empty: no name); none in files made before the record existed.
    std::optional<std::string> registryName();
    void setRegistryName(std::string_view sealedName);
    // Installs the unwrapped key; required before any item method.
    void setKey(SecureKey key);
    // With the key set: brings a file of an older format up to this one (one
    // transaction, nothing lost), checks the manifest against the rows and
    // returns the vault's write generation. A damaged manifest is corrupted,
    // naming the vault; rows that differ from it are corrupted, naming the
    // item, when they are read, written or purged.
    std::uint64_t checkIntegrity();
    // Whether the file says the account record keeps its generation (read by
    // checkIntegrity); once marked, every later write says so.
    bool countedByAccount();
    void markCountedByAccount();
    // How many parts checkIntegrity reads the rows in at once: by default
    // two from kSplitRowPassFrom rows on, one below. Tests set it.
    static constexpr std::size_t kSplitRowPassFrom = 20'000;
    void setRowPassParts(std::optional<std::size_t> parts) { rowPassParts_ = parts; }
    std::uint64_t generation();
    // Runs after every committed write with the new generation (under the
    // vault's lock; must not call back into the vault and must not throw).
    void setCommitHook(std::function<void(const std::string& vaultId, std::uint64_t generation)> hook);
    // Stops a running pass at its next row, waits for it, then wipes the key
    // and the titles it decrypted where they lie; their memory goes with
    // `wiped` (a lock answers before it gives memory back).
    void wipeKey(Leftovers& wiped);
    // The same, giving the memory back at once.
    void wipeKey()
    {
        Leftovers wiped;
        wipeKey(wiped);
    }
    // Ties the vault to the session's count of lock requests: once the count
    // moves past `at`, the vault is closing. Set before the vault is shared.
    void bindLockEpoch(std::shared_ptr<const std::atomic<std::uint64_t>> requests, std::uint64_t at);
    // True once a lock was requested: every pass stops with notUnlocked.
    bool closing() const;
    // notUnlocked when closing: for results put together after a pass.
    void requireOpen() const;

    // Items. `now` comes from the caller so tests can fix time.
    std::vector<ItemHeader> listHeaders();
    // Visits every row without keeping them (searches).
    void forEachHeader(const std::function<void(ItemHeader&)>& fn);
    // The same for a list: the records' search texts left out (they hold
    // notes, and a list shows none), after `expect` was told how many rows
    // the manifest lists.
    void forEachListRow(const std::function<void(std::size_t)>& expect, const std::function<void(ItemHeader&)>& fn);
    // Visits the row whose id is `name`, then those whose title equals `name`
    // with ASCII letters folded to lower case. The titles are indexed at the
    // first call and the index is dropped by every write to an item row and
    // by wipeKey, so a look-up after the first decrypts only the rows named.
    void forEachHeaderNamed(std::string_view name, const std::function<void(ItemHeader&)>& fn);
    // The first rows of the list: the `count` newest items by update and the
    // `count` latest by use (an unused item at its update), neither archived
    // nor trashed, ties by id; in id order, read as listHeaders reads them.
    // The order comes from the rows' clear times, so only these are opened.
    std::vector<ItemHeader> newestHeaders(std::uint32_t count);
    // The first rows of the list in title order, kept for the next unlock
    // beside the scope they were taken in and the digest of the live rows
    // they came from (wire::LiveRowsDigest). Sealed under the vault key; not
    // an item write (no version, manifest or sync change).
    struct RememberedRows {
        bool all = false;
        std::string digest;
        std::vector<std::pair<std::string, std::string>> rows; // vault id, item id
    };
    void rememberFirstRows(const RememberedRows& remembered);
    // None when nothing is kept or what is kept cannot be opened.
    std::optional<RememberedRows> rememberedFirstRows();
    // Adds the live rows the manifest lists to `digest`.
    void addLiveRows(wire::LiveRowsDigest& digest);
    // The readable rows among `ids`, in no given order.
    std::vector<ItemHeader> headersOf(const std::vector<std::string>& ids);
    // Visits every item with its content in one read under the vault's lock,
    // so no write lands between rows; fn must not call back into the vault.
    void forEachItem(const std::function<void(ItemFull&)>& fn);
    // Visits every item with its content a slice of rows at a time: each
    // slice is read sealed on a connection of the pass's own under the
    // vault's lock shared, then opened and handed to fn outside it. A read of
    // one item never waits behind the pass and a write waits one slice; a
    // write between slices may show in the items still to come. A lock stops
    // the pass at its next row; fn must not call back into the vault.
    void forEachItemInSlices(const std::function<void(ItemFull&)>& fn);
    static constexpr std::size_t kPassSlice = 64;
    // One item. Safe to run from many threads at once: the row is taken under
    // the vault's lock and decrypted outside it. A lock that arrives meanwhile
    // makes the read fail with notUnlocked.
    ItemFull get(const std::string& id);
    // The same with the item's attachments (listAttachments), from the same
    // moment as the row.
    ItemFull get(const std::string& id, std::vector<AttachmentInfo>* attachments);
    ItemHeader create(const ItemMeta& meta, std::string_view content, std::int64_t now);
    // Runs fn on the decrypted item; when it returns true the item is stored
    // with its version raised by one and updatedAt = now. With expected set,
    // a different stored version is a versionConflict. With historyReason set,
    // the replaced version goes to the history.
    using MutateFn = std::function<bool(ItemHeader&, SecretBytes&)>;
    ItemHeader mutate(const std::string& id, std::optional<std::uint32_t> expected, std::int64_t now,
                      const std::optional<std::string>& historyReason, const MutateFn& fn);
    void setLastUsed(const std::string& id, std::int64_t at);
    // With expected set, a different stored version is a versionConflict and
    // nothing is erased; only then must the item pass its checks. Without,
    // a damaged item (damagedItems) goes too, every row of it; rows under an
    // id that is not text go by the name damagedItems reports them under,
    // leaving a readable item of that id as it is.
    void erase(const std::string& id, std::optional<std::uint32_t> expected = std::nullopt);
    // Items that cannot be read, id -> what is wrong: a row rolled back,
    // edited, added or gone, one an upgrade carried over unreadable (it keeps
    // its older record in its row), content a pass found damaged, or a row
    // whose id is not text (see vaultdb::strayRowKey). Each costs only its
    // item: the passes over the rows leave it out.
    std::map<std::string, wire::Reason> damagedItems();
    VaultCounts counts();
    std::uint32_t itemCount();
    std::uint32_t purgeTrash(std::int64_t trashedBefore);
    std::uint32_t backfillCreatedAt();
    // An item's content during a pass over the rows, opened on the first
    // call only: a pass that decides by the record alone decrypts nothing.
    class ContentOnDemand {
    public:
        const SecretBytes& get();
        ContentOnDemand(const ContentOnDemand&) = delete;
        ContentOnDemand& operator=(const ContentOnDemand&) = delete;

    private:
        friend class VaultDb;
        ContentOnDemand(VaultDb& db, const ItemHeader& h, std::string_view blob) : db_(db), h_(h), blob_(blob) {}
        // Opened against the record it was read with, before that changes.
        SecretBytes take();
        VaultDb& db_;
        const ItemHeader& h_;
        std::string_view blob_;
        std::optional<SecretBytes> content_;
    };
    // The health checks' verdict of each item: a small record derived from
    // its content, kept sealed with the item's id and version, so that a pass
    // over items that have not changed opens none of their contents. fn gets
    // the record kept for the item's current version (none when none is kept
    // or the one kept no longer opens) and the content on demand, and answers
    // a record to keep (none: nothing new). A pass like forEachItemInSlices;
    // new records are stored as it goes, each only while its item is still at
    // the version it was derived from. Storing one is not a write of the
    // vault: no generation, no commit hook. An item's change or removal drops
    // its record. Items a read found damaged (damagedItems) are left out.
    using VerdictFn = std::function<std::optional<SecretBytes>(const ItemHeader&, const std::optional<SecretBytes>& kept,
                                                               ContentOnDemand& content)>;
    void forEachItemVerdict(const VerdictFn& fn);
    // The same records for the items outside the trash, found by the ids and
    // versions the manifest lists: no item row or block is read for an item
    // whose record holds. `kept` gets each item's id, version and the record
    // kept for that version and answers whether it holds; every other item
    // (none kept, or one that does not hold) is read whole and handed to
    // `judge`, whose answer is kept for the version read. Damaged items are
    // left out. A lock stops the pass at its next item.
    using KeptVerdictFn = std::function<bool(const std::string& id, std::uint32_t version, const SecretBytes& kept)>;
    using JudgeVerdictFn = std::function<std::optional<SecretBytes>(ItemFull&)>;
    void forEachLiveVerdict(const KeptVerdictFn& kept, const JudgeVerdictFn& judge);
    // Kept records read under the vault's lock at a time.
    static constexpr std::size_t kVerdictSlice = 512;
    // Verdicts waiting to be stored before a pass writes them.
    static constexpr std::size_t kVerdictBatch = 4096;
    // Rewrites the meta of items for which fn returns true; versions stay.
    using RewriteMetaFn = std::function<bool(const ItemHeader&, ContentOnDemand&, ItemMeta&)>;
    std::uint32_t rewriteMeta(const RewriteMetaFn& fn);
    // The same once per vault and version: skipped when the marker already
    // holds `version`, else run with the marker set in the same transaction.
    std::uint32_t rewriteMetaOnce(const char* marker, std::int64_t version, const RewriteMetaFn& fn);
    // The same over the items of the manifest blocks resealed since the last
    // pass under `marker` ended: the blocks that pass saw are kept with the
    // marker, sealed, so a pass after no change reads no item and a change
    // costs only its block. For an fn whose answer for an item depends on
    // that item's record and content alone.
    std::uint32_t rewriteMetaOfChanged(const char* marker, const RewriteMetaFn& fn);

    // History.
    std::vector<HistoryInfo> listHistory(const std::string& id);
    ItemFull getHistory(const std::string& id, std::uint32_t version);

    // Conflicting copies left by syncing.
    std::vector<std::uint32_t> listConflicts(const std::string& id);
    ItemFull getConflict(const std::string& id, std::uint32_t version);
    void addConflict(const std::string& id, std::uint32_t version, const ItemMeta& meta, std::string_view content,
                     std::int64_t now);
    void discardConflict(const std::string& id, std::uint32_t version);

    // Attachments.
    std::vector<AttachmentInfo> listAttachments(const std::string& itemId);
    AttachmentInfo addAttachment(const std::string& itemId, const std::string& fileName, const std::string& mimeType,
                                 std::string_view data, std::int64_t now);
    SecretBytes readAttachment(const std::string& itemId, const std::string& attachmentId);
    void removeAttachment(const std::string& itemId, const std::string& attachmentId);
    // Every item's attachment ids, from the clear columns (sync compares them).
    std::map<std::string, std::set<std::string>> attachmentIds();
    // Adds an attachment made elsewhere, keeping its id and time.
    void putAttachment(const std::string& itemId, const AttachmentFull& attachment);
    // Adds saved versions made elsewhere; a version number already saved here
    // keeps its row. The newest kHistoryKept stay.
    void addHistory(const std::string& id, const std::vector<std::pair<HistoryInfo, ItemFull>>& versions);

    // Moving between vaults.
    ItemBundle exportItem(const std::string& id);
    void importItem(const ItemBundle& bundle);
    // Adds every bundle, and every addition to an item already here, in one
    // transaction: all of them or none.
    void importItems(const std::vector<ItemBundle>& bundles, std::int64_t now,
                     const std::vector<ItemAdditions>& additions = {});
    // The same, fed a batch at a time so that only one batch is held: `next`
    // fills the (emptied) batch and answers whether more follow. Still one
    // transaction: a throw from `next` or from a write leaves nothing added,
    // and so does a lock requested before the commit (notUnlocked).
    using ImportBatchFn = std::function<bool(std::vector<ItemBundle>&, std::vector<ItemAdditions>&)>;
    void importItemsInBatches(const ImportBatchFn& next, std::int64_t now);
    // How many bytes the item, saved version, conflicting copy and attachment
    // rows hold: an export's size before it is made.
    std::uint64_t storedBytes();
    std::vector<std::string> itemIds();

private:
    class ManifestChange;
    class BlockCursor;
    class DamageNote;
    // A manifest block as the top record lists it, in id order.
    struct Block {
        std::int64_t key = 0;
        std::string first; // its first item's id
        std::string hash;  // of the sealed body
    };
    using OpenedEntry = ManifestBlockEntry;
    using OpenedBlock = ManifestBlock;
    using BlockPiece = ManifestBlockPiece;

    void requireKey() const;
    // Every sealed item record (a row's before format 6, a saved version's, a
    // conflicting copy's): packed, then sealed under its associated data.
    std::string sealMetaRecord(const ItemMeta& meta, const std::string& ad);
    ItemMeta openMetaRecord(std::string_view blob, const std::string& ad, const std::string& what,
                            const std::string& id);
    // What an item row keeps of its record: nothing from format 6 on.
    std::string rowRecord(const ItemHeader& h);
    // Content is packed against its own row's record (h.meta), so it is
    // sealed again whenever that record's search text changes.
    std::string sealContent(const ItemHeader& h, std::string_view content);
    SecretBytes openContent(const ItemHeader& h, std::string_view blob);
    // Any content blob under its associated data, in the file's layout
    // (packed from format 4 on, against `meta` from format 5 on; see content_codec.h).
    std::string sealContentAs(std::string_view content, const ItemMeta& meta, const std::string& ad);
    SecretBytes openContentAs(std::string_view blob, const ItemMeta& meta, const std::string& ad,
                              const std::string& what, const std::string& id);
    // As a file of `format` keeps it (an older one's, while it is moved over).
    SecretBytes openContentIn(int format, std::string_view blob, const ItemMeta& meta, const std::string& ad,
                              const std::string& what, const std::string& id);
    // Reads a history row (saved_at, created_at, reason, meta, content from column `first` on).
    ItemFull openHistoryRow(const std::string& id, std::uint32_t version, sql::Statement& s, int first,
                            HistoryInfo& info);
    void insertHistoryRow(const std::string& id, const HistoryInfo& info, std::int64_t createdAt,
                          const ItemMeta& meta, std::string_view content);
    // With replace, a copy of the same version found again takes the old one's place.
    void insertConflictRow(const std::string& id, std::uint32_t version, std::int64_t foundAt, const ItemMeta& meta,
                           std::string_view content, bool replace);
    // Reads the clear columns of an item row (kItemColumns) and its record
    // from its block, and checks both against the manifest. Rows in id order
    // share one cursor, which opens each block once.
    ItemHeader readHeader(sql::Statement& s, BlockCursor& blocks);
    // The same for the row of item `id`: notFound when there is none.
    ItemHeader readHeader(const std::string& id);
    // readHeader for a pass over the rows: none for a damaged row, which is
    // noted and left out.
    std::optional<ItemHeader> readHeaderInPass(sql::Statement& s, BlockCursor& blocks);
    // The same noting a damaged row in `damaged` (a pass under the lock shared).
    // Without searchText, the records' search texts are left out (lists).
    std::optional<ItemHeader> readHeaderInPass(sql::Statement& s, BlockCursor& blocks,
                                               std::map<std::string, wire::Reason>& damaged,
                                               bool searchText = true) const;
    std::map<std::string, wire::Reason> damagedItemsLocked();
    // Deletes the rows under an id that is not text reported as `key`; how many.
    std::size_t eraseStrayRowsLocked(const std::string& key);
    // Visits the rows of `ids`, in that order (id order opens each block
    // once), as a pass does.
    void forEachHeaderOfLocked(const std::vector<std::string>& ids, const std::function<void(ItemHeader&)>& fn);
    // Opens f's content for a pass; false, with the item noted in `damaged`,
    // when it does not open.
    bool openContentInPass(ItemFull& f, std::string_view blob, std::map<std::string, wire::Reason>& damaged);
    // The clear columns alone, refused when the row is suspect.
    ItemHeader readClearColumns(sql::Statement& s) const;
    // Corrupted unless the row's clear columns are what the manifest lists.
    static void requireListed(const ItemHeader& h, const ManifestEntry* listed);
    // Corrupted unless the row keeps no record of its own (format 6 on).
    static void requireNoRowRecord(const std::string& id, std::string_view stored);
    AttachmentInfo openAttachmentInfo(const std::string& itemId, std::string attachmentId, std::int64_t createdAt,
                                      std::string_view sealedMeta) const;
    // A read using the key outside the vault's lock: counted from inside the
    // lock, so setKey and wipeKey wait until the key is no longer in use.
    class KeyRead {
    public:
        explicit KeyRead(VaultDb& db);
        ~KeyRead();
        KeyRead(const KeyRead&) = delete;
        KeyRead& operator=(const KeyRead&) = delete;

    private:
        VaultDb& db_;
    };
    void waitForKeyReadersLocked();
    // A read connection for the caller alone, handed back as it goes.
    class ReadConnection {
    public:
        explicit ReadConnection(VaultDb& db);
        ~ReadConnection();
        ReadConnection(const ReadConnection&) = delete;
        ReadConnection& operator=(const ReadConnection&) = delete;
        sql::Database& operator*() { return *connection_; }

    private:
        VaultDb& db_;
        std::unique_ptr<sql::Database> connection_;
    };
    // Every row's header in row order, each checked; under the vault's lock.
    void forEachHeaderLocked(const std::function<void(ItemHeader&)>& fn, bool searchText = true);
    void requireNotMissing(const std::string& id) const;
    // Whether item `id` has a row, on `connection`.
    static bool hasRow(sql::Database& connection, const std::string& id);
    // The items the manifest lists that have no row, looked for once a pass
    // over every row read fewer of them (BlockCursor::listedRead) than it
    // lists: a row removed behind the core's back while the vault is open.
    std::vector<std::string> absentRows(sql::Database& connection, std::size_t listedRead) const;
    // Notes an item a read could not read, for damagedItems; takes the
    // vault's lock, so the read must hold neither it nor the key.
    void noteUnreadable(const std::string& id, const wire::Reason& why);
    void noteUnreadableLocked(const std::string& id, const wire::Reason& why);
    ItemFull readItem(const std::string& id, std::vector<AttachmentInfo>* attachments);
    // notFound, or corrupted when the manifest says the item should be there
    // (missing at open, or listed now without a row).
    [[noreturn]] void itemNotFound(const std::string& id) const;
    void insertItemRow(const ItemHeader& h, std::string_view content);
    void updateItemRow(const ItemHeader& h, std::string_view content);
    // Keeps the title index: a caller that may change a title drops it. Only
    // for writes that keep the search text, which the content is packed against.
    void updateItemState(const ItemHeader& h);
    void insertAttachmentRow(const std::string& itemId, const AttachmentInfo& a, std::string_view data);
    // Every row of a bundle; inside the caller's transaction.
    void insertBundle(const ItemBundle& bundle, ManifestChange& change);
    // Inserts the bundles in id order.
    void insertBundlesLocked(const std::vector<ItemBundle>& bundles, ManifestChange& change);
    // After an import of `inserted` items: the file compacted as they need.
    void compactAfterImportLocked(std::size_t inserted) noexcept;
    // An item's rows in every table; inside the caller's transaction.
    void deleteItemRows(const std::string& id);
    void requireItem(const std::string& id);
    void requireItem(const std::string& id, sql::Database& connection) const;
    // addHistory within a transaction already open.
    void addHistoryRows(const std::string& id, const std::vector<std::pair<HistoryInfo, ItemFull>>& versions);
    // Keeps the newest kHistoryKept saved versions of an item.
    void pruneHistory(const std::string& id);
    void touchUpdated(std::int64_t now);
    // Over every row, or only those in the id ranges [first, next) given
    // (next empty: to the end).
    using IdRanges = std::vector<std::pair<std::string, std::string>>;
    // Rows that could not be read go to `unread` when given.
    std::uint32_t rewriteMetaLocked(const RewriteMetaFn& fn, ManifestChange& change,
                                    const std::optional<IdRanges>& ranges = std::nullopt,
                                    std::set<std::string>* unread = nullptr);

    // Manifest (vault_db_manifest.cpp).
    static std::size_t bucketOf(std::string_view id);
    // The block that holds or would hold `id`: none in an empty vault.
    std::optional<std::size_t> blockOf(std::string_view id) const;
    // Opens a block's sealed body: all of it, or its entries alone.
    OpenedBlock openBlock(const Block& block, std::string_view sealed, bool records) const;
    OpenedBlock readBlockLocked(const Block& block);
    OpenedBlock readBlockOn(sql::Database& connection, const Block& block) const;
    // All of a block, once its hash is the one the top record lists.
    OpenedBlock openListedBlock(const Block& block, std::string_view sealed) const;
    // One item's entry and record of a listed block (the rest left packed).
    std::optional<vaultdb::FoundBlockEntry> findListed(const Block& block, std::string_view sealed,
                                                       std::string_view id) const;
    // Writes the blocks that hold the changed items (a record, or none: gone)
    // and the top record.
    void writeManifestLocked(const std::map<std::string, std::optional<SecretBytes>>& changed,
                             std::uint64_t generation);
    // Every block written anew from the manifest and these records (an upgrade).
    void writeAllBlocksLocked(const std::unordered_map<std::string, SecretBytes>& records, std::uint64_t generation);
    void writeTopLocked(std::uint64_t generation);
    // Seals and stores `pieces` (in id order) in `runs` blocks of about equal
    // size, the first under `key`, the others under new keys; appends them to `out`.
    void storeBlocksLocked(sql::Statement& put, std::int64_t key, const std::vector<BlockPiece>& pieces,
                           std::size_t runs, std::vector<Block>& out);
    // Checks the top record and every block, keeps the blocks' list and
    // answers their entries, block by block in id order (for compareRowsLocked).
    std::vector<std::vector<OpenedEntry>> loadManifestLocked();
    // The fixed buckets of formats 2 to 5 (an upgrade reads them).
    void loadBucketsLocked();
    // Notes the rows that differ from the entries and the entries without a
    // row; then keeps the entries, where they are, as the manifest in memory
    // (vault_db_row_check.cpp).
    void compareRowsLocked(std::vector<std::vector<OpenedEntry>> listed);
    // Older formats -> kFormat, in one transaction (vault_db_migration.cpp).
    void migrateLocked();
    void migrateFormat1Locked();
    // Every item, saved version and conflicting copy sealed again in the
    // current layout, read as format `from` stored them (3 or 4).
    // Every live item's record goes to `records`, for the blocks.
    void repackLocked(int from, std::unordered_map<std::string, SecretBytes>& records);
    // Moves a saved version or conflicting copy that does not open out of
    // the way, as it was.
    void setAsideLocked(const char* table, const std::string& itemId, std::int64_t version);
    // Rewrites the file without free pages or part-empty ones and notes how
    // many items it held; a failure leaves it as it was.
    void compactLocked() noexcept;
    void compactIfGrownLocked() noexcept;
    void importAdditionsLocked(const std::vector<ItemAdditions>& additions);
    void notifyCommit() noexcept;
    // A pass over the rows `query` selects (kItemColumns first, then its own
    // columns; its one parameter the last id seen) kPassSlice at a time: each
    // slice is read on a connection of the pass's own under the vault's lock
    // shared, `take` keeping what it needs of each checked row; then `use`
    // runs outside the lock with the key held, and `betweenSlices` (if any)
    // without it. Damaged rows are noted for damagedItems once it ends.
    void passInSlices(const std::string& query, const std::function<void(sql::Statement&, ItemHeader&&)>& take,
                      const std::function<void(std::map<std::string, wire::Reason>&)>& use,
                      const std::function<void()>& betweenSlices);
    // Stores verdicts (item id, version, record) for items still at that version.
    void storeVerdicts(std::vector<std::tuple<std::string, std::uint32_t, SecretBytes>>& verdicts);
    class KeepVerdicts;
    // forEachLiveVerdict's judging of the items whose record did not hold.
    void judgeItems(const std::vector<std::string>& ids, const JudgeVerdictFn& judge,
                    std::vector<std::tuple<std::string, std::uint32_t, SecretBytes>>& fresh);

    // Folded title -> ids; none until a look-up by title builds it.
    struct TitleIndex {
        std::unordered_multimap<std::string, std::string> ids;
        TitleIndex() = default;
        TitleIndex(const TitleIndex&) = delete;
        TitleIndex& operator=(const TitleIndex&) = delete;
        ~TitleIndex();
        void wipeTitles() noexcept;
    };
    void dropTitleIndexLocked() { titleIndex_.reset(); }

    int format_ = kFormat;
    std::optional<std::size_t> rowPassParts_;
    std::unique_ptr<TitleIndex> titleIndex_;
    ManifestMap manifest_;
    std::vector<Block> blocks_;
    std::int64_t nextBlockKey_ = 0;
    std::uint64_t generation_ = 0;
    bool manifestLoaded_ = false;
    bool countedByAccount_ = false;
    // Items at the last compaction (kept in the file).
    std::size_t compactedItems_ = 0;
    // Rows that differ from the manifest (id -> what is wrong) and items the
    // manifest lists without a row.
    std::unordered_map<std::string, wire::Reason> suspect_;
    std::set<std::string> missing_;
    // The counts of the rows as the check at open found them, while the
    // file's content stamp is the one they were taken at.
    struct CountedRows {
        VaultCounts counts;
        std::pair<std::int64_t, std::int64_t> stamp;
    };
    std::optional<CountedRows> counted_;
    // Views of the manifest in memory for the list's first rows: its live
    // rows' digest (addLiveRows) and their two time keys (newestHeaders),
    // each key naming its id in manifest_. Taken beside the check at open,
    // so the first unlock's questions cost nothing; dropped by any change to
    // the manifest in memory (undoing one included), which may free an id.
    struct NewestKey {
        std::int64_t updated;
        std::int64_t used;
        const std::string* id;
        static NewestKey of(const std::string& id, const ManifestEntry& e)
        {
            return {e.updatedAt, e.lastUsedAt.value_or(e.updatedAt), &id};
        }
    };
    std::optional<wire::LiveRowsDigest> liveRows_;
    std::optional<std::vector<NewestKey>> newestKeys_;
    void dropManifestViews()
    {
        liveRows_.reset();
        newestKeys_.reset();
    }
    // Items whose rows a pass could not read (id -> why).
    std::map<std::string, wire::Reason> unreadable_;
    std::function<void(const std::string&, std::uint64_t)> commitHook_;

    // A shared mutex under which a waiting writer keeps later readers out, so
    // a stream of reads cannot hold off a write or a lock.
    class WriterFirstLock {
    public:
        WriterFirstLock();
        ~WriterFirstLock();
        WriterFirstLock(const WriterFirstLock&) = delete;
        WriterFirstLock& operator=(const WriterFirstLock&) = delete;
        void lock();
        void unlock();
        void lock_shared();
        void unlock_shared();

    private:
        pthread_rwlock_t rw_;
    };

    // Shared by reads on connections of their own (get), held alone by
    // everything else, writes included.
    WriterFirstLock mutex_;
    sql::Database db_;
    std::filesystem::path path_;
    // Connections for reads beside each other: WAL lets a database have many
    // readers at once, each on its own connection, one thread at a time.
    std::mutex readersMutex_;
    std::vector<std::unique_ptr<sql::Database>> idleReaders_;
    std::string vaultId_;
    SecureKey key_;
    std::atomic<unsigned> keyReaders_{0};
    std::atomic<bool> closing_{false};
    std::shared_ptr<const std::atomic<std::uint64_t>> lockRequests_;
    std::uint64_t openedAt_ = 0;
};

std::string serializeMeta(const ItemMeta& meta);
ItemMeta parseMeta(std::string_view bytes);

} // namespace pelmora::core
