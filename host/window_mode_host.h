#pragma once

#include "platform/channels/method_channel.h"

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace pelmora::host {

// Serves cn.lumotek.pelmora.window: "setMode" {"mode": "vault"|"auth"}. The
// main window's geometry is remembered for the mode it leaves and restored
// for the mode it enters, so the unlock screen and the vault keep their own
// sizes. No minimum size is set: a narrow window must still reach the phone
// layout.
class WindowModeHost {
public:
    static constexpr const char* kChannel = "cn.lumotek.pelmora.window";

    explicit WindowModeHost(QWidget* window);

    void registerOn(channels::ChannelHub& hub);
    void unregisterFrom(channels::ChannelHub& hub) const;

    QCoro::Task<QVariant> handle(channels::MethodCall call);

    // The mode last set; empty before the first "setMode".
    const QString& mode() const { return mode_; }
    void setMode(const QString& mode);

private:
    struct Placement {
        QRect normal;
        bool maximized = false;
    };

    QPointer<QWidget> window_;
    QString mode_;
    QHash<QString, Placement> placements_;
};

} // namespace pelmora::host
