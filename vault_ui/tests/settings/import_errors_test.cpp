// How import failures, refusal reasons, warnings and skipped rows are worded.

#include "vault_ui/tests/settings/import_export_fixture.h"

#include "vault_ui/l10n/reason_table.h"

#include "app_core/services/common/core_failure.h"

#include "design_system/components/zavix_label.h"

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

std::exception_ptr core(CoreErrorKind kind, const char* words = "")
{
    return std::make_exception_ptr(CoreFailureError(kind, words));
}

using testing::ImportExportTest;

TEST_F(ImportExportTest, ErrorsAreWordedByKindAndCut)
{
    struct Case {
        std::exception_ptr error;
        QString shown;
    };
    const Case cases[] = {
        {core(CoreErrorKind::invalidCredentials), "KeePass master password is incorrect"},
        {core(CoreErrorKind::notUnlocked), "Vault is not unlocked"},
        // A refused input keeps the core's reason; without one the fixed text stands.
        {core(CoreErrorKind::invalidInput, "bad header"), "Invalid file format: bad header"},
        {core(CoreErrorKind::invalidInput), "Invalid file format"},
        {core(CoreErrorKind::invalidInput, "this Bitwarden export is encrypted: export the vault again as unencrypted "
         ".json to import it"),
         "Invalid file format: this Bitwarden export is encrypted: export the vault again as unencrypted .json to "
         "import it"},
        // The kind decides, not the reason's words.
        {core(CoreErrorKind::invalidInput, "wrong password (invalidCredentials)"),
         "Invalid file format: wrong password (invalidCredentials)"},
        {core(CoreErrorKind::corrupted, "hmac"), "File is corrupted"},
        // Words elsewhere in a message do not decide the kind.
        {core(CoreErrorKind::io, "InvalidCredentials.txt missing"), "FfiError.io(field0: InvalidCredentials.txt missing)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(humanizeImportError(page, c.error), c.shown);
    const QString t120(120, QLatin1Char('x'));
    EXPECT_EQ(humanizeImportError(page, std::make_exception_ptr(t120)), t120);
    EXPECT_EQ(humanizeImportError(page, std::make_exception_ptr(t120 + u"y"_s)), t120 + u"…"_s);
}

// Under Chinese the core's reason reads in Chinese; one of a form the app
// does not know is said in the core's words rather than left out.
TEST_F(ImportExportTest, RefusalReasonsFollowTheInterfaceLanguage)
{
    setZh(true);
    struct Case {
        std::exception_ptr error;
        const char* shown;
    };
    const Case cases[] = {
        {core(CoreErrorKind::invalidInput, "this Bitwarden export is encrypted: export the vault again as unencrypted "
         ".json to import it"),
         "文件格式不正确:这份 Bitwarden 导出已加密:请重新导出为未加密的 .json 再导入"},
        {core(CoreErrorKind::invalidInput, "the KeePass database asks for 2048 MiB of Argon2 memory; at most 1024 MiB "
         "are accepted"),
         "文件格式不正确:该 KeePass 数据库要求 2048 MiB 的 Argon2 内存;最多接受 1024 MiB"},
        {core(CoreErrorKind::invalidInput, "KeePass database version 5.1 is not supported"),
         "文件格式不正确:不支持 KeePass 数据库版本 5.1"},
        // The parser's own English words on where the file broke stay out.
        {core(CoreErrorKind::invalidInput, "Bitwarden export is not valid JSON: parse error at line 1"),
         "文件格式不正确:Bitwarden 导出文件不是有效的 JSON"},
        {core(CoreErrorKind::invalidInput, "zip: not a zip archive"), "文件格式不正确:zip:不是 zip 归档"},
        {core(CoreErrorKind::invalidInput, "bad header"), "文件格式不正确:bad header"},
        {core(CoreErrorKind::invalidCredentials), "KeePass 主密码错误"},
        // Other errors read as any other screen words them.
        {core(CoreErrorKind::io, "InvalidCredentials.txt missing"), "文件读写失败 — 请检查磁盘权限或路径是否存在"},
        // In their own words when they have no Chinese: a cause beats none.
        {std::make_exception_ptr(std::runtime_error("the archive reader gave up")), "the archive reader gave up"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(humanizeImportError(page, c.error), QString::fromUtf8(c.shown));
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
        // A title is the person's: one that is also a word of the app stays as it is.
        {R"(Skipped "folder": it is in the trash)", "已跳过“folder”:在回收站中"},
        {R"(KeePass entry "dropbox": attachment "url" is larger than 50 MiB and was left out)",
         "KeePass 条目“dropbox”:附件“url”大于 50 MiB,未导入"},
        // Names are copied once: one holding a placeholder stays as it is.
        {R"(Skipped "50%1 %2": it holds no content)", "已跳过“50%1 %2”:没有内容"},
        // Another form, or a known form with a reason of another kind, comes as it is.
        {R"(Skipped "GitHub": it was odd)", R"(Skipped "GitHub": it was odd)"},
        {"Something new", "Something new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.core);
        const QString core = QString::fromUtf8(c.core);
        EXPECT_EQ(coreWordsText(false, core), core);
        EXPECT_EQ(coreWordsText(true, core), QString::fromUtf8(c.zh));
    }
}

TEST_F(ImportExportTest, SkippedDetailsShowFiftyAndCountTheRest)
{
    for (int total : {50, 51, 120}) {
        SCOPED_TRACE(total);
        QStringList messages;
        for (int i = 0; i < total; ++i)
            messages << u"row %1 has no title"_s.arg(i + 1);
        SettingsDialog* dialog = page->showErrorsDialog(u"LastPass skipped details"_s, messages);
        EXPECT_EQ(dialog->findChildren<ZavixLabel*>(u"line"_s).size(), 50);
        auto* omitted = dialog->findChild<ZavixLabel*>(u"omitted"_s);
        if (total > 50) {
            ASSERT_NE(omitted, nullptr);
            EXPECT_EQ(omitted->text(), u"… %1 more omitted"_s.arg(total - 50));
        } else {
            EXPECT_EQ(omitted, nullptr);
        }
        dialog->close();
        settle();
    }
}

} // namespace
} // namespace pelmora::ui
