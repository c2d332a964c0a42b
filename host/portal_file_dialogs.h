#pragma once

#include <QByteArray>
#include <QString>

namespace pelmora::host {

// The platform theme to ask Qt for so that file dialogs are the desktop's
// own, opened through the desktop portal: Qt's portal theme when it is
// installed in `pluginsDir` and the user named no theme (`chosen`, the
// QT_QPA_PLATFORMTHEME value); empty to leave the choice to Qt.
QByteArray portalPlatformTheme(const QByteArray& chosen, const QString& pluginsDir);

// Before the application object: sets QT_QPA_PLATFORMTHEME as above. The
// portal theme keeps the desktop's own theme for everything else and falls
// back to it where no file-chooser portal answers.
void preferPortalFileDialogs();

} // namespace pelmora::host
