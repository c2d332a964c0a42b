/*
 * Checks which platform theme name the host picks from the user's own choice and a plugin folder.
 * One temporary folder holds a file at the plugin's path, the other a directory of the same name,
 * and a table of cases feeds them in. An empty result stands for the portal theme not being
 * picked.
 */
#include "host/portal_file_dialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using pelmora::host::portalPlatformTheme;

TEST(PortalFileDialogsTest, ThePortalThemeOnlyWhenInstalledAndTheUserChoseNone)
{
    QTemporaryDir withPortal, without;
    ASSERT_TRUE(QDir(withPortal.path()).mkpath(u"platformthemes"_s));
    // The file is left empty: the installed cases pass on its presence alone.
    QFile plugin(withPortal.filePath(u"platformthemes/libqxdgdesktopportal.so"_s));
    ASSERT_TRUE(plugin.open(QIODevice::WriteOnly));
    plugin.close();
    // A folder of that name is no plugin.
    ASSERT_TRUE(QDir(without.path()).mkpath(u"platformthemes/libqxdgdesktopportal.so"_s));

    struct Case {
        const char* why;
        QByteArray chosen;
        QString plugins;
        QByteArray theme;
    };
    const Case cases[] = {
        {"installed, nothing chosen", {}, withPortal.path(), "xdgdesktopportal"},
        {"installed, only blanks chosen", " ", withPortal.path(), "xdgdesktopportal"},
        {"the user's own choice stays", "gtk3", withPortal.path(), {}},
        {"not installed", {}, without.path(), {}},
        {"no plugin folder known", {}, QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(portalPlatformTheme(c.chosen, c.plugins), c.theme);
    }
}
