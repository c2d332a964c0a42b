#pragma once

#include "design_system/theme/painting.h"

#include <QGraphicsEffect>
#include <QList>

#include <optional>

namespace pelmora {

// Paints shadows and focus rings around a component's box, outside its
// bounds, so the component keeps the exact size of its box in layouts.
class OuterDecorationEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit OuterDecorationEffect(QObject* parent = nullptr);

    // Shadows painted in order, under the component, around its rounded box.
    void setShadows(const QList<BoxShadow>& shadows, qreal radius);
    // Insets of the box inside the widget (the box equals the widget by default).
    void setScale(qreal scale);
    // The box the shadows surround, in the widget's coordinates (default: the whole widget).
    void setShadowBox(std::optional<QRectF> box);
    const QList<BoxShadow>& shadows() const { return shadows_; }
    // Every decoration the component may draw (hovered, focused...): a
    // holder around the component leaves this much room on each side.
    void setPossibleShadows(const QList<BoxShadow>& shadows);
    QMargins reach() const { return reach_; }

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    QList<BoxShadow> shadows_;
    qreal radius_ = 0;
    qreal scale_ = 1;
    std::optional<QRectF> shadowBox_;
    QMargins reach_;
    ShadowCache cache_;
};

} // namespace pelmora
