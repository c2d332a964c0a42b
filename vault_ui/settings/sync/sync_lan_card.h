#pragma once

// The "act as sync source" card: this computer serving its vault to phones
// on the same network.

#include "app_core/services/sync/sync_service.h"

#include <functional>
#include <optional>

class QWidget;

namespace pelmora::ui {

struct SyncLanCardActions {
    std::function<void()> start;
    std::function<void()> stop;
    std::function<void()> closePairing;
};

// The card for the server's last known state (none: not read yet). While
// busy (a start or stop under way) its buttons do nothing. Texts follow
// context's language.
QWidget* buildSyncLanCard(const std::optional<LanServerInfo>& info, bool busy, const SyncLanCardActions& actions,
                          QWidget* parent, const QWidget* context);

} // namespace pelmora::ui
