/*
 * Answers how long the session has been idle by asking its sources one after another until one
 * gives a usable number. handle() is the channel's way in and passes "no answer" on as a null
 * QVariant. The handler set by registerOn() holds a bare `this`, so it has to be removed before
 * the host goes.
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
    // Kept in the coroutine's own frame, so it can still be asked once the host's members are
    // gone.
    const std::weak_ptr<const int> alive = alive_;
    // By index: the list is a member, and the host may be gone after each answer.
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        QCoro::Task<std::optional<double>> query = sources_[i]->idleSeconds();
        const std::optional<double> seconds = co_await query;
        if (seconds && std::isfinite(*seconds) && *seconds >= 0)
            co_return seconds;
        // Must come before the loop touches sources_ again; the return above reads no member.
        if (alive.expired())
            co_return std::nullopt;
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
