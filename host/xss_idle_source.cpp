// Xlib's macros (Bool, None, Status, ...) collide with Qt's names, so Xlib is
// confined to this file and included after every Qt header.
#include "host/idle_source.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace pelmora::host {

namespace {

class XScreenSaverIdleSource final : public IdleSource {
public:
    explicit XScreenSaverIdleSource(Display* display) : display_(display) {}

    QCoro::Task<std::optional<double>> idleSeconds() override
    {
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        if (!info)
            co_return std::nullopt;
        std::optional<double> seconds;
        if (XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info) != 0)
            seconds = static_cast<double>(info->idle) / 1000.0;
        XFree(info);
        co_return seconds;
    }

private:
    Display* display_; // owned by Qt's xcb platform
};

} // namespace

std::unique_ptr<IdleSource> makeXScreenSaverIdleSource()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display())
        return nullptr;
    Display* display = x11->display();
    int eventBase = 0;
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase))
        return nullptr;
    return std::make_unique<XScreenSaverIdleSource>(display);
}

} // namespace pelmora::host
