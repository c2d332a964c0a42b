#pragma once

// Signing in to a cloud drive (Dropbox, OneDrive) through the browser: the
// service's calls for either drive behind one set of names.

#include "vault_ui/settings/sync/sync_backend.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace pelmora {
class SyncService;
}

namespace pelmora::ui {

// What a finished sign-in hands back; extra is OneDrive's, none when empty.
struct CloudDriveTokens {
    QString token;
    std::optional<QString> extra;
    bool operator==(const CloudDriveTokens&) const = default;
};

// The caller keeps service alive until each call ends.
QCoro::Task<QString> cloudDriveSignInStart(SyncService& service, SyncBackend drive);
QCoro::Task<CloudDriveTokens> cloudDriveSignInWait(SyncService& service, SyncBackend drive);
QCoro::Task<CloudDriveTokens> cloudDriveSubmitCode(SyncService& service, SyncBackend drive, std::optional<QString> code,
                                                   std::optional<QString> error, QString state);
QCoro::Task<void> cloudDriveSignInCancel(SyncService& service, SyncBackend drive);

} // namespace pelmora::ui
