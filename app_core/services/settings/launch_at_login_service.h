#pragma once

// Reads and switches whether the host starts the application at login,
// mirrored in launchAtLoginProvider. The container's default asks nothing,
// so the provider stays unknown (unsupported); the entry points install the
// host-backed ChannelLaunchAtLoginService.

#include "platform/channels/method_channel.h"
#include "platform/log/logger.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace pelmora {

inline constexpr char kLaunchAtLoginChannel[] = "cn.lumotek.pelmora.launch_at_login";

class LaunchAtLoginService {
public:
    virtual ~LaunchAtLoginService() = default;
    virtual QCoro::Task<void> refresh() = 0;
    virtual QCoro::Task<void> setEnabled(bool enabled) = 0;
};

class PlaceholderLaunchAtLoginService final : public LaunchAtLoginService {
public:
    QCoro::Task<void> refresh() override { co_return; }
    QCoro::Task<void> setEnabled(bool) override { co_return; }
};

// Asks the host on the launch-at-login channel. A reply {"supported",
// "enabled"} sets launchAtLoginProvider to "enabled" (false when absent) if
// supported, else to unknown. A host error is logged (a failed "set" then
// refreshes, so the provider shows the host's real state); a host without
// the channel is logged and changes nothing; other failures are raised.
class ChannelLaunchAtLoginService final : public LaunchAtLoginService {
public:
    ChannelLaunchAtLoginService(channels::Endpoint& endpoint, rx::Container& container, log::Logger logger);

    QCoro::Task<void> refresh() override;
    QCoro::Task<void> setEnabled(bool enabled) override;

    bool supported() const { return supported_; }

private:
    // True when the reply arrived and was applied.
    QCoro::Task<bool> ask(QString method, QVariant arguments);
    void apply(const QVariant& reply);

    channels::MethodChannel channel_;
    rx::Container* container_;
    log::Logger log_;
    bool supported_ = false;
    // Expires with the service: a reply resumed after it is dropped.
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

inline const rx::Provider<std::shared_ptr<LaunchAtLoginService>> launchAtLoginServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<LaunchAtLoginService> {
        return std::make_shared<PlaceholderLaunchAtLoginService>();
    },
    "launchAtLoginServiceProvider"};

} // namespace pelmora
