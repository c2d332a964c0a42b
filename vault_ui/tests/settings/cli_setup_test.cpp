/*
 * Checks which file beside the app is accepted as the command-line tool, the shell line offered
 * for linking it, and the code box that copies such a line. The first two are plain function tests
 * over temporary directories and strings. The last puts a real widget in the helper window, clicks
 * its copy button, then reads the clipboard and the toast.
 */
#include "vault_ui/common/settings_blocks.h"
#include "vault_ui/settings/settings_cli_dialog.h"
#include "vault_ui/settings/settings_page.h"

#include "app_core/services/tools/mcp_setup_service.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"

#include "vault_ui/tests/utils/ui/helper_window.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// The permissions are set last and explicitly, so the file ends with exactly the given bits
// whatever the process umask is.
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
    // Reading and running by the group is accepted; one write bit for the group or for others is
    // enough to refuse the file, and so is a missing execute bit.
    const Case cases[] = {
        {"missing", std::nullopt, false},
        {"owner only", owner | QFileDevice::ReadGroup | QFileDevice::ExeGroup, true},
        {"group writable", owner | QFileDevice::WriteGroup, false},
        {"world writable", owner | QFileDevice::WriteOther, false},
        {"not executable", QFileDevice::ReadOwner | QFileDevice::WriteOwner, false},
    };
    // A new directory per case keeps the tool of one case from being found in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString tool = dir.filePath(u"pelmora-cli"_s);
        if (c.perms)
            writeTool(tool, *c.perms);
        // A tool on PATH is never taken instead.
        qputenv("PATH", dir.path().toUtf8());
        EXPECT_EQ(locateCliBeside(dir.path()).has_value(), c.found);
        // The dialog shows where the tool belongs either way.
        EXPECT_EQ(cliPathForDisplay(dir.path()), tool);
    }
}

TEST(CliSetupTest, InstallCommandQuotesThePath)
{
    EXPECT_EQ(cliInstallCommand(u"/opt/pelmora/pelmora-cli"_s),
              u"ln -s '/opt/pelmora/pelmora-cli' ~/.local/bin/pelmora"_s);
    // Inside single quotes a quote cannot be escaped, so the string is closed, an escaped quote
    // added and the string reopened: o'neil becomes o'\''neil. The space needs nothing more, and ~
    // stays outside the quotes so that the shell expands it.
    EXPECT_EQ(cliInstallCommand(u"/home/o'neil/My Apps/pelmora-cli"_s),
              u"ln -s '/home/o'\\''neil/My Apps/pelmora-cli' ~/.local/bin/pelmora"_s);
}

class SettingsCodeBoxTest : public testing::HelperWindowTest {};

TEST_F(SettingsCodeBoxTest, CopyButtonCopiesTheCodeInEitherLayout)
{
    for (const bool captioned : {false, true}) {
        SCOPED_TRACE(captioned);
        SettingsCodeBoxOptions o;
        o.objectName = u"code"_s;
        o.textName = u"codeText"_s;
        o.copyName = u"copy"_s;
        o.copiedToast = u"Copied"_s;
        if (captioned)
            o.caption = u"JSON"_s;
        const QString code = u"ln -s '/opt/p q/pelmora-cli' ~/.local/bin/pelmora"_s;
        auto* box = new SettingsCodeBox(code, o, &window);
        box->setGeometry(0, 0, 400, 120);
        box->show();
        settle();
        EXPECT_EQ(box->findChild<QLabel*>(u"codeText"_s)->text(), code);
        // The copy control is a different class in each layout; the casts give both branches one
        // type.
        QWidget* copy = captioned ? static_cast<QWidget*>(box->findChild<ZavixButton*>(u"copy"_s))
                                  : static_cast<QWidget*>(box->findChild<ZavixIconButton*>(u"copy"_s));
        ASSERT_NE(copy, nullptr);
        // The icon button is a plain one, not shown switched on.
        if (auto* icon = qobject_cast<ZavixIconButton*>(copy)) {
            EXPECT_FALSE(icon->isActive());
        }
        // Both rounds copy the same text, so without clearing, the second would pass on what the
        // first left.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(copy, Qt::LeftButton, {}, QPoint(copy->width() / 2, copy->height() / 2));
        settle();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), code);
        EXPECT_EQ(toastText(), u"Copied"_s);
        delete box;
        settle();
    }
}

} // namespace
} // namespace pelmora::ui
