/*
 * Keeps a window's theme and locale in step with the settings. The constructor applies the current
 * values, then listens to the theme mode, the desktop's scheme and the locale. The first two meet
 * in brightnessFor and switchTo, so a mode of light or dark overrules the desktop.
 */
#include "pelmora/app/entry_appearance.h"

#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/motion.h"

#include <QWidget>

namespace pelmora {

ZavixBrightness brightnessFor(ThemeMode mode, bool desktopDark)
{
    switch (mode) {
    case ThemeMode::light:
        return ZavixBrightness::light;
    case ThemeMode::dark:
        return ZavixBrightness::dark;
    case ThemeMode::system:
        break;
    }
    // Only the system mode gets here: light mode with a dark desktop has already returned light.
    return desktopDark ? ZavixBrightness::dark : ZavixBrightness::light;
}

QLocale qlocaleFor(AppLocale locale)
{
    return locale == AppLocale::en ? QLocale(QLocale::English) : QLocale(QLocale::Chinese, QLocale::China);
}

LiveAppearance::LiveAppearance(rx::Container& container, QWidget* window, QDBusConnection bus)
    : window_(window), language_(container.read(localeProvider) == AppLocale::zh), desktop_(std::move(bus)),
      mode_(container.read(themeModeProvider))
{
    // The portal's reply needs the event loop, so in system mode the theme starts light and the
    // changed signal corrects it later.
    theme_ = new Theme(brightnessFor(mode_, desktop_.prefersDark()), window);
    theme_->install(window);
    window->setLocale(qlocaleFor(container.read(localeProvider)));

    subscriptions_.push_back(container.listen(themeModeProvider, [this](const ThemeMode*, const ThemeMode& next) {
        mode_ = next;
        switchTo(brightnessFor(mode_, desktop_.prefersDark()));
    }));
    // In light or dark mode the brightness comes out the same, so switchTo returns without a fade.
    QObject::connect(&desktop_, &DesktopColorScheme::changed, &desktop_,
                     [this](bool dark) { switchTo(brightnessFor(mode_, dark)); });
    subscriptions_.push_back(container.listen(localeProvider, [this](const AppLocale*, const AppLocale& next) {
        // The language first: the window's locale change asks its widgets to
        // pick their texts again.
        language_.set(next == AppLocale::zh);
        if (window_)
            window_->setLocale(qlocaleFor(next));
    }));
}

void LiveAppearance::switchTo(ZavixBrightness brightness)
{
    if (!theme_ || theme_->brightness() == brightness)
        return;
    // The window as it looked fades out over the re-themed one.
    const QPixmap before = window_ ? snapshotOf(window_) : QPixmap();
    // Must follow the snapshot, or the picture would already show the new colours.
    theme_->setBrightness(brightness);
    if (!before.isNull())
        SnapshotFade::start(window_, window_->rect(), before, kThemeChangeMs, QEasingCurve::Linear);
}

LiveAppearance::~LiveAppearance()
{
    // The listeners capture this object, so they end before the theme they switch is deleted.
    subscriptions_.clear();
    // The window may serve another instance after this one.
    delete theme_.data();
}

} // namespace pelmora
