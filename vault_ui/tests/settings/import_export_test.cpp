// The import rows: files read and checked, importers reached, outcomes
// reported, rows walked by keys.

#include "vault_ui/tests/settings/import_export_fixture.h"

#include "vault_ui/common/adaptive_menu.h"
#include "vault_ui/common/mobile_sheet.h"
#include "vault_ui/common/settings_rows.h"
#include "vault_ui/share/share_frame.h"

#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_menu_panel.h"

#include "vault_ui/tests/utils/ui/real_input.h"

#include "platform/testing/wait.h"

#include <QPointer>
#include <QSemaphore>
#include <QThreadPool>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::ImportExportTest;
using testing::RefusingBackupVault;

TEST_F(ImportExportTest, BarTitleSpeaksTheWindowsLanguageWhenMadeWithoutParent)
{
    const struct {
        bool zh;
        QString title;
        QString firstCaption;
    } cases[] = {{false, u"Import & Export"_s, u"Import"_s},
                 {true, u"导入与导出"_s, u"导入"_s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zh);
        setZh(c.zh);
        // The router makes the page first and puts it into the window after.
        auto* routed = new ImportExportPage(*container);
        routed->setParent(&window);
        routed->setGeometry(window.rect());
        routed->show();
        settle();
        auto* bar = routed->findChild<SettingsSubPageBar*>();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->title(), c.title);
        const auto captions = routed->findChildren<ZavixLabel*>();
        EXPECT_TRUE(std::any_of(captions.begin(), captions.end(),
                                [&](const ZavixLabel* l) { return l->text() == c.firstCaption; }));
        delete routed;
        settle();
    }
}

TEST_F(ImportExportTest, TextImportsReachTheImporterAndReportTheOutcome)
{
    struct Case {
        // A plain function, not a pointer to member: g++ 12's -fsanitize=vptr
        // check of `(p->*m)()` reads an object pointer it only stores when the
        // member is virtual, and crashes on every other call.
        void (*action)(ImportExportPage&);
        QByteArray content;
        ImportOutcome outcome;
        QString filter;
        QString call;
        QString toast;
    };
    const Case cases[] = {
        {[](ImportExportPage& p) { p.importLastPass(); }, "url,username\r\nhttps://a.example,mei\r\n", {2, 0, {}}, "LastPass:csv",
         "lastpass url,username\r\nhttps://a.example,mei\r\n", "LastPass: 2 imported / 0 skipped"},
        {[](ImportExportPage& p) { p.importBitwarden(); }, R"({"items":[]})", {0, 3, {}}, "Bitwarden:json",
         R"(bitwarden {"items":[]})", "Bitwarden: 0 imported / 3 skipped"},
        // Safari's export goes through the same row and is reported as Chrome.
        {[](ImportExportPage& p) { p.importChromeCsv(); }, "Title,URL,Username,Password\n名,a.example,mei,pw\n", {1, 0, {}},
         "CSV:csv", "browser Title,URL,Username,Password\n名,a.example,mei,pw\n", "Chrome: 1 imported / 0 skipped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call.toStdString());
        imports->calls.clear();
        imports->outcome = c.outcome;
        nextOpen = fixture(u"in.txt"_s, c.content);
        c.action(*page);
        waitIdle();
        EXPECT_EQ(pickedFilter, c.filter);
        EXPECT_EQ(imports->calls, QStringList{c.call});
        EXPECT_EQ(toastText(), c.toast);
    }
}

// The items changed whether or not the page is still there to show it: an
// import that finishes after its page closed reloads the list all the same.
TEST_F(ImportExportTest, ImportFinishingAfterItsPageClosedStillReloadsTheList)
{
    auto& vault = static_cast<RefusingBackupVault&>(container->notifier(vaultServiceProvider));
    imports->outcome = {3, 0, {}};
    imports->hold = async::Completer<void>();
    nextOpen = fixture(u"in.csv"_s, "url,username\r\nhttps://a.example,mei\r\n");
    page->importLastPass();
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return !imports->calls.isEmpty(); }, 5000)) << "the import did not start";
    const int before = vault.refreshes;
    delete page;
    page = nullptr;
    settle();
    imports->hold->complete();
    ASSERT_TRUE(QTest::qWaitFor([&] { clock.flush(); settle(); return vault.refreshes > before; }, 5000))
        << "no reload after the import finished";
}

// The busy state lasts for the whole import as a person sees it: the core's
// import and then the reload that builds the new list. Until the list is in
// the rows stay faded and a tap on another starts nothing.
TEST_F(ImportExportTest, AnImportStaysBusyUntilTheReloadedListIsIn)
{
    auto& vault = static_cast<RefusingBackupVault&>(container->notifier(vaultServiceProvider));
    imports->outcome = {3, 0, {}};
    vault.holdRefresh = async::Completer<void>();
    nextOpen = fixture(u"in.csv"_s, "url,username,password\r\nhttps://a.example,mei,pw\r\n");
    const auto row = [this](const QString& key) { return page->findChild<SettingsRow*>(key); };
    const auto faded = [this](QWidget* w) {
        for (; w && w != page; w = w->parentWidget()) {
            if (w->graphicsEffect())
                return true;
        }
        return false;
    };
    ASSERT_NE(row(u"chromeCsv"_s), nullptr);
    testing::clickThroughWindow(row(u"chromeCsv"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return vault.refreshes > 0; }, 5000)) << "no reload after the import";
    EXPECT_EQ(imports->calls.size(), 1);
    for (int turn = 0; turn < 3; ++turn) {
        clock.flush();
        settle();
        EXPECT_TRUE(page->isBusy()) << "busy while the list is rebuilt";
        ASSERT_NE(row(u"bitwarden"_s), nullptr);
        EXPECT_TRUE(faded(row(u"bitwarden"_s))) << "rows faded while busy";
    }
    const int picksBefore = picks;
    testing::clickThroughWindow(row(u"bitwarden"_s));
    settle();
    EXPECT_EQ(picks, picksBefore) << "a tap while busy starts nothing";

    vault.holdRefresh->complete();
    waitIdle();
    EXPECT_FALSE(faded(row(u"bitwarden"_s)));
    EXPECT_EQ(imports->calls.size(), 1);
}

TEST_F(ImportExportTest, OversizedFilesAreRefusedBeforeTheImporterSeesThem)
{
    struct Case {
        // A plain function, not a pointer to member (see above).
        void (*action)(ImportExportPage&);
        qint64 size;
        const char* limitText;
    };
    const Case cases[] = {
        {[](ImportExportPage& p) { p.importChromeCsv(); }, kTextImportLimit + 1, "16 MiB"},
        {[](ImportExportPage& p) { p.importBitwarden(); }, kTextImportLimit + 1, "16 MiB"},
        {[](ImportExportPage& p) { p.import1Pux(); }, kBinaryImportLimit + 1, "256 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limitText);
        const QString big = dir.filePath(u"big.bin"_s);
        {
            QFile f(big);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_TRUE(f.resize(c.size)); // sparse: nothing is written
        }
        nextOpen = big;
        c.action(*page);
        waitIdle();
        EXPECT_TRUE(imports->calls.isEmpty());
        EXPECT_EQ(toastText(), u"Operation failed: File is too large to import (%1 at most)"_s
                                   .arg(QLatin1String(c.limitText)));
        QFile::remove(big);
    }
}

TEST_F(ImportExportTest, BrowserCsvWithoutNeededColumnsReportsEveryRowSkipped)
{
    struct Case {
        bool zh;
        QString toast;
        QString line;
    };
    const Case cases[] = {
        {false, u"Chrome: 0 imported / 2 skipped"_s,
         u"• The CSV is missing required columns (name and password)"_s},
        {true, u"Chrome 已导入 0 条 / 跳过 2 条"_s, u"• CSV 缺少必需的列(name 与 password)"_s},
    };
    imports->outcome = {0, 2, {u"The CSV is missing required columns (name and password)"_s}};
    nextOpen = fixture(u"odd.csv"_s, "url,user\na,b\nc,d\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zh);
        setZh(c.zh);
        imports->calls.clear();
        picks = 0;
        settle();
        auto* row = page->findChild<SettingsRow*>(u"chromeCsv"_s);
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
        ASSERT_TRUE(QTest::qWaitFor([this] { settle(); return picks == 1; }, 5000));
        waitIdle();
        EXPECT_EQ(imports->calls, QStringList{u"browser url,user\na,b\nc,d\n"_s});
        EXPECT_EQ(toastText(), c.toast);
        auto* dialog = host->findChild<SettingsDialog*>(u"detailsDialog"_s);
        ASSERT_NE(dialog, nullptr);
        const auto lines = dialog->findChildren<ZavixLabel*>(u"line"_s);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0]->text(), c.line);
        dialog->close();
        settle();
    }
}

TEST_F(ImportExportTest, ReadingChecksTheFileBeforeItIsRead)
{
    // Over the text limit: refused before the importer sees anything.
    const QString big = dir.filePath(u"big.csv"_s);
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kTextImportLimit + 1));
    }
    nextOpen = big;
    page->importLastPass();
    waitIdle();
    EXPECT_TRUE(imports->calls.isEmpty());
    EXPECT_TRUE(toastText().startsWith(u"Operation failed: File is too large to import"_s)) << toastText().toStdString();

    // A folder is not a regular file; invalid UTF-8 is refused too.
    EXPECT_THROW(readImportFile(dir.path(), kTextImportLimit), std::exception);
    EXPECT_ANY_THROW(readImportText(fixture(u"bad.csv"_s, QByteArray("a,\xff\xfe", 4))));
    EXPECT_EQ(readImportFile(fixture(u"ok.bin"_s, "abc"), 3), QByteArray("abc"));
    // The binary limit is the larger one.
    EXPECT_GT(kBinaryImportLimit, kTextImportLimit);
}

// Read on a worker, a file is refused for what the direct read refuses, in
// the same words, and read whole otherwise.
TEST_F(ImportExportTest, ReadingOnAWorkerRefusesAndReadsAsTheDirectReadDoes)
{
    const QString big = dir.filePath(u"big.csv"_s);
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kTextImportLimit + 1));
    }
    const struct {
        const char* name;
        QString path;
        bool text;
        std::optional<QString> read;  // none: refused
    } cases[] = {
        {"a folder", dir.path(), false, std::nullopt},
        {"a missing file", dir.filePath(u"gone.csv"_s), true, std::nullopt},
        {"over the limit", big, true, std::nullopt},
        {"invalid UTF-8", fixture(u"bad.csv"_s, QByteArray("a,\xff\xfe", 4)), true, std::nullopt},
        {"text", fixture(u"ok.csv"_s, "名,a.example\r\n"), true, u"名,a.example\r\n"_s},
        {"bytes", fixture(u"ok.bin"_s, QByteArray("a\0\xff", 3)), false, QString::fromLatin1(QByteArray("a\0\xff", 3))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString direct;
        QString directFailure;
        try {
            direct = c.text ? readImportText(c.path) : QString::fromLatin1(readImportFile(c.path, kTextImportLimit));
        } catch (const std::exception& e) {
            directFailure = QString::fromUtf8(e.what());
        } catch (const QString& text) {  // a refusal worded for the screen
            directFailure = text;
        }
        QString aside;
        QString asideFailure;
        try {
            aside = c.text ? pelmora::testing::waitFor(readImportTextAside(c.path))
                           : QString::fromLatin1(pelmora::testing::waitFor(readImportFileAside(c.path, kTextImportLimit)));
        } catch (const std::exception& e) {
            asideFailure = QString::fromUtf8(e.what());
        } catch (const QString& text) {
            asideFailure = text;
        }
        EXPECT_EQ(asideFailure, directFailure);
        EXPECT_EQ(!asideFailure.isEmpty(), !c.read.has_value());
        if (c.read) {
            EXPECT_EQ(aside, *c.read);
            EXPECT_EQ(direct, *c.read);
        }
    }
}

// Keeps a pool's one thread busy until released (at the latest when it goes).
class HeldPool {
public:
    explicit HeldPool(QThreadPool& pool)
    {
        pool.start([gate = gate_] { gate->acquire(); });
    }
    ~HeldPool() { release(); }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;
    void release() const
    {
        if (!released_) {
            released_ = true;
            gate_->release();
        }
    }

private:
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
    mutable bool released_ = false;
};

// The file is read off the GUI thread while the page shows it is busy. A lock
// or leaving the page before the read is done ends the import there: nothing
// of the file reaches the importer and no outcome is shown.
TEST_F(ImportExportTest, ALockOrLeavingThePageWhileTheFileIsReadImportsNothing)
{
    const struct {
        const char* name;
        std::function<void()> interrupt;
    } cases[] = {
        // As the app locks: the flag first, then the rest of the lock.
        {"lock", [this] { container->set(isUnlockedProvider, false); }},
        {"page left", [this] {
             delete page;
             page = nullptr;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        container->set(isUnlockedProvider, true);
        if (!page) {
            page = new ImportExportPage(*container, &window);
            page->setGeometry(window.rect());
            page->show();
            settle();
        }
        imports->calls.clear();
        imports->outcome = {1, 0, {}};
        auto& vault = static_cast<RefusingBackupVault&>(container->notifier(vaultServiceProvider));
        const int before = vault.refreshes;
        nextOpen = fixture(u"in.csv"_s, "url,username\r\nhttps://a.example,mei\r\n");
        auto* row = page->findChild<SettingsRow*>(u"chromeCsv"_s);
        ASSERT_NE(row, nullptr);
        // The read thread held until the interruption: the read is still
        // under way then, however fast the disk.
        const HeldPool held(importReadPool());
        testing::clickThroughWindow(row);
        ASSERT_TRUE(!page || page->isBusy()) << "busy while the file is read";
        c.interrupt();
        held.release();
        // Until the read came back and the flow ran to its end (the reload
        // that follows any import), so nothing of it outlives the test.
        ASSERT_TRUE(QTest::qWaitFor([&] { clock.flush(); settle(); return vault.refreshes > before && (!page || idle()); }, 5000));
        QTest::qWait(50);
        settle();
        EXPECT_TRUE(imports->calls.isEmpty()) << imports->calls.join(u" | "_s).toStdString();
        EXPECT_FALSE(toastText().contains(u"imported"_s)) << toastText().toStdString();
    }
}

TEST_F(ImportExportTest, KeePassAsksForPasswordAndKeyFile)
{
    imports->outcome = {1, 0, {}};
    const QString db = fixture(u"db.kdbx"_s, QByteArray(10, 'k'));
    const QString key = fixture(u"db.key"_s, "KEYDATA");
    nextOpen = db;
    page->importKdbx();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->findChild<SettingsDialog*>(u"keepassDialog"_s); }, 5000));
    auto* dialog = host->findChild<SettingsDialog*>(u"keepassDialog"_s);
    auto* password = dialog->findChild<ZavixInput*>(u"password"_s);
    // The field opens focused; a click on it keeps it so.
    EXPECT_TRUE(password->editor()->hasFocus());
    testing::clickThroughWindow(password->editor());
    ASSERT_TRUE(password->editor()->hasFocus());
    testing::typeText(&window, u"kp secret"_s);
    nextOpen = key;
    testing::clickThroughWindow(dialog->findChild<ZavixButton*>(u"chooseKeyFile"_s));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog->findChild<ZavixLabel*>(u"keyFile"_s)->text() == key; }, 5000));
    testing::clickThroughWindow(dialog->findChild<ZavixButton*>(u"unlock"_s));
    waitIdle();
    EXPECT_EQ(imports->calls, QStringList{u"kdbx 10 key=KEYDATA pw=kp secret"_s});
    EXPECT_EQ(toastText(), u"KeePass: 1 imported / 0 skipped"_s);

    // Enter in the password field unlocks as the button does.
    imports->calls.clear();
    nextOpen = db;
    page->importKdbx();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (SettingsDialog* d : host->findChildren<SettingsDialog*>(u"keepassDialog"_s))
            if (!d->isClosing())
                return true;
        return false;
    }, 5000));
    testing::typeText(&window, u"other"_s);
    testing::pressKey(&window, Qt::Key_Return);
    waitIdle();
    EXPECT_EQ(imports->calls, QStringList{u"kdbx 10 key=- pw=other"_s});
}

TEST_F(ImportExportTest, SharedItemRowOpensTheDialogButNotWhileAnotherActionRuns)
{
    const auto textsOf = [](SettingsRow* row) {
        QStringList texts;
        for (ZavixLabel* label : row->findChildren<ZavixLabel*>())
            texts << label->text();
        return texts.join(QLatin1Char('|'));
    };
    setZh(true);
    {
        ImportExportPage zhPage(*container, &window);
        zhPage.setGeometry(window.rect());
        zhPage.show();
        settle();
        auto* zhRow = zhPage.findChild<SettingsRow*>(u"sharedItem"_s);
        ASSERT_NE(zhRow, nullptr);
        EXPECT_TRUE(textsOf(zhRow).contains(u"导入共享条目|打开他人通过 .qzshare 文件 + 密钥分发的条目"_s))
            << textsOf(zhRow).toStdString();
    }
    setZh(false);
    settle();
    auto* row = page->findChild<SettingsRow*>(u"sharedItem"_s);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(textsOf(row).contains(u"Open shared item|Decrypt a .qzshare file someone sent you, plus their QZS1- key"_s))
        << textsOf(row).toStdString();

    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    QPointer<ShareCard> card;
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return (card = window.findChild<ShareCard*>()) != nullptr; }, 5000));
    // The dialog is its own step: the page is not busy behind it.
    EXPECT_FALSE(page->isBusy());
    card->closeDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return card.isNull(); }, 5000));

    // While an import waits for its file, the row takes no tap.
    nextOpen = std::nullopt;
    holdPick = async::Completer<void>();
    page->importLastPass();
    settle();
    row = page->findChild<SettingsRow*>(u"sharedItem"_s);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    settle();
    EXPECT_EQ(window.findChild<ShareCard*>(), nullptr);
    holdPick->complete();
    waitIdle();
}

// Every row stands in a card of its own: Tab reaches them, the arrows walk a
// section (and stop at its end), Enter starts the ringed row.
TEST_F(ImportExportTest, RowsAreWalkedWithTheArrowsAndStartedWithEnter)
{
    const auto rowNamed = [this](const char* key) { return page->findChild<SettingsRow*>(QString::fromLatin1(key)); };
    SettingsRow* first = rowNamed("qzvaultImport");
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 40 && QApplication::focusWidget() != first; ++i)
        testing::pressKey(&window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), first) << "Tab never reached the first import row";
    EXPECT_TRUE(first->hasFocusRing());
    const char* const importRows[] = {"onePassword", "bitwarden", "keepass", "lastpass", "chromeCsv", "sharedItem"};
    for (const char* key : importRows) {
        SCOPED_TRACE(key);
        testing::pressKey(&window, Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget(), rowNamed(key));
        EXPECT_TRUE(rowNamed(key)->hasFocusRing());
    }
    // The last import row: Down stays in the section.
    testing::pressKey(&window, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), rowNamed("sharedItem"));
    testing::pressKey(&window, Qt::Key_Up);
    testing::pressKey(&window, Qt::Key_Up);
    ASSERT_EQ(QApplication::focusWidget(), rowNamed("lastpass"));
    imports->outcome = {1, 0, {}};
    nextOpen = fixture(u"lp.csv"_s, "url,username\r\nhttps://a.example,mei\r\n");
    testing::pressKey(&window, Qt::Key_Return);
    waitIdle();
    EXPECT_EQ(pickedFilter, u"LastPass:csv"_s);
    EXPECT_EQ(imports->calls.size(), 1);
    // The export section is a list of its own, entered with Tab.
    SettingsRow* exportFirst = rowNamed("qzvaultExport");
    for (int i = 0; i < 40 && QApplication::focusWidget() != exportFirst; ++i)
        testing::pressKey(&window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), exportFirst) << "Tab never reached the export rows";
    testing::pressKey(&window, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), exportFirst);
    testing::pressKey(&window, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), rowNamed("plainCsv"));
}

// The 1Password row offers its two formats: a menu at the row on the
// desktop, a sheet titled "1Password" on the phone; each starts its import,
// a dismissal starts none.
TEST_F(ImportExportTest, TheOnePasswordChooserIsAMenuOrATitledSheet)
{
    const auto onePassword = [this] { return page->findChild<SettingsRow*>(u"onePassword"_s); };
    const auto menuRow = [this](const QString& label) -> QWidget* {
        if (auto* panel = host->findChild<ZavixMenuPanel*>())
            for (ZavixMenuRow* r : panel->rows())
                if (r->item().label == label)
                    return r;
        for (AdaptiveMenuRow* r : host->findChildren<AdaptiveMenuRow*>())
            if (r->entry().label == label)
                return r;
        return nullptr;
    };
    struct Case {
        const char* name;
        QSize window;
        bool sheet;
        QString choice;
        QString filter;
        bool byKeys; // Down from the first row, then Enter
    };
    const Case cases[] = {
        {.name = "desktop, .1pux", .window = QSize(1100, 760), .choice = u"1Password .1pux"_s,
         .filter = u"1Password 8:1pux"_s},
        {.name = "phone, .1pux", .window = QSize(390, 760), .sheet = true, .choice = u"1Password .1pux"_s,
         .filter = u"1Password 8:1pux"_s},
        {.name = "phone, .1pif by keys", .window = QSize(390, 760), .sheet = true, .choice = u"1Password 7 .1pif"_s,
         .filter = u":"_s, .byKeys = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.resize(c.window);
        page->setGeometry(window.rect());
        settle();
        picks = 0;
        pickedFilter.clear();
        nextOpen = std::nullopt;
        ASSERT_NE(onePassword(), nullptr);
        testing::clickThroughWindow(onePassword());
        settle();
        MobileSheet* sheet = host->findChild<MobileSheet*>();
        ASSERT_EQ(sheet != nullptr, c.sheet);
        if (c.sheet)
            EXPECT_EQ(sheet->title(), std::optional<QString>(u"1Password"_s));
        else
            ASSERT_NE(host->findChild<ZavixMenuPanel*>(), nullptr);
        ASSERT_NE(menuRow(u"1Password .1pux"_s), nullptr);
        ASSERT_NE(menuRow(u"1Password 7 .1pif"_s), nullptr);
        EXPECT_FALSE(page->isBusy()) << "choosing is not an import yet";
        if (c.byKeys) {
            ASSERT_EQ(QApplication::focusWidget(), menuRow(u"1Password .1pux"_s));
            testing::pressKey(&window, Qt::Key_Down);
            ASSERT_EQ(QApplication::focusWidget(), menuRow(c.choice));
            testing::pressKey(&window, Qt::Key_Return);
        } else {
            testing::clickThroughWindow(menuRow(c.choice));
        }
        ASSERT_TRUE(QTest::qWaitFor([this] { settle(); return picks == 1; }, 5000));
        EXPECT_EQ(pickedFilter, c.filter);
        waitIdle();
        EXPECT_EQ(toastText(), QString()) << "a cancelled file choice shows nothing";
    }

    // Escape closes the sheet and starts nothing.
    picks = 0;
    testing::clickThroughWindow(onePassword());
    settle();
    ASSERT_NE(host->findChild<MobileSheet*>(), nullptr);
    testing::pressKey(&window, Qt::Key_Escape);
    settle();
    EXPECT_EQ(host->findChild<MobileSheet*>(), nullptr);
    EXPECT_EQ(picks, 0);
    EXPECT_FALSE(page->isBusy());
}

TEST_F(ImportExportTest, OneActionAtATime)
{
    nextOpen = std::nullopt;
    holdPick = async::Completer<void>();
    page->importLastPass();
    EXPECT_TRUE(page->isBusy());
    page->importBitwarden(); // refused while the first runs
    holdPick->complete();
    waitIdle();
    EXPECT_EQ(picks, 1);
    // A cancelled choice shows nothing.
    EXPECT_EQ(toastText(), QString());
}

// While an action runs, the rows stay as they are, dimmed and taking no
// tap: the row it was started from with Enter keeps the focus and the page
// its place, through the run and after it.
TEST_F(ImportExportTest, ARunningActionKeepsTheFocusedRowAndWhereThePageWasScrolled)
{
    window.resize(520, 320);
    page->setGeometry(window.rect());
    settle();
    const QPointer<SettingsRow> row = page->findChild<SettingsRow*>(u"lastpass"_s);
    ASSERT_NE(row, nullptr);
    for (int i = 0; i < 40 && QApplication::focusWidget() != row; ++i)
        testing::pressKey(&window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), row.data()) << "Tab never reached the row";
    QScrollBar* bar = page->scrollArea()->verticalScrollBar();
    const int place = bar->value();
    ASSERT_GT(place, 0) << "the row should lie below the first screen";

    nextOpen = std::nullopt;
    holdPick = async::Completer<void>();
    testing::pressKey(&window, Qt::Key_Return);
    settle();
    ASSERT_TRUE(page->isBusy());
    ASSERT_FALSE(row.isNull()) << "the row was made anew";
    EXPECT_EQ(QApplication::focusWidget(), row.data());
    EXPECT_EQ(bar->value(), place);
    EXPECT_FALSE(row->isInteractive());
    // Enter on the busy row starts nothing more.
    testing::pressKey(&window, Qt::Key_Return);
    settle();
    EXPECT_EQ(picks, 1);

    holdPick->complete();
    waitIdle();
    ASSERT_FALSE(row.isNull());
    EXPECT_EQ(QApplication::focusWidget(), row.data());
    EXPECT_EQ(bar->value(), place);
    EXPECT_TRUE(row->isInteractive());
}

} // namespace
} // namespace pelmora::ui
