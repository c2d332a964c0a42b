#pragma once

#include "design_system/components/accessible.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/theme/painting.h"
#include "design_system/tokens/control_tokens.h"

#include <functional>

namespace pelmora {

// A thin slider with a round white thumb. It shows the value it is given,
// snaps to the divisions and reports every new value while dragging.
class ZavixSlider : public ZavixInteractive, public AccessibleComponent {
    Q_OBJECT
public:
    ZavixSlider(double value, double min, double max, int divisions, std::function<void(double)> onChanged,
                QWidget* parent = nullptr, const ZavixSliderMetrics& metrics = kSliderMetrics);

    double value() const { return value_; }
    void setValue(double value);
    // The value for a position along the track, snapped to the divisions.
    double valueAt(qreal x) const;
    qreal thumbCenterX() const;
    QRectF trackRect() const;

    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Slider; }
    void accessibleState(QAccessible::State& state) const override;
    std::optional<Value> accessibleValue() const override;
    void setAccessibleValue(double value) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void pressedAt(QPointF position) override;
    void draggedTo(QPointF position) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void report(double v);
    double snap(double v) const;
    double step() const;

    const ZavixSliderMetrics& metrics_;
    double value_;
    double min_;
    double max_;
    int divisions_;
    std::function<void(double)> onChanged_;
    ShadowCache shadows_; // the thumb's shadow, blurred once
};

} // namespace pelmora
