#pragma once

#include "app_core/models/item_history_entry.h"
#include "app_core/models/vault_item.h"
#include "app_core/models/vault_item_list.h"
#include "app_core/services/vault_filter.h"
#include "app_core/services/vault_mutation_failure.h"
#include "app_core/services/vault_search_focus_node.h"
#include "app_core/services/vault_search_index.h"

#include "platform/clock/scheduler.h"
#include "platform/rx/rx.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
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

// The owner of the cached item list and the one way screens read and change
// items. This class is the complete in-memory store (the provider's default);
// FfiVaultService keeps the same contract over the vault core.
//
// The state is the item list. Every change publishes a new list object and
// notifies every watcher, also when no item changed; records are never
// changed in place.
class VaultService : public rx::Notifier<VaultItemList> {
public:
    using ItemPredicate = std::function<bool(const VaultItem&)>;

    // The provider's service: times come from the container's scheduler.
    explicit VaultService(rx::Ref& ref);
    // A service outside a container (tests, tools); the scheduler must outlive it.
    explicit VaultService(platform::Scheduler& scheduler);
    ~VaultService() override;

    // ---- Reads: the cached list only, never the vault core.

    const VaultItemList& items() const { return state(); }
    // The matching items, newest update first.
    std::vector<VaultItem> list(const VaultFilter& filter) const;
    // The first cached item with this id.
    std::optional<VaultItem> get(const QString& id) const;
    // The item in full, or none. In memory: get(id).
    virtual QCoro::Task<std::optional<VaultItem>> fetchDetail(QString id);

    // ---- Writes. In memory they take effect before they return.

    virtual VaultItem create(VaultItem item);
    // In memory: replaces the stored item with this one, updated now, at the
    // stored version + 1. Throws std::out_of_range for an id not in the list.
    virtual VaultItem update(VaultItem item);
    // Moves the item to the trash (the operation the screens call "delete").
    virtual void deleteItem(const QString& id);
    virtual void restore(const QString& id);
    virtual void permanentlyDelete(const QString& id);
    virtual void toggleFavorite(const QString& id);
    virtual void setArchived(const QString& id, bool archived);
    virtual void setWatchtowerIgnored(const QString& id, bool ignored);
    // Trims the tag; an empty tag or one the item has changes nothing.
    virtual void addTag(const QString& id, const QString& tag);
    // Drops every tag exactly equal to this one (no trimming).
    virtual void removeTag(const QString& id, const QString& tag);
    virtual QCoro::Task<> recordUse(QString id);
    // Marks exactly the items with these ids as breached.
    void setPwnedFlags(const QSet<QString>& pwnedIds);

    // ---- Scope and reload.

    bool listScopeAll() const { return listScopeAll_; }
    virtual QCoro::Task<> setListScope(bool all);
    // In memory the list stays as it is.
    virtual QCoro::Task<> refresh();
    // In memory: unsupported.
    virtual QCoro::Task<> moveItem(QString itemId, QString targetVaultId);

    // ---- Operations of the vault core. In memory the three reads answer
    // empty and the rest fail with UnsupportedVaultOperation.

    virtual QCoro::Task<QSet<QString>> searchDeepIds(QString query);
    virtual QCoro::Task<std::vector<ItemHistoryEntry>> listHistory(QString id);
    virtual QCoro::Task<std::optional<VaultItem>> getHistoryDetail(QString id, qint64 version);
    virtual QCoro::Task<VaultItem> restoreVersion(QString id, qint64 version);
    virtual QCoro::Task<std::vector<qint64>> listConflicts(QString id);
    virtual QCoro::Task<std::optional<VaultItem>> getConflictDetail(QString id, qint64 version);
    virtual QCoro::Task<VaultItem> adoptConflict(QString id, qint64 version);
    virtual QCoro::Task<> discardConflict(QString id, qint64 version);
    virtual QCoro::Task<AttachmentMeta> addAttachment(QString itemId, QByteArray bytes, QString fileName,
                                                      QString mimeType);
    virtual QCoro::Task<QByteArray> readAttachment(QString itemId, QString attachmentId);
    virtual QCoro::Task<> removeAttachment(QString itemId, QString attachmentId);
    virtual QCoro::Task<int> importEncryptedBundle(QString bundleText, QString password);
    virtual QCoro::Task<QString> exportEncryptedBundle(QString password);

    // ---- Password-health predicates. None excludes archived items.

    virtual bool isWeak(const VaultItem& item) const;
    virtual bool isReused(const VaultItem& item) const;
    bool isPwned(const VaultItem& item) const;
    virtual bool hasNoTwoFactor(const VaultItem& item) const;
    virtual bool isExpiring(const VaultItem& item) const;
    bool isAiReadable(const VaultItem& item) const;

    // The predicates as function values bound to this service, for list filtering.
    enum class HealthCheck { weak, reused, pwned, noTwoFactor, expiring, aiReadable };
    ItemPredicate predicate(HealthCheck check) const;

    // ---- Counts over the current list.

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

protected:
    qint64 nowMs() const;
    QDateTime now() const;

    // Publishes a new list object (always notifies).
    void publish(std::vector<VaultItem> items);
    // Publishes the list with every item of this id replaced by change(item);
    // returns whether any item had the id.
    bool replaceEach(const QString& id, const std::function<VaultItem(const VaultItem&)>& change);
    // Publishes the list without the items of this id; returns whether any had it.
    bool removeEach(const QString& id);
    void setListScopeAll(bool all) { listScopeAll_ = all; }

    // The item with the tag appended (trimmed), or none when nothing changes.
    static std::optional<VaultItem> withTagAdded(const VaultItem& item, const QString& tag);
    static VaultItem withTagRemoved(const VaultItem& item, const QString& tag);
    // The item with its archive time cleared (copyWith cannot clear it).
    static VaultItem withoutArchiveTime(const VaultItem& item);

    [[noreturn]] static void unsupported(const char* operation);

    // Whether the health checks look at the item: not trashed, not ignored.
    static bool inScope(const VaultItem& item);

private:
    int countIf(const std::function<bool(const VaultItem&)>& test) const;
    const QSet<QString>& reusedIds() const;

    platform::Scheduler* scheduler_;
    bool listScopeAll_ = true;

    // The search index of the current list object, built on the first list().
    mutable std::optional<VaultSearchIndex> searchIndex_;
    // Reuse memo: the list object the tally was computed for, and its result.
    mutable std::optional<VaultItemList> reuseMemoList_;
    mutable QSet<QString> reuseMemo_;
};

} // namespace pelmora

namespace pelmora {

// ---- Providers of the item list, one set per UI instance.

// Watching yields the item list; notifier() yields the service. The default is
// the in-memory store; the entry point overrides it with FfiVaultService.
inline const rx::NotifierProvider<VaultService> vaultServiceProvider{
    [](rx::Ref& ref) { return std::make_unique<VaultService>(ref); }, "vaultServiceProvider"};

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
