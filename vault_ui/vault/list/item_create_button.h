#pragma once

#include "design_system/components/zavix_icon_button.h"

namespace pelmora::ui {

// The list's "+": an accent plus on a square of the subtle fill that takes
// an accent tint while hovered and a stronger one while pressed.
class ItemCreateButton : public ZavixIconButton {
public:
    static constexpr qreal kHoverTint = 0.20;
    static constexpr qreal kPressTint = 0.28;

    ItemCreateButton(std::function<void()> onPressed, QString tooltip, QWidget* parent = nullptr);

protected:
    ZavixIconButtonColors stateColours() const override;
};

} // namespace pelmora::ui
