#pragma once

// Reads and switches whether the host starts the application at login,
// mirrored in launchAtLoginProvider. The default asks nothing, so the
// provider stays unknown (unsupported) until the host-backed service
// replaces it.

#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace pelmora {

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

inline const rx::Provider<std::shared_ptr<LaunchAtLoginService>> launchAtLoginServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<LaunchAtLoginService> {
        return std::make_shared<PlaceholderLaunchAtLoginService>();
    },
    "launchAtLoginServiceProvider"};

} // namespace pelmora
