/*
 * Translates the setting enums to the texts kept in the preferences and back, and gives auto-lock
 * values a duration and shortcuts a label. The auto-lock and hotkey parsers search their kAll list
 * through the writing function, so each text is spelled once; locale and theme spell theirs in
 * both directions. Of the parsers, only autoLockTimeoutFromName reports an unknown text; the
 * others choose a fallback. Changing a text therefore makes values already stored under the old
 * one read as unknown.
 */
#include "app_core/services/settings/setting_values.h"

namespace pelmora {

QString autoLockTimeoutName(AutoLockTimeout timeout)
{
    switch (timeout) {
    case AutoLockTimeout::immediate:
        return QStringLiteral("immediate");
    case AutoLockTimeout::oneMinute:
        return QStringLiteral("oneMinute");
    case AutoLockTimeout::fiveMinutes:
        return QStringLiteral("fiveMinutes");
    case AutoLockTimeout::fifteenMinutes:
        return QStringLiteral("fifteenMinutes");
    case AutoLockTimeout::thirtyMinutes:
        return QStringLiteral("thirtyMinutes");
    case AutoLockTimeout::oneHour:
        return QStringLiteral("oneHour");
    case AutoLockTimeout::never:
        return QStringLiteral("never");
    }
    // Reached only by a number outside the enumerators. The switch has no default, so compilers
    // can warn when a new enumerator lacks a case.
    return QStringLiteral("fiveMinutes");
}

std::optional<AutoLockTimeout> autoLockTimeoutFromName(const QString& name)
{
    // A new enumerator must also enter kAllAutoLockTimeouts, or its name can be stored but not
    // read back. The comparison is exact: "FiveMinutes" finds nothing.
    for (AutoLockTimeout t : kAllAutoLockTimeouts) {
        if (autoLockTimeoutName(t) == name)
            return t;
    }
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> autoLockIdleTime(AutoLockTimeout timeout)
{
    using namespace std::chrono_literals;
    // Zero and no value mean opposite things here, so callers must test the optional itself and
    // not just the count. The seconds convert without loss: 300s is returned as 300000 ms.
    switch (timeout) {
    case AutoLockTimeout::immediate:
        return 0ms;
    case AutoLockTimeout::oneMinute:
        return 60s;
    case AutoLockTimeout::fiveMinutes:
        return 300s;
    case AutoLockTimeout::fifteenMinutes:
        return 900s;
    case AutoLockTimeout::thirtyMinutes:
        return 1800s;
    case AutoLockTimeout::oneHour:
        return 3600s;
    case AutoLockTimeout::never:
        return std::nullopt;
    }
    return std::nullopt;
}

QString hotkeyChoiceCode(HotkeyChoice choice)
{
    switch (choice) {
    case HotkeyChoice::automatic:
        return QStringLiteral("auto");
    case HotkeyChoice::cmdBackslash:
        return QStringLiteral("cmd-backslash");
    case HotkeyChoice::cmdShiftBackslash:
        return QStringLiteral("cmd-shift-backslash");
    case HotkeyChoice::ctrlOptBackslash:
        return QStringLiteral("ctrl-opt-backslash");
    case HotkeyChoice::ctrlOptCmdO:
        return QStringLiteral("ctrl-opt-cmd-o");
    case HotkeyChoice::cmdShiftSpace:
        return QStringLiteral("cmd-shift-space");
    case HotkeyChoice::optShiftSpace:
        return QStringLiteral("opt-shift-space");
    case HotkeyChoice::ctrlOptSpace:
        return QStringLiteral("ctrl-opt-space");
    case HotkeyChoice::ctrlOptCmdBackslash:
        // Shortened, unlike the other backslash codes. Spelling it out would make preferences that
        // hold this text read as automatic.
        return QStringLiteral("ctrl-opt-cmd-bsl");
    }
    return QStringLiteral("auto");
}

QString hotkeyChoiceLabel(HotkeyChoice choice)
{
    switch (choice) {
    case HotkeyChoice::automatic:
        // No key of its own: the screens give its words.
        return QString();
    case HotkeyChoice::cmdBackslash:
        // The doubled backslash is an escape; the label holds a single one.
        return QStringLiteral("⌘\\");
    case HotkeyChoice::cmdShiftBackslash:
        return QStringLiteral("⌘⇧\\");
    case HotkeyChoice::ctrlOptBackslash:
        return QStringLiteral("⌃⌥\\");
    case HotkeyChoice::ctrlOptCmdO:
        return QStringLiteral("⌃⌥⌘O");
    case HotkeyChoice::cmdShiftSpace:
        return QStringLiteral("⌘⇧Space");
    case HotkeyChoice::optShiftSpace:
        return QStringLiteral("⌥⇧Space");
    case HotkeyChoice::ctrlOptSpace:
        return QStringLiteral("⌃⌥Space");
    case HotkeyChoice::ctrlOptCmdBackslash:
        return QStringLiteral("⌃⌥⌘\\");
    }
    return {};
}

HotkeyChoice hotkeyChoiceFromCode(const QString& code)
{
    // "cmd-shift-space" matches at the sixth entry. A choice left out of kAllHotkeyChoices would
    // be stored under its code but come back as automatic.
    for (HotkeyChoice c : kAllHotkeyChoices) {
        if (hotkeyChoiceCode(c) == code)
            return c;
    }
    return HotkeyChoice::automatic;
}

// Whatever is not en is written as "zh", so a third locale needs a change here and in
// appLocaleFromCode, or it would be lost on storing.
QString appLocaleCode(AppLocale locale) { return locale == AppLocale::en ? QStringLiteral("en") : QStringLiteral("zh"); }

AppLocale appLocaleFromCode(const QString& code) { return code == QLatin1String("en") ? AppLocale::en : AppLocale::zh; }

QString themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        // Shares the final return with numbers outside the enumerators.
        break;
    }
    return QStringLiteral("system");
}

ThemeMode themeModeFromName(const QString& name)
{
    // Case matters: "Dark" falls through to system.
    if (name == QLatin1String("light"))
        return ThemeMode::light;
    if (name == QLatin1String("dark"))
        return ThemeMode::dark;
    return ThemeMode::system;
}

} // namespace pelmora
