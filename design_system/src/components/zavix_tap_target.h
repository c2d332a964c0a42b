#pragma once

#include "design_system/components/accessible.h"

#include <QWidget>

#include <functional>

namespace pelmora {

// Gives any component the accessibility of one labelled button and, when
// handlesTap is set, its tap anywhere in its box. No cursor, no visuals.
class ZavixTapTarget : public QWidget, public AccessibleComponent {
    Q_OBJECT
public:
    ZavixTapTarget(QWidget* child, QString semanticLabel, std::function<void()> onTap, bool handlesTap,
                   QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    bool isTapEnabled() const { return bool(onTap_) || !handlesTap_; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void accessibleState(QAccessible::State& state) const override;
    bool accessiblePress() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* child_;
    std::function<void()> onTap_;
    bool handlesTap_;
    bool down_ = false;
};

} // namespace pelmora
