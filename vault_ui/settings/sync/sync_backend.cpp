/*
 * Maps each backend to its stored name and back by searching one table in both directions, so a
 * name given by one function is understood by the other.
 */
#include "vault_ui/settings/sync/sync_backend.h"

namespace pelmora::ui {

namespace {

struct BackendName {
    SyncBackend backend;
    const char* id;
};

constexpr BackendName kBackendNames[] = {
    {SyncBackend::localFolder, "local_folder"}, {SyncBackend::webdav, "webdav"},     {SyncBackend::lan, "lan"},
    {SyncBackend::icloud, "icloud"},            {SyncBackend::dropbox, "dropbox"},   {SyncBackend::oneDrive, "onedrive"},
    {SyncBackend::s3, "s3"},
};

} // namespace

QString syncBackendId(SyncBackend backend)
{
    for (const BackendName& n : kBackendNames)
        if (n.backend == backend)
            return QString::fromLatin1(n.id);
    // Reached only by a backend without a row in the table, which gets a null string.
    return {};
}

std::optional<SyncBackend> syncBackendFromId(QStringView id)
{
    for (const BackendName& n : kBackendNames)
        if (id == QLatin1String(n.id))
            return n.backend;
    return std::nullopt;
}

} // namespace pelmora::ui
