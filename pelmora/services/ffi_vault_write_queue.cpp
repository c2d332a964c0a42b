/*
 * Sends the writes of each item to the core one after another, while different items proceed
 * independently. enqueue starts run for an item that has none; run hands the queued writes in
 * order to send, which works out the expected version, records what came back and reports the end.
 * An entry in queues_ means that a run is active for that item.
 */
#include "pelmora/services/ffi_vault_write_queue.h"

#include "platform/async/failure_of.h"

#include <algorithm>

namespace pelmora {

VaultWriteQueue::VaultWriteQueue(Finished finished, LoadsStarted loadsStarted)
    : finished_(std::move(finished)), loadsStarted_(std::move(loadsStarted))
{
}

qint64 VaultWriteQueue::expectedVersion(const QString& itemId, qint64 seen) const
{
    const auto moves = versionMoves_.constFind(itemId);
    if (moves == versionMoves_.cend())
        return seen;
    qint64 version = seen;
    for (int hops = 0; hops < 64; ++hops) {  // versions only grow; the bound is a guard
        // With 3 -> 4 and 4 -> 5 recorded, a seen 3 ends at 5. A version that maps to itself ends
        // the walk.
        const auto next = moves->constFind(version);
        if (next == moves->cend() || *next == version)
            break;
        version = *next;
    }
    return version;
}

void VaultWriteQueue::recordVersionMove(const QString& itemId, qint64 from, qint64 to)
{
    versionMoves_[itemId].insert(from, to);
}

void VaultWriteQueue::loadApplied(quint64 sequence)
{
    for (auto it = movesValidUntilLoad_.begin(); it != movesValidUntilLoad_.end();) {
        // An item with a running queue keeps its moves, since its waiting writes still need them.
        if (it.value() <= sequence && !queues_.contains(it.key())) {
            versionMoves_.remove(it.key());
            it = movesValidUntilLoad_.erase(it);
        } else {
            ++it;
        }
    }
}

void VaultWriteQueue::forgetVersions()
{
    versionMoves_.clear();
    movesValidUntilLoad_.clear();
}

VaultMutationFailure VaultWriteQueue::failureNotice(const Write& write, const QString& errorText,
                                                    std::exception_ptr error, quint64 shown)
{
    // With 2 used so far and 5 shown, the next number is 6.
    failureSequence_ = std::max(failureSequence_, shown) + 1;
    VaultMutationFailure failure;
    failure.sequence = failureSequence_;
    failure.operation = write.operation;
    failure.itemId = write.itemId;
    failure.itemTitle = write.itemTitle;
    failure.errorText = errorText;
    failure.error = std::move(error);
    return failure;
}

void VaultWriteQueue::enqueue(Write write)
{
    const QString id = write.itemId;
    // Asked before the next line creates the entry, or no run would ever start.
    const bool running = queues_.contains(id);
    queues_[id].push_back(std::move(write));
    if (!running)
        run(id);  // runs until its first reply; nobody awaits it (it cannot fail)
}

QCoro::Task<> VaultWriteQueue::run(QString itemId)
{
    const std::weak_ptr<const int> alive = alive_;
    for (;;) {
        // Looked up afresh on each pass: an enqueue during the wait may have moved the hash's
        // contents.
        auto it = queues_.find(itemId);
        if (it == queues_.end())
            co_return;
        if (it->empty()) {
            queues_.erase(it);
            // The moves stay until a load that started after this write ends.
            movesValidUntilLoad_[itemId] = loadsStarted_ ? loadsStarted_() : 0;
            co_return;
        }
        Write write = std::move(it->front());
        it->pop_front();
        QCoro::Task<> sent = send(std::move(write));
        co_await std::move(sent);
        if (alive.expired())
            co_return;
    }
}

QCoro::Task<> VaultWriteQueue::send(Write w)
{
    const std::weak_ptr<const int> alive = alive_;
    // Worked out only now, so that replies to earlier queued writes count: of two writes that both
    // saw 3, the second expects 4 once the first returned 4.
    const qint64 expected = expectedVersion(w.itemId, w.seenVersion);
    const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
        QCoro::Task<std::optional<qint64>> call = w.send(expected);
        const std::optional<qint64> reply = co_await std::move(call);
        if (reply && !alive.expired()) {
            recordVersionMove(w.itemId, expected, *reply);
            if (w.seenVersion != expected)
                recordVersionMove(w.itemId, w.seenVersion, *reply);
            if (w.optimisticVersion)
                recordVersionMove(w.itemId, *w.optimisticVersion, *reply);
        }
    });
    // Comes before the check below, so it also runs after a failure or when the queue is gone.
    if (w.wipe)
        w.wipe();
    if (alive.expired())
        co_return;
    // Last: the owner may end with it.
    const Finished finished = finished_;
    // The local copy stays callable even if the call destroys the queue and its finished_.
    if (finished)
        finished(w, failure);
}

} // namespace pelmora
