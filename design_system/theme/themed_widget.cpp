/*
 * Caches the theme in effect so that painting needs no lookup. The constructor takes the first
 * values; later refreshes compare a fresh lookup with them and call themeChanged() only on a
 * difference.
 */
#include "design_system/theme/themed_widget.h"

#include <QEvent>

namespace pelmora {

// Fills the cache without calling themeChanged(), so a subclass that derives state from the scheme
// must set it up itself on construction.
ThemedWidget::ThemedWidget(QWidget* parent)
    : QWidget(parent), scheme_(&zavix(this)), brightness_(brightnessOf(this))
{
}

void ThemedWidget::refreshTheme()
{
    const Theme* theme = Theme::of(this);
    const ZavixColorScheme* scheme = theme ? &theme->scheme() : &ZavixColorScheme::light();
    const ZavixBrightness brightness = theme ? theme->brightness() : ZavixBrightness::light;
    // Schemes are compared by address, not colour by colour.
    if (scheme == scheme_ && brightness == brightness_)
        return;
    // Stored before the hook runs, so an override of themeChanged() already reads the new values.
    scheme_ = scheme;
    brightness_ = brightness;
    themeChanged();
}

void ThemedWidget::refreshThemeIn(QWidget* root)
{
    if (!root)
        return;
    if (auto* self = qobject_cast<ThemedWidget*>(root))
        self->refreshTheme();
    for (ThemedWidget* w : root->findChildren<ThemedWidget*>())
        w->refreshTheme();
}

void ThemedWidget::themeChanged()
{
    update();
}

bool ThemedWidget::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        // Moved into another window: everything inside moved with it.
        refreshThemeIn(this);
        break;
    case QEvent::Show:
        // Catches a move made through a plain container, which tells nobody inside.
        refreshTheme();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

} // namespace pelmora
