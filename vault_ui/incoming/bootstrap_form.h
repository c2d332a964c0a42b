#pragma once

// What the set-up-from-sync page holds between its fields, scanned codes and
// the request it sends: kept apart from the widgets so the rules of when it
// may be sent and what it sends are plain functions.

#include "vault_ui/incoming/pairing_payloads.h"

#include "app_core/services/auth/auth_service.h"

#include <QString>
#include <QStringList>

#include "app_core/services/common/core_failure.h"

#include <optional>

namespace pelmora::ui {

// s3 and oneDrive have no tab: only a scanned set-up code leads there, and
// the code carries everything they need.
enum class SyncDestination { icloud, localFolder, webdav, dropbox, lan, s3, oneDrive };

// iCloud Drive comes only with Apple's system. Elsewhere the iCloud choices
// stay, in their unavailable state, and say so rather than send the person to
// settings that do not exist here.
inline constexpr bool kSystemHasICloud =
#ifdef Q_OS_MACOS
    true;
#else
    false;
#endif

// Where the page starts: iCloud where the system has it; elsewhere a folder
// that any desktop's sync client can keep.
inline constexpr SyncDestination kDefaultSyncDestination =
    kSystemHasICloud ? SyncDestination::icloud : SyncDestination::localFolder;

// The provider text the service takes: "icloud", "local_folder", ...
QString destinationWireName(SyncDestination destination);

class BootstrapForm {
public:
    SyncDestination destination = kDefaultSyncDestination;

    // Fields as the page stores them: the folder, URL and user trimmed, the
    // secrets as typed (a password of spaces is a password).
    void setFolderPath(const QString& text) { folderPath = text.trimmed(); }
    void setWebdavUrl(const QString& text) { webdavUrl = text.trimmed(); }
    void setWebdavUser(const QString& text) { webdavUser = text.trimmed(); }
    void setWebdavPassword(const QString& text) { webdavPassword = text; }
    void setDropboxToken(const QString& text) { dropboxToken = text; }
    void setMasterPassword(const QString& text) { masterPassword = text; }

    QString folderPath, webdavUrl, webdavUser, webdavPassword, dropboxToken, masterPassword;
    std::optional<QString> dropboxFolder;
    std::optional<QString> lanHost;
    std::optional<int> lanPort;
    std::optional<QString> lanCertificateId, lanPairingCode;
    std::optional<QString> targetVaultId;
    std::optional<QString> icloudContainer;
    // What an S3 or OneDrive set-up code carried, as it carried it.
    std::optional<BootstrapPayload> carried;
    bool busy = false;

    // Not busy, a master password, and the chosen destination's details.
    bool canSubmit() const;
    // For S3 and OneDrive: whether the scanned code carried all they need.
    bool carriesEnough() const;
    // The request for the chosen destination only; `target` overrides the
    // vault id a scanned code brought.
    BootstrapFromSyncArgs request(const std::optional<QString>& target = std::nullopt) const;

    enum class ScanOutcome { filled, unsupportedKind };
    // Fills the form from a scanned code in one step. A set-up code of a kind
    // the page cannot use keeps the destination and its values (its vault id
    // is still taken).
    ScanOutcome apply(const PairingPayload& payload);
};

// The vault ids of a core failure that reports several vaults on the remote:
// the comma-separated ids it names, each of the id alphabet (A–Z, a–z, 0–9,
// "_", "-"); the first other character ends the list. None for any other
// failure.
std::optional<QStringList> multipleVaultsOf(const CoreFailure& failure);

} // namespace pelmora::ui
