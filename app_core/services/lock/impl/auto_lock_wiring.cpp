/*
 * Joins the auto-lock service to the container: a lock callback, a host idle probe, and two
 * listeners that switch the service as the lock flag or the setting changes. The callbacks hold
 * the container by plain pointer, so it must outlive them.
 */
#include "app_core/services/lock/impl/auto_lock_wiring.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/lock/lock_app.h"
#include "app_core/services/lock/system_idle_probe.h"
#include "app_core/services/settings/settings_providers.h"

namespace pelmora {

std::shared_ptr<AutoLockService> createAutoLockService(rx::Container& container, channels::Endpoint& endpoint,
                                                       AppLifecycle* lifecycle, log::Logger logger)
{
    rx::Container* c = &container;
    // The window's own lock path: a failure reaches the user as with Ctrl+L.
    auto lock = [c](LockReason) -> QCoro::Task<void> {
        // Looked up at the moment of locking and kept in the coroutine's frame during the await;
        // the lock reason makes no difference here.
        const LockApp lockApp = c->read(lockAppProvider);
        co_await lockApp();
    };
    channels::MethodChannel channel(endpoint, QString::fromLatin1(kSystemIdleChannel));
    // Channel and logger are captured by value, as the probe runs long after this function has
    // returned.
    auto probe = [channel, logger]() { return querySystemIdleSeconds(channel, logger); };
    return std::make_shared<AutoLockService>(std::move(lock), std::move(probe), container.scheduler(), lifecycle,
                                             logger);
}

std::vector<rx::Subscription> bindAutoLock(rx::Container& container, std::shared_ptr<AutoLockService> service)
{
    rx::Container* c = &container;
    std::vector<rx::Subscription> subs;
    subs.push_back(container.listen(isUnlockedProvider, [c, service](const bool*, const bool& unlocked) {
        if (unlocked)
            service->applySetting(c->read(autoLockTimeoutProvider));
        else
            service->setEnabled(false);
    }));
    subs.push_back(
        container.listen(autoLockTimeoutProvider, [c, service](const AutoLockTimeout*, const AutoLockTimeout& next) {
            // A change made while locked is not lost, because the unlock listener reads the
            // setting afresh. Applying it here regardless could start the idle timer on a locked
            // vault.
            if (c->read(isUnlockedProvider))
                service->applySetting(next);
        }));
    return subs;
}

} // namespace pelmora
