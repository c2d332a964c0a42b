#pragma once

// The "act as sync source" card: this computer serving its vault to phones
// on the same network.

#include "app_core/services/sync/sync_service.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;

namespace pelmora::rx {
class Container;
}

namespace pelmora::ui {

// The LAN source's state and actions; the page shows build()'s card and
// builds it again when onChanged says the state moved.
class SyncLanCard : public QObject {
public:
    // host: the page the card's toasts and texts belong to.
    SyncLanCard(rx::Container& container, QWidget* host);

    // The server's last known state (none: not read yet).
    const std::optional<LanServerInfo>& info() const { return info_; }
    // A start or stop is under way; the card's buttons do nothing.
    bool isBusy() const { return busy_; }

    // Reads the server's state again; a failed read keeps the last one.
    void refresh();
    // Serves the folder that folder() names.
    void start();
    void stop();
    void closePairing();

    // The card for the current state, texts in the host's language.
    QWidget* build(QWidget* parent) const;
    // What that card shows, to tell whether it is out of date.
    QVariant look() const;

    // The local sync folder as typed (the page's field).
    std::function<QString()> folder;
    // The state changed: the card shown is out of date.
    std::function<void()> onChanged;

private:
    void changed();

    rx::Container& container_;
    QPointer<QWidget> host_;
    std::optional<LanServerInfo> info_;
    bool busy_ = false;
};

} // namespace pelmora::ui
