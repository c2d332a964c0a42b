/*
 * Declares a label pill and the small button that can sit at its end. A close callback given to
 * the badge is what brings the button and switches the right padding; the button gets its own copy
 * of the callback and a function that returns its colour. Label, tone and icon are set at
 * construction and have no setters, which fits the badge's fixed size.
 */
#pragma once

#include "design_system/components/accessible.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/tokens/display_tokens.h"
#include "design_system/tokens/tones.h"

#include <functional>
#include <optional>

namespace pelmora {

class BadgeCloseChip;

// A small tinted pill with a label, optionally ending in a close chip.
class ZavixBadge : public ThemedWidget {
    Q_OBJECT
public:
    ZavixBadge(QString label, ZavixBadgeTone tone = ZavixBadgeTone::neutral,
               std::optional<ZavixIcons> icon = std::nullopt, bool small = false,
               std::function<void()> onClose = nullptr, QWidget* parent = nullptr);

    qreal fontSize() const { return small_ ? kBadgeMetrics.smallFontSize : kBadgeMetrics.fontSize; }
    int badgeHeight() const { return small_ ? kBadgeMetrics.smallHeight : kBadgeMetrics.height; }
    qreal rightPadding() const { return onClose_ ? kBadgeMetrics.padRightWithChip : kBadgeMetrics.padRight; }
    BadgeCloseChip* closeChip() const { return chip_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString label_;
    ZavixBadgeTone tone_;
    std::optional<ZavixIcons> icon_;
    bool small_;
    std::function<void()> onClose_;
    // Null without a close callback; otherwise a child widget that Qt deletes with the badge.
    BadgeCloseChip* chip_ = nullptr;
};

// The badge's close button: a 14 px circle tinted only under the pointer.
class BadgeCloseChip : public ZavixInteractive, public AccessibleComponent {
    Q_OBJECT
public:
    BadgeCloseChip(std::function<QColor()> color, std::function<void()> onTap, QWidget* parent);

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void accessibleState(QAccessible::State&) const override {}
    bool accessiblePress() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void activate() override;

private:
    // Called on each paint, so it must stay callable as long as the chip lives.
    std::function<QColor()> color_;
    std::function<void()> onTap_;
};

} // namespace pelmora
