/*
 * Points Qt at its portal theme through an environment variable, which Qt reads when the
 * application object is built.
 */
#include "host/portal_file_dialogs.h"

#include <QFileInfo>
#include <QLibraryInfo>

namespace pelmora::host {

QByteArray portalPlatformTheme(const QByteArray& chosen, const QString& pluginsDir)
{
    // A value of nothing but spaces counts as no choice.
    if (!chosen.trimmed().isEmpty() || pluginsDir.isEmpty())
        return {};
    if (!QFileInfo(pluginsDir + QStringLiteral("/platformthemes/libqxdgdesktopportal.so")).isFile())
        return {};
    return QByteArrayLiteral("xdgdesktopportal");
}

void preferPortalFileDialogs()
{
    const QByteArray theme =
        portalPlatformTheme(qgetenv("QT_QPA_PLATFORMTHEME"), QLibraryInfo::path(QLibraryInfo::PluginsPath));
    if (!theme.isEmpty())
        qputenv("QT_QPA_PLATFORMTHEME", theme);
}

} // namespace pelmora::host
