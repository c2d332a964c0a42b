#pragma once

#include "app_core/models/item_history_entry.h"
#include "app_core/models/vault_item.h"
#include "app_core/models/vault_item_list.h"
#include "app_core/models/watchtower_report.h"
#include "app_core/services/vault/vault_filter.h"
#include "app_core/services/vault/vault_item_rows.h"
#include "app_core/services/vault/vault_mutation_failure.h"
#include "app_core/services/vault/vault_search_focus_node.h"

#include "platform/rx/rx.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QMap>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace pelmora {

// Raised by the in-memory store for what only the vault core can do.
class UnsupportedVaultOperation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// An item the vault core could not read (its rows damaged, rolled back or
// gone): it has no title or content to show, only the way to delete it.
struct DamagedVaultItem {
    QString id;
    QString vaultId;
    // The core's description, for the log and the curious.
    QString reason;
    bool operator==(const DamagedVaultItem&) const = default;
};

// The owner of the cached item list and the one way screens read and change
// items. Two implementations: MemoryVaultService (the provider's default, the
// complete in-memory store) and FfiVaultService (over the vault core).
//
// The state is the item list. Every change publishes a new list object and
// notifies every watcher, also when no item changed; records are never
// changed in place. A watcher may dispose of the service while it is told.
class VaultService : public rx::Notifier<VaultItemList> {
public:
    using ItemPredicate = std::function<bool(const VaultItem&)>;

    ~VaultService() override = default;

    // ---- Reads: the cached list only, never the vault core.

    const VaultItemList& items() const { return state(); }
    // Whether the list has had its first answer since the service started or
    // the vault last locked. Until then an empty list says nothing about the
    // vault. Every change of this flag publishes a new list.
    virtual bool hasLoaded() const { return true; }
    // Before that (hasLoaded() false) the list may hold first rows only:
    // whether the item `id` among them is one of the rows that lead the
    // whole list in `order`, so it shows where nothing else may come before.
    virtual bool leadsBeforeLoad(VaultListOrder order, const QString& id) const
    {
        (void)order;
        (void)id;
        return false;
    }
    // The matching items, in the filter's order (newest update first by default).
    virtual std::vector<VaultItem> list(const VaultFilter& filter) const = 0;
    // The same, as places in a list object, for readers of many rows.
    virtual VaultItemRows listRows(const VaultFilter& filter) const { return VaultItemRows::of(list(filter)); }
    // The first cached item with this id.
    virtual std::optional<VaultItem> get(const QString& id) const = 0;
    // The item in full, or none.
    virtual QCoro::Task<std::optional<VaultItem>> fetchDetail(QString id) = 0;

    // Items of the listed vaults that could not be read, as the last load
    // found them; a change of them publishes a new list.
    virtual std::vector<DamagedVaultItem> damagedItems() const { return {}; }

    // ---- Writes: the list shows them before they return.

    virtual VaultItem create(VaultItem item) = 0;
    // The item as the list now shows it, one version on.
    virtual VaultItem update(VaultItem item) = 0;
    // Moves the item to the trash (the operation the screens call "delete").
    virtual void deleteItem(const QString& id) = 0;
    virtual void restore(const QString& id) = 0;
    virtual void permanentlyDelete(const QString& id) = 0;
    virtual void toggleFavorite(const QString& id) = 0;
    virtual void setArchived(const QString& id, bool archived) = 0;
    virtual void setWatchtowerIgnored(const QString& id, bool ignored) = 0;
    // Trims the tag; an empty tag or one the item has changes nothing.
    virtual void addTag(const QString& id, const QString& tag) = 0;
    // Drops every tag exactly equal to this one (no trimming).
    virtual void removeTag(const QString& id, const QString& tag) = 0;
    virtual QCoro::Task<> recordUse(QString id) = 0;
    // Marks exactly the items with these ids as breached (in the list only),
    // in this list and in every list after it until the next call or lock.
    virtual void setPwnedFlags(const QSet<QString>& pwnedIds) = 0;

    // ---- The last password-health report: every screen's counts and marks
    // come from it, as it stands for the current list.

    // Keeps the report and marks exactly its breach findings (setPwnedFlags).
    void applyHealthReport(const WatchtowerReport& report);
    // The last report as it stands for the current list: only findings of
    // items listed and looked at (not trashed, not ignored), the counts and
    // the issue count less those dropped; none before the first report since
    // the start or the last lock.
    std::optional<WatchtowerReport> healthReport() const;

    // ---- Scope, reload and lock.

    virtual bool listScopeAll() const = 0;
    virtual QCoro::Task<> setListScope(bool all) = 0;
    virtual QCoro::Task<> refresh() = 0;
    // Runs on every lock, before the core is asked: nothing read from the
    // core outlives it, and replies to earlier requests are dropped.
    virtual void clearOnLock() = 0;
    virtual QCoro::Task<> moveItem(QString itemId, QString targetVaultId) = 0;
    // Completes once no write, load or derived pass is in flight, so a screen
    // can report a write's real outcome. The in-memory store is never busy.
    virtual QCoro::Task<> whenIdle() { co_return; }

    // ---- Operations of the vault core.

    virtual QCoro::Task<QSet<QString>> searchDeepIds(QString query) = 0;
    virtual QCoro::Task<std::vector<ItemHistoryEntry>> listHistory(QString id) = 0;
    virtual QCoro::Task<std::optional<VaultItem>> getHistoryDetail(QString id, qint64 version) = 0;
    virtual QCoro::Task<VaultItem> restoreVersion(QString id, qint64 version) = 0;
    virtual QCoro::Task<std::vector<qint64>> listConflicts(QString id) = 0;
    virtual QCoro::Task<std::optional<VaultItem>> getConflictDetail(QString id, qint64 version) = 0;
    virtual QCoro::Task<VaultItem> adoptConflict(QString id, qint64 version) = 0;
    virtual QCoro::Task<> discardConflict(QString id, qint64 version) = 0;
    virtual QCoro::Task<AttachmentMeta> addAttachment(QString itemId, QByteArray bytes, QString fileName,
                                                      QString mimeType) = 0;
    virtual QCoro::Task<QByteArray> readAttachment(QString itemId, QString attachmentId) = 0;
    virtual QCoro::Task<> removeAttachment(QString itemId, QString attachmentId) = 0;
    // Deletes a damaged item for good, then reloads; fails with the core's error.
    virtual QCoro::Task<> purgeDamagedItem(DamagedVaultItem item);
    // The backup text travels as its bytes: near the size limit a second,
    // UTF-16 copy of it would cost more than the backup itself.
    virtual QCoro::Task<int> importEncryptedBundle(QByteArray bundleText, QString password) = 0;
    virtual QCoro::Task<QByteArray> exportEncryptedBundle(QString password) = 0;
    // The same two with the file at an absolute path, which the core reads
    // or writes itself: the backup's bytes never pass through the app. The
    // restore reloads as importEncryptedBundle does; the export answers how
    // many items could not be read and were left out.
    virtual QCoro::Task<int> importEncryptedBundleFile(QString path, QString password) = 0;
    virtual QCoro::Task<int> exportEncryptedBundleToFile(QString password, QString path) = 0;

    // ---- Password-health predicates. None excludes archived items.

    virtual bool isWeak(const VaultItem& item) const = 0;
    virtual bool isReused(const VaultItem& item) const = 0;
    virtual bool isPwned(const VaultItem& item) const = 0;
    virtual bool hasNoTwoFactor(const VaultItem& item) const = 0;
    virtual bool isExpiring(const VaultItem& item) const = 0;
    virtual bool isAiReadable(const VaultItem& item) const = 0;
    // Whether the item has a one-time-code set-up. A list row may carry no
    // secret, so services that strip it answer from what they derived.
    virtual bool hasOneTimeCode(const VaultItem& item) const { return !item.totp().value_or(QString()).isEmpty(); }

    // The predicates as function values bound to this service, for list filtering.
    enum class HealthCheck { weak, reused, pwned, noTwoFactor, expiring, aiReadable };
    ItemPredicate predicate(HealthCheck check) const;

    // ---- Counts over the current list (vault_counters.h), the health
    // counts through the predicates above.

    int total() const;
    int favoriteCount() const;
    int trashCount() const;
    int archivedCount() const;
    int aiReadableCount() const;
    int passkeyCount() const;
    int expiringCount() const;
    int noTwoFactorCount() const;
    int reusedCount() const;
    int weakCount() const;
    int pwnedCount() const;
    // Items neither trashed nor archived, by kind; kinds without any are absent.
    QMap<ItemKind, int> kindCounts() const;

    // Every count above, from one walk of the list: a screen showing them
    // all reads a large vault's records once, not once per count.
    struct Counts {
        int total = 0;
        int favorites = 0;
        int trash = 0;
        int archived = 0;
        int passkeys = 0;
        int aiReadable = 0;
        int expiring = 0;
        int noTwoFactor = 0;
        int reused = 0;
        int weak = 0;
        int pwned = 0;
        QMap<ItemKind, int> kinds;
        bool operator==(const Counts&) const = default;
    };
    Counts counts() const;

protected:
    explicit VaultService(rx::Ref& ref) : rx::Notifier<VaultItemList>(ref) {}
    VaultService() = default;

    // What the last report says of the item for one kind; none before the
    // first report, when a service answers from its own estimate.
    std::optional<bool> reportedFinding(const VaultItem& item, WatchtowerFindingKind kind) const;
    // On lock: nothing of the report outlives the list.
    void forgetHealthReport();

private:
    std::optional<WatchtowerReport> lastReport_;
    // Item id -> the kinds the last report found for it, as bits, and the
    // item's place among the report's items (findingSlots_).
    struct ItemFindings {
        quint32 kinds = 0;
        qsizetype slot = 0;
    };
    QHash<QString, ItemFindings> findingKinds_;
    // The place of each finding's item, in the report's order.
    std::vector<qsizetype> findingSlots_;
};

// The provider's default: the in-memory store, its times from the container's
// scheduler (memory_vault_service.h).
std::unique_ptr<VaultService> makeMemoryVaultService(rx::Ref& ref);

} // namespace pelmora

namespace pelmora {

// ---- Providers of the item list, one set per UI instance.

// Watching yields the item list; notifier() yields the service. The default is
// the in-memory store; the entry point overrides it with FfiVaultService.
inline const rx::NotifierProvider<VaultService> vaultServiceProvider{
    [](rx::Ref& ref) { return makeMemoryVaultService(ref); }, "vaultServiceProvider"};

// The item selected in the list.
inline const rx::StateProvider<std::optional<QString>> selectedItemIdProvider{
    [](rx::Ref&) { return std::optional<QString>(); }, "selectedItemIdProvider"};

// The item open in the embedded editor.
inline const rx::StateProvider<std::optional<QString>> editingItemIdProvider{
    [](rx::Ref&) { return std::optional<QString>(); }, "editingItemIdProvider"};

// The kind of the new item being created in the embedded editor.
inline const rx::StateProvider<std::optional<ItemKind>> creatingNewItemKindProvider{
    [](rx::Ref&) { return std::optional<ItemKind>(); }, "creatingNewItemKindProvider"};

// The selected item as cached (a list row); none without a selection.
inline const rx::Provider<std::optional<VaultItem>> selectedItemProvider{
    [](rx::Ref& ref) -> std::optional<VaultItem> {
        const std::optional<QString> id = ref.watch(selectedItemIdProvider);
        if (!id)
            return std::nullopt;
        ref.watch(vaultServiceProvider);
        return ref.notifier(vaultServiceProvider).get(*id);
    },
    "selectedItemProvider"};

// The selected item read in full, again on every replacement of the list;
// none without a selection.
inline const rx::FutureProvider<std::optional<VaultItem>> selectedItemDetailProvider{
    [](rx::Ref& ref) -> QCoro::Task<std::optional<VaultItem>> {
        const std::optional<QString> id = ref.watch(selectedItemIdProvider);
        if (!id)
            co_return std::nullopt;
        ref.watch(vaultServiceProvider);
        auto fetch = ref.notifier(vaultServiceProvider).fetchDetail(*id);
        co_return co_await std::move(fetch);
    },
    "selectedItemDetailProvider"};

// The list scope as the vault switcher shows it (kept equal to listScopeAll).
inline const rx::StateProvider<bool> vaultScopeAllProvider{[](rx::Ref&) { return true; }, "vaultScopeAllProvider"};

// The focus handle of the list's search field.
inline const rx::Provider<std::shared_ptr<SearchFocusNode>> searchFocusNodeProvider{
    [](rx::Ref&) { return std::make_shared<SearchFocusNode>(QStringLiteral("vaultSearch")); },
    "searchFocusNodeProvider"};

// The latest vault write that failed; the frame listens and shows it.
inline const rx::StateProvider<std::optional<VaultMutationFailure>> vaultMutationFailureProvider{
    [](rx::Ref&) { return std::optional<VaultMutationFailure>(); }, "vaultMutationFailureProvider"};

} // namespace pelmora
