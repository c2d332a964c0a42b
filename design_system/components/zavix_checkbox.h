#pragma once

#include "design_system/components/accessible.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/tokens/control_tokens.h"

#include <functional>
#include <optional>

namespace pelmora {

// A small check box with an optional label; a tap anywhere on it reports
// the opposite value. It has no disabled state and no animation.
class ZavixCheckbox : public ZavixInteractive, public AccessibleComponent {
    Q_OBJECT
public:
    ZavixCheckbox(bool value, std::function<void(bool)> onChanged, std::optional<QString> label = std::nullopt,
                  ZavixCheckboxSize size = ZavixCheckboxSize::md, QWidget* parent = nullptr);

    bool value() const { return value_; }
    void setValue(bool value);

    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    void accessibleState(QAccessible::State& state) const override;
    bool accessiblePress() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void activate() override;

private:
    QFont labelFont() const;

    const ZavixCheckboxMetrics& metrics_;
    bool value_;
    std::function<void(bool)> onChanged_;
    std::optional<QString> label_;
};

} // namespace pelmora
