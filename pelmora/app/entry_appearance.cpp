#include "pelmora/app/entry_appearance.h"

#include "app_core/services/settings_providers.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QWidget>

namespace pelmora {

ZavixBrightness brightnessFor(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return ZavixBrightness::light;
    case ThemeMode::dark:
        return ZavixBrightness::dark;
    case ThemeMode::system:
        break;
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Dark)
        return ZavixBrightness::dark;
#endif
    return ZavixBrightness::light;
}

QLocale qlocaleFor(AppLocale locale)
{
    return locale == AppLocale::en ? QLocale(QLocale::English) : QLocale(QLocale::Chinese, QLocale::China);
}

LiveAppearance::LiveAppearance(rx::Container& container, QWidget* window)
    : window_(window), language_(container.read(localeProvider) == AppLocale::zh)
{
    theme_ = new Theme(brightnessFor(container.read(themeModeProvider)), window);
    theme_->install(window);
    window->setLocale(qlocaleFor(container.read(localeProvider)));

    subscriptions_.push_back(container.listen(themeModeProvider, [this](const ThemeMode*, const ThemeMode& next) {
        if (theme_)
            theme_->setBrightness(brightnessFor(next));
    }));
    subscriptions_.push_back(container.listen(localeProvider, [this](const AppLocale*, const AppLocale& next) {
        // The language first: the window's locale change asks its widgets to
        // pick their texts again.
        language_.set(next == AppLocale::zh);
        if (window_)
            window_->setLocale(qlocaleFor(next));
    }));
}

LiveAppearance::~LiveAppearance()
{
    subscriptions_.clear();
    // The window may serve another instance after this one.
    delete theme_.data();
}

} // namespace pelmora
