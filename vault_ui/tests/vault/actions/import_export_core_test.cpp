// The export rows of the import page over the real core: what they write,
// and that a second data directory reads it back to the same items.
#include "app_core/services/common/data_directory.h"
#include "vault_ui/tests/utils/ui/real_input.h"
#include "vault_ui/tests/vault/actions/actions_fixture.h"

#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/common/settings_rows.h"
#include "vault_ui/utils/master_password_prompt.h"

#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "vault_core/storage/sqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>

#include <filesystem>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

// One item the CSV must carry, and its row as written.
struct CsvRoundTripCase {
    QString title, url, username, password, notes;
    // The whole line as it stands in the file, in the header's order and without its line end.
    // Titles must differ between cases, because the items are found again by title.
    QByteArray row;
};

// Shows the import page in the fixture's window and takes each action the way a person does:
// tapRow starts it, confirmRisk and enterMaster answer what it asks, awaitDialog finds a password
// dialog, and waitIdle ends it. Only then are the toast, the file in saveDir and suggestedNames
// checked. Imports read pickedPath, which has to be set before the row is tapped.
// useSecondDirectory turns the same page, service and bridge to an empty account, so whatever
// shows up afterwards came from the imported file.
class ImportExportCoreTest : public ActionsOverCore {
protected:
    void SetUp() override
    {
        ActionsOverCore::SetUp();
        ASSERT_TRUE(second.isValid());
        auto* p = new ImportExportPage(*container, &window);
        p->setGeometry(window.rect());
        p->show();
        shown = p;
        settle();
    }
    // A test stopped by a failed ASSERT can leave dialogs open. They are closed here while the
    // page and its window still exist, and settle lets the closing finish before the base fixture
    // goes.
    void TearDown() override
    {
        for (SettingsDialog* d : host->findChildren<SettingsDialog*>())
            d->close();
        if (auto* confirm = host->findChild<ConfirmDialog*>())
            confirm->dismiss();
        settle();
        ActionsOverCore::TearDown();
    }
    // The cast holds because SetUp puts an ImportExportPage in `shown`; a test that shows
    // something else must not call this.
    ImportExportPage* page() const { return static_cast<ImportExportPage*>(shown.data()); }

    void tapRow(const char* name)
    {
        // Clears the toast of the action before, so that a later waitToast or toastText can only
        // see what this row brings.
        if (auto* queue = host->findChild<ToastQueue*>())
            queue->dismissCurrent();
        settle();
        auto* r = page()->findChild<SettingsRow*>(QString::fromLatin1(name));
        ASSERT_NE(r, nullptr) << name;
        tap(r);
    }
    // The actions run on after the click, so files, toasts and items are looked at only once the
    // page is no longer busy.
    void waitIdle() { ASSERT_TRUE(QTest::qWaitFor([this] { return !page()->isBusy(); }, 30000)); settle(); }
    void confirmRisk()
    {
        ConfirmDialog* d = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (d = host->findChild<ConfirmDialog*>()) != nullptr; }, 5000));
        QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
    }
    // No biometrics here: the action asks for the master password, checked by the core.
    void enterMaster(const QString& password)
    {
        // Only submits the password and does not wait for the verdict. When it is wrong the prompt
        // stays open, and the caller has to deal with it before waitIdle can succeed.
        MasterPasswordPrompt* p = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (p = host->findChild<MasterPasswordPrompt*>()) != nullptr; }, 5000));
        QTest::keyClicks(p->input()->lineEdit(), password);
        QTest::keyClick(p->input()->lineEdit(), Qt::Key_Return);
    }
    SettingsDialog* awaitDialog(const QString& name)
    {
        SettingsDialog* found = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Passes over a dialog still on its way out: a second export or restore opens one
                // of the same name, and typing into the old one would be lost. On a timeout the
                // failure is recorded and null returned.
                for (SettingsDialog* d : host->findChildren<SettingsDialog*>(name))
                    if (!d->isClosing())
                        found = d;
                return found != nullptr;
            },
            10000))
            << name.toStdString();
        return found;
    }
    // The process core moves to a second data directory with an account of its own.
    void useSecondDirectory()
    {
        core::SessionConfig config;
        config.dataDir = second.path().toStdString();
        config.kdfParams = core::kdf::Params{1, 8192};
        // The order matters: the core must point at the new directory before the account is
        // created, or the first one would be touched. The service goes on listing the first
        // directory's items until refresh.
        core::processCore().reconfigure(config);
        pelmora::testing::waitFor(bridge::setActiveVault(bridge, "default"));
        pelmora::testing::waitFor(bridge::createVault(bridge, "second device master"));
        pelmora::testing::waitFor(service->refresh());
        settle();
        // Starting from nothing is what lets the tests credit every later item to the import.
        ASSERT_TRUE(service->items().isEmpty());
    }
    // Gives the first match, so titles have to be unique within a test. The result is a listed
    // item; the tests call full() on its id before comparing secrets.
    std::optional<VaultItem> titled(const QString& title) const
    {
        for (const VaultItem& i : service->items())
            if (i.title() == title)
                return i;
        return std::nullopt;
    }
    // Every item as "title|archived|trashed", sorted.
    QStringList inventory() const
    {
        // The flags print as 0 or 1, so an archived item reads "Old router|1|0". Sorting makes two
        // directories comparable whatever order they list in. Favorites are not part of the line.
        QStringList out;
        for (const VaultItem& i : service->items())
            out << u"%1|%2|%3"_s.arg(i.title()).arg(i.isArchived()).arg(i.isTrashed());
        out.sort();
        return out;
    }
    static bool ownerOnly(const QString& path)
    {
        // The mode must be exactly 0600: 0640 fails, and so do 0400 and 0700. A missing file fails
        // as well.
        const auto perms = std::filesystem::status(path.toStdString()).permissions();
        return perms == (std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        // A file that does not open is recorded as a failure and reads as empty, so a check that
        // something is absent must not be taken alone.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    }
    // The encrypted export as a person makes it: the row, the master
    // password, the backup password typed twice (a click into the field,
    // Tab to the next), OK.
    void exportBackup()
    {
        tapRow("qzvaultExport");
        enterMaster(QString::fromLatin1(kActionsMaster));
        SettingsDialog* ask = awaitDialog(u"exportPasswordDialog"_s);
        ASSERT_NE(ask, nullptr);
        clickThroughWindow(ask->findChild<ZavixInput*>(u"password"_s)->editor());
        typeText(&window, u"backup pass"_s);
        pressKey(&window, Qt::Key_Tab);
        typeText(&window, u"backup pass"_s);
        clickThroughWindow(ask->findChild<ZavixButton*>(u"ok"_s));
        // Leaves the outcome to the caller, since the same steps serve a save dialog that is
        // cancelled and one that is accepted.
        waitIdle();
    }
    QString storedLogin(const QString& title, const QString& url, const QString& user, const QString& password,
                        const QString& notes)
    {
        VaultItemFields f;
        f.kind = ItemKind::login;
        f.title = title;
        f.createdAt = f.updatedAt = QDateTime::currentDateTimeUtc();
        // Empty url, user and notes are left unset rather than stored as empty strings; the
        // password is set even when empty.
        if (!url.isEmpty())
            f.urls = {url};
        if (!user.isEmpty())
            f.username = user;
        f.password = password;
        if (!notes.isEmpty())
            f.notes = notes;
        return stored(VaultItem(std::move(f)));
    }

    QTemporaryDir second;
};

TEST_F(ImportExportCoreTest, PlainCsvIsPrivateQuotedAndReadsBackAsBrowserCsv)
{
    // Each case covers one rule of the format. A field holding a comma, a quote or a line break is
    // put in quotes, and quotes inside it are doubled: say "hi" becomes "say ""hi""". Line breaks
    // within a field stay as they were, LF or CRLF. Empty fields leave only their commas, as in
    // Lines,,,pw.
    const CsvRoundTripCase cases[] = {
        {"Comma, Inc", "https://comma.example", "ann", "plain", "", "\"Comma, Inc\",https://comma.example,ann,plain,"},
        {"Quote", "https://q.example", "bob", "say \"hi\"", "", "Quote,https://q.example,bob,\"say \"\"hi\"\"\","},
        {"Lines", "", "", "pw", "one\ntwo", "Lines,,,pw,\"one\ntwo\""},
        {"Windows note", "https://w.example", "dee", "pw2", "a\r\nb", "Windows note,https://w.example,dee,pw2,\"a\r\nb\""},
        // Spaces alone are not quoted; the password comes back untrimmed.
        {"Spaces", "https://s.example", "cy", "   ", "", "Spaces,https://s.example,cy,   ,"},
        {"银行", "https://bank.example/login?a=1", "mei", "密码 pw", "备注", "银行,https://bank.example/login?a=1,mei,密码 pw,备注"},
    };
    for (const CsvRoundTripCase& c : cases)
        storedLogin(c.title, c.url, c.username, c.password, c.notes);
    // Archived and trashed items stay out of the file.
    service->setArchived(storedLogin("Archived one", "https://a.example", "x", "secret-a", ""), true);
    service->deleteItem(storedLogin("Trashed one", "https://t.example", "y", "secret-t", ""));
    settle();

    tapRow("plainCsv");
    confirmRisk();
    enterMaster(QString::fromLatin1(kActionsMaster));
    waitIdle();
    ASSERT_EQ(suggestedNames.size(), 1);
    // The digits differ from run to run, so the name is matched by pattern and the path below is
    // built from the name really offered.
    EXPECT_TRUE(QRegularExpression(u"^Pelmora-\\d{13}\\.csv$"_s).match(suggestedNames[0]).hasMatch())
        << suggestedNames[0].toStdString();
    const QString path = saveDir.filePath(suggestedNames[0]);
    // Eight logins were stored; the archived and the trashed one are not counted, which leaves
    // six.
    EXPECT_TRUE(waitToast(u"Exported 6 items to %1"_s.arg(path)));
    EXPECT_TRUE(ownerOnly(path));

    const QByteArray csv = contents(path);
    EXPECT_TRUE(csv.startsWith("name,url,username,password,note\r\n")) << "no byte-order mark, header first";
    EXPECT_FALSE(csv.endsWith("\r\n"));
    // The file has no line end after its last row. Adding one puts every row, first and last
    // included, between two CRLFs, so a row is matched whole and not as part of a longer one.
    const QByteArray framed = csv + "\r\n";
    for (const CsvRoundTripCase& c : cases)
        EXPECT_TRUE(framed.contains("\r\n" + c.row + "\r\n")) << c.row.toStdString() << "\nin\n" << csv.toStdString();
    // Looks for the passwords and not the titles, so a secret that slipped in under any other
    // field would show too.
    EXPECT_FALSE(csv.contains("secret-a"));
    EXPECT_FALSE(csv.contains("secret-t"));

    // Another device reads the file as a browser CSV and holds the same fields.
    useSecondDirectory();
    pickedPath = path;
    tapRow("chromeCsv");
    waitIdle();
    EXPECT_TRUE(waitToast(u"Chrome: 6 imported / 0 skipped"_s));
    ASSERT_EQ(service->items().size(), qsizetype(std::size(cases)));
    for (const CsvRoundTripCase& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const std::optional<VaultItem> listed = titled(c.title);
        ASSERT_TRUE(listed.has_value());
        // Found by title and then read in full, so the fields compared come from the second
        // directory's own record.
        const VaultItem item = full(listed->id());
        // A login without an address must come back with no urls at all, not with one empty url.
        EXPECT_EQ(item.urls(), c.url.isEmpty() ? QStringList() : QStringList{c.url});
        EXPECT_EQ(item.username().value_or(QString()), c.username);
        // Compared as an optional, unlike username and notes: the password has to be present, and
        // its three spaces must survive.
        EXPECT_EQ(item.password(), std::optional<QString>(c.password));
        EXPECT_EQ(item.notes().value_or(QString()), c.notes);
    }
}

// Stops the export once at each gate, first at the risk dialog and then at the master password,
// and expects no file either time.
TEST_F(ImportExportCoreTest, PlainCsvWritesNothingUnlessConfirmedTwice)
{
    storedLogin("Kept", "https://k.example", "u", "pw", "");
    // The risk dialog dismissed: no password asked, nothing saved.
    tapRow("plainCsv");
    ConfirmDialog* risk = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (risk = host->findChild<ConfirmDialog*>()) != nullptr; }, 5000));
    // The dialog paints plain text: no emphasis markers in its wording.
    EXPECT_TRUE(risk->accessibleDescription().contains(u"unencrypted passwords"_s));
    EXPECT_FALSE(risk->accessibleDescription().contains(u"**"_s));
    QTest::mouseClick(risk->cancelButton(), Qt::LeftButton);
    waitIdle();
    // Cancelling the risk dialog ends the action there; the password prompt must not follow it.
    EXPECT_EQ(host->findChild<MasterPasswordPrompt*>(), nullptr);
    // A wrong master password keeps the prompt open; cancelling it ends with the cancelled text.
    tapRow("plainCsv");
    confirmRisk();
    enterMaster(u"not the master"_s);
    MasterPasswordPrompt* prompt = nullptr;
    // The core's answer comes after the key press. The error text shows that the password was
    // turned down and the prompt is still open, so the cancel below closes a prompt that has
    // already refused once.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            prompt = host->findChild<MasterPasswordPrompt*>();
            return prompt && !prompt->errorText().isEmpty();
        },
        10000));
    QTest::mouseClick(prompt->cancelButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_TRUE(waitToast(u"Authentication cancelled — action not performed"_s));
    // No name was suggested, so the save dialog was never reached on either try.
    EXPECT_TRUE(suggestedNames.isEmpty());
    EXPECT_TRUE(QDir(saveDir.path()).entryList(QDir::Files).isEmpty());
}

// An item whose content no longer opens (another item's put in its place
// behind the app's back) is left out of the backup, and the toast says so,
// as the CSV export's does.
TEST_F(ImportExportCoreTest, AnEncryptedBackupThatLeavesADamagedItemOutSaysSo)
{
    for (const char* title : {"Mail", "Bank", "Forum"})
        storedLogin(QString::fromUtf8(title), "https://site.example", "me", u"pw-"_s + title, "");
    settle();
    {
        // A second connection to the vault file, kept in its own block so that it is closed before
        // the export reads the same file.
        core::sql::Database raw(std::filesystem::path(dir.path().toStdString()) / "vaults" / "default.db", false);
        auto s = raw.prepare("UPDATE items SET content = (SELECT content FROM items WHERE id = ?) WHERE id = ?");
        const std::string mail = titled(u"Mail"_s)->id().toStdString(), bank = titled(u"Bank"_s)->id().toStdString();
        // The first mark is the source and the second the target: Bank's row receives Mail's
        // content, which does not open under Bank. Mail and Forum stay whole, hence the count of 1
        // in the toast. The two strings must live until run, since only views of them are bound.
        s.bind(1, std::string_view(mail)).bind(2, std::string_view(bank)).run();
    }
    exportBackup();
    ASSERT_EQ(suggestedNames.size(), 1);
    const QString bundle = saveDir.filePath(suggestedNames[0]);
    EXPECT_TRUE(waitToast(u"Encrypted export saved to %1 (1 could not be read and were left out)"_s.arg(bundle)));
}

// Takes a backup twice, once with the save cancelled and once for real, then restores it
// elsewhere, first with a wrong password and then with the right one.
TEST_F(ImportExportCoreTest, EncryptedBackupRestoresEveryItemIntoAnotherDataDirectory)
{
    for (const char* title : {"Mail", "Bank", "Forum", "Old router"})
        storedLogin(QString::fromUtf8(title), "https://site.example", "me", u"pw-"_s + title, "");
    service->setArchived(titled(u"Old router"_s)->id(), true);
    service->toggleFavorite(titled(u"Mail"_s)->id());
    settle();
    const QStringList before = inventory();

    // The core writes the backup aside before the save dialog; saved or not,
    // nothing of it stays there.
    const auto staged = [] {
        // Covers both the finished name and the temporary one, which starts with two dots. Names
        // with a leading dot are listed only with QDir::Hidden; without it the list would be empty
        // whatever was left behind.
        return QDir(dataDirectory()).entryList({u".backup-*"_s, u"..backup-*"_s}, QDir::Files | QDir::Hidden);
    };
    // One an app left behind when it quit with the save dialog open goes too,
    // and one an export killed while writing left under its temporary name.
    for (const QString& name : {u".backup-left.qzvault"_s, u"..backup-killed.qzvault.k3xq7bzr2m4d.tmp"_s}) {
        QFile left(QDir(dataDirectory()).filePath(name));
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.write("partial backup");
        left.close();
    }
    cancelSave = true;
    exportBackup();
    // The name is recorded even though the save is cancelled, which proves the export got as far
    // as the dialog. The list is cleared below so that the next export's name is again the first.
    EXPECT_EQ(suggestedNames.size(), 1);
    EXPECT_TRUE(QDir(saveDir.path()).entryList(QDir::Files).isEmpty());
    // Empty means that this run's own staged file and the two planted ones are all gone.
    EXPECT_EQ(staged(), QStringList());
    cancelSave = false;
    suggestedNames.clear();
    exportBackup();
    ASSERT_EQ(suggestedNames.size(), 1);
    const QString bundle = saveDir.filePath(suggestedNames[0]);
    EXPECT_TRUE(waitToast(u"Encrypted export saved to %1"_s.arg(bundle)));
    EXPECT_TRUE(ownerOnly(bundle));
    // A stored password must not be readable anywhere in the bundle.
    EXPECT_FALSE(contents(bundle).contains("pw-Bank"));
    EXPECT_TRUE(container->read(recoveryBackupDoneProvider));
    EXPECT_EQ(staged(), QStringList());

    useSecondDirectory();
    pickedPath = bundle;
    // A failed ASSERT in here leaves only the lambda, so the checks after each call still run.
    const auto restore = [&](const QString& password) {
        tapRow("qzvaultImport");
        SettingsDialog* d = awaitDialog(u"backupPasswordDialog"_s);
        ASSERT_NE(d, nullptr);
        // The field opens focused; Enter answers.
        typeText(&window, password);
        pressKey(&window, Qt::Key_Return);
        waitIdle();
    };
    // A wrong password restores nothing and says so.
    restore(u"wrong pass"_s);
    // Unlike the master password prompt, this dialog does not stay open on a wrong answer. The
    // action ends with a toast, and the next try starts from the row again.
    EXPECT_TRUE(waitToast(u"Operation failed: Backup password is incorrect"_s)) << toastText().toStdString();
    EXPECT_TRUE(service->items().isEmpty());

    restore(u"backup pass"_s);
    EXPECT_TRUE(waitToast(u"Restored %1 item(s) from backup"_s.arg(before.size())));
    EXPECT_EQ(inventory(), before);
    const std::optional<VaultItem> mail = titled(u"Mail"_s);
    ASSERT_TRUE(mail.has_value());
    // Checked apart because inventory leaves favorites out.
    EXPECT_TRUE(mail->favorite());
    EXPECT_EQ(full(mail->id()).password(), std::optional<QString>(u"pw-Mail"_s));
}

TEST_F(ImportExportCoreTest, ABackupLargerThanATextImportRestoresThroughThePage)
{
    // 13 MiB of attachment: its backup is over 17 MiB, above the 16 MiB of a text import.
    const QString id = storedLogin(u"Scans"_s, u"https://scan.example"_s, u"me"_s,
                                   u"pw-scan"_s, QString());
    wire::Bytes scan(13u << 20);
    // Varied bytes that can be made again: index 1 gives 0x9E and index 2 gives 0x3C, the lowest
    // byte left after the shift. A piece lost or moved on the way would then show in the
    // comparison, which a file of one repeated byte could hide.
    for (std::size_t i = 0; i < scan.size(); ++i)
        scan[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    // Put in through the bridge and not the page, as only the way of the backup is under test
    // here.
    pelmora::testing::waitFor(bridge::addAttachment(bridge, id.toStdString(), "scan.bin", "application/octet-stream",
                                                    scan, std::nullopt));

    tapRow("qzvaultExport");
    enterMaster(QString::fromLatin1(kActionsMaster));
    SettingsDialog* ask = awaitDialog(u"exportPasswordDialog"_s);
    ASSERT_NE(ask, nullptr);
    ask->findChild<ZavixInput*>(u"password"_s)->setText(u"backup pass"_s);
    ask->findChild<ZavixInput*>(u"confirm"_s)->setText(u"backup pass"_s);
    QTest::mouseClick(ask->findChild<ZavixButton*>(u"ok"_s), Qt::LeftButton);
    waitIdle();
    ASSERT_EQ(suggestedNames.size(), 1);
    const QString bundle = saveDir.filePath(suggestedNames[0]);
    ASSERT_TRUE(waitToast(u"Encrypted export saved to %1"_s.arg(bundle)));
    // Guards the test itself: a bundle within the text limit would restore without proving
    // anything about larger ones.
    ASSERT_GT(QFileInfo(bundle).size(), kTextImportLimit);

    useSecondDirectory();
    pickedPath = bundle;
    tapRow("qzvaultImport");
    SettingsDialog* d = awaitDialog(u"backupPasswordDialog"_s);
    ASSERT_NE(d, nullptr);
    d->findChild<ZavixInput*>(u"password"_s)->setText(u"backup pass"_s);
    QTest::mouseClick(d->findChild<ZavixButton*>(u"ok"_s), Qt::LeftButton);
    waitIdle();
    ASSERT_TRUE(waitToast(u"Restored 1 item(s) from backup"_s, 30000)) << toastText().toStdString();
    const std::optional<VaultItem> restored = titled(u"Scans"_s);
    ASSERT_TRUE(restored.has_value());
    const wire::ItemDetail detail =
        pelmora::testing::waitFor(bridge::getItem(bridge, restored->id().toStdString(), std::nullopt));
    ASSERT_EQ(detail.attachments.size(), 1u);
    EXPECT_EQ(detail.attachments[0].fileName, "scan.bin");
    // Reads the attachment back from the second directory and compares all 13 MiB, so a cut or
    // altered file fails even when its name and count are right.
    EXPECT_TRUE(pelmora::testing::waitFor(bridge::readAttachment(bridge, restored->id().toStdString(),
                                                                 detail.attachments[0].id, std::nullopt))
                == scan);
}

TEST_F(ImportExportCoreTest, EmergencyKitReplacesTheRecoveryKeyOnlyWhenTheKitIsWritten)
{
    const std::string oldKey = pelmora::testing::waitFor(bridge::setupRecoveryKey(bridge));
    // The master password is a parameter because the first half of the test changes it.
    const auto regenerate = [&](const QString& master) {
        tapRow("emergencyKit");
        confirmRisk();
        enterMaster(master);
        waitIdle();
    };

    // The save dialog cancelled: no toast, no file, and the old key still opens the account.
    cancelSave = true;
    regenerate(QString::fromLatin1(kActionsMaster));
    EXPECT_EQ(suggestedNames, QStringList{u"Pelmora-Emergency-Kit.html"_s});
    // tapRow cleared any earlier toast, so an empty text means that this action told nothing,
    // neither success nor failure.
    EXPECT_EQ(toastText(), QString());
    EXPECT_TRUE(QDir(saveDir.path()).entryList(QDir::Files).isEmpty());
    // A key is tested by using it: waitFor throws if the reset is refused, and the unlock shows
    // that the new master password took hold. From here on the account opens with this password
    // only.
    pelmora::testing::waitFor(bridge::resetMasterPasswordWithRecoveryKey(bridge, oldKey, "reset with the old key"));
    pelmora::testing::waitFor(bridge::unlock(bridge, "reset with the old key"));

    // Saved: the kit is private and holds the one key that works now.
    cancelSave = false;
    // Sets up a key whose text the test knows, so that it can show below that this very key stops
    // working.
    const std::string replaced = pelmora::testing::waitFor(bridge::setupRecoveryKey(bridge));
    regenerate(u"reset with the old key"_s);
    EXPECT_TRUE(waitToast(u"Emergency Kit saved"_s));
    const QString kitPath = saveDir.filePath(u"Pelmora-Emergency-Kit.html"_s);
    EXPECT_TRUE(ownerOnly(kitPath));
    // Finds the key in the page by its shape, QZ and five groups of five capitals or digits, 32
    // characters with the dashes.
    const QRegularExpressionMatch printed =
        QRegularExpression(u"QZ(-[0-9A-Z]{5}){5}"_s).match(QString::fromUtf8(contents(kitPath)));
    ASSERT_TRUE(printed.hasMatch());
    const std::string fromKit = printed.captured(0).toStdString();
    EXPECT_NE(fromKit, replaced);
    // The replaced key is tried before the kit's own, so the kit's key also has to work after a
    // refused attempt. Unlocking with the password it set closes the proof.
    EXPECT_THROW(pelmora::testing::waitFor(bridge::resetMasterPasswordWithRecoveryKey(bridge, replaced, "not taken")),
                 wire::FfiError);
    pelmora::testing::waitFor(bridge::resetMasterPasswordWithRecoveryKey(bridge, fromKit, "reset from the kit"));
    pelmora::testing::waitFor(bridge::unlock(bridge, "reset from the kit"));
}

} // namespace
} // namespace pelmora::ui::testing
