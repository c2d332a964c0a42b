#pragma once

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/settings/settings_providers.h"

#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace pelmora {

// Locks the application from a user action (sidebar, Ctrl+L).
using LockApp = std::function<QCoro::Task<void>()>;

// The lock every screen uses: the flag first, so the lock side effects run
// even when the core fails, then the core. A failure reaches the caller.
inline QCoro::Task<void> lockThroughAuthService(rx::Container& container)
{
    container.set(isUnlockedProvider, false);
    QCoro::Task<void> lock = container.notifier(authServiceProvider).lock();
    co_await lock;
}

// An editor with unsaved changes was closed by a lock; the next unlock says
// so once, and clears it.
inline const rx::StateProvider<bool> draftDiscardedByLockProvider{[](rx::Ref&) { return false; },
                                                                  "draftDiscardedByLockProvider"};

// The lock path of the window. The entry point replaces it with the lifecycle
// coordinator's, which also reports a failed core lock.
inline const rx::StateProvider<LockApp> lockAppProvider{
    [](rx::Ref& ref) {
        rx::Container* container = &ref.container();
        return LockApp([container]() { return lockThroughAuthService(*container); });
    },
    "lockAppProvider"};

} // namespace pelmora
