// The attachments section over the real vault core: the size checked before
// reading, the stored size and type, the name reduced when saving.
#include "vault_ui/tests/vault/actions/actions_fixture.h"

#include "vault_ui/vault/item/attachments_section.h"

#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

// These tests work the attachments section of a shown item with clicks and compare what it paints
// with what the core holds. Each one stores a login and shows its detail; a file goes in by
// setting pickedPath before the add button is tapped, or straight through the service when its
// name could not come from a real file. A saved file lands in saveDir, and the name it was offered
// under is kept in suggestedNames. Adding and deleting finish later than the click, so the helpers
// poll the section now on show instead of trusting an earlier pointer.
class AttachmentsCoreTest : public ActionsOverCore {
protected:
    // Selects and shows the item anew; section_ only looks at what is already shown. Null when no
    // panel came up.
    AttachmentsSection* sectionOf(const QString& id)
    {
        ItemDetailPanel* panel = showSelected(id);
        return panel ? panel->attachmentsSection() : nullptr;
    }
    // A file of `size` bytes (sparse: made at once, whatever its size).
    QString fileOf(const QString& name, qint64 size, const QByteArray& head = {})
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(head);
        // Pads the head with zero bytes up to `size`: "hello" at 1024 is 5 bytes of text and 1019
        // zeros. A head longer than `size` would be cut.
        EXPECT_TRUE(f.resize(size));
        return path;
    }
    // Adds the file through the section's button; waits until it is idle again.
    void addThroughButton(const QString& id, const QString& path)
    {
        pickedPath = path;
        AttachmentsSection* section = sectionOf(id);
        ASSERT_TRUE(section);
        tap(section->addButton());
        // Asks section_ afresh on each poll, as the change may rebuild the detail. The minute
        // leaves room for the 50 MiB file. A failed ASSERT leaves only this helper, so callers
        // check the section again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return section_(id) && !section_(id)->isBusy(); }, 60000));
        settle();
    }
    // The section now on show, or null while the pane is gone, empty or on another item. The cast
    // is unchecked: `shown` must hold an item detail, so call showSelected first.
    AttachmentsSection* section_(const QString& id)
    {
        auto* pane = static_cast<ItemDetailPane*>(shown.data());
        return pane && pane->panel() && pane->panel()->item().id() == id ? pane->panel()->attachmentsSection() : nullptr;
    }
    // Waits until the shown item lists this many attachments.
    AttachmentsSection* waitRows(const QString& id, int count)
    {
        // A timeout is recorded as a failure but the section is still returned, with the wrong
        // rows or null, so callers test it before indexing. A count of 0 waits for the last row to
        // go.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                AttachmentsSection* s = section_(id);
                return s && s->rows().size() == count;
            },
            20000));
        return section_(id);
    }
};

TEST_F(AttachmentsCoreTest, SmallTextFileShowsItsSizeAndType)
{
    const QString id = stored(actionsLogin(u"Docs"_s));
    AttachmentsSection* section = sectionOf(id);
    ASSERT_TRUE(section && section->emptyLabel());
    addThroughButton(id, fileOf(u"readme.txt"_s, 1024, QByteArray("hello")));
    EXPECT_TRUE(waitToast(u"Added: readme.txt"_s));
    section = waitRows(id, 1);
    ASSERT_TRUE(section);
    EXPECT_EQ(section->rows()[0].name->text(), u"readme.txt"_s);
    EXPECT_EQ(section->rows()[0].detail->text(), u"1.0 KB · text/plain"_s);
}

// The limit is inclusive: exactly kAttachmentLimitBytes goes in, one byte more does not.
TEST_F(AttachmentsCoreTest, FiftyMebibytesAreStoredAndOneByteMoreIsRefusedUnread)
{
    const QString id = stored(actionsLogin(u"Big"_s));
    // One byte over, and unreadable: only a check made before reading can
    // answer with the size.
    const QString over = fileOf(u"over.bin"_s, kAttachmentLimitBytes + 1);
    ASSERT_TRUE(QFile::setPermissions(over, QFileDevice::Permissions()));
    addThroughButton(id, over);
    ASSERT_TRUE(section_(id));
    EXPECT_EQ(section_(id)->errorText(),
              u"File too large (>50 MiB) — chunked encryption is not supported in Phase 1"_s);
    // The refusal is checked in the core too, not just in the section's text.
    EXPECT_TRUE(full(id).attachments().isEmpty());

    addThroughButton(id, fileOf(u"exact.bin"_s, kAttachmentLimitBytes));
    AttachmentsSection* section = waitRows(id, 1);
    ASSERT_TRUE(section);
    EXPECT_TRUE(section->errorText().isEmpty());
    // Units step by 1024: 52,428,800 / 1,048,576 is 50.0, where steps of 1000 would print 52.4.
    // The label is rounded, so the next line compares the exact byte count.
    EXPECT_EQ(section->rows()[0].detail->text(), u"50.0 MB · application/octet-stream"_s);
    EXPECT_EQ(full(id).attachments().at(0).size, kAttachmentLimitBytes);
}

TEST_F(AttachmentsCoreTest, NameFromTheVaultIsSavedAsItsBaseNameOwnerOnly)
{
    const QString id = stored(actionsLogin(u"Escape"_s));
    // Added through the service because no picked file can carry a name with slashes in it.
    pelmora::testing::waitFor(service->addAttachment(id, QByteArray("payload"), u"../../x"_s,
                                                     u"application/octet-stream"_s));
    settle();
    showSelected(id);
    AttachmentsSection* section = waitRows(id, 1);
    ASSERT_TRUE(section);
    tap(section->rows()[0].save);
    ASSERT_TRUE(waitToast(u"Saved to: "_s + saveDir.filePath(u"x"_s)));
    // The save dialog is already offered the bare "x", so the name is reduced before the dialog
    // and not after it.
    EXPECT_EQ(suggestedNames, QStringList{u"x"_s});
    QFile saved(saveDir.filePath(u"x"_s));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("payload"));
    // Masks out the owner's bits: mode 0600 leaves nothing, while 0640 would leave ReadGroup and
    // fail.
    EXPECT_EQ(QFileInfo(saved).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                                | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

// The item changes while its delete is being confirmed: the section stays,
// and "Delete" still deletes; its error line outlives a change too.
TEST_F(AttachmentsCoreTest, TheSectionKeepsItsStateWhenTheItemChanges)
{
    const QString id = stored(actionsLogin(u"Kept"_s));
    pelmora::testing::waitFor(service->addAttachment(id, QByteArray("one"), u"one.txt"_s, u"text/plain"_s));
    settle();
    showSelected(id);
    AttachmentsSection* section = waitRows(id, 1);
    ASSERT_TRUE(section);

    tap(section->rows()[0].remove);
    ConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = host->findChild<ConfirmDialog*>()) != nullptr; }, 5000));
    service->toggleFavorite(id);
    settle();
    // Waits for the change to reach the core and for the section to sit in a window; comparing
    // pointers sooner could pass before any update arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return section_(id) && section_(id)->window() && full(id).favorite(); }, 10000));
    EXPECT_EQ(section_(id), section) << "the section was replaced by the change";
    // Looked up again, since the change might have closed the dialog found earlier.
    ASSERT_TRUE(host->findChild<ConfirmDialog*>());
    tap(host->findChild<ConfirmDialog*>()->confirmButton());
    EXPECT_TRUE(waitToast(u"Deleted"_s));
    settle();
    EXPECT_TRUE(waitRows(id, 0));
    EXPECT_TRUE(full(id).attachments().isEmpty());

    // A refused file's error line stays through the next change of the item.
    addThroughButton(id, fileOf(u"over.bin"_s, kAttachmentLimitBytes + 1));
    ASSERT_TRUE(section_(id));
    const QString refused = section_(id)->errorText();
    ASSERT_FALSE(refused.isEmpty());
    service->addTag(id, u"work"_s);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section_(id) && full(id).tags().contains(u"work"_s); }, 10000));
    EXPECT_EQ(section_(id)->errorText(), refused);
}

} // namespace
} // namespace pelmora::ui::testing
