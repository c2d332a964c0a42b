#pragma once

#include <QString>

#include <array>
#include <chrono>
#include <optional>

namespace pelmora {

// How long the vault may sit without input before it locks.
enum class AutoLockTimeout { immediate, oneMinute, fiveMinutes, fifteenMinutes, thirtyMinutes, oneHour, never };

inline constexpr std::array kAllAutoLockTimeouts = {
    AutoLockTimeout::immediate,      AutoLockTimeout::oneMinute,     AutoLockTimeout::fiveMinutes,
    AutoLockTimeout::fifteenMinutes, AutoLockTimeout::thirtyMinutes, AutoLockTimeout::oneHour,
    AutoLockTimeout::never,
};

// The stored name: the value's own name ("fiveMinutes").
QString autoLockTimeoutName(AutoLockTimeout timeout);
// The value whose name is exactly `name`; none for anything else.
std::optional<AutoLockTimeout> autoLockTimeoutFromName(const QString& name);
// The idle time allowed: zero for immediate (no idle timer), none for never.
std::optional<std::chrono::milliseconds> autoLockIdleTime(AutoLockTimeout timeout);

// How long a copied secret stays on the clipboard, in seconds (0: until
// replaced): the choices offered, and the one that holds until a person picks.
inline constexpr std::array kClipboardClearChoices = {0, 30, 60, 90, 180, 300};
inline constexpr int kDefaultClipboardClearSeconds = 30;

// The quick-access panel's global shortcut.
enum class HotkeyChoice {
    automatic, // stored as "auto"
    cmdBackslash,
    cmdShiftBackslash,
    ctrlOptBackslash,
    ctrlOptCmdO,
    cmdShiftSpace,
    optShiftSpace,
    ctrlOptSpace,
    ctrlOptCmdBackslash,
};

inline constexpr std::array kAllHotkeyChoices = {
    HotkeyChoice::automatic,     HotkeyChoice::cmdBackslash,  HotkeyChoice::cmdShiftBackslash,
    HotkeyChoice::ctrlOptBackslash, HotkeyChoice::ctrlOptCmdO, HotkeyChoice::cmdShiftSpace,
    HotkeyChoice::optShiftSpace, HotkeyChoice::ctrlOptSpace,  HotkeyChoice::ctrlOptCmdBackslash,
};

// The code stored in the preferences and sent to the host ("cmd-backslash").
QString hotkeyChoiceCode(HotkeyChoice choice);
// What the settings screen shows and the host reports back ("⌘\"); empty for
// the automatic choice, which names no key (the screens word it).
QString hotkeyChoiceLabel(HotkeyChoice choice);
// The choice of a code; automatic for any other text.
HotkeyChoice hotkeyChoiceFromCode(const QString& code);

enum class AppLocale { zh, en };

QString appLocaleCode(AppLocale locale);
// en for exactly "en", zh for everything else.
AppLocale appLocaleFromCode(const QString& code);

// The toolkit's three-valued theme mode.
enum class ThemeMode { system, light, dark };

QString themeModeName(ThemeMode mode);
// light for "light", dark for "dark", system for anything else.
ThemeMode themeModeFromName(const QString& name);

} // namespace pelmora
