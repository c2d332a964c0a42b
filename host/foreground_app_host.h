#pragma once

#include "platform/channels/method_channel.h"

#include <QVariantMap>

#include <functional>
#include <optional>

namespace pelmora::host {

// Serves pelmora/foreground_app "capture": the application in front as
// {"identity", "name", "iconPng"}, or nothing when none is known. While the
// panel is up it is the application it was shown over (the panel itself is
// in front then); otherwise the one in front now.
class ForegroundAppHost {
public:
    static constexpr const char* kChannel = "pelmora/foreground_app";

    using Capture = std::function<QVariantMap()>;
    // The application the panel is shown over; none while it is hidden.
    using Held = std::function<std::optional<QVariantMap>()>;

    ForegroundAppHost(Capture capture, Held held);

    void registerOn(channels::ChannelHub& hub);
    void unregisterFrom(channels::ChannelHub& hub) const;
    QCoro::Task<QVariant> handle(channels::MethodCall call);

private:
    Capture capture_;
    Held held_;
};

} // namespace pelmora::host
