#pragma once

#include "platform/channels/method_channel.h"
#include "platform/log/logger.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace pelmora {

inline constexpr const char* kSystemIdleChannel = "cn.lumotek.pelmora.system_idle";

// Seconds since the user's last input anywhere in the session, as the host
// reports them; none when the host answers null or the call fails (logged).
QCoro::Task<std::optional<double>> querySystemIdleSeconds(channels::MethodChannel channel, log::Logger logger);

} // namespace pelmora
