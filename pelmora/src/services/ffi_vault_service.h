#pragma once

#include "pelmora/services/ffi_vault_derived.h"
#include "app_core/services/vault_service.h"

#include "platform/async/completer.h"
#include "bridge_wire/constants.h"
#include "pelmora/bridge_generated/zavix_bridge.h"
#include "platform/log/logger.h"

#include <QHash>

#include <deque>
#include <exception>
#include <functional>
#include <vector>

namespace pelmora {

// The vault service over the vault core, installed in both UI instances.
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
//   advances it and replies of an older generation are dropped, as is a load
//   reply older than one already applied. A newer derived pass supersedes an
//   older one.
// - A failed write is published through vaultMutationFailureProvider (not
//   one that failed because the vault locked; a lock clears the notice).
// - Writes to one item are sent one after another; a versioned write expects
//   the version the previous write of the app returned, so the app never
//   conflicts with itself.
// - update() keeps the cached item's vault; create() and update() refuse,
//   before any change, an item the core could not store (numbers out of range).
class FfiVaultService : public VaultService {
public:
    using Callback = std::function<void()>;

    // onMutated runs after every successful write (before its reload);
    // onNotUnlocked when the core answers "not unlocked" (after the cache is
    // emptied). A first load starts at once.
    FfiVaultService(rx::Ref& ref, bridge::ZavixBridge& bridge, Callback onMutated, Callback onNotUnlocked,
                    log::Logger logger);
    ~FfiVaultService() override;

    // ---- Loading

    // Reloads the list; completes when it has been replaced (the derived pass
    // goes on afterwards).
    QCoro::Task<> refresh() override;
    QCoro::Task<> setListScope(bool all) override;
    // Empties the list and the derived data; late replies are dropped.
    void clearOnLock();
    // Completes once no load, derived pass or write is in flight.
    QCoro::Task<> whenIdle();

    QCoro::Task<std::optional<VaultItem>> fetchDetail(QString id) override;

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
    QCoro::Task<int> importEncryptedBundle(QString bundleText, QString password) override;
    QCoro::Task<QString> exportEncryptedBundle(QString password) override;

    // ---- Health predicates over the derived data

    bool isWeak(const VaultItem& item) const override;
    bool isReused(const VaultItem& item) const override;
    bool hasNoTwoFactor(const VaultItem& item) const override;
    bool isExpiring(const VaultItem& item) const override;

    // Attachments above this size are refused before any request.
    static constexpr qsizetype kMaxAttachmentBytes = qsizetype(wire::kMaxAttachmentBytes);

private:
    enum class WriteOp { update, trash, restore, erase, favorite, archive, ignore, tags };
    struct WriteRequest {
        WriteOp op;
        QString operation;  // the contract's name, for logs and notices
        QString itemId;
        QString itemTitle;
        std::optional<QString> vaultId;
        qint64 seenVersion = 0;                  // the version the caller saw
        std::optional<qint64> optimisticVersion; // update: the version the list shows meanwhile
        bool flag = false;
        QStringList tags;
        std::optional<wire::ItemInput> input;
    };
    struct ItemQueue {
        std::deque<WriteRequest> pending;
        bool running = false;
    };

    QCoro::Task<> load();
    QCoro::Task<> derivedPass();
    void startLoad();
    void startDerivedPass();

    void enqueueWrite(WriteRequest request);
    QCoro::Task<> runQueue(QString itemId);
    QCoro::Task<> runWrite(WriteRequest request);
    QCoro::Task<> runCreate(wire::ItemInput input, std::optional<QString> vaultId, QString provisionalId,
                            QString title);
    // A write of the item as the caller saw it; none when it is not cached.
    static WriteRequest writeOf(WriteOp op, QString operation, const QString& id, const std::optional<VaultItem>& seen);
    void writeSucceeded();
    void writeFailed(const QString& operation, const QString& itemId, const QString& title, std::exception_ptr error);

    // The version to expect for a write the caller based on `seen`, following
    // what the app's own earlier writes to the item returned.
    qint64 expectedVersion(const QString& itemId, qint64 seen) const;
    void recordVersionMove(const QString& itemId, qint64 from, qint64 to);

    // Lock handling: a "not unlocked" empties the cache and locks the app.
    // Returns whether the error was one.
    bool noteError(const std::exception_ptr& error);
    std::optional<QString> vaultOf(const QString& id) const;
    // Awaits a change that brings back an earlier state of the item, then
    // reloads; the item as listed, else as the core answered.
    QCoro::Task<VaultItem> reverted(QCoro::Task<wire::ItemSummary> revert, QString id);
    const ItemDerived* derivedOf(const VaultItem& item) const;
    const QSet<QString>& reusedHashIds() const;

    // Runs a task to its end without anyone awaiting it; failures are logged.
    void detach(QCoro::Task<> task, QString what);
    void busy() { ++inFlight_; }
    void done();

    bridge::ZavixBridge& bridge_;
    Callback onMutated_;
    Callback onNotUnlocked_;
    log::Logger log_;

    quint64 generation_ = 0;     // advanced by clearOnLock
    quint64 loadsStarted_ = 0;
    quint64 loadApplied_ = 0;    // sequence of the newest load applied
    quint64 passesStarted_ = 0;
    QHash<QString, ItemDerived> derived_;
    quint64 derivedGeneration_ = 0;
    mutable qint64 reuseMemoGeneration_ = -1;
    mutable QSet<QString> reusedHashIds_;

    QHash<QString, ItemQueue> queues_;
    // Per item: expected version -> the version the core returned for it, kept
    // until a load that started after the item's last write was applied.
    QHash<QString, QHash<qint64, qint64>> versionMoves_;
    QHash<QString, quint64> movesValidUntilLoad_;

    quint64 failureSequence_ = 0;
    int inFlight_ = 0;
    std::vector<async::Completer<void>> idleWaiters_;
};

} // namespace pelmora
