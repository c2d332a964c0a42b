#pragma once

// The backend form's rules: what the typed fields make of a configuration,
// apart from the widgets that show them.

#include "vault_ui/settings/sync/sync_backend.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <variant>

class QWidget;

namespace pelmora {
class SyncService;
}

namespace pelmora::ui {

// The LAN port as typed (trimmed): a whole number 1–65535, or none.
std::optional<quint16> parseLanPort(const QString& text);

// The form as it stood when it was sent, untrimmed.
struct SyncFormInput {
    QString folder, webdavUrl, webdavUser, webdavPassword, dropboxFolder;
    QString s3Bucket, s3Region, s3AccessKey, s3SecretKey, s3Endpoint;
    QString lanHost, lanPort, lanPairingCode, lanCertificateId;
    // What the page found or was given rather than what was typed.
    std::optional<QString> icloudPath, dropboxToken, oneDriveToken, oneDriveExtra;
};

struct LocalFolderSync {
    QString folder;
    bool operator==(const LocalFolderSync&) const = default;
};
struct WebDavSync {
    QString url, user, password;
    bool operator==(const WebDavSync&) const = default;
};
struct IcloudSync {
    QString containerPath;
    bool operator==(const IcloudSync&) const = default;
};
struct LanSync {
    QString host;
    quint16 port = 0;
    QString certificateId, pairingCode;
    bool operator==(const LanSync&) const = default;
};
struct DropboxSync {
    QString accessToken;
    std::optional<QString> folder;
    bool operator==(const DropboxSync&) const = default;
};
struct OneDriveSync {
    QString accessToken;
    std::optional<QString> oauthExtra;
    bool operator==(const OneDriveSync&) const = default;
};
struct S3Sync {
    QString bucket, region, accessKeyId, secretKey;
    std::optional<QString> endpoint;
    bool operator==(const S3Sync&) const = default;
};
using SyncFormConfig = std::variant<LocalFolderSync, WebDavSync, IcloudSync, LanSync, DropboxSync, OneDriveSync, S3Sync>;

// Why a form cannot be saved yet, one reason per backend.
enum class SyncFormError {
    folderMissing,
    webdavIncomplete,
    icloudUnavailable,
    lanIncomplete,
    dropboxNotConnected,
    oneDriveNotConnected,
    s3Incomplete,
};

// The configuration the form asks for, or why it is refused. Secrets and the
// port are taken as typed (the port trimmed); other fields are trimmed, and an
// optional field left blank is none.
std::variant<SyncFormConfig, SyncFormError> parseSyncForm(SyncBackend backend, const SyncFormInput& input);

// The refusal as the banner shows it.
QString syncFormErrorText(SyncFormError error, const QWidget* context);

// The example path the local-folder field shows: a folder a desktop sync
// client keeps, as this system writes paths.
QString localSyncFolderExample();

// Hands the configuration to the service.
QCoro::Task<void> applySyncConfig(SyncService& service, SyncFormConfig config, std::optional<QString> conflictPolicy);

} // namespace pelmora::ui
