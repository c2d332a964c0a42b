#include "vault_ui/mobile/adaptive_menu.h"
#include "vault_ui/mobile/mobile_sheet.h"
#include "vault_ui/settings/import_export_page.h"
#include "vault_ui/utils/reason_texts.h"
#include "vault_ui/settings/settings_dialog.h"
#include "vault_ui/settings/settings_rows.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/vault/share/share_frame.h"

#include "app_core/services/biometric_service.h"
#include "app_core/services/import_service.h"
#include "app_core/services/memory_vault_service.h"
#include "app_core/services/preference_store.h"
#include "app_core/services/preferences_service.h"
#include "app_core/services/service_providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/vault_info_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_menu_panel.h"
#include "platform/async/completer.h"
#include "platform/rx/rx.h"

#include "../utils_ui/helper_window.h"
#include "../utils_ui/real_input.h"

#include <QFile>
#include <QPointer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QDir>

#include <algorithm>
#include <csignal>

#include <sys/resource.h>

namespace pelmora::ui {
namespace {

// Records what reached the importers; the outcome and failure are set per case.
class FakeImports final : public ImportService {
public:
    QCoro::Task<ImportOutcome> importKdbx(QByteArray database, std::optional<QByteArray> keyFile, QString password) override
    {
        calls << QStringLiteral("kdbx %1 key=%2 pw=%3")
                     .arg(database.size())
                     .arg(keyFile ? QString::fromUtf8(*keyFile) : QStringLiteral("-"), password);
        return answer();
    }
    QCoro::Task<ImportOutcome> importLastPassCsv(QString csv) override
    {
        calls << QStringLiteral("lastpass ") + csv;
        return answer();
    }
    QCoro::Task<ImportOutcome> importBrowserCsv(QString csv) override
    {
        calls << QStringLiteral("browser ") + csv;
        return answer();
    }
    QCoro::Task<ImportOutcome> importBitwardenJson(QString json) override
    {
        calls << QStringLiteral("bitwarden ") + json;
        return answer();
    }
    QCoro::Task<ImportOutcome> import1Pif(QString text) override
    {
        calls << QStringLiteral("1pif ") + text;
        return answer();
    }
    QCoro::Task<ImportOutcome> import1Pux(QByteArray archive) override
    {
        calls << QStringLiteral("1pux %1").arg(archive.size());
        return answer();
    }

    QCoro::Task<ImportOutcome> answer()
    {
        if (hold) {
            async::Completer<void> gate = *hold;
            co_await gate;
        }
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
        // A copy: g++ 12 moves from a member named in co_return.
        ImportOutcome answered = outcome;
        co_return answered;
    }

    QStringList calls;
    ImportOutcome outcome;
    QString failure;
    std::optional<async::Completer<void>> hold;
};

class FakeVaultInfo final : public VaultInfoService {
public:
    explicit FakeVaultInfo(platform::Scheduler& s) : stub(s) {}
    QCoro::Task<VaultInfo> get() override { return stub.get(); }
    QCoro::Task<QList<VaultListEntry>> listVaults() override { return stub.listVaults(); }
    QCoro::Task<QString> currentVaultId() override { return stub.currentVaultId(); }
    QCoro::Task<QString> newVaultId() override { return stub.newVaultId(); }
    QCoro::Task<VaultListEntry> createNamedVault(QString a, QString b, QString c) override { return stub.createNamedVault(a, b, c); }
    QCoro::Task<void> renameVault(QString a, QString b) override { return stub.renameVault(a, b); }
    QCoro::Task<void> deleteVault(QString a) override { return stub.deleteVault(a); }
    QCoro::Task<void> setActiveVault(QString a) override { return stub.setActiveVault(a); }
    QCoro::Task<int> moveAllItems(QString a, QString b) override { return stub.moveAllItems(a, b); }
    QCoro::Task<int> vaultItemCount(QString a) override { return stub.vaultItemCount(a); }
    QCoro::Task<std::optional<QString>> accountFingerprint() override { co_return QStringLiteral("FP-1234"); }
    QCoro::Task<QString> setupRecoveryKey() override
    {
        ADD_FAILURE() << "the key is replaced only through prepare and commit";
        co_return QString();
    }
    QCoro::Task<QString> prepareRecoveryKey() override
    {
        ++prepared;
        const QString key = QStringLiteral("RK-NEW-%1").arg(prepared);
        if (holdPrepare) {
            async::Completer<void> gate = *holdPrepare;
            co_await gate;
        }
        co_return key;
    }
    QCoro::Task<void> commitRecoveryKey(QString key) override
    {
        if (!failCommit.isEmpty())
            throw std::runtime_error(failCommit.toStdString());
        ++replaced;
        current = key;
        co_return;
    }
    QCoro::Task<void> resetMasterPasswordWithRecoveryKey(QString, QString) override { co_return; }
    QCoro::Task<std::optional<QString>> masterPasswordHint() override { co_return std::nullopt; }
    QCoro::Task<void> setMasterPasswordHint(std::optional<QString>) override { co_return; }
    QCoro::Task<void> eraseLocalData() override { co_return; }

    StubVaultInfoService stub;
    int prepared = 0;
    int replaced = 0;
    QString current = QStringLiteral("RK-OLD");
    QString failCommit;
    std::optional<async::Completer<void>> holdPrepare;
};

// The vault whose backups fail as the core says: a wrong backup password, a
// backup larger than a restore reads.
// It also counts its reloads.
class RefusingBackupVault final : public MemoryVaultService {
public:
    using MemoryVaultService::MemoryVaultService;
    QCoro::Task<int> importEncryptedBundle(QString, QString) override
    {
        throw std::runtime_error("FfiError.invalidCredentials");
        co_return 0;
    }
    QCoro::Task<QString> exportEncryptedBundle(QString) override
    {
        throw std::runtime_error(
            "FfiError.invalidInput(field0: the backup would be larger than 256 MiB, more than a restore reads)");
        co_return QString();
    }
    QCoro::Task<> refresh() override
    {
        ++refreshes;
        return MemoryVaultService::refresh();
    }
    int refreshes = 0;
};

// Biometric unlock on: the confirmation is the system prompt, which agrees.
class AgreeingBiometrics final : public BiometricService {
public:
    QCoro::Task<BiometricCapability> capability(std::optional<QString>) override { co_return BiometricCapability{true, true, true}; }
    QCoro::Task<bool> enable() override { co_return true; }
    QCoro::Task<void> disable() override { co_return; }
    QCoro::Task<BiometricUnlockResult> unlockDetailed() override { co_return BiometricUnlockResult::failed; }
    QCoro::Task<bool> verify(QString) override { co_return true; }
};

class ImportExportTest : public testing::HelperWindowTest {
protected:
    ImportExportTest()
    {
        std::vector<rx::Override> o;
        o.push_back(rx::overrideWithValue(importServiceProvider, std::shared_ptr<ImportService>(imports)));
        o.push_back(rx::overrideWithValue(openLocationPickerProvider,
                                          OpenLocationPicker([this](QWidget*, QString label, QStringList extensions, bool)
                                                                 -> QCoro::Task<std::optional<QString>> {
                                              ++picks;
                                              pickedFilter = label + QLatin1Char(':') + extensions.join(QLatin1Char(','));
                                              if (holdPick) {
                                                  async::Completer<void> gate = *holdPick;
                                                  co_await gate;
                                              }
                                              std::optional<QString> chosen = nextOpen; // not moved from
                                              co_return chosen;
                                          })));
        o.push_back(rx::overrideWithValue(saveLocationPickerProvider,
                                          SaveLocationPicker([this](QWidget*, QString name, QList<AcceptedTypeGroup>)
                                                                 -> QCoro::Task<std::optional<QString>> {
                                              suggested = name;
                                              std::optional<QString> chosen = nextSave;
                                              co_return chosen;
                                          })));
        o.push_back(rx::overrideWith(vaultInfoServiceProvider, [this](rx::Ref& ref) -> std::shared_ptr<VaultInfoService> {
            info = std::make_shared<FakeVaultInfo>(ref.scheduler());
            return info;
        }));
        o.push_back(rx::overrideWithValue(
            preferencesServiceProvider,
            std::make_shared<PreferencesService>(PreferenceStore::openFile(dir.filePath(QStringLiteral("p.ini"))))));
        o.push_back(rx::overrideWith(vaultServiceProvider, [](rx::Ref& ref) -> std::unique_ptr<VaultService> {
            return std::make_unique<RefusingBackupVault>(ref);
        }));
        o.push_back(rx::overrideWithValue(biometricServiceProvider,
                                          std::shared_ptr<BiometricService>(std::make_shared<AgreeingBiometrics>())));
        container = std::make_unique<rx::Container>(clock, std::move(o));
    }

    void SetUp() override
    {
        HelperWindowTest::SetUp();
        page = new ImportExportPage(*container, &window);
        page->setGeometry(window.rect());
        page->show();
        settle();
    }
    void TearDown() override
    {
        for (SettingsDialog* d : host->findChildren<SettingsDialog*>())
            d->close();
        if (auto* confirm = host->findChild<ConfirmDialog*>())
            confirm->dismiss();
        settle();
        delete page;
        settle();
        HelperWindowTest::TearDown();
    }

    QString fixture(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    bool idle() { return !page->isBusy(); }
    void waitIdle() { ASSERT_TRUE(QTest::qWaitFor([this] { settle(); return idle(); }, 5000)); }

    QTemporaryDir dir;
    std::shared_ptr<FakeImports> imports = std::make_shared<FakeImports>();
    std::shared_ptr<FakeVaultInfo> info;
    std::optional<QString> nextOpen;
    std::optional<QString> nextSave;
    QString suggested;
    int picks = 0;
    QString pickedFilter;
    std::optional<async::Completer<void>> holdPick;
    std::unique_ptr<rx::Container> container;
    ImportExportPage* page = nullptr;
};

TEST_F(ImportExportTest, BarTitleSpeaksTheWindowsLanguageWhenMadeWithoutParent)
{
    const struct {
        bool zh;
        QString title;
        QString firstCaption;
    } cases[] = {{false, QStringLiteral("Import & Export"), QStringLiteral("Import")},
                 {true, QStringLiteral("导入与导出"), QStringLiteral("导入")}};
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
        nextOpen = fixture(QStringLiteral("in.txt"), c.content);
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
    nextOpen = fixture(QStringLiteral("in.csv"), "url,username\r\nhttps://a.example,mei\r\n");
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
        const QString big = dir.filePath(QStringLiteral("big.bin"));
        {
            QFile f(big);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_TRUE(f.resize(c.size)); // sparse: nothing is written
        }
        nextOpen = big;
        c.action(*page);
        waitIdle();
        EXPECT_TRUE(imports->calls.isEmpty());
        EXPECT_EQ(toastText(), QStringLiteral("Operation failed: File is too large to import (%1 at most)")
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
        {false, QStringLiteral("Chrome: 0 imported / 2 skipped"),
         QStringLiteral("• The CSV is missing required columns (name and password)")},
        {true, QStringLiteral("Chrome 已导入 0 条 / 跳过 2 条"), QStringLiteral("• CSV 缺少必需的列(name 与 password)")},
    };
    imports->outcome = {0, 2, {QStringLiteral("The CSV is missing required columns (name and password)")}};
    nextOpen = fixture(QStringLiteral("odd.csv"), "url,user\na,b\nc,d\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zh);
        setZh(c.zh);
        imports->calls.clear();
        picks = 0;
        settle();
        auto* row = page->findChild<SettingsRow*>(QStringLiteral("chromeCsv"));
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
        ASSERT_TRUE(QTest::qWaitFor([this] { settle(); return picks == 1; }, 5000));
        waitIdle();
        EXPECT_EQ(imports->calls, QStringList{QStringLiteral("browser url,user\na,b\nc,d\n")});
        EXPECT_EQ(toastText(), c.toast);
        auto* dialog = host->findChild<SettingsDialog*>(QStringLiteral("detailsDialog"));
        ASSERT_NE(dialog, nullptr);
        const auto lines = dialog->findChildren<ZavixLabel*>(QStringLiteral("line"));
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0]->text(), c.line);
        dialog->close();
        settle();
    }
}

TEST_F(ImportExportTest, ReadingChecksTheFileBeforeItIsRead)
{
    // Over the text limit: refused before the importer sees anything.
    const QString big = dir.filePath(QStringLiteral("big.csv"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kTextImportLimit + 1));
    }
    nextOpen = big;
    page->importLastPass();
    waitIdle();
    EXPECT_TRUE(imports->calls.isEmpty());
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("Operation failed: File is too large to import"))) << toastText().toStdString();

    // A folder is not a regular file; invalid UTF-8 is refused too.
    EXPECT_THROW(readImportFile(dir.path(), kTextImportLimit), std::exception);
    EXPECT_ANY_THROW(readImportText(fixture(QStringLiteral("bad.csv"), QByteArray("a,\xff\xfe", 4))));
    EXPECT_EQ(readImportFile(fixture(QStringLiteral("ok.bin"), "abc"), 3), QByteArray("abc"));
    // The binary limit is the larger one.
    EXPECT_GT(kBinaryImportLimit, kTextImportLimit);
}

TEST_F(ImportExportTest, ErrorsAreWordedByKindAndCut)
{
    struct Case {
        std::string thrown;
        QString shown;
    };
    const Case cases[] = {
        {"FfiError.invalidCredentials()", "KeePass master password is incorrect"},
        {"FfiError.notUnlocked()", "Vault is not unlocked"},
        // A refused input keeps the core's reason; without one the fixed text stands.
        {"FfiError.invalidInput(field0: bad header)", "Invalid file format: bad header"},
        {"FfiError.invalidInput(field0: )", "Invalid file format"},
        {"FfiError.invalidInput(field0: this Bitwarden export is encrypted: export the vault again as unencrypted "
         ".json to import it)",
         "Invalid file format: this Bitwarden export is encrypted: export the vault again as unencrypted .json to "
         "import it"},
        // The kind decides, not the reason's words.
        {"FfiError.invalidInput(field0: wrong password (invalidCredentials))",
         "Invalid file format: wrong password (invalidCredentials)"},
        {"FfiError.corrupted(field0: hmac)", "File is corrupted"},
        // Words elsewhere in a message do not decide the kind.
        {"FfiError.io(field0: InvalidCredentials.txt missing)", "FfiError.io(field0: InvalidCredentials.txt missing)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(humanizeImportError(page, std::make_exception_ptr(std::runtime_error(c.thrown))), c.shown);
    const QString t120(120, QLatin1Char('x'));
    EXPECT_EQ(humanizeImportError(page, std::make_exception_ptr(t120)), t120);
    EXPECT_EQ(humanizeImportError(page, std::make_exception_ptr(t120 + QStringLiteral("y"))), t120 + QStringLiteral("…"));
}

// Under Chinese the core's reason reads in Chinese; one of a form the app
// does not know is left out rather than run on in English.
TEST_F(ImportExportTest, RefusalReasonsFollowTheInterfaceLanguage)
{
    setZh(true);
    struct Case {
        std::string thrown;
        const char* shown;
    };
    const Case cases[] = {
        {"FfiError.invalidInput(field0: this Bitwarden export is encrypted: export the vault again as unencrypted "
         ".json to import it)",
         "文件格式不正确:这份 Bitwarden 导出已加密:请重新导出为未加密的 .json 再导入"},
        {"FfiError.invalidInput(field0: the KeePass database asks for 2048 MiB of Argon2 memory; at most 1024 MiB "
         "are accepted)",
         "文件格式不正确:该 KeePass 数据库要求 2048 MiB 的 Argon2 内存;最多接受 1024 MiB"},
        {"FfiError.invalidInput(field0: KeePass database version 5.1 is not supported)",
         "文件格式不正确:不支持 KeePass 数据库版本 5.1"},
        // The parser's own English words on where the file broke stay out.
        {"FfiError.invalidInput(field0: Bitwarden export is not valid JSON: parse error at line 1)",
         "文件格式不正确:Bitwarden 导出文件不是有效的 JSON"},
        {"FfiError.invalidInput(field0: zip: not a zip archive)", "文件格式不正确:zip:不是 zip 归档"},
        {"FfiError.invalidInput(field0: bad header)", "文件格式不正确"},
        {"FfiError.invalidCredentials()", "KeePass 主密码错误"},
        // Other errors read as any other screen words them.
        {"FfiError.io(field0: InvalidCredentials.txt missing)", "文件读写失败 — 请检查磁盘权限或路径是否存在"},
        {"the archive reader gave up", "操作失败"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(humanizeImportError(page, std::make_exception_ptr(std::runtime_error(c.thrown))),
                  QString::fromUtf8(c.shown));
}

TEST(ImportWarningTexts, EachFormOfTheCoreReadsInChineseAndOthersStayAsTheyCame)
{
    struct Case {
        const char* core;
        const char* zh;
    };
    const Case cases[] = {
        {R"(Skipped "GitHub": it is in the trash)", "已跳过“GitHub”:在回收站中"},
        {R"(Skipped "Old box": unsupported item type 9)", "已跳过“Old box”:不支持的条目类型 9"},
        {R"(Skipped "Note": not an item record)", "已跳过“Note”:不是条目记录"},
        {R"(Skipped "entry": not an item record)", "已跳过一个条目:不是条目记录"},
        {R"(Skipped "line 7": an empty entry)", "已跳过第 7 行:空条目"},
        {R"(Skipped "line 3": a secure note without a name)", "已跳过第 3 行:安全备注没有名称"},
        {R"(Skipped "record 2": not a readable record)", "已跳过第 2 条记录:无法读取的记录"},
        // A title that looks like a line number under another reason is a title.
        {R"(Skipped "line 7": it is in the trash)", "已跳过“line 7”:在回收站中"},
        {R"("Bank": its passkey was not imported)", "“Bank”:通行密钥未导入"},
        {R"("Bank": the attachment "scan.pdf" is not in the archive)", "“Bank”:附件“scan.pdf”不在归档中,未导入"},
        {R"("Bank": the attachment "scan.pdf" is larger than 50 MiB and was left out)",
         "“Bank”:附件“scan.pdf”大于 50 MiB,未导入"},
        {R"(KeePass entry "Mail" is in the recycle bin: skipped)", "已跳过 KeePass 条目“Mail”:在回收站中"},
        {R"(KeePass entry with id AbC= has no content: skipped)", "已跳过 KeePass 条目(ID AbC=):没有内容"},
        {R"(KeePass entry "Mail": attachment "a.txt" is missing from the database and was left out)",
         "KeePass 条目“Mail”:附件“a.txt”在数据库中缺失,未导入"},
        {R"(KeePass entry "Mail": attachment "a.txt" is larger than 1000 bytes and was left out)",
         "KeePass 条目“Mail”:附件“a.txt”大于 1000 字节,未导入"},
        {"The CSV is missing required columns (name and password)", "CSV 缺少必需的列(name 与 password)"},
        // Names are copied once: one holding a placeholder stays as it is.
        {R"(Skipped "50%1 %2": it holds no content)", "已跳过“50%1 %2”:没有内容"},
        // Another form, or a known form with a reason of another kind, comes as it is.
        {R"(Skipped "GitHub": it was odd)", R"(Skipped "GitHub": it was odd)"},
        {"Something new", "Something new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.core);
        const QString core = QString::fromUtf8(c.core);
        EXPECT_EQ(importWarningText(false, core), core);
        EXPECT_EQ(importWarningText(true, core), QString::fromUtf8(c.zh));
    }
}

TEST_F(ImportExportTest, KeePassAsksForPasswordAndKeyFile)
{
    imports->outcome = {1, 0, {}};
    const QString db = fixture(QStringLiteral("db.kdbx"), QByteArray(10, 'k'));
    const QString key = fixture(QStringLiteral("db.key"), "KEYDATA");
    nextOpen = db;
    page->importKdbx();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->findChild<SettingsDialog*>(QStringLiteral("keepassDialog")); }, 5000));
    auto* dialog = host->findChild<SettingsDialog*>(QStringLiteral("keepassDialog"));
    auto* password = dialog->findChild<ZavixInput*>(QStringLiteral("password"));
    // The field opens focused; a click on it keeps it so.
    EXPECT_TRUE(password->editor()->hasFocus());
    testing::clickThroughWindow(password->editor());
    ASSERT_TRUE(password->editor()->hasFocus());
    testing::typeText(&window, QStringLiteral("kp secret"));
    nextOpen = key;
    testing::clickThroughWindow(dialog->findChild<ZavixButton*>(QStringLiteral("chooseKeyFile")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog->findChild<ZavixLabel*>(QStringLiteral("keyFile"))->text() == key; }, 5000));
    testing::clickThroughWindow(dialog->findChild<ZavixButton*>(QStringLiteral("unlock")));
    waitIdle();
    EXPECT_EQ(imports->calls, QStringList{QStringLiteral("kdbx 10 key=KEYDATA pw=kp secret")});
    EXPECT_EQ(toastText(), QStringLiteral("KeePass: 1 imported / 0 skipped"));

    // Enter in the password field unlocks as the button does.
    imports->calls.clear();
    nextOpen = db;
    page->importKdbx();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (SettingsDialog* d : host->findChildren<SettingsDialog*>(QStringLiteral("keepassDialog")))
            if (!d->isClosing())
                return true;
        return false;
    }, 5000));
    testing::typeText(&window, QStringLiteral("other"));
    testing::pressKey(&window, Qt::Key_Return);
    waitIdle();
    EXPECT_EQ(imports->calls, QStringList{QStringLiteral("kdbx 10 key=- pw=other")});
}

TEST_F(ImportExportTest, ExportPasswordIsTypedTwiceAndEnterDoesNotSubmit)
{
    page->exportQzvault();
    SettingsDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        return (dialog = host->findChild<SettingsDialog*>(QStringLiteral("exportPasswordDialog"))) != nullptr;
    }, 5000));
    auto* first = dialog->findChild<ZavixInput*>(QStringLiteral("password"));
    auto* second = dialog->findChild<ZavixInput*>(QStringLiteral("confirm"));
    auto* error = dialog->findChild<ZavixLabel*>(QStringLiteral("error"));
    testing::clickThroughWindow(first->editor());
    ASSERT_TRUE(first->editor()->hasFocus());
    testing::typeText(&window, QStringLiteral("short"));
    testing::pressKey(&window, Qt::Key_Tab);
    ASSERT_TRUE(second->editor()->hasFocus());
    testing::typeText(&window, QStringLiteral("short"));
    testing::clickThroughWindow(dialog->findChild<ZavixButton*>(QStringLiteral("ok")));
    EXPECT_EQ(error->text(), QStringLiteral("Export password must be at least 8 characters"));

    testing::clickThroughWindow(first->editor());
    testing::pressKey(&window, Qt::Key_End);
    testing::typeText(&window, QStringLiteral("-and-long"));
    testing::pressKey(&window, Qt::Key_Tab);
    testing::pressKey(&window, Qt::Key_End);
    testing::typeText(&window, QStringLiteral("-and-lonG"));
    testing::clickThroughWindow(dialog->findChild<ZavixButton*>(QStringLiteral("ok")));
    EXPECT_EQ(error->text(), QStringLiteral("Passwords do not match"));
    testing::clickThroughWindow(second->editor());
    testing::pressKey(&window, Qt::Key_End);
    testing::pressKey(&window, Qt::Key_Backspace);
    testing::typeText(&window, QStringLiteral("g"));
    // Enter in a field answers nothing: only the button does.
    testing::pressKey(&window, Qt::Key_Return);
    EXPECT_FALSE(dialog->isClosing());
    const QPointer<SettingsDialog> asked(dialog);
    testing::clickThroughWindow(dialog->findChild<ZavixButton*>(QStringLiteral("ok")));
    EXPECT_TRUE(!asked || asked->isClosing());
    waitIdle();
    // The in-memory vault cannot make a bundle: the export went on past the
    // password and says why it stopped.
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("Operation failed: "))) << toastText().toStdString();
}

TEST_F(ImportExportTest, SkippedDetailsShowFiftyAndCountTheRest)
{
    for (int total : {50, 51, 120}) {
        SCOPED_TRACE(total);
        QStringList messages;
        for (int i = 0; i < total; ++i)
            messages << QStringLiteral("row %1 has no title").arg(i + 1);
        SettingsDialog* dialog = page->showErrorsDialog(QStringLiteral("LastPass skipped details"), messages);
        EXPECT_EQ(dialog->findChildren<ZavixLabel*>(QStringLiteral("line")).size(), 50);
        auto* omitted = dialog->findChild<ZavixLabel*>(QStringLiteral("omitted"));
        if (total > 50) {
            ASSERT_NE(omitted, nullptr);
            EXPECT_EQ(omitted->text(), QStringLiteral("… %1 more omitted").arg(total - 50));
        } else {
            EXPECT_EQ(omitted, nullptr);
        }
        dialog->close();
        settle();
    }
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
    EXPECT_EQ(suggested, QStringLiteral("Pelmora-Emergency-Kit.html"));

    // An unwritable place: still untouched.
    nextSave = dir.filePath(QStringLiteral("missing/kit.html"));
    run();
    EXPECT_EQ(info->replaced, 0);
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("Operation failed: "))) << toastText().toStdString();

    // A good place: one new key, the kit written owner-only.
    const QString kitPath = dir.filePath(QStringLiteral("kit.html"));
    nextSave = kitPath;
    run();
    EXPECT_EQ(info->replaced, 1);
    QFile kit(kitPath);
    ASSERT_TRUE(kit.open(QIODevice::ReadOnly)) << toastText().toStdString();
    EXPECT_TRUE(kit.readAll().contains(info->current.toUtf8()));
    EXPECT_EQ(QFileInfo(kitPath).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    EXPECT_EQ(toastText(), QStringLiteral("Emergency Kit saved"));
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
            dialog->findChild<ZavixInput*>(field)->setText(QStringLiteral("backup pass"));
        QTest::mouseClick(dialog->findChild<ZavixButton*>(QStringLiteral("ok")), Qt::LeftButton);
    };

    // A wrong password is the backup's, not a KeePass database's.
    nextOpen = fixture(QStringLiteral("old.qzvault"), "QZVAULT/1 argon2id13\nAAAA\n");
    tap("qzvaultImport");
    answer("backupPasswordDialog", {QStringLiteral("password")});
    waitIdle();
    EXPECT_EQ(toastText(), QStringLiteral("Operation failed: Backup password is incorrect"));

    // A backup restore could not read is refused before anything is saved.
    tap("qzvaultExport");
    answer("exportPasswordDialog", {QStringLiteral("password"), QStringLiteral("confirm")});
    waitIdle();
    EXPECT_EQ(toastText(), QStringLiteral("Operation failed: The backup would be larger than 256 MiB, more than a "
                                          "restore can read — remove large attachments first"));
    EXPECT_TRUE(suggested.isEmpty());

    setZh(true);
    settle();
    tap("qzvaultImport");
    answer("backupPasswordDialog", {QStringLiteral("password")});
    waitIdle();
    EXPECT_EQ(toastText(), QStringLiteral("操作失败:备份密码错误"));
    setZh(false);
}

// The Emergency Kit row tapped and the regeneration confirmed.
class EmergencyKitTest : public ImportExportTest {
protected:
    void startByTap()
    {
        container->read(vaultInfoServiceProvider);
        auto* row = page->findChild<SettingsRow*>(QStringLiteral("emergencyKit"));
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
        ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return host->findChild<ConfirmDialog*>() != nullptr; }, 5000));
        QTest::mouseClick(host->findChild<ConfirmDialog*>()->confirmButton(), Qt::LeftButton);
        settle();
    }
    // An earlier kit at the chosen place.
    QString oldKit()
    {
        const QString path = fixture(QStringLiteral("kit.html"), "old kit RK-OLD");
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
    EXPECT_EQ(info->current, QStringLiteral("RK-NEW-1"));
    const QByteArray kit = contents(path);
    EXPECT_TRUE(kit.contains("RK-NEW-1")) << kit.left(200).toStdString();
    EXPECT_FALSE(kit.contains("old kit"));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("kit.html")});
    EXPECT_EQ(toastText(), QStringLiteral("Emergency Kit saved"));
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
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("kit.html")});
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return toastText() == QStringLiteral("Emergency Kit saved"); }, 5000))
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
    EXPECT_EQ(info->current, QStringLiteral("RK-OLD"));
    EXPECT_EQ(contents(path), QByteArray("old kit RK-OLD"));
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("kit.html")});
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("Operation failed: "))) << toastText().toStdString();
}

TEST_F(EmergencyKitTest, ARefusedReplacementKeepsTheOldKitAndLeavesNoNewOne)
{
    const QString path = oldKit();
    container->read(vaultInfoServiceProvider);
    info->failCommit = QStringLiteral("FfiError.notUnlocked");
    startByTap();
    waitIdle();
    EXPECT_EQ(info->replaced, 0);
    EXPECT_EQ(contents(path), QByteArray("old kit RK-OLD"));
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("kit.html")});
    EXPECT_EQ(toastText(), QStringLiteral("Operation failed: Vault is not unlocked"));

    // A new place and a failed replacement: no kit of a key never in effect.
    nextSave = dir.filePath(QStringLiteral("new.html"));
    startByTap();
    waitIdle();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("new.html"))));
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("kit.html")});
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
        auto* zhRow = zhPage.findChild<SettingsRow*>(QStringLiteral("sharedItem"));
        ASSERT_NE(zhRow, nullptr);
        EXPECT_TRUE(textsOf(zhRow).contains(QStringLiteral("导入共享条目|打开他人通过 .qzshare 文件 + 密钥分发的条目")))
            << textsOf(zhRow).toStdString();
    }
    setZh(false);
    settle();
    auto* row = page->findChild<SettingsRow*>(QStringLiteral("sharedItem"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(textsOf(row).contains(QStringLiteral("Open shared item|Decrypt a .qzshare file someone sent you, plus their QZS1- key")))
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
    row = page->findChild<SettingsRow*>(QStringLiteral("sharedItem"));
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
    nextOpen = fixture(QStringLiteral("lp.csv"), "url,username\r\nhttps://a.example,mei\r\n");
    testing::pressKey(&window, Qt::Key_Return);
    waitIdle();
    EXPECT_EQ(pickedFilter, QStringLiteral("LastPass:csv"));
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
    const auto onePassword = [this] { return page->findChild<SettingsRow*>(QStringLiteral("onePassword")); };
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
        {"desktop, .1pux", QSize(1100, 760), false, QStringLiteral("1Password .1pux"), QStringLiteral("1Password 8:1pux"), false},
        {"phone, .1pux", QSize(390, 760), true, QStringLiteral("1Password .1pux"), QStringLiteral("1Password 8:1pux"), false},
        {"phone, .1pif by keys", QSize(390, 760), true, QStringLiteral("1Password 7 .1pif"), QStringLiteral(":"), true},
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
            EXPECT_EQ(sheet->title(), std::optional<QString>(QStringLiteral("1Password")));
        else
            ASSERT_NE(host->findChild<ZavixMenuPanel*>(), nullptr);
        ASSERT_NE(menuRow(QStringLiteral("1Password .1pux")), nullptr);
        ASSERT_NE(menuRow(QStringLiteral("1Password 7 .1pif")), nullptr);
        EXPECT_FALSE(page->isBusy()) << "choosing is not an import yet";
        if (c.byKeys) {
            ASSERT_EQ(QApplication::focusWidget(), menuRow(QStringLiteral("1Password .1pux")));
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

} // namespace
} // namespace pelmora::ui
