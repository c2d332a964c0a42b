/*
 * Works the folder out from the environment anew on each call; a variable set to an empty text
 * counts as unset.
 */
#include "app_core/services/common/data_directory.h"

#include <QDir>

namespace pelmora {

QString dataDirectory()
{
    QString dir = qEnvironmentVariable("PELMORA_DATA_DIR");
    if (dir.isEmpty()) {
        const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
        dir = xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share/pelmora") : xdg + QStringLiteral("/pelmora");
    }
    return QDir::cleanPath(dir);
}

} // namespace pelmora
