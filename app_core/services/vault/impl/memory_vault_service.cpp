/*
 * Implements the vault service on a VaultItemStore held in memory. Reads and writes are forwarded
 * to the store, with times taken from the scheduler, and the store passes lists back through the
 * callback given in the constructors, which hands them to setState(). Operations that need the
 * vault core either return an empty result or throw through unsupported(). No coroutine here waits
 * for anything.
 */
#include "app_core/services/vault/impl/memory_vault_service.h"

namespace pelmora {

namespace {

// Control does not come back from here, so the co_return that follows a call is not reached.
[[noreturn]] void unsupported(const char* operation)
{
    throw UnsupportedVaultOperation(std::string(operation)
                                    + " is part of the FFI-only contract on VaultService. The in-memory store "
                                      "has no vault core; FfiVaultService (pelmora/services/) provides it.");
}

} // namespace

std::unique_ptr<VaultService> makeMemoryVaultService(rx::Ref& ref)
{
    return std::make_unique<MemoryVaultService>(ref);
}

// The callback captures `this`; it belongs to a member, so it is destroyed together with the
// service.
MemoryVaultService::MemoryVaultService(rx::Ref& ref)
    : VaultService(ref), scheduler_(&ref.scheduler()), store_([this](const VaultItemList& list) { setState(list); })
{
}

MemoryVaultService::MemoryVaultService(platform::Scheduler& scheduler)
    : scheduler_(&scheduler), store_([this](const VaultItemList& list) { setState(list); })
{
}

QDateTime MemoryVaultService::now() const
{
    // Times follow the scheduler's clock rather than the system's, and are kept in UTC.
    return QDateTime::fromMSecsSinceEpoch(scheduler_->nowMs(), Qt::UTC);
}

QCoro::Task<std::optional<VaultItem>> MemoryVaultService::fetchDetail(QString id)
{
    co_return get(id);
}

// ---- Writes

VaultItem MemoryVaultService::create(VaultItem item)
{
    // The item goes in as given: no time or version is set here, unlike in update().
    store_.append(item);
    return item;
}

VaultItem MemoryVaultService::update(VaultItem item)
{
    const std::optional<VaultItem> stored = get(item.id());
    if (!stored)
        throw std::out_of_range("update: no item with id " + item.id().toStdString());
    // The new version counts from the stored item, not from the caller's copy: with version 3
    // stored, an update made from an old copy at version 1 becomes 4. Other fields come from the
    // caller's item.
    const VaultItem replacement = item.copyWith({.updatedAt = now(), .version = stored->version() + 1});
    // The change is made on a copy of the list and published as a whole once it is complete.
    std::vector<VaultItem> next(items().begin(), items().end());
    for (VaultItem& it : next) {
        if (it.id() == item.id()) {
            it = replacement;
            break;
        }
    }
    store_.publish(std::move(next));
    return replacement;
}

void MemoryVaultService::deleteItem(const QString& id)
{
    // The time of deletion goes along with the mark; restore() is the way back, while
    // permanentlyDelete() takes the item out.
    store_.markTrashed(id, now());
}

void MemoryVaultService::restore(const QString& id)
{
    store_.markRestored(id);
}

void MemoryVaultService::permanentlyDelete(const QString& id)
{
    store_.removeEach(id);
}

void MemoryVaultService::toggleFavorite(const QString& id)
{
    store_.toggleFavorite(id);
}

void MemoryVaultService::setArchived(const QString& id, bool archived)
{
    store_.setArchived(id, archived, now());
}

void MemoryVaultService::setWatchtowerIgnored(const QString& id, bool ignored)
{
    store_.setWatchtowerIgnored(id, ignored);
}

void MemoryVaultService::addTag(const QString& id, const QString& tag)
{
    store_.addTag(id, tag);
}

void MemoryVaultService::removeTag(const QString& id, const QString& tag)
{
    store_.removeTag(id, tag);
}

QCoro::Task<> MemoryVaultService::recordUse(QString id)
{
    // There is no co_await before this, and a QCoro task starts at once, so the mark is made by
    // the time the caller holds the task.
    store_.markUsed(id, now());
    co_return;
}

void MemoryVaultService::setPwnedFlags(const QSet<QString>& pwnedIds)
{
    store_.setPwnedFlags(pwnedIds);
}

// ---- Scope and reload

QCoro::Task<> MemoryVaultService::setListScope(bool all)
{
    // Just remembered for listScopeAll(); the list itself is not filtered or reloaded here.
    listScopeAll_ = all;
    co_return;
}

QCoro::Task<> MemoryVaultService::refresh()
{
    co_return;
}

QCoro::Task<> MemoryVaultService::moveItem(QString, QString)
{
    // The co_return below looks idle but makes this function a coroutine. The exception is
    // therefore stored in the task and thrown where the caller awaits it; without it, the call
    // itself would throw. The same holds for the other unsupported operations.
    unsupported("moveItem");
    co_return;
}

// ---- Operations of the vault core

QCoro::Task<QSet<QString>> MemoryVaultService::searchDeepIds(QString)
{
    // An empty answer rather than an exception, so a search can go on with what the list offers.
    co_return QSet<QString>{};
}

QCoro::Task<std::vector<ItemHistoryEntry>> MemoryVaultService::listHistory(QString)
{
    co_return std::vector<ItemHistoryEntry>{};
}

QCoro::Task<std::vector<qint64>> MemoryVaultService::listConflicts(QString)
{
    co_return std::vector<qint64>{};
}

QCoro::Task<std::optional<VaultItem>> MemoryVaultService::getHistoryDetail(QString, qint64)
{
    unsupported("getHistoryDetail");
    co_return std::nullopt;
}

QCoro::Task<VaultItem> MemoryVaultService::restoreVersion(QString, qint64)
{
    unsupported("restoreVersion");
    co_return VaultItem();
}

QCoro::Task<std::optional<VaultItem>> MemoryVaultService::getConflictDetail(QString, qint64)
{
    unsupported("getConflictDetail");
    co_return std::nullopt;
}

QCoro::Task<VaultItem> MemoryVaultService::adoptConflict(QString, qint64)
{
    unsupported("adoptConflict");
    co_return VaultItem();
}

QCoro::Task<> MemoryVaultService::discardConflict(QString, qint64)
{
    unsupported("discardConflict");
    co_return;
}

QCoro::Task<AttachmentMeta> MemoryVaultService::addAttachment(QString, QByteArray, QString, QString)
{
    unsupported("addAttachment");
    co_return AttachmentMeta{};
}

QCoro::Task<QByteArray> MemoryVaultService::readAttachment(QString, QString)
{
    unsupported("readAttachment");
    co_return QByteArray();
}

QCoro::Task<> MemoryVaultService::removeAttachment(QString, QString)
{
    unsupported("removeAttachment");
    co_return;
}

QCoro::Task<int> MemoryVaultService::importEncryptedBundle(QByteArray, QString)
{
    unsupported("importEncryptedBundle");
    co_return 0;
}

QCoro::Task<QByteArray> MemoryVaultService::exportEncryptedBundle(QString)
{
    unsupported("exportEncryptedBundle");
    co_return QByteArray();
}

QCoro::Task<int> MemoryVaultService::importEncryptedBundleFile(QString, QString)
{
    unsupported("importEncryptedBundleFile");
    co_return 0;
}

QCoro::Task<int> MemoryVaultService::exportEncryptedBundleToFile(QString, QString)
{
    // The exception comes before any use of the path, so no file is touched, and the 0 below
    // cannot reach the caller as a result.
    unsupported("exportEncryptedBundleToFile");
    co_return 0;
}

} // namespace pelmora
