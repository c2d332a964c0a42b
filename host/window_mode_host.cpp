/*
 * Swaps window placements when a channel call changes the mode. The placement is stored under the
 * old mode before mode_ changes, then the one stored for the new mode is applied; a mode entered
 * for the first time leaves the window as it is.
 */
#include "host/window_mode_host.h"

namespace pelmora::host {

WindowModeHost::WindowModeHost(QWidget* window) : window_(window) {}

void WindowModeHost::registerOn(channels::ChannelHub& hub)
{
    // The handler captures this, so unregisterFrom must run before this object dies if the hub
    // outlives it.
    hub.setHostHandler(QString::fromLatin1(kChannel), [this](channels::MethodCall call) { return handle(std::move(call)); });
}

void WindowModeHost::unregisterFrom(channels::ChannelHub& hub) const
{
    hub.removeHostHandler(QString::fromLatin1(kChannel));
}

QCoro::Task<QVariant> WindowModeHost::handle(channels::MethodCall call)
{
    if (call.method != QLatin1String("setMode"))
        throw channels::ChannelNotRegistered(QString::fromLatin1(kChannel), call.method);
    const QVariant mode = call.arguments.toMap().value(QStringLiteral("mode"));
    // A missing or non-string mode becomes empty text and fails the check below.
    const QString text = mode.typeId() == QMetaType::QString ? mode.toString() : QString();
    if (text != QLatin1String("vault") && text != QLatin1String("auth"))
        throw channels::PlatformError(QStringLiteral("bad_args"), QStringLiteral("setMode needs a mode of vault or auth"));
    setMode(text);
    co_return QVariant();
}

void WindowModeHost::setMode(const QString& mode)
{
    if (mode == mode_)
        return;
    if (window_ && !mode_.isEmpty()) {
        const bool maximized = window_->isMaximized();
        // While maximised, geometry() would give the full-screen size, so the size to return to is
        // stored instead.
        placements_.insert(mode_, Placement{maximized ? window_->normalGeometry() : window_->geometry(), maximized});
    }
    mode_ = mode;
    if (!window_)
        return;
    const auto found = placements_.constFind(mode);
    if (found == placements_.constEnd())
        return;
    // The normal geometry first, so leaving the maximised state lands on it.
    if (window_->isMaximized())
        window_->setWindowState(window_->windowState() & ~Qt::WindowMaximized);
    if (found->normal.isValid())
        window_->setGeometry(found->normal);
    if (found->maximized)
        window_->setWindowState(window_->windowState() | Qt::WindowMaximized);
}

} // namespace pelmora::host
