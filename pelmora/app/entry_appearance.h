#pragma once

#include "pelmora/app/desktop_color_scheme.h"

#include "app_core/services/settings/setting_values.h"
#include "design_system/theme/theme.h"
#include "platform/rx/rx.h"
#include "vault_ui/l10n/app_localizations.h"

#include <QLocale>
#include <QPointer>

#include <vector>

class QWidget;

namespace pelmora {

// The brightness for a theme mode; "system" follows the desktop's preference.
ZavixBrightness brightnessFor(ThemeMode mode, bool desktopDark);
// "en" for English, Chinese (China) otherwise.
QLocale qlocaleFor(AppLocale locale);

// Dresses a window from the live settings of its UI instance: installs a
// theme that follows themeModeProvider, holds the application's language
// from localeProvider (which every text is picked from, parented or not) and
// sets it as the window's locale, so every child and overlay inherits both.
// Theme "system" follows the desktop portal's colour scheme on `bus`.
// Lasts as long as the object, and so does the theme: the window may
// serve another instance afterwards.
class LiveAppearance {
public:
    LiveAppearance(rx::Container& container, QWidget* window, QDBusConnection bus = QDBusConnection::sessionBus());
    ~LiveAppearance();
    LiveAppearance(const LiveAppearance&) = delete;
    LiveAppearance& operator=(const LiveAppearance&) = delete;

    Theme* theme() const { return theme_; }

    static constexpr int kThemeChangeMs = 200;

private:
    // Re-themes the window; a change of brightness cross-fades.
    void switchTo(ZavixBrightness brightness);

    QPointer<QWidget> window_;
    QPointer<Theme> theme_;
    ui::AppLanguageHold language_;
    DesktopColorScheme desktop_;
    ThemeMode mode_ = ThemeMode::system;
    std::vector<rx::Subscription> subscriptions_;
};

} // namespace pelmora
