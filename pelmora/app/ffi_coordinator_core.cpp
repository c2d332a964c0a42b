/*
 * Passes the coordinator's requests to the vault core over the bridge and converts between the
 * bridge's standard C++ types and Qt's. Each method awaits a single bridge call and catches
 * nothing, so a failure reaches whoever awaits the method. A polled confirmation request carries
 * the id that the other confirmation methods take.
 */
#include "pelmora/app/ffi_coordinator_core.h"

#include "pelmora/bridge_generated/api/native.h"
#include "pelmora/bridge_generated/api/vault.h"

namespace pelmora {

// Each call binds the bridge's task to a local before awaiting it.

QCoro::Task<void> FfiCoordinatorCore::pushLockState(bool unlocked)
{
    QCoro::Task<void> call = bridge::pushLockState(bridge_, unlocked);
    co_await call;
}

QCoro::Task<quint32> FfiCoordinatorCore::purgeExpiredTrash()
{
    QCoro::Task<std::uint32_t> call = bridge::purgeExpiredTrash(bridge_);
    const std::uint32_t n = co_await call;
    // Both types are 32 bits wide and unsigned, so the count passes unchanged, here and in the
    // backfills.
    co_return quint32(n);
}

QCoro::Task<quint32> FfiCoordinatorCore::backfillItemHosts()
{
    QCoro::Task<std::uint32_t> call = bridge::backfillItemHosts(bridge_);
    const std::uint32_t n = co_await call;
    co_return quint32(n);
}

QCoro::Task<quint32> FfiCoordinatorCore::backfillItemCreatedAt()
{
    QCoro::Task<std::uint32_t> call = bridge::backfillItemCreatedAt(bridge_);
    const std::uint32_t n = co_await call;
    co_return quint32(n);
}

QCoro::Task<std::optional<CliConfirmRequest>> FfiCoordinatorCore::pollPendingCliConfirm()
{
    QCoro::Task<std::optional<wire::CliConfirmRequest>> call = bridge::pollPendingCliConfirm(bridge_);
    const std::optional<wire::CliConfirmRequest> reply = co_await call;
    // No pending request is a normal answer, not an error.
    if (!reply)
        co_return std::nullopt;
    // Copied field by field: a field added to the wire struct stays at its default here until it
    // gets a line of its own.
    CliConfirmRequest request;
    request.id = quint64(reply->id);
    request.action = QString::fromStdString(reply->action);
    request.summary = QString::fromStdString(reply->summary);
    request.requester = QString::fromStdString(reply->requester);
    request.kind = QString::fromStdString(reply->kind);
    request.title = QString::fromStdString(reply->title);
    request.itemId = QString::fromStdString(reply->itemId);
    // Keeps the order of the changes. A missing value stays nullopt, which marks a secret and
    // differs from an empty text.
    for (const wire::CliConfirmChange& change : reply->changes) {
        request.changes.append({QString::fromStdString(change.field),
                                change.value ? std::optional<QString>(QString::fromStdString(*change.value))
                                             : std::nullopt});
    }
    co_return request;
}

QCoro::Task<void> FfiCoordinatorCore::denyCliConfirmUntilLock(quint64 id)
{
    QCoro::Task<void> call = bridge::denyCliConfirmUntilLock(bridge_, std::uint64_t(id));
    co_await call;
}

QCoro::Task<void> FfiCoordinatorCore::resolveCliConfirm(quint64 id, bool approved)
{
    // The flag covers allow and deny; "deny until locked" needs the separate call above.
    QCoro::Task<void> call = bridge::resolveCliConfirm(bridge_, std::uint64_t(id), approved);
    co_await call;
}

QCoro::Task<bool> FfiCoordinatorCore::cliConfirmWaiting(quint64 id)
{
    QCoro::Task<bool> call = bridge::cliConfirmWaiting(bridge_, std::uint64_t(id));
    co_return co_await call;
}

} // namespace pelmora
