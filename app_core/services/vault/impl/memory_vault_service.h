#pragma once

#include "app_core/services/vault/vault_item_store.h"
#include "app_core/services/vault/vault_service.h"

#include "platform/clock/scheduler.h"

namespace pelmora {

// The complete in-memory store: the provider's default, for previews and
// tests. Writes take effect before they return; the operations only the vault
// core can do answer empty or fail with UnsupportedVaultOperation.
class MemoryVaultService : public VaultService {
public:
    // The provider's service: times come from the container's scheduler.
    explicit MemoryVaultService(rx::Ref& ref);
    // A service outside a container (tests, tools); the scheduler must outlive it.
    explicit MemoryVaultService(platform::Scheduler& scheduler);

    std::vector<VaultItem> list(const VaultFilter& filter) const override { return store_.list(filter); }
    VaultItemRows listRows(const VaultFilter& filter) const override { return store_.rows(filter); }
    std::optional<VaultItem> get(const QString& id) const override { return store_.get(id); }
    // get(id).
    QCoro::Task<std::optional<VaultItem>> fetchDetail(QString id) override;

    VaultItem create(VaultItem item) override;
    // Replaces the stored item with this one, updated now, at the stored
    // version + 1. Throws std::out_of_range for an id not in the list.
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
    void setPwnedFlags(const QSet<QString>& pwnedIds) override;

    bool listScopeAll() const override { return listScopeAll_; }
    QCoro::Task<> setListScope(bool all) override;
    // The list stays as it is.
    QCoro::Task<> refresh() override;
    // The list is the only copy of the items and nothing in it came from the
    // core: a lock keeps it.
    void clearOnLock() override {}
    QCoro::Task<> moveItem(QString itemId, QString targetVaultId) override;

    // The three reads answer empty; the rest fail with UnsupportedVaultOperation.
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
    QCoro::Task<int> importEncryptedBundle(QByteArray bundleText, QString password) override;
    QCoro::Task<QByteArray> exportEncryptedBundle(QString password) override;
    QCoro::Task<int> importEncryptedBundleFile(QString path, QString password) override;
    QCoro::Task<int> exportEncryptedBundleToFile(QString password, QString path) override;

    // From the last password-health report once one came, as every screen
    // counts; until then from the records themselves, where nothing expires.
    bool isWeak(const VaultItem& item) const override
    {
        return reportedFinding(item, WatchtowerFindingKind::weakPassword)
            .value_or(VaultItemStore::hasWeakPassword(item));
    }
    bool isReused(const VaultItem& item) const override
    {
        return reportedFinding(item, WatchtowerFindingKind::reusedPassword).value_or(store_.sharesPassword(item));
    }
    bool isPwned(const VaultItem& item) const override { return VaultItemStore::isPwned(item); }
    bool hasNoTwoFactor(const VaultItem& item) const override
    {
        return reportedFinding(item, WatchtowerFindingKind::missingTotp)
            .value_or(VaultItemStore::lacksTwoFactor(item));
    }
    bool isExpiring(const VaultItem& item) const override
    {
        return reportedFinding(item, WatchtowerFindingKind::expiringSoon).value_or(false);
    }
    bool isAiReadable(const VaultItem& item) const override { return VaultItemStore::isAiReadable(item); }

protected:
    // Replaces the whole list (seeding).
    void publish(std::vector<VaultItem> items) { store_.publish(std::move(items)); }
    const VaultItemStore& store() const { return store_; }

private:
    QDateTime now() const;

    platform::Scheduler* scheduler_;
    VaultItemStore store_;
    bool listScopeAll_ = true;
};

} // namespace pelmora
