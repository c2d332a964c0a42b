/*
 * Answers "capture" from two callbacks: the application held for the panel comes first, the one in
 * front now is the fallback.
 */
#include "host/foreground_app_host.h"

namespace pelmora::host {

ForegroundAppHost::ForegroundAppHost(Capture capture, Held held) : capture_(std::move(capture)), held_(std::move(held))
{
}

// The handler captures this, so unregisterFrom must be called before the object is destroyed.
void ForegroundAppHost::registerOn(channels::ChannelHub& hub)
{
    hub.setHostHandler(QString::fromLatin1(kChannel), [this](channels::MethodCall call) { return handle(std::move(call)); });
}

void ForegroundAppHost::unregisterFrom(channels::ChannelHub& hub) const
{
    hub.removeHostHandler(QString::fromLatin1(kChannel));
}

QCoro::Task<QVariant> ForegroundAppHost::handle(channels::MethodCall call)
{
    if (call.method != QLatin1String("capture"))
        throw channels::ChannelNotRegistered(QString::fromLatin1(kChannel), call.method);
    std::optional<QVariantMap> app = held_ ? held_() : std::nullopt;
    // A held but empty map does not reach the fallback; it is answered with null below.
    if (!app && capture_)
        app = capture_();
    if (!app || app->isEmpty())
        co_return QVariant();
    co_return QVariant(*app);
}

} // namespace pelmora::host
