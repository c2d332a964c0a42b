#pragma once

#include "app_core/services/common/not_overridden_error.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/settings/setting_values.h"
#include "platform/log/logger.h"
#include "platform/rx/rx.h"

#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

// The preference store of this UI instance; the entry point installs it.
inline const rx::Provider<std::shared_ptr<PreferencesService>> preferencesServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<PreferencesService> {
        throw NotOverriddenError("preferencesServiceProvider must be overridden by host app");
    },
    "preferencesServiceProvider"};

// Live settings: seeded from the preferences at start-up, written back by
// bindAutoPersist in the main window.
inline const rx::StateProvider<ThemeMode> themeModeProvider{[](rx::Ref&) { return ThemeMode::system; },
                                                            "themeModeProvider"};
inline const rx::StateProvider<AutoLockTimeout> autoLockTimeoutProvider{
    [](rx::Ref&) { return AutoLockTimeout::fiveMinutes; }, "autoLockTimeoutProvider"};
inline const rx::StateProvider<int> clipboardClearSecondsProvider{
    [](rx::Ref&) { return kDefaultClipboardClearSeconds; }, "clipboardClearSecondsProvider"};
inline const rx::StateProvider<AppLocale> localeProvider{[](rx::Ref&) { return AppLocale::zh; }, "localeProvider"};
inline const rx::StateProvider<bool> hibpEnabledProvider{[](rx::Ref&) { return false; }, "hibpEnabledProvider"};
inline const rx::StateProvider<bool> hibpExplainerShownProvider{[](rx::Ref&) { return false; },
                                                                "hibpExplainerShownProvider"};
inline const rx::StateProvider<HotkeyChoice> hotkeyChoiceProvider{[](rx::Ref&) { return HotkeyChoice::automatic; },
                                                                  "hotkeyChoiceProvider"};
inline const rx::StateProvider<bool> getStartedDismissedProvider{[](rx::Ref&) { return false; },
                                                                 "getStartedDismissedProvider"};
inline const rx::StateProvider<bool> introSeenProvider{[](rx::Ref&) { return true; }, "introSeenProvider"};
inline const rx::StateProvider<bool> recoveryBackupDoneProvider{[](rx::Ref&) { return false; },
                                                                "recoveryBackupDoneProvider"};

// Start-up flags and the lock flag.
inline const rx::StateProvider<bool> hasVaultProvider{[](rx::Ref&) { return false; }, "hasVaultProvider"};
inline const rx::StateProvider<bool> hasAccountProvider{[](rx::Ref&) { return false; }, "hasAccountProvider"};
// The one application-wide flag that the vault is unlocked.
inline const rx::StateProvider<bool> isUnlockedProvider{[](rx::Ref&) { return false; }, "isUnlockedProvider"};
inline const rx::StateProvider<bool> hasOnboardedProvider{[](rx::Ref&) { return false; }, "hasOnboardedProvider"};

// Host state: none until known (or when the host does not support it).
inline const rx::StateProvider<std::optional<bool>> launchAtLoginProvider{
    [](rx::Ref&) { return std::optional<bool>(); }, "launchAtLoginProvider"};
inline const rx::StateProvider<std::optional<QString>> registeredHotkeyLabelProvider{
    [](rx::Ref&) { return std::optional<QString>(); }, "registeredHotkeyLabelProvider"};
inline const rx::StateProvider<std::optional<QString>> hotkeyFallbackNoticeProvider{
    [](rx::Ref&) { return std::optional<QString>(); }, "hotkeyFallbackNoticeProvider"};

// The seeds both entry points install: the preferences service itself and
// the ten stored settings. The start-up flags (vault, account, lock) are the
// entry point's own.
std::vector<rx::Override> preferenceSeedOverrides(const std::shared_ptr<PreferencesService>& prefs);

// Writes every later change of the seven live settings back to the store,
// without waiting; a failed write is logged and the setting keeps its value.
// The subscriptions last as long as the returned list.
std::vector<rx::Subscription> bindAutoPersist(rx::Container& container, std::shared_ptr<PreferencesService> prefs,
                                              log::Logger logger);

} // namespace pelmora
