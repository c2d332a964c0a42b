#pragma once

#include "app_core/services/host/app_lifecycle.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/vault/usage_stats_service.h"
#include "pelmora/bridge_generated/zavix_bridge.h"
#include "platform/channels/method_channel.h"
#include "platform/log/logger.h"
#include "platform/rx/rx.h"

#include <functional>
#include <memory>
#include <vector>

class QClipboard;

namespace pelmora {

// What one UI instance hands over to get its application services.
struct ServiceContext {
    bridge::ZavixBridge* bridge = nullptr;
    channels::Endpoint* endpoint = nullptr;
    std::shared_ptr<PreferencesService> preferences;
    // One for the whole process: both instances record into the same map.
    std::shared_ptr<UsageStatsService> usageStats;
    // The main window's lifecycle; none for the quick-access panel.
    AppLifecycle* lifecycle = nullptr;
    QClipboard* clipboard = nullptr;
    log::Logger logger;
    // Empties the item cache; runs on every lock before the core is asked.
    // By default the vault service's clearOnLock.
    std::function<void(rx::Container&)> clearItemCache;
};

// The vault-core-backed and host-backed services of this area, with the
// preference seeds, for the container the entry point builds. On Linux
// biometric unlock reports itself unavailable: nothing can keep the unlock
// secret where only the user, after a biometric check, could read it.
std::vector<rx::Override> applicationServiceOverrides(const ServiceContext& context);

} // namespace pelmora
