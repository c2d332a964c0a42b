#pragma once

#include "design_system/theme/themed_widget.h"

#include <QColor>

#include <optional>

class QPainter;

namespace pelmora {

// The product mark: a shield outline around a small ring above a short
// cross, stroked in one colour. Without a colour it takes the accent.
class ZavixMark : public ThemedWidget {
    Q_OBJECT
public:
    explicit ZavixMark(qreal size, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);

    static void paint(QPainter& painter, const QRectF& box, const QColor& color);
    QColor effectiveColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
    std::optional<QColor> color_;
};

} // namespace pelmora
