#pragma once

#include "platform/channels/method_channel.h"
#include "platform/log/logger.h"
#include "platform/rx/subscription.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace pelmora {

namespace rx {
class Container;
}
namespace bridge {
class ZavixBridge;
}
class Theme;

inline constexpr const char* kQaPanelChannel = "cn.lumotek.pelmora.qa_panel";

// The panel's own callbacks for the quick-access dialog. openMain asks the
// host to bring up the main window ({"editItemId"} or an empty map); a host
// error is logged, any other failure reaches the caller. setPinned sends and
// returns at once; any failure is logged.
QCoro::Task<void> qaOpenMainApp(channels::MethodChannel channel, log::Logger logger,
                                std::optional<QString> editItemId);
void qaSetPinned(channels::MethodChannel channel, log::Logger logger, bool pinned);

// Talks to the host over the panel channel: "shown" opens the quick-access
// dialog (after re-reading the lock state from the core), "hidden" closes
// it (or keeps it from opening when it comes while the list loads), and the
// host is told "close" whenever the dialog ends, even when it could not
// open. The item cache is emptied when the panel is hidden and whenever it
// finds the vault locked, so nothing decrypted waits in a hidden panel. An
// unlock in the open dialog loads the list and tells the host "unlocked", so
// the main window follows at once.
class QaHost : public QWidget {
    Q_OBJECT
public:
    QaHost(rx::Container& container, bridge::ZavixBridge& bridge, channels::Endpoint& endpoint, log::Logger logger,
           QWidget* parent = nullptr);
    ~QaHost() override;

    bool dialogOpen() const { return dialogOpen_; }

private:
    QCoro::Task<QVariant> onCall(channels::MethodCall call);
    QCoro::Task<void> openQa();
    // Asks the browser in front, through the core, for its tab's host.
    QCoro::Task<void> askTabOrigin();
    void clearItemCache();
    // Unlocked inside the open dialog: the list is loaded and the host told.
    QCoro::Task<void> afterUnlockInPanel();

    rx::Container& container_;
    bridge::ZavixBridge& bridge_;
    channels::MethodChannel channel_;
    log::Logger log_;
    rx::Subscription unlockWatch_;
    bool dialogOpen_ = false;
    // The lock flag as last seeded from the core or seen changed.
    bool knownUnlocked_ = false;
    // "hidden" came after the last "shown".
    bool panelHidden_ = false;
};

// The root of the panel window: its theme and language follow the live
// settings; transparent, with the host view filling it.
class QaPanelApp : public QWidget {
    Q_OBJECT
public:
    QaPanelApp(rx::Container& container, bridge::ZavixBridge& bridge, channels::Endpoint& endpoint,
               log::Logger logger, QWidget* parent = nullptr);
    ~QaPanelApp() override;

    QaHost* host() const { return host_; }

private:
    QaHost* host_;
    struct Dress;
    std::unique_ptr<Dress> dress_;
};

} // namespace pelmora
