#pragma once

#include "design_system/theme/theme.h"

#include <QWidget>

namespace pelmora {

// The base of the components that paint. It keeps the theme in effect and
// looks it up only when that can change: on creation, on re-parenting, on
// showing, and when a theme is installed, switched or destroyed (Theme tells
// every themed widget of its windows). Painting reads scheme() and never
// walks the ancestors.
class ThemedWidget : public QWidget {
    Q_OBJECT
public:
    explicit ThemedWidget(QWidget* parent = nullptr);

    const ZavixColorScheme& scheme() const { return *scheme_; }
    ZavixBrightness brightness() const { return brightness_; }

    // Looks the theme up again; themeChanged() runs when it differs.
    void refreshTheme();
    // Refreshes the widget and every themed widget inside it.
    static void refreshThemeIn(QWidget* root);

protected:
    // The theme in effect changed; repaints by default.
    virtual void themeChanged();
    bool event(QEvent* event) override;

private:
    const ZavixColorScheme* scheme_;
    ZavixBrightness brightness_;
};

} // namespace pelmora
