#pragma once

#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/theme.h"

#include <QString>
#include <QWidget>

namespace pelmora {

// The glyph and colours of one category. They are the same in light and dark
// except where a dark glyph would vanish on its tile in the dark theme.
struct CategoryTint {
    ZavixIcons icon;
    QColor background;
    QColor glyph;
};

// The tinted rounded square that stands for an item kind.
class CategoryIcon : public QWidget {
    Q_OBJECT
public:
    CategoryIcon(QString kind, qreal size, qreal radius, QWidget* parent = nullptr);

    // The entry for a key; unknown keys draw the "login" entry.
    static CategoryTint resolve(const QString& key, ZavixBrightness brightness = ZavixBrightness::light);
    static qreal glyphSize(qreal size) { return size * 0.55; }
    static void paint(QPainter& painter, const QRectF& box, const QString& kind, qreal radius,
                      ZavixBrightness brightness = ZavixBrightness::light);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString kind_;
    qreal size_;
    qreal radius_;
};

} // namespace pelmora
