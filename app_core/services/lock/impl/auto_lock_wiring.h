#pragma once

#include "app_core/services/host/app_lifecycle.h"
#include "app_core/services/lock/auto_lock_service.h"
#include "platform/channels/method_channel.h"
#include "platform/log/logger.h"
#include "platform/rx/rx.h"

#include <memory>
#include <vector>

namespace pelmora {

// The auto-lock service an entry point installs: its lock clears
// isUnlockedProvider first and then awaits the authentication service's lock
// (so the app side is locked even when the core fails); its idle probe asks
// the host over cn.lumotek.pelmora.system_idle.
std::shared_ptr<AutoLockService> createAutoLockService(rx::Container& container, channels::Endpoint& endpoint,
                                                       AppLifecycle* lifecycle, log::Logger logger);

// Drives the service from the lock flag and the setting: unlocking applies the
// current setting, locking disables, and a setting changed while unlocked is
// applied at once (never and a duration both ways). Lasts as long as the list.
std::vector<rx::Subscription> bindAutoLock(rx::Container& container, std::shared_ptr<AutoLockService> service);

} // namespace pelmora
