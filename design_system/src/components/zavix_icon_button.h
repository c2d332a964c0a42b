/*
 * Declares an icon button that reports a click twice, first as a signal and then through its
 * stored handler. The handler also decides whether the button reacts at all, so setOnPressed()
 * doubles as the enable switch. The animated scale and opacity are kept as members and can be read
 * from outside while they move.
 */
#pragma once

#include "design_system/components/accessible.h"
#include "design_system/icons/zavix_icons.h"

#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace pelmora {
class ZavixTooltip;
}

namespace pelmora {

// A square icon-only button with a tooltip; `active` shows a switched-on
// state in the success colours. It takes no keyboard focus.
class ZavixIconButton : public QWidget, public AccessibleComponent {
    Q_OBJECT
public:
    ZavixIconButton(ZavixIcons icon, std::function<void()> onPressed, QString tooltip, qreal size = 28,
                    bool active = false, QWidget* parent = nullptr);

    void setOnPressed(std::function<void()> onPressed);
    void setActive(bool active);
    void setIcon(ZavixIcons icon);
    void setTooltipText(const QString& tooltip);
    bool isActive() const { return active_; }
    // A connection to clicked() does not count: with an empty handler the button stays inert and
    // the signal is not emitted.
    bool isInteractive() const { return bool(onPressed_); }
    bool isHovered() const { return hovered_; }
    bool isPressed() const { return pressed_; }
    qreal currentScale() const { return scale_; }
    qreal glyphOpacity() const { return glyphOpacity_; }
    ZavixTooltip* tooltip() const { return tooltip_; }

    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void accessibleState(QAccessible::State& state) const override;
    bool accessiblePress() override;

signals:
    // Emitted before the handler runs, for mouse and accessible presses alike.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Starts the scale animation on a real change only; repeated calls with the same value do
    // nothing.
    void setPressedFlag(bool on);
    void activate();

    ZavixIcons icon_;
    std::function<void()> onPressed_;
    qreal size_;
    bool active_;
    bool hovered_ = false;
    bool pressed_ = false;
    // Written by scaleAnim_; 1 is the resting size.
    qreal scale_ = 1;
    qreal glyphOpacity_ = 1;
    QVariantAnimation* scaleAnim_;
    QVariantAnimation* fadeAnim_;
    ZavixTooltip* tooltip_;
};

} // namespace pelmora
