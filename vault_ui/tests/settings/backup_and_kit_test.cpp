// The encrypted backup's password and refusals, and the Emergency Kit whose
// key is replaced only once the kit is written.

#include "vault_ui/tests/settings/import_export_fixture.h"

#include "vault_ui/common/settings_rows.h"

#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"

#include "vault_ui/tests/utils/ui/real_input.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <csignal>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::ImportExportTest;

TEST_F(ImportExportTest, ExportPasswordIsTypedTwiceAndEnterInTheLastFieldSubmits)
{
    page->exportQzvault();
    SettingsDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        return (dialog = host->findChild<SettingsDialog*>(u"exportPasswordDialog"_s)) != nullptr;
    }, 5000));
    auto* first = dialog->findChild<ZavixInput*>(u"password"_s);
    auto* second = dialog->findChild<ZavixInput*>(u"confirm"_s);
    auto* error = dialog->findChild<ZavixLabel*>(u"error"_s);
    testing::clickThroughWindow(first->editor());
    ASSERT_TRUE(first->editor()->hasFocus());
    testing::typeText(&window, u"short"_s);
    testing::pressKey(&window, Qt::Key_Tab);
    ASSERT_TRUE(second->editor()->hasFocus());
    testing::typeText(&window, u"short"_s);
    testing::clickThroughWindow(dialog->findChild<ZavixButton*>(u"ok"_s));
    EXPECT_EQ(error->text(), u"Export password must be at least 8 characters"_s);

    testing::clickThroughWindow(first->editor());
    testing::pressKey(&window, Qt::Key_End);
    testing::typeText(&window, u"-and-long"_s);
    testing::pressKey(&window, Qt::Key_Tab);
    testing::pressKey(&window, Qt::Key_End);
    testing::typeText(&window, u"-and-lonG"_s);
    testing::clickThroughWindow(dialog->findChild<ZavixButton*>(u"ok"_s));
    EXPECT_EQ(error->text(), u"Passwords do not match"_s);
    testing::clickThroughWindow(second->editor());
    testing::pressKey(&window, Qt::Key_End);
    testing::pressKey(&window, Qt::Key_Backspace);
    testing::typeText(&window, u"g"_s);
    // Enter in the last field answers as OK does.
    const QPointer<SettingsDialog> asked(dialog);
    testing::pressKey(&window, Qt::Key_Return);
    EXPECT_TRUE(!asked || asked->isClosing());
    waitIdle();
    // The in-memory vault cannot make a bundle: the export went on past the
    // password and says why it stopped.
    EXPECT_TRUE(toastText().startsWith(u"Operation failed: "_s)) << toastText().toStdString();
}

TEST_F(ImportExportTest, EmergencyKitReplacesTheKeyOnlyOnceItsPlaceIsChosen)
{
    const auto run = [&] {
        page->saveEmergencyKit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->findChild<ConfirmDialog*>() != nullptr; }, 5000));
        QTest::mouseClick(host->findChild<ConfirmDialog*>()->confirmButton(), Qt::LeftButton);
        waitIdle();
    };
    // Cancelled save: the old key is untouched.
    nextSave = std::nullopt;
    run();
    container->read(vaultInfoServiceProvider);
    EXPECT_EQ(info->replaced, 0);
    EXPECT_EQ(suggested, u"Pelmora-Emergency-Kit.html"_s);

    // An unwritable place: still untouched.
    nextSave = dir.filePath(u"missing/kit.html"_s);
    run();
    EXPECT_EQ(info->replaced, 0);
    EXPECT_TRUE(toastText().startsWith(u"Operation failed: "_s)) << toastText().toStdString();

    // A good place: one new key, the kit written owner-only.
    const QString kitPath = dir.filePath(u"kit.html"_s);
    nextSave = kitPath;
    run();
    EXPECT_EQ(info->replaced, 1);
    QFile kit(kitPath);
    ASSERT_TRUE(kit.open(QIODevice::ReadOnly)) << toastText().toStdString();
    EXPECT_TRUE(kit.readAll().contains(info->current.toUtf8()));
    EXPECT_EQ(QFileInfo(kitPath).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    EXPECT_EQ(toastText(), u"Emergency Kit saved"_s);
}

TEST_F(ImportExportTest, BackupRefusalsAreSaidInTheirOwnWords)
{
    const auto tap = [&](const char* name) {
        auto* row = page->findChild<SettingsRow*>(QString::fromLatin1(name));
        ASSERT_NE(row, nullptr) << name;
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    };
    const auto answer = [&](const char* dialogName, const QStringList& fields) {
        SettingsDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return (dialog = host->findChild<SettingsDialog*>(QString::fromLatin1(dialogName))) != nullptr; }, 5000))
            << dialogName;
        for (const QString& field : fields)
            dialog->findChild<ZavixInput*>(field)->setText(u"backup pass"_s);
        QTest::mouseClick(dialog->findChild<ZavixButton*>(u"ok"_s), Qt::LeftButton);
    };

    // A wrong password is the backup's, not a KeePass database's.
    nextOpen = fixture(u"old.qzvault"_s, "QZVAULT/1 argon2id13\nAAAA\n");
    tap("qzvaultImport");
    answer("backupPasswordDialog", {u"password"_s});
    waitIdle();
    EXPECT_EQ(toastText(), u"Operation failed: Backup password is incorrect"_s);

    // A backup restore could not read is refused before anything is saved.
    tap("qzvaultExport");
    answer("exportPasswordDialog", {u"password"_s, u"confirm"_s});
    waitIdle();
    EXPECT_EQ(toastText(), u"Operation failed: The backup would be larger than 256 MiB, more than a "
                                          "restore can read — remove large attachments first"_s);
    EXPECT_TRUE(suggested.isEmpty());

    setZh(true);
    settle();
    tap("qzvaultImport");
    answer("backupPasswordDialog", {u"password"_s});
    waitIdle();
    EXPECT_EQ(toastText(), u"操作失败:备份密码错误"_s);
    setZh(false);
}

// A backup one byte over what a restore reads is refused by its size before
// it is read: the vault, which would call any backup's password wrong, never
// gets it. (Sparse: nothing of it is on disk.)
TEST_F(ImportExportTest, ABackupOverTheLimitIsRefusedBeforeItIsRead)
{
    const QString big = dir.filePath(u"big.qzvault"_s);
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(f.resize(kBackupImportLimit + 1));
    }
    nextOpen = big;
    auto* row = page->findChild<SettingsRow*>(u"qzvaultImport"_s);
    ASSERT_NE(row, nullptr);
    testing::clickThroughWindow(row);
    SettingsDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        return (dialog = host->findChild<SettingsDialog*>(u"backupPasswordDialog"_s)) != nullptr;
    }, 5000));
    ASSERT_TRUE(dialog->findChild<ZavixInput*>(u"password"_s)->editor()->hasFocus());
    testing::typeText(&window, u"backup password"_s);
    testing::pressKey(&window, Qt::Key_Return);
    waitIdle();
    EXPECT_EQ(toastText(), u"Operation failed: File is too large to import (256 MiB at most)"_s);
    QFile::remove(big);
}

// The Emergency Kit row tapped and the regeneration confirmed.
class EmergencyKitTest : public ImportExportTest {
protected:
    void startByTap()
    {
        container->read(vaultInfoServiceProvider);
        auto* row = page->findChild<SettingsRow*>(u"emergencyKit"_s);
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
        ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return host->findChild<ConfirmDialog*>() != nullptr; }, 5000));
        QTest::mouseClick(host->findChild<ConfirmDialog*>()->confirmButton(), Qt::LeftButton);
        settle();
    }
    // An earlier kit at the chosen place.
    QString oldKit()
    {
        const QString path = fixture(u"kit.html"_s, "old kit RK-OLD");
        nextSave = path;
        return path;
    }
    QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Nothing but the fixtures: no temporary kit left behind.
    QStringList leftovers()
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(EmergencyKitTest, OverwritesAnEarlierKitOnlyWithTheKitOfTheKeyNowInEffect)
{
    const QString path = oldKit();
    startByTap();
    waitIdle();
    EXPECT_EQ(info->replaced, 1);
    EXPECT_EQ(info->current, u"RK-NEW-1"_s);
    const QByteArray kit = contents(path);
    EXPECT_TRUE(kit.contains("RK-NEW-1")) << kit.left(200).toStdString();
    EXPECT_FALSE(kit.contains("old kit"));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(leftovers(), QStringList{u"kit.html"_s});
    EXPECT_EQ(toastText(), u"Emergency Kit saved"_s);
}

TEST_F(EmergencyKitTest, FinishesAndTellsTheWindowWhenThePageIsLeftMidway)
{
    const QString path = oldKit();
    container->read(vaultInfoServiceProvider);
    info->holdPrepare = async::Completer<void>();
    startByTap();
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return info->prepared == 1; }, 5000));
    // The person leaves the page while the new key is being made.
    delete page;
    page = nullptr;
    settle();
    info->holdPrepare->complete();
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return info->replaced == 1 && contents(path).contains("RK-NEW-1"); }, 5000))
        << "waited for the kit of the new key at the chosen place";
    EXPECT_EQ(leftovers(), QStringList{u"kit.html"_s});
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return toastText() == u"Emergency Kit saved"_s; }, 5000))
        << toastText().toStdString();
}

TEST_F(EmergencyKitTest, AFailedWriteKeepsTheOldKeyAndTheOldKit)
{
    const QString path = oldKit();
    // Files of this process may grow to a few bytes only: the kit's write fails
    // as on a full disk.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    startByTap();
    waitIdle();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousSignal);

    EXPECT_EQ(info->prepared, 1);
    EXPECT_EQ(info->replaced, 0);
    EXPECT_EQ(info->current, u"RK-OLD"_s);
    EXPECT_EQ(contents(path), QByteArray("old kit RK-OLD"));
    EXPECT_EQ(leftovers(), QStringList{u"kit.html"_s});
    EXPECT_TRUE(toastText().startsWith(u"Operation failed: "_s)) << toastText().toStdString();
}

TEST_F(EmergencyKitTest, ARefusedReplacementKeepsTheOldKitAndLeavesNoNewOne)
{
    const QString path = oldKit();
    container->read(vaultInfoServiceProvider);
    info->failCommit = CoreErrorKind::notUnlocked;
    startByTap();
    waitIdle();
    EXPECT_EQ(info->replaced, 0);
    EXPECT_EQ(contents(path), QByteArray("old kit RK-OLD"));
    EXPECT_EQ(leftovers(), QStringList{u"kit.html"_s});
    EXPECT_EQ(toastText(), u"Operation failed: Vault is not unlocked"_s);

    // A new place and a failed replacement: no kit of a key never in effect.
    nextSave = dir.filePath(u"new.html"_s);
    startByTap();
    waitIdle();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"new.html"_s)));
    EXPECT_EQ(leftovers(), QStringList{u"kit.html"_s});
}

} // namespace
} // namespace pelmora::ui
