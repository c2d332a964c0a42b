#pragma once

#include "app_core/services/vault/vault_mutation_failure.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace pelmora::rx {
class Container;
}

namespace pelmora::ui {

// The vault service writes optimistically and publishes a failed write as a
// notice. A screen whose toast claims an outcome notes the notice shown
// before its write, then awaits the service's quiet and asks whether a write
// to its item failed meanwhile.
quint64 shownFailureSequence(rx::Container& container);

// Completes once the service has settled; the failure of a write to `itemId`
// with `operation` published after `before`, or none. The container must
// outlive the wait (the caller's window does).
QCoro::Task<std::optional<VaultMutationFailure>> settledWriteFailure(rx::Container& container, quint64 before,
                                                                    QString itemId, VaultWriteOperation operation);

} // namespace pelmora::ui
