#pragma once

#include "design_system/components/accessible.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/theme/painting.h"
#include "design_system/tokens/control_tokens.h"

#include <functional>

class QVariantAnimation;

namespace pelmora {

class OuterDecorationEffect;

// The on/off switch. It shows the value it is given and reports the wanted
// value through onChanged; without onChanged it is disabled.
class ZavixToggle : public ZavixInteractive, public AccessibleComponent {
    Q_OBJECT
public:
    ZavixToggle(bool value, std::function<void(bool)> onChanged, bool small = false, QWidget* parent = nullptr);

    bool value() const { return value_; }
    void setValue(bool value);
    void setOnChanged(std::function<void(bool)> onChanged);
    // A switch that stands alone, with no row taking the focus for it, takes
    // the focus itself: Tab reaches it, a ring shows, Space or Enter flips it.
    void setTakesFocus(bool on);
    bool takesTaps() const override { return bool(onChanged_); }
    // Animated values: the thumb's left edge, the track colour and (currentOpacity) the fade.
    qreal thumbLeft() const { return thumbLeft_; }
    QColor trackColor() const;

    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    void accessibleState(QAccessible::State& state) const override;
    bool accessiblePress() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void activate() override;
    void interactionChanged() override;
    void themeChanged() override;

private:
    void animate();
    void refreshRing();

    const ZavixToggleMetrics& metrics_;
    bool value_;
    std::function<void(bool)> onChanged_;
    qreal thumbLeft_;
    qreal colorT_; // 0 off, 1 on
    qreal fromLeft_ = 0;
    qreal fromColor_ = 0;
    QVariantAnimation* moveAnim_;
    ShadowCache shadows_; // the thumb's shadow per state, blurred once
    OuterDecorationEffect* ring_ = nullptr; // only while it takes the focus
};

} // namespace pelmora
