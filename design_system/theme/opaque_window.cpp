/*
 * Stores the mark as a dynamic property on the widget given; inOpaqueWindow() reads it from
 * window(), so pass the top-level widget.
 */
#include "design_system/theme/opaque_window.h"

#include <QVariant>
#include <QWidget>

namespace pelmora {

namespace {
constexpr char kOpaqueWindow[] = "pelmoraOpaqueWindow";
}

void setOpaqueWindow(QWidget* window, bool opaque)
{
    if (window)
        window->setProperty(kOpaqueWindow, opaque);
}

bool inOpaqueWindow(const QWidget* widget)
{
    return widget && widget->window()->property(kOpaqueWindow).toBool();
}

} // namespace pelmora
