#include "vault_ui/vault/actions/write_outcome.h"

#include "app_core/services/vault/vault_service.h"
#include "platform/rx/rx.h"

namespace pelmora::ui {

quint64 shownFailureSequence(rx::Container& container)
{
    const std::optional<VaultMutationFailure>& shown = container.read(vaultMutationFailureProvider);
    return shown ? shown->sequence : 0;
}

QCoro::Task<std::optional<VaultMutationFailure>> settledWriteFailure(rx::Container& container, quint64 before,
                                                                    QString itemId, VaultWriteOperation operation)
{
    // Every write the service has queued ends before it is idle, and a failed
    // one publishes its notice before that.
    QCoro::Task<> idle = container.notifier(vaultServiceProvider).whenIdle();
    co_await idle;
    std::optional<VaultMutationFailure> failure = container.read(vaultMutationFailureProvider);
    if (!failure || failure->sequence <= before || failure->itemId != itemId || failure->operation != operation)
        failure.reset();
    co_return failure;
}

} // namespace pelmora::ui
