#pragma once

#include "design_system/components/accessible.h"
#include "design_system/theme/painting.h"

#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace pelmora {

// The on/off switch. It shows the value it is given and reports the wanted
// value through onChanged; without onChanged it is disabled.
class ZavixToggle : public QWidget, public AccessibleComponent {
    Q_OBJECT
public:
    ZavixToggle(bool value, std::function<void(bool)> onChanged, bool small = false, QWidget* parent = nullptr);

    bool value() const { return value_; }
    void setValue(bool value);
    void setOnChanged(std::function<void(bool)> onChanged);
    bool isInteractive() const { return bool(onChanged_); }
    bool isHovered() const { return hovered_; }
    bool isPressed() const { return pressed_; }
    // Animated values: the thumb's left edge, the track colour and the opacity.
    qreal thumbLeft() const { return thumbLeft_; }
    QColor trackColor() const;
    qreal currentOpacity() const { return opacity_; }

    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    void accessibleState(QAccessible::State& state) const override;
    bool accessiblePress() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void animate();

    bool value_;
    std::function<void(bool)> onChanged_;
    bool small_;
    bool hovered_ = false;
    bool pressed_ = false;
    qreal thumbLeft_;
    qreal colorT_; // 0 off, 1 on
    qreal thumbScale_ = 1;
    qreal opacity_;
    QVariantAnimation* moveAnim_;
    QVariantAnimation* scaleAnim_;
    QVariantAnimation* fadeAnim_;
    ShadowCache shadows_; // the thumb's shadow per state, blurred once
};

} // namespace pelmora
