#pragma once

// One call on a host channel whose failure the caller answers itself rather
// than raising: the reply, or the failure kept for the caller to look at.

#include "platform/channels/method_channel.h"
#include "platform/log/logger.h"

#include <QCoro/QCoroTask>

#include <exception>

namespace pelmora {

struct HostChannelReply {
    QVariant value;
    std::exception_ptr failure;
    // The host serves no such channel (a platform without the feature).
    bool unregistered = false;

    bool ok() const { return !failure; }
};

// Takes the channel by value: the caller may be gone when the reply comes.
QCoro::Task<HostChannelReply> callHostChannel(channels::MethodChannel channel, QString method, QVariant arguments = {});

// Logs "<what> failed: <error>" for a failed reply; a channel the host does
// not serve is no fault and stays silent. Nothing for a good reply.
void logHostChannelFailure(const log::Logger& logger, const QString& what, const HostChannelReply& reply);

} // namespace pelmora
