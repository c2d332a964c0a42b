/*
 * Answers how long the session has been idle by asking a list of idle sources in order and taking
 * the first usable answer. A channel call enters through handle(), which checks the method name,
 * awaits idleSeconds() and turns a missing answer into a null QVariant. The handler set by
 * registerOn() holds a bare `this`, so unregisterFrom() has to run before the object goes.
 */
#include "host/system_idle_host.h"

#include <cmath>

namespace pelmora::host {

SystemIdleHost::SystemIdleHost(std::vector<std::unique_ptr<IdleSource>> sources) : sources_(std::move(sources)) {}

std::vector<std::unique_ptr<IdleSource>> SystemIdleHost::defaultSources()
{
    std::vector<std::unique_ptr<IdleSource>> sources;
    if (auto x = makeXScreenSaverIdleSource())
        sources.push_back(std::move(x));
    sources.push_back(makeDBusIdleSource(QDBusConnection::sessionBus()));
    return sources;
}

void SystemIdleHost::registerOn(channels::ChannelHub& hub)
{
    hub.setHostHandler(QString::fromLatin1(kChannel), [this](channels::MethodCall call) { return handle(std::move(call)); });
}

void SystemIdleHost::unregisterFrom(channels::ChannelHub& hub) const { hub.removeHostHandler(QString::fromLatin1(kChannel)); }

QCoro::Task<std::optional<double>> SystemIdleHost::idleSeconds()
{
    for (const auto& source : sources_) {
        const std::optional<double> seconds = co_await source->idleSeconds();
        // An infinite, NaN or negative reading counts as no answer and the next source is asked; 0
        // is valid.
        if (seconds && std::isfinite(*seconds) && *seconds >= 0)
            co_return seconds;
    }
    co_return std::nullopt;
}

QCoro::Task<QVariant> SystemIdleHost::handle(channels::MethodCall call)
{
    if (call.method != QLatin1String("idleSeconds"))
        throw channels::ChannelNotRegistered(QString::fromLatin1(kChannel), call.method);
    const std::optional<double> seconds = co_await idleSeconds();
    co_return seconds ? QVariant(*seconds) : QVariant();
}

} // namespace pelmora::host
