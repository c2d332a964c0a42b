#pragma once

#include "pelmora/services/ffi_vault_derived_pass.h"
#include "pelmora/services/ffi_vault_loader.h"
#include "pelmora/services/ffi_vault_write_queue.h"

#include "app_core/services/vault/vault_item_store.h"
#include "app_core/services/vault/vault_service.h"

#include "bridge_wire/constants.h"
#include "pelmora/bridge_generated/zavix_bridge.h"
#include "platform/async/completer.h"
#include "platform/log/logger.h"

#include <exception>
#include <functional>
#include <vector>

namespace pelmora {

// The vault service over the vault core, installed in both UI instances,
// composed of the item store, the list loader, the write queue and the
// derived data.
//
// It keeps the cached list filled from the core (list rows), derives what the
// health checks need from each item read in full (read again only once its
// version moved), turns the core's "not unlocked" into a lock of the app, and
// writes optimistically: the list changes at once, the core is called with
// the version the caller last saw, and success or failure alike ends in a
// reload.
//
// Beyond the plain contract:
// - Every load and derived pass carries the lock generation; clearOnLock
//   advances it and replies of an older generation are dropped (full reads
//   wiped), as is a load reply older than one already applied. A newer
//   derived pass supersedes an older one.
// - A failed write is published through vaultMutationFailureProvider (not
//   one that failed because the vault locked; a lock clears the notice).
// - Writes to one item are sent one after another (VaultWriteQueue).
// - update() keeps the cached item's vault; create() and update() refuse,
//   before any change, an item the core could not store (numbers out of range).
// - A watcher told of a new list may dispose of the service: nothing touches
//   the service after a publish or a callback without checking it still lives.
class FfiVaultService : public VaultService {
public:
    using Callback = std::function<void()>;

    // onMutated runs after every successful write (before its reload);
    // onNotUnlocked when the core answers "not unlocked" (after the cache is
    // emptied). A first load starts at once.
    FfiVaultService(rx::Ref& ref, bridge::ZavixBridge& bridge, Callback onMutated, Callback onNotUnlocked,
                    log::Logger logger);
    // Whoever still awaits whenIdle() is resumed on a later turn.
    ~FfiVaultService() override;

    // ---- Reads

    std::vector<VaultItem> list(const VaultFilter& filter) const override { return store_.list(filter); }
    VaultItemRows listRows(const VaultFilter& filter) const override { return store_.rows(filter); }
    std::optional<VaultItem> get(const QString& id) const override { return store_.get(id); }
    QCoro::Task<std::optional<VaultItem>> fetchDetail(QString id) override;
    std::vector<DamagedVaultItem> damagedItems() const override { return damaged_; }

    // ---- Loading

    bool listScopeAll() const override { return listScopeAll_; }
    // False from the start and from each lock until a load of the list ends.
    bool hasLoaded() const override { return loaded_; }
    bool leadsBeforeLoad(VaultListOrder order, const QString& id) const override;
    // Reloads the list; completes when it has been replaced (the derived pass
    // goes on afterwards).
    QCoro::Task<> refresh() override;
    // refresh() after an unlock: while the list is empty and not loaded, its
    // first rows (VaultListLoader::loadFirstRows) show while it comes.
    // hasLoaded() stays false until the whole list is in.
    QCoro::Task<> refreshShowingFirstRows();
    QCoro::Task<> setListScope(bool all) override;
    // Empties the list and the derived data; late replies are dropped.
    void clearOnLock() override;
    // Completes once no load (with its damaged items), derived pass or write
    // is in flight.
    QCoro::Task<> whenIdle() override;

    // ---- Optimistic writes

    VaultItem create(VaultItem item) override;
    VaultItem update(VaultItem item) override;
    void deleteItem(const QString& id) override;
    void restore(const QString& id) override;
    void permanentlyDelete(const QString& id) override;
    void toggleFavorite(const QString& id) override;
    void setArchived(const QString& id, bool archived) override;
    void setWatchtowerIgnored(const QString& id, bool ignored) override;
    void addTag(const QString& id, const QString& tag) override;
    void removeTag(const QString& id, const QString& tag) override;
    QCoro::Task<> recordUse(QString id) override;
    void setPwnedFlags(const QSet<QString>& pwnedIds) override { store_.setPwnedFlags(pwnedIds); }

    // ---- Forwards

    QCoro::Task<> moveItem(QString itemId, QString targetVaultId) override;
    QCoro::Task<QSet<QString>> searchDeepIds(QString query) override;
    QCoro::Task<std::vector<ItemHistoryEntry>> listHistory(QString id) override;
    QCoro::Task<std::optional<VaultItem>> getHistoryDetail(QString id, qint64 version) override;
    QCoro::Task<VaultItem> restoreVersion(QString id, qint64 version) override;
    QCoro::Task<std::vector<qint64>> listConflicts(QString id) override;
    QCoro::Task<std::optional<VaultItem>> getConflictDetail(QString id, qint64 version) override;
    QCoro::Task<VaultItem> adoptConflict(QString id, qint64 version) override;
    QCoro::Task<> discardConflict(QString id, qint64 version) override;
    QCoro::Task<AttachmentMeta> addAttachment(QString itemId, QByteArray bytes, QString fileName,
                                              QString mimeType) override;
    QCoro::Task<QByteArray> readAttachment(QString itemId, QString attachmentId) override;
    QCoro::Task<> removeAttachment(QString itemId, QString attachmentId) override;
    QCoro::Task<> purgeDamagedItem(DamagedVaultItem item) override;
    // The text is handed on without a copy kept here: the caller's bytes go
    // once the core has its own.
    QCoro::Task<int> importEncryptedBundle(QByteArray bundleText, QString password) override;
    QCoro::Task<QByteArray> exportEncryptedBundle(QString password) override;
    QCoro::Task<int> importEncryptedBundleFile(QString path, QString password) override;
    QCoro::Task<int> exportEncryptedBundleToFile(QString password, QString path) override;

    // ---- Health predicates over the derived data

    bool isWeak(const VaultItem& item) const override;
    bool isReused(const VaultItem& item) const override;
    bool isPwned(const VaultItem& item) const override { return VaultItemStore::isPwned(item); }
    bool hasNoTwoFactor(const VaultItem& item) const override;
    bool isExpiring(const VaultItem& item) const override;
    bool isAiReadable(const VaultItem& item) const override { return VaultItemStore::isAiReadable(item); }
    bool hasOneTimeCode(const VaultItem& item) const override;

    // Attachments above this size are refused before any request.
    static constexpr qsizetype kMaxAttachmentBytes = qsizetype(wire::kMaxAttachmentBytes);

private:
    using Write = VaultWriteQueue::Write;

    // replacing: for a new scope or vault (VaultListLoader::loadReplacing).
    QCoro::Task<> load(bool replacing = false);
    // Asks which items the load just shown could not read.
    QCoro::Task<> loadDamaged(bool all, quint64 generation);
    QCoro::Task<> showFirstRows();
    QCoro::Task<> showTitleFirstRows();
    // Adds first rows to those shown, noting them as leading in `lead`'s orders.
    void addFirstRows(std::vector<VaultItem> rows, QSet<QString>& lead);
    // Hands the core a whole list's first rows in title order to keep.
    QCoro::Task<> rememberFirstRows(VaultListLoader::TitleFirstRows rows);
    QCoro::Task<> derivedPass(std::shared_ptr<VaultDerivedData::ReadAhead> ahead);
    void startLoad();
    void startDerivedPass(std::shared_ptr<VaultDerivedData::ReadAhead> ahead = {});

    // A write of the item as the caller saw it; none of it when not cached.
    static Write writeOf(VaultWriteOperation operation, const QString& id, const std::optional<VaultItem>& seen);
    // Queues a write and shows its change in the cache at once.
    void enqueueItemWrite(Write write, const std::function<void()>& showLocally);
    void writeEnded(const Write& write, std::exception_ptr failure);
    void writeSucceeded();
    void writeFailed(const Write& write, std::exception_ptr error);

    // Lock handling: a "not unlocked" empties the cache and locks the app.
    // Returns whether the error was one; the service may be gone after it.
    bool noteError(const std::exception_ptr& error);
    std::optional<QString> vaultOf(const QString& id) const;
    // Awaits a change that brings back an earlier state of the item, then
    // reloads; the item as listed, else as the core answered.
    QCoro::Task<VaultItem> reverted(QCoro::Task<wire::ItemSummary> revert, QString id);
    qint64 nowMs() const;

    // Runs a task to its end without anyone awaiting it; failures are logged.
    void detach(QCoro::Task<> task, QString what);
    void busy() { ++inFlight_; }
    void done();

    bridge::ZavixBridge& bridge_;
    Callback onMutated_;
    Callback onNotUnlocked_;
    log::Logger log_;
    bool listScopeAll_ = true;
    // The scope of the last list shown: the core answers the health data
    // for the scope it last listed.
    std::optional<bool> shownScopeAll_;
    bool loaded_ = false;
    // The held first rows that lead the whole list, in time and title order.
    QSet<QString> timeLead_;
    QSet<QString> titleLead_;
    // What the core was last given to keep for the next unlock.
    std::optional<VaultListLoader::TitleFirstRows> remembered_;
    std::vector<DamagedVaultItem> damaged_;

    VaultItemStore store_;
    VaultListLoader loader_;
    VaultWriteQueue writes_;
    VaultDerivedData derived_;

    int inFlight_ = 0;
    std::vector<async::Completer<void>> idleWaiters_;
};

} // namespace pelmora
