// The attachments section over the real vault core: the size checked before
// reading, the stored size and type, the name reduced when saving.
#include "actions_fixture.h"

#include "vault_ui/vault/item/attachments_section.h"

#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"

#include <QFile>
#include <QFileInfo>

namespace pelmora::ui::testing {
namespace {

// Helpers that work by item id and look the section up again when they need it, because a change
// to the item may rebuild the panel and leave an earlier pointer stale.
class AttachmentsCoreTest : public ActionsOverCore {
protected:
    // Selects and shows the item first; null when that gives no panel.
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
        // The head goes in first and resize() then fills up with zero bytes: "hello" at size 1024
        // is 5 bytes of text and 1019 zeros. A head longer than the size would be cut.
        f.write(head);
        EXPECT_TRUE(f.resize(size));
        return path;
    }
    // Adds the file through the section's button; waits until it is idle again.
    void addThroughButton(const QString& id, const QString& path)
    {
        // Has to be set before the tap, which is what asks for a file.
        pickedPath = path;
        AttachmentsSection* section = sectionOf(id);
        // A fatal assertion ends only this helper, not the test that called it, so the tests check
        // the section again afterwards.
        ASSERT_TRUE(section);
        tap(section->addButton());
        // The long limit leaves room for the test that stores 50 MiB.
        ASSERT_TRUE(QTest::qWaitFor([&] { return section_(id) && !section_(id)->isBusy(); }, 60000));
        settle();
    }
    // Only looks, where sectionOf() selects: null while there is no pane or panel, or while the
    // panel shows another item.
    AttachmentsSection* section_(const QString& id)
    {
        auto* pane = static_cast<ItemDetailPane*>(shown.data());
        return pane && pane->panel() && pane->panel()->item().id() == id ? pane->panel()->attachmentsSection() : nullptr;
    }
    // Waits until the shown item lists this many attachments.
    AttachmentsSection* waitRows(const QString& id, int count)
    {
        // Running out of time is recorded but does not stop the test, and the result may then be
        // null or have another number of rows; callers assert on it before use.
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
    const QString id = stored(actionsLogin(QStringLiteral("Docs")));
    AttachmentsSection* section = sectionOf(id);
    ASSERT_TRUE(section && section->emptyLabel());
    addThroughButton(id, fileOf(QStringLiteral("readme.txt"), 1024, QByteArray("hello")));
    EXPECT_TRUE(waitToast(QStringLiteral("Added: readme.txt")));
    section = waitRows(id, 1);
    ASSERT_TRUE(section);
    EXPECT_EQ(section->rows()[0].name->text(), QStringLiteral("readme.txt"));
    EXPECT_EQ(section->rows()[0].detail->text(), QStringLiteral("1.0 KB · text/plain"));
}

TEST_F(AttachmentsCoreTest, FiftyMebibytesAreStoredAndOneByteMoreIsRefusedUnread)
{
    const QString id = stored(actionsLogin(QStringLiteral("Big")));
    // One byte over, and unreadable: only a check made before reading can
    // answer with the size.
    const QString over = fileOf(QStringLiteral("over.bin"), kAttachmentLimitBytes + 1);
    ASSERT_TRUE(QFile::setPermissions(over, QFileDevice::Permissions()));
    addThroughButton(id, over);
    ASSERT_TRUE(section_(id));
    // The limit is 50 × 1024 × 1024 = 52,428,800 bytes, so this file has 52,428,801. The refusal
    // shows in the section, and nothing may be stored.
    EXPECT_EQ(section_(id)->errorText(),
              QStringLiteral("File too large (>50 MiB) — chunked encryption is not supported in Phase 1"));
    EXPECT_TRUE(full(id).attachments().isEmpty());

    // Exactly at the limit is still accepted, and adding it must also clear the error left by the
    // refused file.
    addThroughButton(id, fileOf(QStringLiteral("exact.bin"), kAttachmentLimitBytes));
    AttachmentsSection* section = waitRows(id, 1);
    ASSERT_TRUE(section);
    EXPECT_TRUE(section->errorText().isEmpty());
    EXPECT_EQ(section->rows()[0].detail->text(), QStringLiteral("50.0 MB · application/octet-stream"));
    EXPECT_EQ(full(id).attachments().at(0).size, kAttachmentLimitBytes);
}

TEST_F(AttachmentsCoreTest, NameFromTheVaultIsSavedAsItsBaseNameOwnerOnly)
{
    const QString id = stored(actionsLogin(QStringLiteral("Escape")));
    // Added through the service and not the button, so that the name with its "../" parts reaches
    // the vault unchanged.
    pelmora::testing::waitFor(service->addAttachment(id, QByteArray("payload"), QStringLiteral("../../x"),
                                                     QStringLiteral("application/octet-stream")));
    settle();
    showSelected(id);
    AttachmentsSection* section = waitRows(id, 1);
    ASSERT_TRUE(section);
    tap(section->rows()[0].save);
    ASSERT_TRUE(waitToast(QStringLiteral("Saved to: ") + saveDir.filePath(QStringLiteral("x"))));
    // Only the last part of "../../x" is offered as the name, so the file ends up inside the
    // chosen folder and not two levels above it.
    EXPECT_EQ(suggestedNames, QStringList{QStringLiteral("x")});
    QFile saved(saveDir.filePath(QStringLiteral("x")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("payload"));
    // Masks out the owner's bits, so what remains must be empty: mode 0600 passes, while 0640
    // would leave ReadGroup.
    EXPECT_EQ(QFileInfo(saved).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                                | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

} // namespace
} // namespace pelmora::ui::testing
