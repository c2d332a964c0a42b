#pragma once

#include "app_core/services/lock/system_idle_probe.h"
#include "host/idle_source.h"
#include "platform/channels/method_channel.h"

#include <memory>
#include <vector>

namespace pelmora::host {

// Serves cn.lumotek.pelmora.system_idle: "idleSeconds" answers the seconds
// since the last input anywhere in the session, or null when no source can tell.
class SystemIdleHost {
public:
    static constexpr const char* kChannel = kSystemIdleChannel;

    // Sources are asked in order; the first answer wins.
    explicit SystemIdleHost(std::vector<std::unique_ptr<IdleSource>> sources);

    // The X screen-saver extension when Qt runs on X11, then the session bus.
    static std::vector<std::unique_ptr<IdleSource>> defaultSources();

    void registerOn(channels::ChannelHub& hub);
    void unregisterFrom(channels::ChannelHub& hub) const;

    QCoro::Task<QVariant> handle(channels::MethodCall call);
    QCoro::Task<std::optional<double>> idleSeconds();

private:
    std::vector<std::unique_ptr<IdleSource>> sources_;
    // Expires with the host: a query resumed after it asks no further source.
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

} // namespace pelmora::host
