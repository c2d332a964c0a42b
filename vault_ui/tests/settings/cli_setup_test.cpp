#include "vault_ui/settings/settings_page.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora::ui {
namespace {

void writeTool(const QString& path, QFileDevice::Permissions perms)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    ASSERT_TRUE(f.setPermissions(perms));
}

TEST(CliSetupTest, FindsOnlyTheOwnersToolBesideTheApp)
{
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    struct Case {
        const char* name;
        std::optional<QFileDevice::Permissions> perms; // none: no file
        bool found;
    };
    const Case cases[] = {
        {"missing", std::nullopt, false},
        {"owner only", owner | QFileDevice::ReadGroup | QFileDevice::ExeGroup, true},
        {"group writable", owner | QFileDevice::WriteGroup, false},
        {"world writable", owner | QFileDevice::WriteOther, false},
        {"not executable", QFileDevice::ReadOwner | QFileDevice::WriteOwner, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString tool = dir.filePath(QStringLiteral("pelmora-cli"));
        if (c.perms)
            writeTool(tool, *c.perms);
        // A tool on PATH is never taken instead.
        qputenv("PATH", dir.path().toUtf8());
        EXPECT_EQ(SettingsPage::locateCli(dir.path()).has_value(), c.found);
        // The dialog shows where the tool belongs either way.
        EXPECT_EQ(SettingsPage::cliPathForDisplay(dir.path()), tool);
    }
}

TEST(CliSetupTest, InstallCommandQuotesThePath)
{
    EXPECT_EQ(SettingsPage::cliInstallCommand(QStringLiteral("/opt/pelmora/pelmora-cli")),
              QStringLiteral("ln -s '/opt/pelmora/pelmora-cli' ~/.local/bin/pelmora"));
    EXPECT_EQ(SettingsPage::cliInstallCommand(QStringLiteral("/home/o'neil/My Apps/pelmora-cli")),
              QStringLiteral("ln -s '/home/o'\\''neil/My Apps/pelmora-cli' ~/.local/bin/pelmora"));
}

} // namespace
} // namespace pelmora::ui
