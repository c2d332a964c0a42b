/*
 * Awaits one host channel call and turns an exception into part of the returned reply, which a
 * second function can log.
 */
#include "app_core/services/host/host_channel_call.h"

#include "platform/log/error_text.h"

namespace pelmora {

QCoro::Task<HostChannelReply> callHostChannel(channels::MethodChannel channel, QString method, QVariant arguments)
{
    HostChannelReply reply;
    try {
        QCoro::Task<QVariant> call = channel.invokeMethod(method, std::move(arguments));
        reply.value = co_await call;
    } catch (const channels::ChannelNotRegistered&) {
        // Kept alongside the flag, so ok() is false for an unserved channel too, although nothing
        // is logged for it.
        reply.failure = std::current_exception();
        reply.unregistered = true;
    } catch (...) {
        reply.failure = std::current_exception();
    }
    co_return reply;
}

void logHostChannelFailure(const log::Logger& logger, const QString& what, const HostChannelReply& reply)
{
    if (reply.failure && !reply.unregistered)
        logger(what + QStringLiteral(" failed: ") + log::errorText(reply.failure));
}

} // namespace pelmora
