#pragma once

#include "pelmora/services/service_overrides.h"
#include "platform/rx/rx.h"

#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

class PreferencesService;
class UsageStatsService;

// The provider overrides both UI instances install: the start-up flags, the
// preference seeds and the services over the vault core and the host. The
// vault service's writes schedule a sync (through the instance's
// autoSyncProvider as it is when the write ends) and its "not unlocked"
// clears isUnlockedProvider. hasAccount is seeded true when not given (the
// quick-access panel asks the core nothing). Callers may append; a later
// override of the same provider wins.
std::vector<rx::Override> buildFfiOverrides(bool hasVault, std::shared_ptr<PreferencesService> preferences,
                                            std::shared_ptr<UsageStatsService> usageStats, ServiceContext context,
                                            std::optional<bool> hasAccount = {});

} // namespace pelmora
