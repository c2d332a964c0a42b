/*
 * Declares a widget of clickable text that is one button to assistive tools. Text, callback, style
 * and colour are fixed at construction; the effective style and colour are worked out when asked
 * for.
 */
#pragma once

#include "design_system/components/accessible.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/theme/text_styles.h"

#include <QColor>

#include <functional>
#include <optional>

namespace pelmora {

// Inline clickable text in the accent colour; dimmed to 40 % without onTap.
class ZavixTextLink : public ZavixInteractive, public AccessibleComponent {
    Q_OBJECT
public:
    ZavixTextLink(QString text, std::function<void()> onTap, std::optional<ZavixTextStyle> style = std::nullopt,
                  std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);

    // onTap_ is set only in the constructor, so a link never starts or stops taking taps later.
    bool takesTaps() const override { return bool(onTap_); }
    QColor effectiveColor() const;
    ZavixTextStyle effectiveStyle() const;

    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void accessibleState(QAccessible::State& state) const override;
    bool accessiblePress() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void activate() override;

private:
    QString text_;
    std::function<void()> onTap_;
    // Empty means the caption style.
    std::optional<ZavixTextStyle> style_;
    // Empty means the accent of the scheme.
    std::optional<QColor> color_;
};

} // namespace pelmora
