/*
 * Joins the preferences to the live providers in both directions. preferenceSeedOverrides reads
 * the stored values once, for the container to start with; bindAutoPersist then listens to that
 * container and sends later changes through the matching setter. Seeds come first: a container
 * without them starts from the providers' built-in defaults, not from what was stored.
 */
#include "app_core/services/settings/settings_providers.h"

#include "app_core/services/common/run_detached.h"

namespace pelmora {

std::vector<rx::Override> preferenceSeedOverrides(const std::shared_ptr<PreferencesService>& prefs)
{
    // Reads every value during this call, so prefs must not be null and later writes to the store
    // do not alter the list. The seed matters even with nothing stored: introSeen is then false,
    // while the unseeded introSeenProvider says true.
    return {
        rx::overrideWithValue(preferencesServiceProvider, prefs),
        rx::overrideWithValue(themeModeProvider, prefs->themeMode()),
        rx::overrideWithValue(autoLockTimeoutProvider, prefs->autoLockTimeout()),
        rx::overrideWithValue(clipboardClearSecondsProvider, prefs->clipboardClearSeconds()),
        rx::overrideWithValue(localeProvider, prefs->locale()),
        rx::overrideWithValue(hibpEnabledProvider, prefs->hibpEnabled()),
        rx::overrideWithValue(hibpExplainerShownProvider, prefs->hibpExplainerShown()),
        rx::overrideWithValue(hotkeyChoiceProvider, prefs->hotkeyChoice()),
        rx::overrideWithValue(getStartedDismissedProvider, prefs->getStartedDismissed()),
        rx::overrideWithValue(introSeenProvider, prefs->introSeen()),
        rx::overrideWithValue(recoveryBackupDoneProvider, prefs->recoveryBackupDone()),
    };
}

namespace {

// Starts the write and reports a failure; nobody waits for it.
void persist(const log::Logger& logger, const char* key, QCoro::Task<void> write)
{
    // The key only labels the log text, as in "preference write failed (pref.theme_mode): ".
    runDetached(std::move(write), logger,
                QStringLiteral("preference write failed (%1): ").arg(QString::fromLatin1(key)));
}

template<class P, class Setter>
rx::Subscription persistChanges(rx::Container& container, const P& provider, std::shared_ptr<PreferencesService> prefs,
                                log::Logger logger, const char* key, Setter setter)
{
    using V = typename P::Value;
    // The closure holds its own reference to prefs, so the service outlives the caller's pointer.
    // key is captured as a bare pointer and must have static storage, as the prefkeys literals do.
    // The previous value is ignored, so every notification causes a write.
    return container.listen(provider, [prefs, logger, key, setter](const V*, const V& next) {
        persist(logger, key, setter(*prefs, next));
    });
}

} // namespace

std::vector<rx::Subscription> bindAutoPersist(rx::Container& container, std::shared_ptr<PreferencesService> prefs,
                                              log::Logger logger)
{
    std::vector<rx::Subscription> subs;
    // Nothing ties the key to the setter beside it; the setter picks the entry written, so a
    // mismatched pair would store correctly but log the wrong name.
    subs.push_back(persistChanges(container, themeModeProvider, prefs, logger, prefkeys::kThemeMode,
                                  [](PreferencesService& p, ThemeMode v) { return p.setThemeMode(v); }));
    subs.push_back(persistChanges(container, autoLockTimeoutProvider, prefs, logger, prefkeys::kAutoLockTimeout,
                                  [](PreferencesService& p, AutoLockTimeout v) { return p.setAutoLockTimeout(v); }));
    subs.push_back(persistChanges(container, clipboardClearSecondsProvider, prefs, logger,
                                  prefkeys::kClipboardClearSeconds,
                                  [](PreferencesService& p, int v) { return p.setClipboardClearSeconds(v); }));
    subs.push_back(persistChanges(container, localeProvider, prefs, logger, prefkeys::kLocale,
                                  [](PreferencesService& p, AppLocale v) { return p.setLocale(v); }));
    subs.push_back(persistChanges(container, hibpEnabledProvider, prefs, logger, prefkeys::kHibpEnabled,
                                  [](PreferencesService& p, bool v) { return p.setHibpEnabled(v); }));
    subs.push_back(persistChanges(container, hibpExplainerShownProvider, prefs, logger, prefkeys::kHibpExplainerShown,
                                  [](PreferencesService& p, bool v) { return p.setHibpExplainerShown(v); }));
    subs.push_back(persistChanges(container, hotkeyChoiceProvider, prefs, logger, prefkeys::kHotkeyChoice,
                                  [](PreferencesService& p, HotkeyChoice v) { return p.setHotkeyChoice(v); }));
    // A caller that discards this list ends the listening at once.
    return subs;
}

} // namespace pelmora
