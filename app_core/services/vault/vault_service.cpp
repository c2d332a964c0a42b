/*
 * Holds what the service can work out from the cached list alone: the counts, the choice of a
 * health predicate, and the last health report. Applying a report stores it with two look-up
 * tables and then publishes the list through setPwnedFlags. Reading it back trims it to the items
 * the current list still has in scope, so the stored report itself stays as delivered. The report
 * and its tables describe each other and must be replaced or cleared together.
 */
#include "app_core/services/vault/vault_service.h"

#include "app_core/services/vault/vault_counters.h"
#include "app_core/services/vault/vault_item_store.h"

#include "platform/memory/drop_aside.h"

#include <algorithm>
#include <array>
#include <utility>

namespace pelmora {

// The returned functions capture this service and must not outlive it. They call the virtual
// predicates, so the concrete service decides each answer. A value outside the enum gets a
// function that matches nothing.
VaultService::ItemPredicate VaultService::predicate(HealthCheck check) const
{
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
    return [](const VaultItem&) { return false; };
}

int VaultService::total() const
{
    return vault_counters::total(items());
}

int VaultService::favoriteCount() const
{
    return vault_counters::favorites(items());
}

int VaultService::trashCount() const
{
    return vault_counters::trashed(items());
}

int VaultService::archivedCount() const
{
    return vault_counters::archived(items());
}

int VaultService::passkeyCount() const
{
    return vault_counters::passkeys(items());
}

int VaultService::aiReadableCount() const
{
    return vault_counters::matching(items(), predicate(HealthCheck::aiReadable));
}

int VaultService::expiringCount() const
{
    return vault_counters::matching(items(), predicate(HealthCheck::expiring));
}

int VaultService::noTwoFactorCount() const
{
    return vault_counters::matching(items(), predicate(HealthCheck::noTwoFactor));
}

int VaultService::reusedCount() const
{
    return vault_counters::matching(items(), predicate(HealthCheck::reused));
}

int VaultService::weakCount() const
{
    return vault_counters::matching(items(), predicate(HealthCheck::weak));
}

int VaultService::pwnedCount() const
{
    return vault_counters::matching(items(), predicate(HealthCheck::pwned));
}

namespace {

// Gives each kind its own bit, so one number holds all kinds found for an item: enumerator values
// 0 and 2 together make 5. Values must stay below 32, the width of the mask.
quint32 kindBit(WatchtowerFindingKind kind)
{
    return quint32(1) << unsigned(kind);
}

} // namespace

QCoro::Task<> VaultService::purgeDamagedItem(DamagedVaultItem)
{
    // Only the vault core finds damaged items.
    throw UnsupportedVaultOperation("purgeDamagedItem needs the vault core");
    // Never reached, but it makes the function a coroutine: the exception is kept in the task and
    // surfaces when the caller awaits it, not at the call.
    co_return;
}

void VaultService::applyHealthReport(const WatchtowerReport& report)
{
    QSet<QString> pwned;
    QHash<QString, ItemFindings> kinds;
    std::vector<qsizetype> places;
    places.reserve(size_t(report.findings.size()));
    for (const WatchtowerFinding& finding : report.findings) {
        // Items are numbered by first appearance, as kinds.size() is read before the insert.
        // Findings for a, b, a give places 0, 1, 0 and a table of two items.
        auto it = kinds.find(finding.itemId);
        if (it == kinds.end())
            it = kinds.insert(finding.itemId, ItemFindings{0, kinds.size()});
        it->kinds |= kindBit(finding.kind);
        places.push_back(it->slot);
        if (finding.kind == WatchtowerFindingKind::pwnedPassword)
            pwned.insert(finding.itemId);
    }
    // All three members are set before setPwnedFlags, since watchers told by it may read the
    // report at once. Nothing may touch the service after that call, because a watcher may dispose
    // of it.
    lastReport_ = report;
    findingKinds_ = std::move(kinds);
    findingSlots_ = std::move(places);
    // Publishes the list, so every watcher counts again.
    setPwnedFlags(pwned);
}

std::optional<WatchtowerReport> VaultService::healthReport() const
{
    if (!lastReport_)
        return std::nullopt;
    // Which of the report's items are listed and looked at: a look-up per
    // listed item, no table of every listed id (that took a large vault's
    // GUI thread longer than a frame on each new list).
    std::vector<char> looked(size_t(findingKinds_.size()), 0);
    qsizetype lookedCount = 0;
    for (const VaultItem& item : items()) {
        const auto found = findingKinds_.constFind(item.id());
        if (found == findingKinds_.cend() || !VaultItemStore::inScope(item))
            continue;
        // Counts each reported item once, even if the list holds its id twice. Only then does
        // equality with the table's size mean that every reported item is still in scope.
        char& seen = looked[size_t(found->slot)];
        lookedCount += !seen;
        seen = 1;
    }
    if (lookedCount == findingKinds_.size())
        return lastReport_;
    // The findings of items gone from the list, trashed or ignored since the
    // scan drop out, and with them their share of the counts.
    WatchtowerReport out = *lastReport_;
    out.findings.clear();
    // Findings and findingSlots_ run in parallel, so i addresses both. With places 0, 1, 0 and the
    // first item trashed, findings 0 and 2 drop out and an issue count of 3 becomes 1.
    for (qsizetype i = 0; i < lastReport_->findings.size(); ++i) {
        const WatchtowerFinding& finding = lastReport_->findings[i];
        if (looked[size_t(findingSlots_[size_t(i)])]) {
            out.findings.append(finding);
            continue;
        }
        // The contains test keeps operator[] from adding a zero entry for a kind the report never
        // counted. The floor at zero covers a report whose counts are lower than its findings.
        if (out.counts.contains(finding.kind))
            out.counts[finding.kind] = std::max(0, out.counts[finding.kind] - 1);
        out.issueCount = std::max(0, out.issueCount - 1);
    }
    return out;
}

// None means no report yet, which differs from false. An item the report does not name gets a
// default entry with no bits, hence false, and so does an item out of scope whatever was found for
// it.
std::optional<bool> VaultService::reportedFinding(const VaultItem& item, WatchtowerFindingKind kind) const
{
    if (!lastReport_)
        return std::nullopt;
    return VaultItemStore::inScope(item) && (findingKinds_.value(item.id()).kinds & kindBit(kind)) != 0;
}

void VaultService::forgetHealthReport()
{
    // A large vault's report and its table are freed off the GUI thread.
    if (lastReport_)
        platform::dropAside(std::move(*lastReport_));
    // Moving the value out leaves the optional engaged, so without the reset healthReport would
    // still answer, from a moved-from report.
    lastReport_.reset();
    platform::dropAside(std::exchange(findingKinds_, {}));
    findingSlots_ = {};
}

QMap<ItemKind, int> VaultService::kindCounts() const
{
    return vault_counters::byKind(items());
}

// The additions use bools as 0 or 1. An item both archived and trashed counts under trash and not
// under archived. The health predicates are added without a trash test here, so each must apply
// its own.
VaultService::Counts VaultService::counts() const
{
    // The same tests as the counts one by one (vault_counters.cpp and the
    // predicates), per item.
    Counts c;
    std::array<int, kItemKindCount> kinds{};
    for (const VaultItem& item : items()) {
        const bool trashed = item.isTrashed();
        const bool live = vault_counters::isLive(item);
        c.total += live;
        c.favorites += live && item.favorite();
        c.trash += trashed;
        c.archived += item.isArchived() && !trashed;
        c.passkeys += !trashed && item.isPasskey();
        c.aiReadable += isAiReadable(item);
        c.expiring += isExpiring(item);
        c.noTwoFactor += hasNoTwoFactor(item);
        c.reused += isReused(item);
        c.weak += isWeak(item);
        c.pwned += isPwned(item);
        if (live)
            kinds[size_t(item.kind())] += 1;
    }
    // Kinds with no items are left out, so the map equals the one kindCounts describes and Counts
    // values compare equal when their numbers do.
    for (size_t k = 0; k < kinds.size(); ++k) {
        if (kinds[k] > 0)
            c.kinds.insert(ItemKind(k), kinds[k]);
    }
    return c;
}

} // namespace pelmora
