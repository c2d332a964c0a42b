#pragma once

#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/surface_tokens.h"

#include <QPainterPath>

class QVariantAnimation;

namespace pelmora {

// The plain bordered surface card; its child fills it inside the padding
// (14 compact, 18 otherwise).
class ZavixCard : public ThemedWidget {
    Q_OBJECT
public:
    ZavixCard(QWidget* child, bool compact = false, qreal radius = kCardMetrics.radius, QWidget* parent = nullptr,
              const ZavixCardMetrics& metrics = kCardMetrics);

    QWidget* child() const { return child_; }
    int padding() const { return compact_ ? metrics_.compactPadding : metrics_.padding; }
    // Within the border, in the card's coordinates: where a child that runs
    // to the edge may paint without covering the border or the corners.
    QPainterPath inside() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void themeChanged() override;

private:
    const ZavixCardMetrics& metrics_;
    QWidget* child_;
    bool compact_;
    qreal radius_;
    // A theme change cross-fades from the colours on screen to the new ones.
    QColor fromFill_;
    QColor fromBorder_;
    QColor toFill_;
    QColor toBorder_;
    qreal blend_ = 1;
    QVariantAnimation* anim_;
};

} // namespace pelmora
