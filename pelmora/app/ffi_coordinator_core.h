/*
 * Carries the coordinator's background work and command-line confirmation calls to the vault core
 * through a borrowed bridge.
 */
#pragma once

#include "pelmora/app/lifecycle_coordinator.h"

namespace pelmora::bridge {
class ZavixBridge;
}

namespace pelmora {

// The coordinator's vault-core calls over the bridge.
class FfiCoordinatorCore final : public CoordinatorCore {
public:
    explicit FfiCoordinatorCore(bridge::ZavixBridge& bridge) : bridge_(bridge) {}

    QCoro::Task<void> pushLockState(bool unlocked) override;
    // Erases trashed items older than 30 days.
    QCoro::Task<quint32> purgeExpiredTrash() override;
    // A non-zero count makes the coordinator reload the vault list.
    QCoro::Task<quint32> backfillItemHosts() override;
    QCoro::Task<quint32> backfillItemCreatedAt() override;
    QCoro::Task<std::optional<CliConfirmRequest>> pollPendingCliConfirm() override;
    QCoro::Task<void> resolveCliConfirm(quint64 id, bool approved) override;
    QCoro::Task<void> denyCliConfirmUntilLock(quint64 id) override;
    QCoro::Task<bool> cliConfirmWaiting(quint64 id) override;

private:
    // Not owned: it must outlive this object, which running tasks can keep alive after the
    // coordinator is gone.
    bridge::ZavixBridge& bridge_;
};

} // namespace pelmora
