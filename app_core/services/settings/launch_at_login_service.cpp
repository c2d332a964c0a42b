/*
 * Asks the host over a method channel about starting the application at login and passes its
 * answers on to launchAtLoginProvider. Both public operations go through ask, which sends one
 * call, sorts the outcome and hands a reply to apply. The provider follows replies, not requests,
 * so switching the setting shows nothing until the host has answered.
 */
#include "app_core/services/settings/launch_at_login_service.h"

#include "app_core/services/settings/settings_providers.h"
#include "platform/log/error_text.h"

#include <exception>

namespace pelmora {

ChannelLaunchAtLoginService::ChannelLaunchAtLoginService(channels::Endpoint& endpoint, rx::Container& container,
                                                         log::Logger logger)
    : channel_(endpoint, QString::fromLatin1(kLaunchAtLoginChannel)), container_(&container), log_(std::move(logger))
{
}

QCoro::Task<void> ChannelLaunchAtLoginService::refresh()
{
    QCoro::Task<bool> asking = ask(QStringLiteral("get"), QVariant());
    co_await asking;
}

QCoro::Task<void> ChannelLaunchAtLoginService::setEnabled(bool enabled)
{
    // Taken before the first suspension, because alive_ is itself a member and can't be read once
    // the service is gone.
    const std::weak_ptr<const int> alive = alive_;
    QCoro::Task<bool> asking = ask(QStringLiteral("set"), QVariantMap{{QStringLiteral("enabled"), enabled}});
    const bool applied = co_await asking;
    // False from ask means just a host error, and ask returns it without looking at alive, so the
    // check here keeps refresh from running on a destroyed service.
    if (applied || alive.expired())
        co_return;
    QCoro::Task<void> again = refresh();
    co_await again;
}

QCoro::Task<bool> ChannelLaunchAtLoginService::ask(QString method, QVariant arguments)
{
    const std::weak_ptr<const int> alive = alive_;
    // Copies: the service may be gone when the reply comes.
    const channels::MethodChannel channel = channel_;
    const log::Logger logger = log_;
    std::exception_ptr hostError;
    bool unregistered = false;
    QVariant reply;
    try {
        QCoro::Task<QVariant> call = channel.invokeMethod(method, std::move(arguments));
        reply = co_await call;
    } catch (const channels::PlatformError&) {
        hostError = std::current_exception();
    } catch (const channels::ChannelNotRegistered&) {
        unregistered = true;
    }
    // Both failure branches come before the alive check and so use only locals and parameters,
    // which live in the coroutine frame.
    if (unregistered) {
        logger(QStringLiteral("launch-at-login channel not registered"));
        co_return true; // nothing to refresh from either
    }
    if (hostError) {
        logger(QStringLiteral("launch-at-login ") + method + QStringLiteral(" failed: ") + log::errorText(hostError));
        co_return false;
    }
    if (alive.expired())
        co_return true;
    apply(reply);
    co_return true;
}

void ChannelLaunchAtLoginService::apply(const QVariant& reply)
{
    // A reply that is no map converts to an empty one and ends as unsupported. The type checks
    // stop QVariant's loose conversions: {"supported": true, "enabled": "true"} gives false, as
    // the text is not a bool.
    const QVariantMap map = reply.toMap();
    const QVariant supported = map.value(QStringLiteral("supported"));
    const QVariant enabled = map.value(QStringLiteral("enabled"));
    supported_ = supported.typeId() == QMetaType::Bool && supported.toBool();
    container_->set(launchAtLoginProvider,
                    supported_ ? std::optional<bool>(enabled.typeId() == QMetaType::Bool && enabled.toBool())
                               : std::optional<bool>());
}

} // namespace pelmora
