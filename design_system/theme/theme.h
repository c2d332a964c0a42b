#pragma once

#include "design_system/theme/color_scheme.h"

#include <QObject>
#include <QPalette>
#include <QPointer>

#include <memory>

class QAbstractScrollArea;
class QStyle;
class QWidget;

namespace pelmora {

enum class ZavixBrightness { light, dark };

// A built theme: the scheme for one brightness with the palette that
// dresses the few stock widgets we embed.
struct ZavixThemeData {
    ZavixBrightness brightness = ZavixBrightness::light;
    const ZavixColorScheme* scheme = nullptr;
    QPalette palette;
};

// The two themes as plain values, built on demand.
class ZavixTheme {
public:
    ZavixTheme() = delete;
    static ZavixThemeData light();
    static ZavixThemeData dark();
    static ZavixThemeData build(ZavixBrightness brightness);
    static QPalette paletteFor(const ZavixColorScheme& scheme);
};

// The theme of one window (one per UI instance), handed down to its widgets
// through install(). Changing the brightness repaints the window.
class Theme : public QObject {
    Q_OBJECT
public:
    explicit Theme(ZavixBrightness brightness = ZavixBrightness::light, QObject* parent = nullptr);
    ~Theme() override;

    ZavixBrightness brightness() const { return data_.brightness; }
    const ZavixColorScheme& scheme() const { return *data_.scheme; }
    const ZavixThemeData& data() const { return data_; }
    void setBrightness(ZavixBrightness brightness);

    // Thin proxy over Fusion for the stock widgets inside components.
    QStyle* style() const;

    // Makes the theme reachable from the window and every widget inside it.
    void install(QWidget* window);
    // The theme installed on the widget or its nearest ancestor, or null.
    static Theme* of(const QWidget* widget);

signals:
    void changed();

private:
    void apply(QWidget* window);

    ZavixThemeData data_;
    std::unique_ptr<QStyle> style_;
    QList<QPointer<QWidget>> windows_;
};

// The colour scheme in effect at a widget; the light scheme when no theme is installed.
const ZavixColorScheme& zavix(const QWidget* widget);
ZavixBrightness brightnessOf(const QWidget* widget);

// Gives the area's scroll bars the theme's slim style each time the area is
// shown or its window's theme is installed (a style set on a window does not
// reach the widgets inside it, and the theme is known only once the area sits
// in a themed window).
void followThemeScrollBars(QAbstractScrollArea* area);

} // namespace pelmora
