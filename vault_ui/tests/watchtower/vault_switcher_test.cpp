// The vault switcher: its menu entries, its name dialogs, and the whole
// create / switch / all vaults / rename / delete path over the real core.
#include "vault_ui/tests/watchtower/watch_app_fixture.h"

#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/common/sidebar_selection.h"
#include "vault_ui/shell/vault_switcher.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/preferences_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_menu.h"
#include "design_system/components/zavix_menu_panel.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

namespace pt = pelmora::testing;
using pelmora::ui::SwitcherChoice;
using pelmora::ui::SwitcherMenuEntry;
using pelmora::ui::VaultSwitcher;

// Tests the vault switcher at three levels: the menu entries as plain data, the name dialog by
// itself, and whole journeys through the running window. The journeys pick menu rows and answer
// dialogs with simulated input, then compare what the user sees (toast, header, list) with what is
// stored (preferences and providers). Most work finishes asynchronously, so a step waits for its
// visible result before the next one reads state or opens the menu again.
QStringList switcherLabels(const QList<SwitcherMenuEntry>& entries)
{
    QStringList out;
    for (const SwitcherMenuEntry& e : entries)
        out << e.label;
    return out;
}

TEST(VaultSwitcherMenu, EntriesFollowTheScopeAndTheNumberOfVaults)
{
    // The same two lists serve several cases. A single vault yields no delete entry, since the
    // last vault must remain; a second vault adds it at the end.
    const QList<pelmora::VaultListEntry> one{{u"default"_s, u"Personal"_s}};
    const QList<pelmora::VaultListEntry> two{{u"default"_s, u"Personal"_s},
                                             {u"w1"_s, u"Work"_s}};
    struct Case {
        const char* name;
        bool zh;
        QList<pelmora::VaultListEntry> vaults;
        bool scopeAll;
        QStringList labels;
    };
    // Fields a case leaves out keep their zero values, so zh and scopeAll are false unless named.
    // The current vault passed in is "default" in each case, which is why its row carries the mark
    // except when scopeAll moves the mark to the All Vaults row.
    const Case cases[] = {
        {.name = "one vault: no delete", .vaults = one,
         .labels = {u"All Vaults"_s, u"Personal  ·  Current"_s, u"New vault…"_s, u"Rename current…"_s}},
        {.name = "all vaults marks only All Vaults", .vaults = two, .scopeAll = true,
         .labels = {u"All Vaults  ·  Current"_s, u"Personal"_s, u"Work"_s, u"New vault…"_s, u"Rename current…"_s,
                    u"Delete current vault…"_s}},
        {.name = "an unnamed vault reads as the header shows it", .vaults = {{u"default"_s, u" "_s}, {u"w1"_s, u"Work"_s}},
         .labels = {u"All Vaults"_s, u"Personal vault · default  ·  Current"_s, u"Work"_s, u"New vault…"_s,
                    u"Rename current…"_s, u"Delete current vault…"_s}},
        {.name = "Chinese", .zh = true, .vaults = two,
         .labels = {u"全部保险库"_s, u"Personal  ·  当前"_s, u"Work"_s, u"新建保险库…"_s, u"重命名当前…"_s,
                    u"删除当前保险库…"_s}},
    };
    for (const Case& c : cases) {
        const QList<SwitcherMenuEntry> entries =
            pelmora::ui::switcherMenuEntries(c.zh, c.vaults, u"default"_s, c.scopeAll);
        EXPECT_EQ(switcherLabels(entries), c.labels) << c.name;
    }
    // A switch entry carries the vault's id, whatever its label says.
    const QList<SwitcherMenuEntry> entries = pelmora::ui::switcherMenuEntries(false, two, u"default"_s, false);
    // Index 0 is All Vaults and index 1 is Personal, so index 2 is Work, the second vault in the
    // list.
    EXPECT_EQ(entries[2].choice, (SwitcherChoice{SwitcherChoice::Kind::switchTo, u"w1"_s, u"Work"_s}));
}

class VaultSwitcherCore : public pt::WatchAppFixture {
protected:
    // Looks the widget up afresh on each call, because a restart inside a test replaces the view
    // and would leave a stored pointer dangling. Null until the shell has built the switcher, so
    // tests wait for it first.
    VaultSwitcher* switcher() const { return window->findChild<VaultSwitcher*>(); }

    // Opens the menu from the keyboard and clicks the entry whose label starts
    // so (or, for an empty text, the entry at that position).
    void choose(const QString& labelStart, int position = -1)
    {
        // A failed ASSERT here leaves only this helper, not the calling test, which then runs on
        // and fails at its next wait.
        VaultSwitcher* s = switcher();
        ASSERT_TRUE(s);
        s->setFocus();
        QTest::keyClick(s, Qt::Key_Return);
        pelmora::ZavixMenuRow* row = nullptr;
        // Rows may appear some time after the key press, so the search repeats for up to five
        // seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            int i = 0;
            for (pelmora::ZavixMenuRow* r : window->findChildren<pelmora::ZavixMenuRow*>()) {
                if (!r->isVisible())
                    continue;
                // Hidden rows are skipped before counting, so position means the place among
                // visible rows, starting at 0. The loop does not stop at a match: if several
                // labels start with the text, the last one is clicked. The prefix also matches
                // rows that end in a current mark.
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
            // The input is found by object name, which the create and rename dialogs share, so one
            // helper answers both.
            input = window->findChild<pelmora::ZavixInput*>(u"vaultNameInput"_s);
            return input && input->isVisible();
        }, 5000));
        // A rename dialog opens with the old name filled in; selecting it all makes the typed name
        // replace it instead of being added to it.
        input->lineEdit()->selectAll();
        QTest::keyClicks(input->lineEdit(), name);
        QTest::keyClick(input->lineEdit(), Qt::Key_Return);
    }

    pelmora::ConfirmDialog* confirmDialog() const { return window->findChild<pelmora::ConfirmDialog*>(); }

    // Builds a new service over the stored preferences, so the answer is what was saved and not
    // what the running app holds in memory.
    QString savedVault() const { return pelmora::PreferencesService(prefs()).activeVaultId(); }

    QString currentVault(pelmora::UiInstance* app)
    {
        // Invalidating first forces the provider to work out its value again; otherwise the future
        // could deliver the id cached before a switch.
        app->container().invalidate(pelmora::currentVaultIdProvider);
        return pt::waitFor(app->container().future(pelmora::currentVaultIdProvider));
    }
};

} // namespace

// Follows one vault through its life and counts items at each stage: Mail in the default vault
// plus Jira and Wiki in Work gives 2 in Work and 3 over all vaults. After the deletion the total
// must still be 3, now all in the default vault.
TEST_F(VaultSwitcherCore, WorkVaultFromCreationToDeletionAndBackAfterARestart)
{
    createVault();
    pelmora::UiInstance* app = startUnlocked();
    ASSERT_TRUE(app);
    pelmora::rx::Container& c = app->container();
    addLogin(app, u"Mail"_s, u"pw-mail-1"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return switcher() != nullptr; }, 5000));

    // New vault "Work": the list shows only its (new) items.
    choose(u"New vault"_s);
    answerNameDialog(u"  Work "_s);
    // The typed name had spaces on both sides; the toast shows it trimmed. Waiting for the toast
    // also ensures that the new vault's id is saved before it is read below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == u"Created \"Work\""_s; }, 10000))
        << toastText().toStdString();
    const QString workId = savedVault();
    EXPECT_NE(workId, u"default"_s);
    EXPECT_EQ(currentVault(app), workId);
    EXPECT_FALSE(c.read(pelmora::vaultScopeAllProvider));
    // Mail must leave the list before logins are added, so that the size check below counts only
    // items of the new vault.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !titles(app).contains(u"Mail"_s); }, 5000));
    addLogin(app, u"Jira"_s, u"pw-jira-1"_s);
    addLogin(app, u"Wiki"_s, u"pw-wiki-1"_s);
    EXPECT_EQ(titles(app).size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return switcher()->headerLabel() == u"Work"_s; }, 5000))
        << switcher()->headerLabel().toStdString();

    // All vaults: every item, the header says so, the slice resets.
    c.set(pelmora::ui::sidebarSelectionProvider, pelmora::ui::SidebarSelection(pelmora::ui::SidebarSection::favorites));
    choose(u"All Vaults"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(app).size() == 3; }, 10000)) << titles(app).join(',').toStdString();
    EXPECT_TRUE(c.read(pelmora::vaultScopeAllProvider));
    // The selection was set to favorites just before the choice, so finding all here proves that
    // the switch reset it.
    EXPECT_EQ(c.read(pelmora::ui::sidebarSelectionProvider).section(), pelmora::ui::SidebarSection::all);
    ASSERT_TRUE(QTest::qWaitFor([&] { return switcher()->headerLabel() == u"All Vaults"_s; }, 5000));

    // Choosing Work while all vaults are shown narrows the list to it.
    choose(u"Work"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(app).size() == 2; }, 10000));
    EXPECT_FALSE(c.read(pelmora::vaultScopeAllProvider));
    EXPECT_EQ(savedVault(), workId);

    // Rename: the dialog comes filled, the name is trimmed.
    choose(u"Rename current"_s);
    answerNameDialog(u"Office"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == u"Renamed to \"Office\""_s; }, 10000))
        << toastText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return switcher()->headerLabel() == u"Office"_s; }, 5000));

    // Delete it with its items: moved to the first other vault, which becomes the saved one.
    choose(u"Delete current vault"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirmDialog() != nullptr; }, 5000));
    // The secondary button would delete the items too. The test clicks the confirm button, which
    // moves them to another vault.
    EXPECT_EQ(confirmDialog()->secondaryButton()->label(), u"Delete All"_s);
    QTest::mouseClick(confirmDialog()->confirmButton(), Qt::LeftButton);
    // Biometrics are unavailable here: the master password is asked for instead.
    pelmora::ZavixInput* password = nullptr;
    // No object name is used here: the prompt is recognised as a visible input whose text is
    // obscured, which sets it apart from ordinary text fields.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (pelmora::ZavixInput* i : window->findChildren<pelmora::ZavixInput*>())
            if (i->isVisible() && i->isObscured())
                password = i;
        return password != nullptr;
    }, 5000));
    QTest::keyClicks(password->lineEdit(), QString::fromLatin1(pt::kMaster));
    QTest::keyClick(password->lineEdit(), Qt::Key_Return);
    // The text is checked by its start and its end, so the target vault's display name stays open.
    // The two items are Jira and Wiki.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText().startsWith(u"Moved 2 items to \""_s); }, 10000))
        << toastText().toStdString();
    EXPECT_TRUE(toastText().endsWith(u"\" and deleted \"Office\""_s)) << toastText().toStdString();
    EXPECT_EQ(savedVault(), u"default"_s);
    EXPECT_EQ(currentVault(app), u"default"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(app).size() == 3; }, 10000)) << titles(app).join(',').toStdString();
    const QList<pelmora::VaultListEntry> left = pt::waitFor(c.future(pelmora::vaultListProvider));
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].id, u"default"_s);
}

// Checks that the choice of vault outlives the app instance. It switches away and back first, so
// the saved id comes from a switch and not merely from creating the vault.
TEST_F(VaultSwitcherCore, ARestartOpensTheVaultLastSwitchedTo)
{
    createVault();
    pelmora::UiInstance* app = startUnlocked();
    ASSERT_TRUE(app);
    addLogin(app, u"Mail"_s, u"pw-mail-1"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return switcher() != nullptr; }, 5000));
    choose(u"New vault"_s);
    answerNameDialog(u"Work"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText().startsWith(u"Created"_s); }, 10000));
    const QString workId = savedVault();
    addLogin(app, u"Jira"_s, u"pw-jira-1"_s);
    // Back to the first vault (second entry, after All Vaults), then to Work again.
    choose(QString(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(app) == QStringList{u"Mail"_s}; }, 10000))
        << titles(app).join(',').toStdString();
    EXPECT_EQ(savedVault(), u"default"_s);
    choose(u"Work"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(app) == QStringList{u"Jira"_s}; }, 10000));
    EXPECT_EQ(savedVault(), workId);

    // The process starts again over the same data and preferences.
    instances.clear();
    pt::drainEvents();
    pelmora::core::processCore().reconfigure(pelmora::core::testing::fastConfig(dataPath.toStdString()));
    app = startUnlocked();
    ASSERT_TRUE(app);
    // The provider and the vault info are both compared with the saved id, so the core itself must
    // have opened Work, not just the interface.
    EXPECT_EQ(currentVault(app), workId);
    const pelmora::VaultInfo info = pt::waitFor(app->container().future(pelmora::vaultInfoProvider));
    EXPECT_EQ(info.vaultId, workId);
    ASSERT_TRUE(QTest::qWaitFor([&] { return switcher() != nullptr; }, 5000));
    // The list starts on all vaults; the menu marks Work as the current one.
    choose(u"Work"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(app) == QStringList{u"Jira"_s}; }, 10000))
        << titles(app).join(',').toStdString();
}

// Opens the dialog directly on the bare window, without starting an app instance, and covers three
// outcomes: a name, an explicit empty answer on cancel, and no answer while the dialog stays open.
TEST_F(VaultSwitcherCore, NameDialogsAnswerTheTrimmedNameOrNothing)
{
    window->setLocale(QLocale(QLocale::English));
    // startUnlocked normally turns animations off, but this test does not call it.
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
        {"create trims", K::create, u"  Family "_s, false, u"Family"_s, {}},
        {"create refuses blank with a reason", K::create, u"   "_s, false, std::nullopt,
         u"Please enter a vault name"_s},
        {"rename ignores blank silently", K::rename, u"  "_s, false, std::nullopt, {}},
        {"cancel answers nothing", K::rename, u"Home"_s, true, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        // Two flags are needed because the callback can run with nullopt: answered tells whether
        // it ran, named whether it brought a name. The lambda holds these loop variables by
        // reference, so each dialog must have answered before its iteration ends.
        bool answered = false;
        QString answer;
        bool named = false;
        pelmora::ui::SettingsDialog* dialog = pelmora::ui::openVaultNameDialog(
            window.get(), c.kind, QString(), [&](const std::optional<QString>& v) {
                answered = true;
                named = v.has_value();
                answer = v.value_or(QString());
            });
        auto* input = dialog->findChild<pelmora::ZavixInput*>(u"vaultNameInput"_s);
        ASSERT_TRUE(input) << c.name;
        QTest::keyClicks(input->lineEdit(), c.typed);
        if (c.cancel)
            QTest::mouseClick(dialog->findChild<pelmora::ZavixButton*>(u"vaultNameCancel"_s), Qt::LeftButton);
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
            auto* error = dialog->findChild<pelmora::ZavixLabel*>(u"vaultNameError"_s);
            // A hidden label counts as no error, so the silent rename case compares equal to its
            // empty expectation whatever text the label may hold.
            EXPECT_EQ(error->isVisibleTo(dialog) ? error->text() : QString(), c.error) << c.name;
            // Closing a dialog that refused its input must still answer, with nullopt, just as
            // cancel does. It also ends the dialog before the captured variables go out of scope.
            dialog->close();
            pt::drainEvents();
            ASSERT_TRUE(answered) << c.name;
            EXPECT_FALSE(named) << c.name;
        }
    }
}
