#pragma once

#include "app_core/services/common/not_overridden_error.h"
#include "platform/channels/method_channel.h"
#include "platform/log/logger.h"
#include "platform/rx/rx.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace pelmora {

// The application that was in front when the quick-access panel opened, as
// the host describes it.
struct ForegroundApp {
    QString identity;
    QString name;
    QByteArray iconPng; // empty when the host sent none or it could not be read

    // From the host's map {"identity", "name", "iconPng"}: both texts trimmed,
    // each standing in for the other when missing; nothing unless the map
    // names an application. The icon may come as bytes, a list of byte
    // values or base64 text; anything unreadable gives no icon.
    static std::optional<ForegroundApp> fromChannel(const QVariant& arguments);

    bool operator==(const ForegroundApp&) const = default;
};

inline constexpr char kForegroundAppChannel[] = "pelmora/foreground_app";

// Asks the host which application is in front ("capture" on the
// foreground-app channel). A host without the channel gives nothing quietly;
// any other failure is logged and gives nothing.
class ForegroundAppService {
public:
    ForegroundAppService(channels::Endpoint& endpoint, log::Logger logger);

    QCoro::Task<std::optional<ForegroundApp>> capture();

private:
    channels::MethodChannel channel_;
    log::Logger log_;
};

// The entry points install the host-backed service.
inline const rx::Provider<std::shared_ptr<ForegroundAppService>> foregroundAppServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<ForegroundAppService> {
        throw NotOverriddenError("foregroundAppServiceProvider must be overridden by host app");
    },
    "foregroundAppServiceProvider"};

} // namespace pelmora
