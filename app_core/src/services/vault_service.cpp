/*
 * Keeps the vault's items in memory and answers every read from that one list. A write copies the
 * list, alters the copy and hands it to publish(), which drops the derived data before it sets the
 * new state. The search index and the reused-password tally are rebuilt lazily, when a read finds
 * that they belong to another list object. The health predicates judge single items, and the
 * counts run such tests over the whole list. Operations that need the vault core either answer
 * empty or throw through unsupported().
 */
#include "app_core/services/vault_service.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>

namespace pelmora {

VaultService::VaultService(rx::Ref& ref) : rx::Notifier<VaultItemList>(ref), scheduler_(&ref.scheduler()) {}

VaultService::VaultService(platform::Scheduler& scheduler) : scheduler_(&scheduler) {}

VaultService::~VaultService() = default;

qint64 VaultService::nowMs() const
{
    return scheduler_->nowMs();
}

QDateTime VaultService::now() const
{
    return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC);
}

// ---- Reads

std::vector<VaultItem> VaultService::list(const VaultFilter& filter) const
{
    // The index is tied to a list object, not to its contents, so repeated queries on an unchanged
    // list share one index.
    if (!searchIndex_ || !searchIndex_->list().isSameList(items()))
        searchIndex_.emplace(items());
    return searchIndex_->query(VaultFilterMatcher(filter));
}

std::optional<VaultItem> VaultService::get(const QString& id) const
{
    for (const VaultItem& item : items()) {
        if (item.id() == id)
            return item;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<VaultItem>> VaultService::fetchDetail(QString id)
{
    co_return get(id);
}

// ---- List helpers

void VaultService::publish(std::vector<VaultItem> next)
{
    // The memos hold the old records (and their search texts): let them go
    // with the list, so nothing of an emptied list outlives it.
    searchIndex_.reset();
    reuseMemoList_.reset();
    reuseMemo_.clear();
    // The state is set last: a watcher that queries the service in response finds no memo of the
    // old list and rebuilds from the new one.
    setState(VaultItemList(std::move(next)));
}

// The change function runs while items() is still the old list. The loop does not stop at the
// first hit, so items sharing an id are all changed.
bool VaultService::replaceEach(const QString& id, const std::function<VaultItem(const VaultItem&)>& change)
{
    bool found = false;
    std::vector<VaultItem> next;
    next.reserve(size_t(items().size()));
    for (const VaultItem& item : items()) {
        if (item.id() == id) {
            next.push_back(change(item));
            found = true;
        } else {
            next.push_back(item);
        }
    }
    publish(std::move(next));
    return found;
}

bool VaultService::removeEach(const QString& id)
{
    std::vector<VaultItem> next;
    next.reserve(size_t(items().size()));
    for (const VaultItem& item : items()) {
        if (item.id() != id)
            next.push_back(item);
    }
    // The sizes must be compared before publish(), which takes the vector and replaces the list it
    // is measured against.
    const bool found = qsizetype(next.size()) != items().size();
    publish(std::move(next));
    return found;
}

std::optional<VaultItem> VaultService::withTagAdded(const VaultItem& item, const QString& tag)
{
    const QString trimmed = tag.trimmed();
    // The comparison is case-sensitive: on an item tagged "work", " work " changes nothing, while
    // "Work" is appended as a second tag.
    if (trimmed.isEmpty() || item.tags().contains(trimmed, Qt::CaseSensitive))
        return std::nullopt;
    QStringList tags = item.tags();
    tags.append(trimmed);
    return item.copyWith({.tags = tags});
}

VaultItem VaultService::withTagRemoved(const VaultItem& item, const QString& tag)
{
    QStringList tags;
    for (const QString& t : item.tags()) {
        if (t != tag)
            tags.append(t);
    }
    return item.copyWith({.tags = tags});
}

VaultItem VaultService::withoutArchiveTime(const VaultItem& item)
{
    // The record is rebuilt from a copy of its fields, so everything but the archive time carries
    // over.
    VaultItemFields f = item.fields();
    f.archivedAt.reset();
    return VaultItem(std::move(f));
}

void VaultService::unsupported(const char* operation)
{
    throw UnsupportedVaultOperation(
        std::string(operation)
        + " is part of the FFI-only contract on VaultService. Subclass FfiVaultService "
          "(apps/pelmora/lib/src/services/) provides the real implementation; the mock backend deliberately "
          "does not.");
}

// ---- Writes (in memory)

VaultItem VaultService::create(VaultItem item)
{
    std::vector<VaultItem> next(items().begin(), items().end());
    // The item is appended as given: no id, time or version is filled in here.
    next.push_back(item);
    publish(std::move(next));
    return item;
}

VaultItem VaultService::update(VaultItem item)
{
    const std::optional<VaultItem> stored = get(item.id());
    if (!stored)
        throw std::out_of_range("update: no item with id " + item.id().toStdString());
    // The new version counts from the stored record, not from the caller's copy: with 4 stored and
    // 2 passed in, the result has version 5. The caller's update time is likewise overwritten.
    const VaultItem replacement = item.copyWith({.updatedAt = now(), .version = stored->version() + 1});
    std::vector<VaultItem> next(items().begin(), items().end());
    for (VaultItem& it : next) {
        if (it.id() == item.id()) {
            it = replacement;
            // Only the first item with the id is replaced, the same one get() took the version
            // from.
            break;
        }
    }
    publish(std::move(next));
    return replacement;
}

void VaultService::deleteItem(const QString& id)
{
    // The time is read once, outside the callback, so every record changed by this call carries
    // the same one.
    const QDateTime at = now();
    replaceEach(id, [&](const VaultItem& it) { return it.copyWith({.deletedAt = at}); });
}

void VaultService::restore(const QString& id)
{
    replaceEach(id, [](const VaultItem& it) { return it.copyWith({.deletedAt = std::nullopt}); });
}

void VaultService::permanentlyDelete(const QString& id)
{
    removeEach(id);
}

void VaultService::toggleFavorite(const QString& id)
{
    replaceEach(id, [](const VaultItem& it) { return it.copyWith({.favorite = !it.favorite()}); });
}

void VaultService::setArchived(const QString& id, bool archived)
{
    const QDateTime at = now();
    replaceEach(id, [&](const VaultItem& it) {
        // Archiving an item that is already archived moves its archive time to now.
        return archived ? it.copyWith({.archivedAt = at}) : withoutArchiveTime(it);
    });
}

void VaultService::setWatchtowerIgnored(const QString& id, bool ignored)
{
    replaceEach(id, [&](const VaultItem& it) { return it.copyWith({.watchtowerIgnored = ignored}); });
}

void VaultService::addTag(const QString& id, const QString& tag)
{
    // A blank tag returns before anything is published. A tag the item already has still goes
    // through replaceEach(), which puts the same record back and notifies.
    if (tag.trimmed().isEmpty())
        return;
    replaceEach(id, [&](const VaultItem& it) { return withTagAdded(it, tag).value_or(it); });
}

void VaultService::removeTag(const QString& id, const QString& tag)
{
    replaceEach(id, [&](const VaultItem& it) { return withTagRemoved(it, tag); });
}

QCoro::Task<> VaultService::recordUse(QString id)
{
    // QCoro tasks start at once and nothing here suspends, so the use is recorded by the time the
    // caller receives the task, awaited or not.
    const QDateTime at = now();
    replaceEach(id, [&](const VaultItem& it) { return it.copyWith({.lastUsedAt = at}); });
    co_return;
}

void VaultService::setPwnedFlags(const QSet<QString>& pwnedIds)
{
    std::vector<VaultItem> next;
    next.reserve(size_t(items().size()));
    // Each call is a full replacement, not an addition: the flags are built anew, so an item
    // marked earlier loses its mark when its id is absent from the set.
    for (const VaultItem& item : items())
        next.push_back(item.copyWith({.flags = SecurityFlags{.pwned = pwnedIds.contains(item.id())}}));
    publish(std::move(next));
}

// ---- Scope and reload

QCoro::Task<> VaultService::setListScope(bool all)
{
    // Only the flag changes; the list is not published again, so its watchers are not notified.
    listScopeAll_ = all;
    co_return;
}

QCoro::Task<> VaultService::refresh()
{
    co_return;
}

QCoro::Task<> VaultService::moveItem(QString, QString)
{
    // The co_return below is never reached, but it makes this a coroutine. The exception is
    // therefore held in the task and thrown at whoever awaits it, not at the call. The other
    // unsupported operations below work the same way.
    unsupported("moveItem");
    co_return;
}

// ---- Operations of the vault core

QCoro::Task<QSet<QString>> VaultService::searchDeepIds(QString)
{
    // With no deep hits, a text filter rests on the items' own search texts alone.
    co_return QSet<QString>{};
}

QCoro::Task<std::vector<ItemHistoryEntry>> VaultService::listHistory(QString)
{
    co_return std::vector<ItemHistoryEntry>{};
}

QCoro::Task<std::vector<qint64>> VaultService::listConflicts(QString)
{
    co_return std::vector<qint64>{};
}

QCoro::Task<std::optional<VaultItem>> VaultService::getHistoryDetail(QString, qint64)
{
    unsupported("getHistoryDetail");
    co_return std::nullopt;
}

QCoro::Task<VaultItem> VaultService::restoreVersion(QString, qint64)
{
    unsupported("restoreVersion");
    co_return VaultItem();
}

QCoro::Task<std::optional<VaultItem>> VaultService::getConflictDetail(QString, qint64)
{
    unsupported("getConflictDetail");
    co_return std::nullopt;
}

QCoro::Task<VaultItem> VaultService::adoptConflict(QString, qint64)
{
    unsupported("adoptConflict");
    co_return VaultItem();
}

QCoro::Task<> VaultService::discardConflict(QString, qint64)
{
    unsupported("discardConflict");
    co_return;
}

QCoro::Task<AttachmentMeta> VaultService::addAttachment(QString, QByteArray, QString, QString)
{
    unsupported("addAttachment");
    co_return AttachmentMeta{};
}

QCoro::Task<QByteArray> VaultService::readAttachment(QString, QString)
{
    unsupported("readAttachment");
    co_return QByteArray();
}

QCoro::Task<> VaultService::removeAttachment(QString, QString)
{
    unsupported("removeAttachment");
    co_return;
}

QCoro::Task<int> VaultService::importEncryptedBundle(QString, QString)
{
    unsupported("importEncryptedBundle");
    co_return 0;
}

QCoro::Task<QString> VaultService::exportEncryptedBundle(QString)
{
    unsupported("exportEncryptedBundle");
    co_return QString();
}

// ---- Predicates

bool VaultService::inScope(const VaultItem& item)
{
    return !item.isTrashed() && !item.watchtowerIgnored();
}

bool VaultService::isWeak(const VaultItem& item) const
{
    // A missing password counts as length 0 and is not weak. The length is in UTF-16 units: 11 is
    // still weak, 12 is not.
    const qsizetype length = item.password().value_or(QString()).size();
    return inScope(item) && length >= 1 && length <= 11;
}

const QSet<QString>& VaultService::reusedIds() const
{
    if (reuseMemoList_ && reuseMemoList_->isSameList(items()))
        return reuseMemo_;
    // Two passes: count each password, then collect the ids whose password occurs more than once.
    // If A and B share one and C holds it in the trash, its count is 2 and the result is A and B;
    // with B trashed too, the count is 1 and nobody is reported. Ignored items do count here, so
    // they can make another item reused.
    QHash<QString, int> counts;
    for (const VaultItem& item : items()) {
        if (!item.isTrashed() && item.password() && !item.password()->isEmpty())
            counts[*item.password()] += 1;
    }
    QSet<QString> reused;
    for (const VaultItem& item : items()) {
        // Empty passwords were never counted, so value() gives 0 for them and they drop out.
        if (!item.isTrashed() && item.password() && counts.value(*item.password()) > 1)
            reused.insert(item.id());
    }
    // The list is remembered beside its result so the next call can tell whether the tally still
    // holds. The returned reference shows this result only until the next publish() or recount.
    reuseMemoList_ = items();
    reuseMemo_ = std::move(reused);
    return reuseMemo_;
}

bool VaultService::isReused(const VaultItem& item) const
{
    // The empty-password test looks at the item passed in, but the tally is looked up by id. A
    // changed copy is thus judged by the password stored in the list.
    return inScope(item) && !item.password().value_or(QString()).isEmpty() && reusedIds().contains(item.id());
}

bool VaultService::isPwned(const VaultItem& item) const
{
    return inScope(item) && item.flags().pwned;
}

bool VaultService::hasNoTwoFactor(const VaultItem& item) const
{
    // Only logins and email accounts qualify, and only where two-factor is available but no
    // one-time code is stored.
    return inScope(item) && item.twoFactorAvailable()
           && (item.kind() == ItemKind::login || item.kind() == ItemKind::emailAccount)
           && item.totp().value_or(QString()).isEmpty();
}

bool VaultService::isExpiring(const VaultItem&) const
{
    // No item expires in this store; the method is virtual so that a subclass can decide
    // otherwise.
    return false;
}

bool VaultService::isAiReadable(const VaultItem& item) const
{
    // Tests the trash alone, not inScope(): being ignored by the health checks does not stop an
    // item from being readable.
    if (item.isTrashed())
        return false;
    return std::any_of(item.tags().begin(), item.tags().end(),
                       [](const QString& tag) { return tag.toLower() == kAiReadableTag; });
}

VaultService::ItemPredicate VaultService::predicate(HealthCheck check) const
{
    // The returned functions capture this service, so they must not outlive it. They call the
    // predicates virtually, so a subclass's override takes effect.
    switch (check) {
    case HealthCheck::weak:
        return [this](const VaultItem& item) { return isWeak(item); };
    case HealthCheck::reused:
        return [this](const VaultItem& item) { return isReused(item); };
    case HealthCheck::pwned:
        return [this](const VaultItem& item) { return isPwned(item); };
    case HealthCheck::noTwoFactor:
        return [this](const VaultItem& item) { return hasNoTwoFactor(item); };
    case HealthCheck::expiring:
        return [this](const VaultItem& item) { return isExpiring(item); };
    case HealthCheck::aiReadable:
        return [this](const VaultItem& item) { return isAiReadable(item); };
    }
    // Reached only for a value outside the enumerators; such a check matches nothing.
    return [](const VaultItem&) { return false; };
}

// ---- Counts

int VaultService::countIf(const std::function<bool(const VaultItem&)>& test) const
{
    return int(std::count_if(items().begin(), items().end(), test));
}

namespace {
bool isLive(const VaultItem& item)
{
    return !item.isTrashed() && !item.isArchived();
}
} // namespace

int VaultService::total() const
{
    return countIf(isLive);
}

int VaultService::favoriteCount() const
{
    return countIf([](const VaultItem& i) { return i.favorite() && isLive(i); });
}

int VaultService::trashCount() const
{
    return countIf([](const VaultItem& i) { return i.isTrashed(); });
}

int VaultService::archivedCount() const
{
    // An item both archived and trashed is counted under the trash only.
    return countIf([](const VaultItem& i) { return i.isArchived() && !i.isTrashed(); });
}

int VaultService::aiReadableCount() const
{
    return countIf([this](const VaultItem& i) { return isAiReadable(i); });
}

int VaultService::passkeyCount() const
{
    // Archived passkeys are included, unlike in total(), which takes live items only.
    return countIf([](const VaultItem& i) { return i.isPasskey() && !i.isTrashed(); });
}

int VaultService::expiringCount() const
{
    return countIf([this](const VaultItem& i) { return isExpiring(i); });
}

int VaultService::noTwoFactorCount() const
{
    return countIf([this](const VaultItem& i) { return hasNoTwoFactor(i); });
}

int VaultService::reusedCount() const
{
    // The first item that needs the tally pays for it; the rest are set lookups, so the count
    // stays linear in the list.
    return countIf([this](const VaultItem& i) { return isReused(i); });
}

int VaultService::weakCount() const
{
    return countIf([this](const VaultItem& i) { return isWeak(i); });
}

int VaultService::pwnedCount() const
{
    return countIf([this](const VaultItem& i) { return isPwned(i); });
}

QMap<ItemKind, int> VaultService::kindCounts() const
{
    QMap<ItemKind, int> counts;
    for (const VaultItem& item : items()) {
        // The subscript creates a missing entry at 0, so it must run only for live items, or kinds
        // without any would appear.
        if (isLive(item))
            counts[item.kind()] += 1;
    }
    return counts;
}

} // namespace pelmora
