#pragma once

#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/settings/setting_values.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace pelmora {

namespace prefkeys {
inline constexpr const char* kActiveVaultId = "pref.active_vault_id";
inline constexpr const char* kGetStartedDismissed = "pref.get_started_dismissed";
inline constexpr const char* kHotkeyChoice = "pref.hotkey_choice";
inline constexpr const char* kHotkeyNoticeShownFor = "pref.hotkey_notice_shown_for";
inline constexpr const char* kHibpEnabled = "pref.hibp_enabled";
inline constexpr const char* kHibpExplainerShown = "pref.hibp_explainer_shown";
inline constexpr const char* kLocale = "pref.locale";
inline constexpr const char* kClipboardClearSeconds = "pref.clipboard_clear_seconds";
inline constexpr const char* kAutoLockTimeout = "pref.auto_lock_timeout";
inline constexpr const char* kThemeMode = "pref.theme_mode";
inline constexpr const char* kRecoveryBackupDone = "pref.recovery_backup_done";
inline constexpr const char* kIntroSeen = "pref.intro_seen";
inline constexpr const char* kChromeExtensionIds = "pref.chrome_extension_ids";
inline constexpr const char* kFirefoxExtensionIds = "pref.firefox_extension_ids";
inline constexpr const char* kIconServicePrefix = "pref.icon_service_prefix";
} // namespace prefkeys

// Typed access to the "pref." keys, each with its default. Getters read the
// in-memory copy; setters complete once the store kept the value and fail
// with PreferenceWriteError when it could not.
class PreferencesService {
public:
    explicit PreferencesService(std::shared_ptr<PreferenceStore> store);

    // Opens the application's own store; each UI instance calls it once.
    static std::shared_ptr<PreferencesService> load();

    const std::shared_ptr<PreferenceStore>& store() const { return store_; }

    QString activeVaultId() const;
    QCoro::Task<void> setActiveVaultId(QString id);

    bool getStartedDismissed() const;
    QCoro::Task<void> setGetStartedDismissed();

    HotkeyChoice hotkeyChoice() const;
    QCoro::Task<void> setHotkeyChoice(HotkeyChoice choice);

    std::optional<QString> hotkeyNoticeShownFor() const;
    QCoro::Task<void> setHotkeyNoticeShownFor(QString label);

    bool hibpEnabled() const;
    QCoro::Task<void> setHibpEnabled(bool value);

    bool hibpExplainerShown() const;
    QCoro::Task<void> setHibpExplainerShown(bool value);

    AppLocale locale() const;
    QCoro::Task<void> setLocale(AppLocale locale);

    int clipboardClearSeconds() const;
    QCoro::Task<void> setClipboardClearSeconds(int seconds);

    AutoLockTimeout autoLockTimeout() const;
    QCoro::Task<void> setAutoLockTimeout(AutoLockTimeout timeout);

    ThemeMode themeMode() const;
    QCoro::Task<void> setThemeMode(ThemeMode mode);

    bool recoveryBackupDone() const;
    QCoro::Task<void> setRecoveryBackupDone();

    bool introSeen() const;
    QCoro::Task<void> setIntroSeen();

    // The browser extensions the native-messaging manifests let start the
    // host, beside the ones the build names; kept as one text, the ids
    // separated by spaces or commas.
    QStringList chromeExtensionIds() const;
    QStringList firefoxExtensionIds() const;

    // The site-icon service's address; the built-in one unless a usable
    // address was set (see isIconServicePrefix).
    QString iconServicePrefix() const;

private:
    std::shared_ptr<PreferenceStore> store_;
};

} // namespace pelmora
