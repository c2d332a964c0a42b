// One vault: an SQLite database (WAL) whose rows keep ids, versions and times
// in clear and everything else sealed under the vault key, bound to vault,
// item and version. Every public method is one transaction and thread-safe.
#pragma once

#include "vault_core/crypto/secret_bytes.h"
#include "vault_core/crypto/secure_key.h"
#include "vault_core/storage/sqlite.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::core {

// What a list row needs; sealed as the item's "meta" blob.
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
};

struct VaultCounts {
    std::uint32_t live = 0;
    std::uint32_t archived = 0;
    std::uint32_t trashed = 0;
};

class VaultDb {
public:
    static constexpr int kFormat = 1;
    static constexpr std::size_t kHistoryKept = 50;

    // Creates a new vault file holding the wrapped vault key and its registry
    // record (the name sealed under the account key; empty: no name).
    static void create(const std::filesystem::path& path, const std::string& vaultId, std::string_view wrappedKey,
                       std::int64_t createdAt, std::string_view sealedName = {});
    // Opens an existing vault file; the key is checked by the caller. A file
    // that is not this vault's database is corrupted, naming the vault, and
    // is left as it was.
    VaultDb(const std::filesystem::path& path, std::string vaultId);

    const std::string& vaultId() const { return vaultId_; }
    std::string wrappedKey();
    std::int64_t createdAt();
    std::int64_t updatedAt();
    // What the registry needs to list this vault again: its sealed name
    // (empty: no name); none in files made before the record existed.
    std::optional<std::string> registryName();
    void setRegistryName(std::string_view sealedName);
    // Installs the unwrapped key; required before any item method.
    void setKey(SecureKey key);
    // Stops a running pass at its next row, waits for it, then wipes the key.
    void wipeKey();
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
    // Visits every item with its content in one read under the vault's lock,
    // so no write lands between rows; fn must not call back into the vault.
    void forEachItem(const std::function<void(ItemFull&)>& fn);
    ItemFull get(const std::string& id);
    ItemHeader create(const ItemMeta& meta, std::string_view content, std::int64_t now);
    // Runs fn on the decrypted item; when it returns true the item is stored
    // with its version raised by one and updatedAt = now. With expected set,
    // a different stored version is a versionConflict. With historyReason set,
    // the replaced version goes to the history.
    using MutateFn = std::function<bool(ItemHeader&, SecretBytes&)>;
    ItemHeader mutate(const std::string& id, std::optional<std::uint32_t> expected, std::int64_t now,
                      const std::optional<std::string>& historyReason, const MutateFn& fn);
    void setLastUsed(const std::string& id, std::int64_t at);
    void erase(const std::string& id);
    VaultCounts counts();
    std::uint32_t itemCount();
    std::uint32_t purgeTrash(std::int64_t trashedBefore);
    std::uint32_t backfillCreatedAt();
    // Rewrites the meta of items for which fn returns true; versions stay.
    using RewriteMetaFn = std::function<bool(const ItemHeader&, const SecretBytes&, ItemMeta&)>;
    std::uint32_t rewriteMeta(const RewriteMetaFn& fn);
    // The same once per vault and version: skipped when the marker already
    // holds `version`, else run with the marker set in the same transaction.
    std::uint32_t rewriteMetaOnce(const char* marker, std::int64_t version, const RewriteMetaFn& fn);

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

    // Moving between vaults.
    ItemBundle exportItem(const std::string& id);
    void importItem(const ItemBundle& bundle);
    std::vector<std::string> itemIds();

private:
    void requireKey() const;
    std::string sealMeta(const std::string& id, std::uint32_t version, const ItemMeta& meta, const char* role);
    ItemMeta openMeta(const std::string& id, std::uint32_t version, std::string_view blob, const char* role);
    std::string sealContent(const std::string& id, std::uint32_t version, std::string_view content, const char* role);
    SecretBytes openContent(const std::string& id, std::uint32_t version, std::string_view blob, const char* role);
    ItemHeader readHeader(sql::Statement& s);
    void insertItemRow(const ItemHeader& h, std::string_view content);
    void insertAttachmentRow(const std::string& itemId, const AttachmentInfo& a, std::string_view data);
    // An item's rows in every table; inside the caller's transaction.
    void deleteItemRows(const std::string& id);
    void requireItem(const std::string& id);
    void touchUpdated(std::int64_t now);
    std::uint32_t rewriteMetaLocked(const RewriteMetaFn& fn);

    std::mutex mutex_;
    sql::Database db_;
    std::string vaultId_;
    SecureKey key_;
    std::atomic<bool> closing_{false};
    std::shared_ptr<const std::atomic<std::uint64_t>> lockRequests_;
    std::uint64_t openedAt_ = 0;
};

std::string serializeMeta(const ItemMeta& meta);
ItemMeta parseMeta(std::string_view bytes);

} // namespace pelmora::core
