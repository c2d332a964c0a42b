/*
 * Checks the functions that turn kinds, field types, vault details and authentication errors into
 * words for the user. Each takes a language marker first, and the table tests call it with both
 * markers on the same input, so the two wordings stay paired. Authentication errors have two entry
 * points: one takes the kind and a detail text, the other a recorded error and draws the detail
 * from the core failure inside it.
 */
#include "vault_ui/l10n/labels.h"

#include "app_core/services/vault/vault_info_service.h"

#include <gtest/gtest.h>

#include <QWidget>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// Built on first use and kept until the program ends, so the returned reference stays valid. These
// markers let the tables choose a language without a widget or a locale.
const AppLocalizations& english()
{
    static const AppLocalizationsEn marker;
    return marker;
}

const AppLocalizations& chinese()
{
    static const AppLocalizationsZh marker;
    return marker;
}

// One row per enum value. The index is the value's number, and the texts are UTF-16 literals that
// become QStrings at the comparison.
struct LabelCase {
    int index;
    const char16_t* en;
    const char16_t* zh;
};

// The kinds are cast from plain numbers, so the table also fixes their order: moving or inserting
// a kind shifts names and fails here.
TEST(LabelsTest, EveryItemKindHasItsNameInBothLanguages)
{
    // The two names of kind 6 differ only in a capital letter, so the comparison has to stay
    // exact.
    const LabelCase cases[] = {
        {0, u"Login", u"登录信息"},           {1, u"Password", u"密码"},
        {2, u"Secure note", u"安全备注"},     {3, u"Credit card", u"信用卡"},
        {4, u"Identity", u"身份标识"},        {5, u"Wi-Fi router", u"无线路由器"},
        {6, u"API token", u"API Token"},      {7, u"Database", u"数据库"},
        {8, u"Server", u"服务器"},            {9, u"SSH Key", u"SSH 密钥"},
        {10, u"Software license", u"软件许可"}, {11, u"Bank account", u"银行账户"},
        {12, u"Passport", u"护照"},           {13, u"Driver license", u"驾驶执照"},
        {14, u"Email account", u"电子邮件账户"}, {15, u"Membership", u"会员信息"},
        {16, u"Reward program", u"奖励活动"}, {17, u"Custom item", u"自定义条目"},
        // An index past the last kind reads as a custom item.
        {42, u"Custom item", u"自定义条目"},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.index);
        const auto kind = static_cast<ItemKind>(c.index);
        EXPECT_EQ(itemKindLabel(english(), kind), QString::fromUtf16(c.en));
        EXPECT_EQ(itemKindLabel(chinese(), kind), QString::fromUtf16(c.zh));
    }
}

// Works like the table of item kinds: the number picks the type, so type 6 must stay the one-time
// password whatever its enumerator is called.
TEST(LabelsTest, EveryCustomFieldTypeHasItsNameInBothLanguages)
{
    const LabelCase cases[] = {
        {0, u"Text", u"文本"},   {1, u"Password", u"密码"},          {2, u"Email", u"电子邮件"},
        {3, u"URL", u"URL"},     {4, u"Phone", u"电话"},             {5, u"Date", u"日期"},
        {6, u"One-Time Password", u"一次性密码"}, {7, u"File", u"文件"}, {8, u"Concealed text", u"隐藏文本"},
        {9, u"Multi-line text", u"多行文本"},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.index);
        const auto type = static_cast<CustomFieldType>(c.index);
        EXPECT_EQ(customFieldTypeLabel(english(), type), QString::fromUtf16(c.en));
        EXPECT_EQ(customFieldTypeLabel(chinese(), type), QString::fromUtf16(c.zh));
    }
}

TEST(LabelsTest, TheMarkerOfTheWidgetsWindowChoosesTheLanguage)
{
    QWidget root;
    auto* child = new QWidget(&root);
    // The region plays no part. A window set for Taiwan gets the same Chinese wording as the table
    // above.
    root.setLocale(QLocale(QLocale::Chinese, QLocale::Taiwan));
    EXPECT_EQ(itemKindLabel(AppLocalizations::of(child), ItemKind::wifi), u"无线路由器"_s);
    root.setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(itemKindLabel(AppLocalizations::of(child), ItemKind::wifi), u"Wi-Fi router"_s);
    // A widget outside any localised window reads English.
    EXPECT_EQ(itemKindLabel(AppLocalizations::of(nullptr), ItemKind::wifi), u"Wi-Fi router"_s);
}

// A name is trimmed first, and only if something is left does it become the label. Otherwise the
// label is the prefix and the first eight characters of the id, with an ellipsis if any were cut:
// abcdefgh appears whole, abcdefghi as abcdefgh….
TEST(LabelsTest, AVaultShowsItsTrimmedNameOrThePersonalPrefixAndShortId)
{
    struct Case {
        const char* name;
        // No value, an empty string and blanks alone all lead to the same fallback.
        std::optional<QString> vaultName;
        QString vaultId;
        const char16_t* en;
        const char16_t* zh;
    };
    // The first row has a ten-letter id that would be shortened, and still shows none of it
    // because the name wins.
    const Case cases[] = {
        {"spaces around a word", u"  Work \t"_s, u"abcdefghij"_s, u"Work", u"Work"},
        {"blank name, 8-letter id", u"   "_s, u"abcdefgh"_s, u"Personal vault · abcdefgh",
         u"个人保险库 · abcdefgh"},
        {"no name, 9-letter id", std::nullopt, u"abcdefghi"_s, u"Personal vault · abcdefgh…",
         u"个人保险库 · abcdefgh…"},
        {"empty name", QString(), u"v1"_s, u"Personal vault · v1", u"个人保险库 · v1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaultInfo info;
        info.vaultId = c.vaultId;
        info.name = c.vaultName;
        EXPECT_EQ(vaultDisplayLabel(english(), info), QString::fromUtf16(c.en));
        EXPECT_EQ(vaultDisplayLabel(chinese(), info), QString::fromUtf16(c.zh));
    }
}

// The kind picks the message first. The operation then refines it for wrong credentials, a missing
// vault and an existing one, while the detail matters for a damaged vault and an internal error.
TEST(LabelsTest, AuthErrorMessagesFollowKindOperationAndDetail)
{
    struct Case {
        AuthErrorKind kind;
        const char* operation;
        // Empty means that there is no detail to show.
        const char16_t* detail;
        const char16_t* en;
        const char16_t* zh;
    };
    // For a damaged vault the detail "bad header" is added in brackets, and without one the advice
    // to restore a backup takes its place. An internal error puts its detail on a second line. The
    // detail of a wrong password or a too new vault is left out of the message. For a missing
    // vault, an operation without its own sentence, such as "create", gets the general one.
    const Case cases[] = {
        {AuthErrorKind::invalidCredentials, "create", u"",
         u"This device already has an account, so a new vault must use that account's master password. If you have "
         u"forgotten it, reset it with your recovery key on the unlock screen.",
         u"本机已有账户,新保险库须使用原账户的主密码。忘记了可在解锁页用恢复密钥重设。"},
        {AuthErrorKind::invalidCredentials, "unlock", u"FfiError.invalidCredentials()",
         u"That master password is incorrect. Please try again.", u"主密码不正确,请重新输入。"},
        {AuthErrorKind::notFound, "unlock", u"", u"There is no vault on this device yet — create one first.",
         u"本机还没有保险库,请先创建。"},
        {AuthErrorKind::notFound, "bootstrap", u"",
         u"No vault found on the remote. Make sure sync is turned on for your original device and has finished its "
         u"first upload.",
         u"远端找不到保险库。请确认原设备已开启同步并完成首次推送。"},
        {AuthErrorKind::notFound, "changeMasterPassword", u"",
         u"That vault does not exist, so the master password cannot be changed.", u"保险库不存在,无法修改主密码。"},
        {AuthErrorKind::notFound, "create", u"", u"That vault does not exist.", u"保险库不存在。"},
        // The operation is compared as exact text.
        {AuthErrorKind::notFound, "Unlock", u"", u"That vault does not exist.", u"保险库不存在。"},
        {AuthErrorKind::alreadyExists, "bootstrap", u"",
         u"This device already has a vault — there is nothing to connect.", u"本设备已有保险库,无需再次接入。"},
        {AuthErrorKind::alreadyExists, "create", u"",
         u"This device already has a vault — use \"Unlock this device\" instead.",
         u"本机已存在保险库,请改走「解锁本设备」。"},
        {AuthErrorKind::corrupted, "unlock", u"bad header",
         u"The vault file is damaged and cannot be unlocked. (bad header)", u"保险库文件损坏,无法解锁。(bad header)"},
        // A detail the core wrote in Chinese is shown in both languages.
        {AuthErrorKind::corrupted, "unlock", u"头部损坏", u"The vault file is damaged and cannot be unlocked. (头部损坏)",
         u"保险库文件损坏,无法解锁。(头部损坏)"},
        {AuthErrorKind::corrupted, "unlock", u"",
         u"The vault file is damaged and cannot be unlocked. Restore it from a backup.",
         u"保险库文件损坏,无法解锁。请从备份恢复。"},
        {AuthErrorKind::unsupportedSchema, "unlock", u"FfiError.unsupportedSchema(field0: 9)",
         u"This vault was written by a newer version of Pelmora than the one on this device. Please update the app.",
         u"保险库格式版本太新,本机 Pelmora 还不支持。请升级 app。"},
        {AuthErrorKind::internal, "unlock", u"FfiError.internal(field0: boom)",
         u"Something went wrong. Please restart the app and try again.\nDetails: FfiError.internal(field0: boom)",
         u"出现未知错误,请重启 app 后重试。\n详情:FfiError.internal(field0: boom)"},
        {AuthErrorKind::internal, "unlock", u"", u"Something went wrong. Please restart the app and try again.",
         u"出现未知错误,请重启 app 后重试。"},
        // A kind past the last known one reads as internal.
        {static_cast<AuthErrorKind>(9), "unlock", u"", u"Something went wrong. Please restart the app and try again.",
         u"出现未知错误,请重启 app 后重试。"},
    };
    for (const Case& c : cases) {
        const QString operation = QString::fromLatin1(c.operation);
        const QString detail = QString::fromUtf16(c.detail);
        // The two texts are filled in by a single call, so a percent sign inside the operation or
        // detail is not mistaken for another placeholder.
        SCOPED_TRACE(u"%1 %2 '%3'"_s.arg(static_cast<int>(c.kind)).arg(operation, detail).toStdString());
        EXPECT_EQ(authErrorMessage(english(), c.kind, operation, detail), QString::fromUtf16(c.en));
        EXPECT_EQ(authErrorMessage(chinese(), c.kind, operation, detail), QString::fromUtf16(c.zh));
    }
}

// The error the authentication service recorded: its detail is the core's
// reason in the interface language, or the core's words where it has none.
TEST(LabelsTest, AnAuthErrorsDetailIsTheCoresReasonInTheInterfaceLanguage)
{
    struct Case {
        AuthErrorKind kind;
        // The core's own English words. coreFailureFromWords turns them into a failure, which
        // carries a known reason if it recognises them.
        const char* words;
        const char16_t* en;
        const char16_t* zh;
    };
    // "item record is damaged" is a known reason, so the Chinese message translates it inside the
    // brackets, and "out of memory" works the same way. "the moon is full" matches nothing and
    // appears unchanged in both languages.
    const Case cases[] = {
        {AuthErrorKind::corrupted, "item record is damaged",
         u"The vault file is damaged and cannot be unlocked. (item record is damaged)",
         u"保险库文件损坏,无法解锁。(条目记录已损坏)"},
        {AuthErrorKind::corrupted, "the moon is full", u"The vault file is damaged and cannot be unlocked. (the moon is full)",
         u"保险库文件损坏,无法解锁。(the moon is full)"},
        {AuthErrorKind::internal, "out of memory",
         u"Something went wrong. Please restart the app and try again.\nDetails: out of memory",
         u"出现未知错误,请重启 app 后重试。\n详情:内存不足"},
        {AuthErrorKind::invalidCredentials, "", u"That master password is incorrect. Please try again.",
         u"主密码不正确,请重新输入。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // Keeps the two kinds inside one error in step. Only the three kinds of this table are
        // covered: any other would end up as invalidCredentials, so a row with a new kind needs
        // its own branch.
        const CoreErrorKind kind = c.kind == AuthErrorKind::corrupted ? CoreErrorKind::corrupted
                                   : c.kind == AuthErrorKind::internal ? CoreErrorKind::internal
                                                                       : CoreErrorKind::invalidCredentials;
        // The text FfiError.x appears in none of the expected messages, which shows that the
        // detail comes from the core failure and not from this string.
        const AuthError error{u"FfiError.x"_s, c.kind, coreFailureFromWords(kind, c.words)};
        EXPECT_EQ(authErrorMessage(english(), error, u"unlock"_s), QString::fromUtf16(c.en));
        EXPECT_EQ(authErrorMessage(chinese(), error, u"unlock"_s), QString::fromUtf16(c.zh));
    }
}

} // namespace
} // namespace pelmora::ui
