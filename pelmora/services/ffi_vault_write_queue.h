#pragma once

#include "app_core/services/vault/vault_mutation_failure.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

// The writes of a vault service to the core. Writes to one item are sent one
// after another; a versioned write expects the version the app's previous
// write to the item returned (not the stale one its caller saw), so the app
// never conflicts with itself. What the core returned is kept until a list
// load that started after the item's last write has been shown.
class VaultWriteQueue {
public:
    struct Write {
        VaultWriteOperation operation = VaultWriteOperation::update;
        QString itemId;
        QString itemTitle;
        qint64 seenVersion = 0;                  // the version the caller saw
        std::optional<qint64> optimisticVersion; // the version the list shows meanwhile
        // Sends the write expecting `expected`; answers the version the core
        // returned, none for a write without one.
        std::function<QCoro::Task<std::optional<qint64>>(qint64 expected)> send;
        // Overwrites the request's secrets once the write has ended.
        std::function<void()> wipe;
    };
    // Told of each write that ended, in order; failure is null on success.
    // It may end the queue's owner.
    using Finished = std::function<void(const Write& write, std::exception_ptr failure)>;
    // The sequence number of the newest list load started.
    using LoadsStarted = std::function<quint64()>;

    VaultWriteQueue(Finished finished, LoadsStarted loadsStarted);

    void enqueue(Write write);
    bool isIdle() const { return queues_.isEmpty(); }

    // The version a write based on `seen` expects, following what the app's
    // own earlier writes to the item returned.
    qint64 expectedVersion(const QString& itemId, qint64 seen) const;
    // A load was shown: versions kept for idle items whose last write it follows are let go.
    void loadApplied(quint64 sequence);
    // A lock: nothing the core returned is trusted any more.
    void forgetVersions();

    // The notice of a failed write; each one is news: its sequence number is
    // above this queue's earlier ones and above `shown` (the notice shown now,
    // perhaps by an earlier service).
    VaultMutationFailure failureNotice(const Write& write, const QString& errorText, std::exception_ptr error,
                                       quint64 shown = 0);

private:
    QCoro::Task<> run(QString itemId);
    QCoro::Task<> send(Write write);
    void recordVersionMove(const QString& itemId, qint64 from, qint64 to);

    Finished finished_;
    LoadsStarted loadsStarted_;
    QHash<QString, std::deque<Write>> queues_;  // an item is here while its writes run
    // Per item: expected version -> the version the core returned for it.
    QHash<QString, QHash<qint64, qint64>> versionMoves_;
    QHash<QString, quint64> movesValidUntilLoad_;
    quint64 failureSequence_ = 0;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

} // namespace pelmora
