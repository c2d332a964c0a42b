// The history dialog over the real vault core: versions newest first, the
// changed marks, restoring a version.
#include "vault_ui/tests/utils/ui/real_input.h"
#include "vault_ui/tests/vault/actions/actions_fixture.h"

#include "vault_ui/common/mobile_sheet.h"
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/vault/item/item_history_section.h"

#include "design_system/components/secure_field.h"
#include "design_system/components/zavix_button.h"

#include "app_core/services/common/run_detached.h"

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

// Opens the history of a stored item over a real core and restores from it. itemWithTwoUpdates
// prepares an item with earlier contents, openHistory waits for the loaded section, and
// openVersion taps one of its rows and waits for the version's dialog. Rows run from newest to
// oldest, so row 0 is the latest version and the last row the first one. The helpers record a
// timeout but still return, so the tests check the pointers themselves before using them.
class ItemHistoryCoreTest : public ActionsOverCore {
protected:
    // Two updates of the password: the core keeps the earlier contents.
    QString itemWithTwoUpdates()
    {
        const QString id = stored(actionsLogin(u"Router"_s, u"first-password"_s));
        for (const char* password : {"second-password", "third-password"}) {
            // Each update starts from the item as read in full and replaces only its password.
            // Settling in between makes the second update build on the first, so the item ends
            // with third-password and its oldest version holds first-password.
            service->update(full(id).copyWith({.password = QString::fromLatin1(password)}));
            settle();
        }
        return id;
    }
    ItemHistorySection* openHistory(const QString& id)
    {
        act(id, u"View history"_s);
        ItemHistorySection* section = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                section = host->findChild<ItemHistorySection*>();
                // The section exists before its versions are there, so finding it is not enough:
                // rows and entries are read right after this.
                return section && section->isLoaded();
            },
            10000));
        return section;
    }
    VersionDialog* openVersion(ItemHistorySection* section, int row)
    {
        // The row must exist, as at() does no recovery for an index out of range.
        tap(section->rows().at(row));
        VersionDialog* dialog = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                dialog = host->findChild<VersionDialog*>();
                // Every state but loading ends the wait, so a test that needs the content checks
                // for shown.
                return dialog && dialog->state() != VersionDialog::State::loading;
            },
            10000));
        return dialog;
    }
};

TEST_F(ItemHistoryCoreTest, VersionsNewestFirstAndRestoringTheFirstBringsItsPasswordBack)
{
    const QString id = itemWithTwoUpdates();
    ItemHistorySection* section = openHistory(id);
    ASSERT_TRUE(section);
    const std::vector<ItemHistoryEntry>& entries = section->entries();
    ASSERT_GE(entries.size(), 2u);
    // Strictly falling, so two entries with the same version number fail as well.
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_GT(entries[i - 1].version, entries[i].version);
    ASSERT_EQ(section->rows().size(), qsizetype(entries.size()));

    // The oldest version: its password differs from the current one.
    const qint64 first = entries.back().version;
    VersionDialog* dialog = openVersion(section, int(section->rows().size()) - 1);
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->state(), VersionDialog::State::shown);
    QStringList changed;
    for (SecureField* field : dialog->fields()) {
        // A trailing widget is how a field is marked as changed. Only the password differs between
        // the first and the current version, so Username and Title must have none.
        if (field->options().trailing)
            changed << field->options().label;
    }
    EXPECT_TRUE(changed.contains(u"Password"_s));
    EXPECT_FALSE(changed.contains(u"Username"_s));
    EXPECT_FALSE(changed.contains(u"Title"_s));

    tap(dialog->restoreButton());
    ASSERT_TRUE(waitToast(u"Restored to version "_s + QString::number(first)));
    settle();
    EXPECT_EQ(full(id).password(), std::optional<QString>(u"first-password"_s));
    EXPECT_EQ(host->findChild<VersionDialog*>(), nullptr);
}

TEST_F(ItemHistoryCoreTest, AFailedRestoreKeepsTheDialogUsable)
{
    const QString id = itemWithTwoUpdates();
    ItemHistorySection* section = openHistory(id);
    ASSERT_TRUE(section);
    VersionDialog* dialog = openVersion(section, 0);
    ASSERT_TRUE(dialog);
    // Becomes null if the dialog is destroyed, so the wait below fails cleanly when the dialog has
    // closed, where the plain pointer would dangle.
    const QPointer<VersionDialog> guard(dialog);
    // The item leaves the core while the dialog is open.
    pelmora::testing::waitFor(bridge::permanentlyDeleteItem(bridge, id.toStdString(), std::nullopt));
    tap(dialog->restoreButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast() != nullptr; }, 10000));
    EXPECT_EQ(toast()->tone(), ToastTone::danger);
    // The toast can appear before the dialog has left its restoring state, so that is awaited
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard && !guard->isRestoring(); }, 5000));
    EXPECT_EQ(guard->restoreButton()->label(), u"Restore this version"_s);
}

// Escape closes the open version first, then the history.
TEST_F(ItemHistoryCoreTest, EscapeClosesTheVersionThenTheHistory)
{
    const QString id = itemWithTwoUpdates();
    ItemHistorySection* section = openHistory(id);
    ASSERT_TRUE(section);
    ASSERT_TRUE(openVersion(section, 0));
    // The key goes to the window and not to a particular dialog, so the app has to pick the layer
    // that closes.
    pressKey(host->window(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return host->findChild<VersionDialog*>() == nullptr;
        },
        5000))
        << "the version closing";
    // Checked before the second key: had the first one closed both layers, the last wait would
    // pass at once and prove nothing.
    ASSERT_NE(host->findChild<ItemHistorySection*>(), nullptr);
    pressKey(host->window(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return host->findChild<ItemHistorySection*>() == nullptr;
        },
        5000))
        << "the history closing";
}

TEST_F(ItemHistoryCoreTest, ItemAtItsFirstVersionHasNoHistoryEntry)
{
    const QString id = stored(actionsLogin(u"Fresh"_s));
    EXPECT_FALSE(openMore(showSelected(id)).contains(u"View history"_s));
}

TEST_F(ItemHistoryCoreTest, CopyingAVersionFieldRecordsUseOfTheSectionsItem)
{
    const QString id = itemWithTwoUpdates();
    ItemHistorySection* section = openHistory(id);
    ASSERT_TRUE(section);
    VersionDialog* dialog = openVersion(section, 0);
    ASSERT_TRUE(dialog);
    ASSERT_FALSE(dialog->fields().isEmpty());
    // May be empty if the item was never used. An empty value differs from any time, so the
    // comparison below works in that case too, and the ASSERT before it rules out a time that was
    // merely cleared.
    const std::optional<QDateTime> before = listed(id)->lastUsedAt();
    dialog->fields().first()->copy();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText().startsWith(u"Copied Title"_s); }, 5000))
        << toastText().toStdString();
    settle();
    ASSERT_TRUE(listed(id)->lastUsedAt());
    EXPECT_NE(listed(id)->lastUsedAt(), before);
}

TEST_F(ItemHistoryCoreTest, OnThePhoneLayoutTheHistoryIsASheetAndAVersionStillRestores)
{
    const QString id = itemWithTwoUpdates();
    // Resized before the dialog is opened, so the history is laid out for the narrow window from
    // the start.
    window.resize(390, 844);
    settle();
    // Opened directly and not through the menu. The call is started without waiting for its end,
    // so the section is searched for below.
    runDetached(showItemHistoryDialog(&window, *container, full(id)), log::Logger(), QString());
    ItemHistorySection* section = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            section = host->findChild<ItemHistorySection*>();
            return section && section->isLoaded();
        },
        10000));
    MobileSheet* sheet = nullptr;
    // Climbs from the section through its parents until one is a MobileSheet; sheet stays null if
    // the top is reached without one.
    for (QWidget* up = section->parentWidget(); up && !sheet; up = up->parentWidget())
        sheet = qobject_cast<MobileSheet*>(up);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), std::optional<QString>(u"View history"_s));
    // 844 * 0.85 is 717.4, cut to 717, so the sheet leaves at least 127 pixels of the window's
    // height.
    EXPECT_LE(sheet->height(), int(844 * 0.85));
    EXPECT_EQ(host->findChild<SettingsDialog*>(), nullptr);

    const qint64 first = section->entries().back().version;
    VersionDialog* dialog = openVersion(section, int(section->rows().size()) - 1);
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->state(), VersionDialog::State::shown);
    EXPECT_LE(dialog->card()->width(), 390);
    tap(dialog->restoreButton());
    ASSERT_TRUE(waitToast(u"Restored to version "_s + QString::number(first)));
    settle();
    EXPECT_EQ(full(id).password(), std::optional<QString>(u"first-password"_s));
}

} // namespace
} // namespace pelmora::ui::testing
