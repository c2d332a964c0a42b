/*
 * Turns enum values, counts, vault records and authentication failures into the short texts the
 * interface shows, in English or Chinese. The language marker is passed in, so nothing here looks
 * up the current language or keeps state. Fixed labels come from constant tables indexed by the
 * enum's numeric value, which ties the order of the rows to the order of the enum. An
 * authentication error takes two steps: the AuthError overload settles the detail text, then the
 * overload taking a kind chooses the sentence around it.
 */
#include "vault_ui/l10n/labels.h"

#include "vault_ui/l10n/reason_table.h"

#include "app_core/services/vault/vault_info_service.h"

namespace pelmora::ui {

namespace {

struct TextPair {
    const char16_t* en;
    const char16_t* zh;
};

// Copies the chosen literal into a QString. fromUtf16 gets no length and reads up to the
// terminating zero, so both members must point at terminated strings.
QString pickPair(const AppLocalizations& l10n, const TextPair& pair)
{
    return QString::fromUtf16(l10n.isZh() ? pair.zh : pair.en);
}

// Indexed by ItemKind; customItem last.
constexpr TextPair kItemKindLabels[] = {
    {u"Login", u"登录信息"},
    {u"Password", u"密码"},
    {u"Secure note", u"安全备注"},
    {u"Credit card", u"信用卡"},
    {u"Identity", u"身份标识"},
    {u"Wi-Fi router", u"无线路由器"},
    {u"API token", u"API Token"},
    {u"Database", u"数据库"},
    {u"Server", u"服务器"},
    {u"SSH Key", u"SSH 密钥"},
    {u"Software license", u"软件许可"},
    {u"Bank account", u"银行账户"},
    {u"Passport", u"护照"},
    {u"Driver license", u"驾驶执照"},
    {u"Email account", u"电子邮件账户"},
    {u"Membership", u"会员信息"},
    {u"Reward program", u"奖励活动"},
    {u"Custom item", u"自定义条目"},
};
// Stops the build when the number of rows differs from kItemKindCount. It checks the count only:
// two rows in the wrong order still compile and give wrong labels.
static_assert(std::size(kItemKindLabels) == kItemKindCount);

// Indexed by CustomFieldType.
constexpr TextPair kCustomFieldTypeLabels[] = {
    {u"Text", u"文本"},
    {u"Password", u"密码"},
    {u"Email", u"电子邮件"},
    {u"URL", u"URL"},
    {u"Phone", u"电话"},
    {u"Date", u"日期"},
    {u"One-Time Password", u"一次性密码"},
    {u"File", u"文件"},
    {u"Concealed text", u"隐藏文本"},
    {u"Multi-line text", u"多行文本"},
};

} // namespace

QString itemKindLabel(const AppLocalizations& l10n, ItemKind kind)
{
    // The unsigned cast turns a negative value into a very large index, so the one upper-bound
    // test covers both ends.
    const auto index = static_cast<std::size_t>(kind);
    // An index outside the enumeration reads as a custom item.
    if (index >= std::size(kItemKindLabels))
        return pickPair(l10n, kItemKindLabels[std::size(kItemKindLabels) - 1]);
    return pickPair(l10n, kItemKindLabels[index]);
}

QString customFieldTypeLabel(const AppLocalizations& l10n, CustomFieldType type)
{
    const auto index = static_cast<std::size_t>(type);
    // An out-of-range type falls back to row 0, "Text", whereas item kinds fall back to their last
    // row.
    if (index >= std::size(kCustomFieldTypeLabels))
        return pickPair(l10n, kCustomFieldTypeLabels[0]);
    return pickPair(l10n, kCustomFieldTypeLabels[index]);
}

QString itemCountLabel(const AppLocalizations& l10n, qint64 count)
{
    if (l10n.isZh())
        return QStringLiteral("%1 个项目").arg(count);
    // Only exactly 1 takes the singular: 0 gives "0 items" and 2 gives "2 items".
    return count == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(count);
}

QString vaultDisplayLabel(const AppLocalizations& l10n, const VaultInfo& info)
{
    // A missing name and one made of blanks both end up empty and take the generated label; "
    // Home " comes back as "Home".
    const QString name = info.name.value_or(QString()).trimmed();
    if (!name.isEmpty())
        return name;
    return pick(l10n, QStringLiteral("Personal vault · "), QStringLiteral("个人保险库 · ")) + info.vaultIdShort();
}

// The kind picks the message and, for some kinds, the operation refines it. An operation without
// its own wording gets the kind's general text: notFound with "create" gives "That vault does not
// exist." The detail appears only in the corrupted message and in the general one at the end.
QString authErrorMessage(const AppLocalizations& l10n, AuthErrorKind kind, const QString& operation,
                         const QString& detail)
{
    const auto text = [&l10n](const char16_t* en, const char16_t* zh) { return pickPair(l10n, {en, zh}); };
    switch (kind) {
    case AuthErrorKind::invalidCredentials:
        if (operation == u"create")
            return text(u"This device already has an account, so a new vault must use that account's master "
                        u"password. If you have forgotten it, reset it with your recovery key on the unlock screen.",
                        u"本机已有账户,新保险库须使用原账户的主密码。忘记了可在解锁页用恢复密钥重设。");
        return text(u"That master password is incorrect. Please try again.", u"主密码不正确,请重新输入。");
    case AuthErrorKind::notFound:
        if (operation == u"unlock")
            return text(u"There is no vault on this device yet — create one first.", u"本机还没有保险库,请先创建。");
        if (operation == u"bootstrap")
            return text(u"No vault found on the remote. Make sure sync is turned on for your original device and "
                        u"has finished its first upload.",
                        u"远端找不到保险库。请确认原设备已开启同步并完成首次推送。");
        if (operation == u"changeMasterPassword")
            return text(u"That vault does not exist, so the master password cannot be changed.",
                        u"保险库不存在,无法修改主密码。");
        return text(u"That vault does not exist.", u"保险库不存在。");
    case AuthErrorKind::alreadyExists:
        if (operation == u"bootstrap")
            return text(u"This device already has a vault — there is nothing to connect.",
                        u"本设备已有保险库,无需再次接入。");
        return text(u"This device already has a vault — use \"Unlock this device\" instead.",
                    u"本机已存在保险库,请改走「解锁本设备」。");
    case AuthErrorKind::corrupted:
        // Both wordings end in an open bracket, so the single closing one added after the detail
        // fits either language.
        if (!detail.isEmpty())
            return text(u"The vault file is damaged and cannot be unlocked. (", u"保险库文件损坏,无法解锁。(") + detail
                   + QLatin1Char(')');
        return text(u"The vault file is damaged and cannot be unlocked. Restore it from a backup.",
                    u"保险库文件损坏,无法解锁。请从备份恢复。");
    case AuthErrorKind::unsupportedSchema:
        return text(u"This vault was written by a newer version of Pelmora than the one on this device. Please "
                    u"update the app.",
                    u"保险库格式版本太新,本机 Pelmora 还不支持。请升级 app。");
    // Leaves the switch for the shared ending instead of returning, so a kind without a case here
    // gets the same general message.
    case AuthErrorKind::internal:
        break;
    }
    // internal, and any kind after unsupportedSchema.
    const QString first = text(u"Something went wrong. Please restart the app and try again.",
                               u"出现未知错误,请重启 app 后重试。");
    if (detail.isEmpty())
        return first;
    return first + QLatin1Char('\n') + text(u"Details: ", u"详情:") + detail;
}

QString authErrorMessage(const AppLocalizations& l10n, const AuthError& error, const QString& operation)
{
    QString detail = error.message;
    // A core failure replaces error.message altogether. Its own words are shown only when it
    // carries no reason id to put into a sentence.
    if (error.core)
        detail = reasonText(l10n.isZh(), *error.core).value_or(error.core->words);
    return authErrorMessage(l10n, error.kind, operation, detail);
}

} // namespace pelmora::ui
