#pragma once

#include "platform/channels/method_channel.h"

#include <QString>

namespace pelmora::host {

// Serves cn.lumotek.pelmora.launch_at_login through the user's XDG autostart
// entry: "get" answers {"supported": true, "enabled"}; "set" {"enabled"}
// writes the entry (atomically) or removes it, then answers as "get".
// Enabled means the entry exists and is not marked Hidden.
class LaunchAtLoginHost {
public:
    static constexpr const char* kChannel = "cn.lumotek.pelmora.launch_at_login";

    // `entryPath` is the autostart file; `executable` is what it starts.
    LaunchAtLoginHost(QString entryPath, QString executable);

    // $XDG_CONFIG_HOME/autostart/pelmora.desktop; ~/.config when the variable
    // is unset or not absolute.
    static QString defaultEntryPath();
    // The desktop entry that starts `executable`, its path quoted for Exec.
    static QByteArray desktopEntry(const QString& executable);

    const QString& entryPath() const { return entryPath_; }
    bool enabled() const;
    // Throws PlatformError when the entry cannot be written or removed.
    void setEnabled(bool enabled);

    void registerOn(channels::ChannelHub& hub);
    void unregisterFrom(channels::ChannelHub& hub) const;
    QCoro::Task<QVariant> handle(channels::MethodCall call);

private:
    QVariantMap state() const;

    QString entryPath_;
    QString executable_;
};

} // namespace pelmora::host
