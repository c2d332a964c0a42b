// The import page over the real core: a file chosen on a row is read, imported
// into the vault, the outcome is shown and the list holds what came in.
#include "vault_ui/tests/vault/actions/actions_fixture.h"

#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/common/settings_rows.h"
#include "vault_ui/settings/import_export_page.h"

#include "design_system/components/zavix_label.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

// Runs the import page against a real core, one file at a time. SetUp shows the page in the
// fixture's window, importThrough gives a row a file path in place of the picker's answer and
// waits until the page is idle, and the tests then compare the toast, the list titles and the
// items read in full. The files live in a temporary directory that belongs to the fixture object,
// so each test starts with an empty one. A test that loops over cases keeps one vault for all of
// them, so later cases see what earlier ones left.
class ImportPageCoreTest : public ActionsOverCore {
protected:
    void SetUp() override
    {
        ActionsOverCore::SetUp();
        auto* p = new ImportExportPage(*container, &window);
        p->setGeometry(window.rect());
        p->show();
        shown = p;
        settle();
    }
    void TearDown() override
    {
        // A test that stopped at a failed ASSERT may leave a details dialog open. It is closed and
        // settled here, while the base fixture's window and container still exist.
        for (SettingsDialog* d : host->findChildren<SettingsDialog*>())
            d->close();
        settle();
        ActionsOverCore::TearDown();
    }
    // The cast is unchecked: it holds because SetUp stores an ImportExportPage in shown. Code that
    // puts another widget there must not call page().
    ImportExportPage* page() const { return static_cast<ImportExportPage*>(shown.data()); }

    // Writes the bytes without text translation, so \r\n and invalid UTF-8 reach the page as
    // given. Truncate lets one name be reused for several cases. The QFile is closed when the
    // function returns, so the content is on disk before an import reads it. A failed open is
    // recorded with EXPECT, since ASSERT cannot be used in a function that returns a value.
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // Taps the row with the file as the picker's answer and waits for the import to end.
    void importThrough(const char* row, const QString& path)
    {
        // The last outcome goes first, so a repeated text is a new one.
        if (auto* queue = host->findChild<ToastQueue*>())
            queue->dismissCurrent();
        settle();
        ASSERT_EQ(toastText(), QString());
        // Must be set before the tap, because the tap is what asks for a file.
        pickedPath = path;
        auto* r = page()->findChild<SettingsRow*>(QString::fromLatin1(row));
        ASSERT_NE(r, nullptr) << row;
        tap(r);
        // Gives the import up to 10 seconds. A failed ASSERT leaves only this helper, so the
        // calling test still runs its own checks afterwards.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !page()->isBusy(); }, 10000));
        settle();
    }
    // Sorted, so comparisons do not depend on the list's order. Repeated titles are kept, so an
    // item imported twice makes the lists differ.
    QStringList titles() const
    {
        QStringList out;
        for (const VaultItem& i : service->items())
            out << i.title();
        out.sort();
        return out;
    }
    // Returns the first match as the list holds it. Passwords and other details are checked on
    // full(id) instead.
    std::optional<VaultItem> titled(const QString& title) const
    {
        for (const VaultItem& i : service->items())
            if (i.title() == title)
                return i;
        return std::nullopt;
    }

    QTemporaryDir files;
};

TEST_F(ImportPageCoreTest, ImportedFilesReachTheVaultAndTheList)
{
    struct Case {
        const char* row;
        const char* name;
        QByteArray content;
        QString toast;
        QStringList added;
    };
    // The CSV has three records: GitHub and 银行 carry a password, bob's field is empty, which gives
    // 2 imported and 1 skipped. The line break in the quoted note does not start a fourth record.
    // In the JSON both the login and the secure note count, so 2 and 0.
    const Case cases[] = {
        // A row without a password is skipped, quoted commas and newlines stay.
        {"chromeCsv", "Chrome Passwords.csv",
         "name,url,username,password,note\r\n"
         "GitHub,https://github.com/login,alice,\"s3,cret\",\"two\nlines\"\r\n"
         "No password,https://x.example,bob,,\r\n"
         "银行,https://bank.example,mei,pw 密码,\r\n",
         u"Chrome: 2 imported / 1 skipped"_s, {u"GitHub"_s, u"银行"_s}},
        {"bitwarden", "bitwarden_export.json",
         R"({"encrypted":false,"folders":[],"items":[
             {"id":"1","type":1,"name":"Mail","favorite":true,
              "login":{"username":"carol","password":"pw","uris":[{"uri":"https://mail.example"}]}},
             {"id":"2","type":2,"name":"Memo","notes":"remember","secureNote":{"type":0}}]})",
         u"Bitwarden: 2 imported / 0 skipped"_s, {u"Mail"_s, u"Memo"_s}},
    };
    // Starts from what the vault already holds and grows with each case: two more titles after the
    // CSV, four after the Bitwarden file.
    QStringList expected = titles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        importThrough(c.row, file(QString::fromUtf8(c.name), c.content));
        EXPECT_EQ(toastText(), c.toast);
        expected += c.added;
        expected.sort();
        // The page refreshed the list itself: nobody else asked for it.
        EXPECT_EQ(titles(), expected);
        // A row skipped for its missing password is only counted in the toast; it opens no details
        // dialog.
        EXPECT_EQ(host->findChild<SettingsDialog*>(u"detailsDialog"_s), nullptr);
    }

    const std::optional<VaultItem> github = titled(u"GitHub"_s);
    ASSERT_TRUE(github);
    const VaultItem g = full(github->id());
    EXPECT_EQ(g.username(), std::optional<QString>(u"alice"_s));
    EXPECT_EQ(g.password(), std::optional<QString>(u"s3,cret"_s));
    EXPECT_EQ(g.urls(), QStringList{u"https://github.com/login"_s});
    EXPECT_EQ(g.notes(), std::optional<QString>(u"two\nlines"_s));
    const std::optional<VaultItem> bank = titled(u"银行"_s);
    ASSERT_TRUE(bank);
    EXPECT_EQ(full(bank->id()).password(), std::optional<QString>(u"pw 密码"_s));
    const std::optional<VaultItem> mail = titled(u"Mail"_s);
    ASSERT_TRUE(mail);
    EXPECT_TRUE(mail->favorite());
    EXPECT_EQ(full(mail->id()).username(), std::optional<QString>(u"carol"_s));
    const std::optional<VaultItem> memo = titled(u"Memo"_s);
    ASSERT_TRUE(memo);
    // The export's entry of type 2 has to arrive as a secure note, not as a login without a
    // password.
    EXPECT_EQ(memo->kind(), ItemKind::secureNote);
}

TEST_F(ImportPageCoreTest, RefusedFilesAddNothingAndSayWhy)
{
    // With one item already there, an import that emptied or replaced the list would show as well
    // as one that added to it.
    stored(actionsLogin(u"Already here"_s));
    struct Case {
        const char* row;
        QByteArray content;
        QString toast;
        QString detail; // the one line of the details dialog, if any
        bool toastStartsOnly = false; // the toast goes on with the JSON reader's own words
    };
    const Case cases[] = {
        // The core's reason reaches the page: an encrypted export is named as such.
        {"bitwarden", R"({"encrypted":true,"encKeyValidation_DO_NOT_EDIT":"2.x","data":"2.y"})",
         u"Operation failed: Invalid file format: this Bitwarden export is encrypted: export the vault "
                        "again as unencrypted .json to import it"_s,
         QString()},
        {"bitwarden", "{\"items\":[",
         u"Operation failed: Invalid file format: Bitwarden export is not valid JSON: "_s, QString(), true},
        {"chromeCsv", "url,user\na.example,b\nc.example,d\n", u"Chrome: 0 imported / 2 skipped"_s,
         u"• The CSV is missing required columns (name and password)"_s},
        // Not UTF-8: refused by the page before the core sees it.
        {"lastpass", QByteArray("url,username,password,name\nhttps://a.example,u,\xff\xfe,A\n"),
         u"Operation failed: The file is not valid UTF-8 text"_s, QString()},
    };
    // Taken once for all cases, so something added late by an earlier case is caught by the next
    // one.
    const QStringList before = titles();
    for (const Case& c : cases) {
        // Two cases use the same row, so the content is what tells them apart in a failure
        // message.
        SCOPED_TRACE(c.content.toStdString());
        importThrough(c.row, file(u"in.txt"_s, c.content));
        if (c.toastStartsOnly)
            EXPECT_TRUE(toastText().startsWith(c.toast)) << toastText().toStdString();
        else
            EXPECT_EQ(toastText(), c.toast);
        EXPECT_EQ(titles(), before);
        auto* dialog = host->findChild<SettingsDialog*>(u"detailsDialog"_s);
        if (c.detail.isEmpty()) {
            EXPECT_EQ(dialog, nullptr);
            continue;
        }
        ASSERT_NE(dialog, nullptr);
        const auto lines = dialog->findChildren<ZavixLabel*>(u"line"_s);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0]->text(), c.detail);
        // The next case may expect no dialog of this name, so this one has to be gone first.
        dialog->close();
        settle();
    }
}

TEST_F(ImportPageCoreTest, UnderChineseARefusalSaysWhyInChinese)
{
    // The page was built by SetUp before this switch, so the toasts must follow the language in
    // force when the import runs.
    AppLanguageHold chinese(true);
    const QString big = files.filePath(u"big.csv"_s);
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // One byte past the limit is the smallest size that must be refused. The inner scope
        // closes the file before the page opens it.
        ASSERT_TRUE(f.resize(kTextImportLimit + 1)); // sparse: nothing is written
    }
    struct Case {
        const char* row;
        QString path;
        QString toast;
    };
    const Case cases[] = {
        // The core's reason, by its id.
        {"bitwarden", file(u"enc.json"_s, R"({"encrypted":true,"encKeyValidation_DO_NOT_EDIT":"2.x","data":"2.y"})"),
         u"操作失败:文件格式不正确:这份 Bitwarden 导出已加密:请重新导出为未加密的 .json 再导入"_s},
        {"bitwarden", file(u"broken.json"_s, "{\"items\":["),
         u"操作失败:文件格式不正确:Bitwarden 导出文件不是有效的 JSON"_s},
        // The page's own refusals.
        {"lastpass", big, u"操作失败:文件过大,无法导入(最多 16 MiB)"_s},
        {"lastpass", file(u"bytes.csv"_s, QByteArray("url,username,password,name\nhttps://a.example,u,\xff\xfe,A\n")),
         u"操作失败:该文件不是有效的 UTF-8 文本"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast.toStdString());
        importThrough(c.row, c.path);
        // The whole text is compared, also for the broken JSON: unlike the English toast, the
        // Chinese one ends without the reader's own words.
        EXPECT_EQ(toastText(), c.toast);
    }
}

} // namespace
} // namespace pelmora::ui::testing
