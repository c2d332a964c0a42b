#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace pelmora::ui {

// Where the vault syncs to. The configuration and the core name each by a
// stored string; syncBackendId and syncBackendFromId are the only places
// that know those strings.
enum class SyncBackend { localFolder, webdav, lan, icloud, dropbox, oneDrive, s3 };

// In the order the page lists them.
inline constexpr std::array<SyncBackend, 7> kSyncBackends = {
    SyncBackend::localFolder, SyncBackend::webdav,   SyncBackend::lan, SyncBackend::icloud,
    SyncBackend::dropbox,     SyncBackend::oneDrive, SyncBackend::s3,
};

// The stored name ("local_folder", "webdav", "lan", "icloud", "dropbox", "onedrive", "s3").
QString syncBackendId(SyncBackend backend);
// None for any other text, including a different case.
std::optional<SyncBackend> syncBackendFromId(QStringView id);

// Dropbox and OneDrive: signed in to through the browser.
inline bool isCloudDrive(SyncBackend backend)
{
    return backend == SyncBackend::dropbox || backend == SyncBackend::oneDrive;
}

} // namespace pelmora::ui
