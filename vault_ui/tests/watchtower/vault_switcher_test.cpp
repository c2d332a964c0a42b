// The vault switcher: its menu entries, its name dialogs, and the whole
// create / switch / all vaults / rename / delete path over the real core.
#include "watch_app_fixture.h"

#include "vault_ui/settings/settings_dialog.h"
#include "vault_ui/shell/sidebar_selection.h"
#include "vault_ui/shell/vault_switcher.h"

#include "app_core/services/implementations/preferences_service.h"
#include "app_core/services/providers/service_providers.h"
#include "app_core/services/support/run_detached.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_menu.h"
#include "design_system/components/zavix_menu_panel.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

namespace pt = pelmora::testing;
using pelmora::ui::SwitcherChoice;
using pelmora::ui::SwitcherMenuEntry;
using pelmora::ui::VaultSwitcher;

QStringList switcherLabels(const QList<SwitcherMenuEntry>& entries)
{
    QStringList out;
    for (const SwitcherMenuEntry& e : entries)
        out << e.label;
    return out;
}

TEST(VaultSwitcherMenu, EntriesFollowTheScopeAndTheNumberOfVaults)
{
    const QList<pelmora::VaultListEntry> one{{QStringLiteral("default"), QStringLiteral("Personal")}};
    const QList<pelmora::VaultListEntry> two{{QStringLiteral("default"), QStringLiteral("Personal")},
                                             {QStringLiteral("w1"), QStringLiteral("Work")}};
    struct Case {
        const char* name;
        bool zh;
        QList<pelmora::VaultListEntry> vaults;
        bool scopeAll;
        QStringList labels;
    };
    const Case cases[] = {
        {"one vault: no delete", false, one, false,
         {QStringLiteral("All Vaults"), QStringLiteral("Personal  ·  Current"), QStringLiteral("New vault…"),
          QStringLiteral("Rename current…")}},
        {"all vaults marks only All Vaults", false, two, true,
         {QStringLiteral("All Vaults  ·  Current"), QStringLiteral("Personal"), QStringLiteral("Work"),
          QStringLiteral("New vault…"), QStringLiteral("Rename current…"), QStringLiteral("Delete current vault…")}},
        {"Chinese", true, two, false,
         {QStringLiteral("全部保险库"), QStringLiteral("Personal  ·  当前"), QStringLiteral("Work"),
          QStringLiteral("新建保险库…"), QStringLiteral("重命名当前…"), QStringLiteral("删除当前保险库…")}},
    };
    for (const Case& c : cases) {
        const QList<SwitcherMenuEntry> entries =
            pelmora::ui::switcherMenuEntries(c.zh, c.vaults, QStringLiteral("default"), c.scopeAll);
        EXPECT_EQ(switcherLabels(entries), c.labels) << c.name;
    }
    // A switch entry carries the vault's id, whatever its label says.
    const QList<SwitcherMenuEntry> entries = pelmora::ui::switcherMenuEntries(false, two, QStringLiteral("default"), false);
    EXPECT_EQ(entries[2].choice, (SwitcherChoice{SwitcherChoice::Kind::switchTo, QStringLiteral("w1"), QStringLiteral("Work")}));
}

class VaultSwitcherCore : public pt::WatchAppFixture {
protected:
    VaultSwitcher* switcher() const { return window->findChild<VaultSwitcher*>(); }

    // Opens the menu from the keyboard and clicks the entry whose label starts
    // so (or, for an empty text, the entry at that position).
    void choose(const QString& labelStart, int position = -1)
    {
        VaultSwitcher* s = switcher();
        ASSERT_TRUE(s);
        s->setFocus();
        QTest::keyClick(s, Qt::Key_Return);
        pelmora::ZavixMenuRow* row = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            int i = 0;
            for (pelmora::ZavixMenuRow* r : window->findChildren<pelmora::ZavixMenuRow*>()) {
                if (!r->isVisible())
                    continue;
                if (position >= 0 ? i == position : r->item().label.startsWith(labelStart))
                    row = r;
                ++i;
            }
            return row != nullptr;
        }, 5000)) << labelStart.toStdString();
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    }

    // Types into the open name dialog and presses Enter.
    void answerNameDialog(const QString& name)
    {
        pelmora::ZavixInput* input = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            input = window->findChild<pelmora::ZavixInput*>(QStringLiteral("vaultNameInput"));
            return input && input->isVisible();
        }, 5000));
        input->lineEdit()->selectAll();
        QTest::keyClicks(input->lineEdit(), name);
        QTest::keyClick(input->lineEdit(), Qt::Key_Return);
    }

    pelmora::ConfirmDialog* confirmDialog() const { return window->findChild<pelmora::ConfirmDialog*>(); }

    QString savedVault() const { return pelmora::PreferencesService(prefs()).activeVaultId(); }

    QString currentVault(pelmora::UiInstance* app)
    {
        app->container().invalidate(pelmora::currentVaultIdProvider);
        return pt::waitFor(app->container().future(pelmora::currentVaultIdProvider));
    }
};

} // namespace

TEST_F(VaultSwitcherCore, WorkVaultFromCreationToDeletionAndBackAfterARestart)
{
    createVault();
    pelmora::UiInstance* app = startUnlocked();
    ASSERT_TRUE(app);
    pelmora::rx::Container& c = app->container();
    addLogin(app, QStringLiteral("Mail"), QStringLiteral("pw-mail-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return switcher() != nullptr; }, 5000));

    // New vault "Work": the list shows only its (new) items.
    choose(QStringLiteral("New vault"));
    answerNameDialog(QStringLiteral("  Work "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == QStringLiteral("Created \"Work\""); }, 10000))
        << toastText().toStdString();
    const QString workId = savedVault();
    EXPECT_NE(workId, QStringLiteral("default"));
    EXPECT_EQ(currentVault(app), workId);
    EXPECT_FALSE(c.read(pelmora::vaultScopeAllProvider));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !titles(app).contains(QStringLiteral("Mail")); }, 5000));
    addLogin(app, QStringLiteral("Jira"), QStringLiteral("pw-jira-1"));
    addLogin(app, QStringLiteral("Wiki"), QStringLiteral("pw-wiki-1"));
    EXPECT_EQ(titles(app).size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return switcher()->headerLabel() == QStringLiteral("Work"); }, 5000))
        << switcher()->headerLabel().toStdString();

    // All vaults: every item, the header says so, the slice resets.
    c.set(pelmora::ui::sidebarSelectionProvider, pelmora::ui::SidebarSelection(pelmora::ui::SidebarSection::favorites));
    choose(QStringLiteral("All Vaults"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(app).size() == 3; }, 10000)) << titles(app).join(',').toStdString();
    EXPECT_TRUE(c.read(pelmora::vaultScopeAllProvider));
    EXPECT_EQ(c.read(pelmora::ui::sidebarSelectionProvider).section(), pelmora::ui::SidebarSection::all);
    ASSERT_TRUE(QTest::qWaitFor([&] { return switcher()->headerLabel() == QStringLiteral("All Vaults"); }, 5000));

    // Choosing Work while all vaults are shown narrows the list to it.
    choose(QStringLiteral("Work"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(app).size() == 2; }, 10000));
    EXPECT_FALSE(c.read(pelmora::vaultScopeAllProvider));
    EXPECT_EQ(savedVault(), workId);

    // Rename: the dialog comes filled, the name is trimmed.
    choose(QStringLiteral("Rename current"));
    answerNameDialog(QStringLiteral("Office"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == QStringLiteral("Renamed to \"Office\""); }, 10000))
        << toastText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return switcher()->headerLabel() == QStringLiteral("Office"); }, 5000));

    // Delete it with its items: moved to the first other vault, which becomes the saved one.
    choose(QStringLiteral("Delete current vault"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirmDialog() != nullptr; }, 5000));
    EXPECT_EQ(confirmDialog()->secondaryButton()->label(), QStringLiteral("Delete All"));
    QTest::mouseClick(confirmDialog()->confirmButton(), Qt::LeftButton);
    // Biometrics are unavailable here: the master password is asked for instead.
    pelmora::ZavixInput* password = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (pelmora::ZavixInput* i : window->findChildren<pelmora::ZavixInput*>())
            if (i->isVisible() && i->isObscured())
                password = i;
        return password != nullptr;
    }, 5000));
    QTest::keyClicks(password->lineEdit(), QString::fromLatin1(pt::kMaster));
    QTest::keyClick(password->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText().startsWith(QStringLiteral("Moved 2 items to \"")); }, 10000))
        << toastText().toStdString();
    EXPECT_TRUE(toastText().endsWith(QStringLiteral("\" and deleted \"Office\""))) << toastText().toStdString();
    EXPECT_EQ(savedVault(), QStringLiteral("default"));
    EXPECT_EQ(currentVault(app), QStringLiteral("default"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(app).size() == 3; }, 10000)) << titles(app).join(',').toStdString();
    const QList<pelmora::VaultListEntry> left = pt::waitFor(c.future(pelmora::vaultListProvider));
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].id, QStringLiteral("default"));
}

TEST_F(VaultSwitcherCore, ARestartOpensTheVaultLastSwitchedTo)
{
    createVault();
    pelmora::UiInstance* app = startUnlocked();
    ASSERT_TRUE(app);
    addLogin(app, QStringLiteral("Mail"), QStringLiteral("pw-mail-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return switcher() != nullptr; }, 5000));
    choose(QStringLiteral("New vault"));
    answerNameDialog(QStringLiteral("Work"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText().startsWith(QStringLiteral("Created")); }, 10000));
    const QString workId = savedVault();
    addLogin(app, QStringLiteral("Jira"), QStringLiteral("pw-jira-1"));
    // Back to the first vault (second entry, after All Vaults), then to Work again.
    choose(QString(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(app) == QStringList{QStringLiteral("Mail")}; }, 10000))
        << titles(app).join(',').toStdString();
    EXPECT_EQ(savedVault(), QStringLiteral("default"));
    choose(QStringLiteral("Work"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(app) == QStringList{QStringLiteral("Jira")}; }, 10000));
    EXPECT_EQ(savedVault(), workId);

    // The process starts again over the same data and preferences.
    instances.clear();
    pt::drainEvents();
    pelmora::core::processCore().reconfigure(pelmora::core::testing::fastConfig(dataPath.toStdString()));
    app = startUnlocked();
    ASSERT_TRUE(app);
    EXPECT_EQ(currentVault(app), workId);
    const pelmora::VaultInfo info = pt::waitFor(app->container().future(pelmora::vaultInfoProvider));
    EXPECT_EQ(info.vaultId, workId);
    ASSERT_TRUE(QTest::qWaitFor([&] { return switcher() != nullptr; }, 5000));
    // The list starts on all vaults; the menu marks Work as the current one.
    choose(QStringLiteral("Work"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(app) == QStringList{QStringLiteral("Jira")}; }, 10000))
        << titles(app).join(',').toStdString();
}

TEST_F(VaultSwitcherCore, NameDialogsAnswerTheTrimmedNameOrNothing)
{
    window->setLocale(QLocale(QLocale::English));
    pelmora::OverlayHost::of(window.get())->setAnimationsEnabled(false);
    struct Case {
        const char* name;
        pelmora::ui::VaultNameDialogKind kind;
        QString typed;
        bool cancel;
        std::optional<QString> answer;
        QString error;
    };
    using K = pelmora::ui::VaultNameDialogKind;
    const Case cases[] = {
        {"create trims", K::create, QStringLiteral("  Family "), false, QStringLiteral("Family"), {}},
        {"create refuses blank with a reason", K::create, QStringLiteral("   "), false, std::nullopt,
         QStringLiteral("Please enter a vault name")},
        {"rename ignores blank silently", K::rename, QStringLiteral("  "), false, std::nullopt, {}},
        {"cancel answers nothing", K::rename, QStringLiteral("Home"), true, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        bool answered = false;
        QString answer;
        bool named = false;
        pelmora::ui::SettingsDialog* dialog = pelmora::ui::openVaultNameDialog(
            window.get(), c.kind, QString(), [&](const std::optional<QString>& v) {
                answered = true;
                named = v.has_value();
                answer = v.value_or(QString());
            });
        auto* input = dialog->findChild<pelmora::ZavixInput*>(QStringLiteral("vaultNameInput"));
        ASSERT_TRUE(input) << c.name;
        QTest::keyClicks(input->lineEdit(), c.typed);
        if (c.cancel)
            QTest::mouseClick(dialog->findChild<pelmora::ZavixButton*>(QStringLiteral("vaultNameCancel")), Qt::LeftButton);
        else
            QTest::keyClick(input->lineEdit(), Qt::Key_Return);
        pt::drainEvents();
        if (c.answer) {
            ASSERT_TRUE(answered) << c.name;
            EXPECT_TRUE(named) << c.name;
            EXPECT_EQ(answer, *c.answer) << c.name;
        } else if (c.cancel) {
            ASSERT_TRUE(answered) << c.name;
            EXPECT_FALSE(named) << c.name;
        } else {
            // Still open, nothing answered.
            EXPECT_FALSE(answered) << c.name;
            EXPECT_FALSE(dialog->isClosing()) << c.name;
            auto* error = dialog->findChild<pelmora::ZavixLabel*>(QStringLiteral("vaultNameError"));
            EXPECT_EQ(error->isVisibleTo(dialog) ? error->text() : QString(), c.error) << c.name;
            dialog->close();
            pt::drainEvents();
            ASSERT_TRUE(answered) << c.name;
            EXPECT_FALSE(named) << c.name;
        }
    }
}
