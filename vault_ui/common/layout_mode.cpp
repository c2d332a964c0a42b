/*
 * Maps a width to a layout mode by testing the larger breakpoint first, so 960 is desktop and 959
 * tablet.
 */
#include "vault_ui/common/layout_mode.h"

#include <QWidget>

namespace pelmora::ui {

LayoutMode layoutModeOf(double width)
{
    if (width >= kDesktopMinWidth)
        return LayoutMode::desktop;
    if (width >= kTabletMinWidth)
        return LayoutMode::tablet;
    return LayoutMode::mobile;
}

LayoutMode layoutModeOf(const QWidget* context)
{
    // A null context counts as 960 wide and so gives desktop.
    const QWidget* window = context ? context->window() : nullptr;
    return layoutModeOf(window ? double(window->width()) : double(kDesktopMinWidth));
}

} // namespace pelmora::ui
