/*
 * Builds the palette and colour scheme for a brightness and dresses windows with them. A Theme
 * attaches itself to a window through a dynamic property, and Theme::of() finds it again from a
 * widget; zavix() and brightnessOf() build on that lookup. Installing a theme or changing its
 * brightness goes through apply(), which sets the palette, refreshes the themed components and
 * repaints. Scroll bars follow separately, through an event filter that reacts to the palette
 * change.
 */
#include "design_system/theme/theme.h"

#include "design_system/theme/themed_widget.h"
#include "design_system/theme/window_attached.h"
#include "design_system/theme/zavix_style.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyleFactory>
#include <QWidget>

namespace pelmora {

namespace {
constexpr const char* kThemeProperty = "pelmoraTheme";

// Restyles its area's bars whenever the area is shown or its window's theme
// is (re)installed, which changes the palette.
class ThemeScrollBarFollower : public QObject {
public:
    // The area is the parent, so the follower is deleted with it and needs no other owner.
    explicit ThemeScrollBarFollower(QAbstractScrollArea* area) : QObject(area), area_(area)
    {
        area->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == area_ && (event->type() == QEvent::Show || event->type() == QEvent::PaletteChange))
            apply();
        // The event is only observed; the area still has to handle it.
        return false;
    }

private:
    void apply()
    {
        const Theme* theme = Theme::of(area_);
        // Without a theme the bars keep the style they have, and a later show or palette change
        // tries again.
        if (!theme)
            return;
        // The bars are fetched anew each time, so one replaced on the area is styled at the next
        // event.
        for (QScrollBar* bar : {area_->verticalScrollBar(), area_->horizontalScrollBar()}) {
            if (bar->style() != theme->style())
                bar->setStyle(theme->style());
        }
    }

    QAbstractScrollArea* area_;
};
} // namespace

QPalette ZavixTheme::paletteFor(const ZavixColorScheme& s)
{
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // The disabled group differs only in its text roles, which use the tertiary colour;
        // surfaces and accents stay the same.
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, s.background);
        p.setColor(group, QPalette::WindowText, off ? s.textTertiary : s.text);
        p.setColor(group, QPalette::Base, s.surface);
        p.setColor(group, QPalette::AlternateBase, s.fill);
        p.setColor(group, QPalette::Text, off ? s.textTertiary : s.text);
        p.setColor(group, QPalette::PlaceholderText, s.textTertiary);
        p.setColor(group, QPalette::Button, s.surface);
        p.setColor(group, QPalette::ButtonText, off ? s.textTertiary : s.text);
        p.setColor(group, QPalette::BrightText, s.onAccent);
        p.setColor(group, QPalette::Light, s.surface);
        p.setColor(group, QPalette::Midlight, s.fill);
        p.setColor(group, QPalette::Mid, s.border);
        p.setColor(group, QPalette::Dark, s.borderStrong);
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 40));
        // The primary colour is the accent itself, not a tone derived from it.
        p.setColor(group, QPalette::Highlight, s.accent);
        p.setColor(group, QPalette::HighlightedText, s.onAccent);
        p.setColor(group, QPalette::Link, s.accent);
        p.setColor(group, QPalette::LinkVisited, s.accentStrong);
        p.setColor(group, QPalette::ToolTipBase, s.toastBackground);
        p.setColor(group, QPalette::ToolTipText, QColor(0xFF, 0xFF, 0xFF));
    }
    return p;
}

ZavixThemeData ZavixTheme::build(ZavixBrightness brightness)
{
    ZavixThemeData d;
    d.brightness = brightness;
    // The address is kept, not a copy, so the scheme objects must outlive the theme data.
    d.scheme = brightness == ZavixBrightness::dark ? &ZavixColorScheme::dark() : &ZavixColorScheme::light();
    d.palette = paletteFor(*d.scheme);
    return d;
}

ZavixThemeData ZavixTheme::light()
{
    return build(ZavixBrightness::light);
}

ZavixThemeData ZavixTheme::dark()
{
    return build(ZavixBrightness::dark);
}

Theme::Theme(ZavixBrightness brightness, QObject* parent)
    : QObject(parent), data_(ZavixTheme::build(brightness)), style_(std::make_unique<ZavixStyle>(this))
{
}

Theme::~Theme()
{
    for (const auto& w : windows_) {
        // Another theme may have been installed on the window since, and its mark must stay. The
        // property is cleared before the refresh, so components looking up their theme no longer
        // find this one.
        if (w && w->property(kThemeProperty).value<QObject*>() == this) {
            w->setProperty(kThemeProperty, QVariant());
            // Its components fall back to what is left above them.
            ThemedWidget::refreshThemeIn(w);
        }
    }
}

QStyle* Theme::style() const
{
    return style_.get();
}

void Theme::setBrightness(ZavixBrightness brightness)
{
    // Setting the current brightness again does nothing and emits nothing.
    if (brightness == data_.brightness)
        return;
    // The data is swapped before the windows are refreshed, and changed() comes last, so listeners
    // find the new colours already in place.
    data_ = ZavixTheme::build(brightness);
    for (const auto& w : windows_) {
        if (w)
            apply(w);
    }
    emit changed();
}

void Theme::install(QWidget* window)
{
    if (!window)
        return;
    // Must come before apply(), whose refresh makes components look their theme up again. It is
    // stored as QObject*, the type the destructor reads back.
    window->setProperty(kThemeProperty, QVariant::fromValue<QObject*>(this));
    // Drops entries of windows that are gone. Installing twice adds no second entry but does apply
    // the theme again.
    windows_.removeAll(nullptr);
    if (!windows_.contains(window))
        windows_.append(window);
    apply(window);
}

void Theme::apply(QWidget* window)
{
    // The palette dresses the stock widgets; components hear of the change
    // from refreshTheme() and re-resolve what they paint with.
    window->setPalette(data_.palette);
    ThemedWidget::refreshThemeIn(window);
    window->update();
    // Covers descendants at every depth, so widgets that read the scheme while painting are
    // redrawn too.
    for (QWidget* child : window->findChildren<QWidget*>())
        child->update();
}

Theme* Theme::of(const QWidget* widget)
{
    return nearestAttached<Theme>(widget, kThemeProperty);
}

const ZavixColorScheme& zavix(const QWidget* widget)
{
    if (Theme* t = Theme::of(widget))
        return t->scheme();
    // With no theme found, the light scheme is the fallback, matching brightnessOf(), so callers
    // need no null check.
    return ZavixColorScheme::light();
}

ZavixBrightness brightnessOf(const QWidget* widget)
{
    if (Theme* t = Theme::of(widget))
        return t->brightness();
    return ZavixBrightness::light;
}

void followThemeScrollBars(QAbstractScrollArea* area)
{
    if (area)
        new ThemeScrollBarFollower(area);
}

} // namespace pelmora
