#pragma once

#include "design_system/components/accessible.h"
#include "design_system/components/zavix_interactive.h"

#include <functional>

namespace pelmora {

// Gives any component the accessibility of one labelled button and, when
// handlesTap is set, its tap anywhere in its box. No cursor, no visuals.
class ZavixTapTarget : public ZavixInteractive, public AccessibleComponent {
    Q_OBJECT
public:
    ZavixTapTarget(QWidget* child, QString semanticLabel, std::function<void()> onTap, bool handlesTap,
                   QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    bool isTapEnabled() const { return bool(onTap_) || !handlesTap_; }
    // Takes the press only when it handles taps; else it passes through.
    bool takesTaps() const override { return handlesTap_; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void accessibleState(QAccessible::State& state) const override;
    bool accessiblePress() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void activate() override;
    void interactionChanged() override {} // no visuals
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* child_;
    std::function<void()> onTap_;
    bool handlesTap_;
};

} // namespace pelmora
