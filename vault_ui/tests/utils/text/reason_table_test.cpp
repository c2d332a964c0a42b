// Every reason the core can give reads in both languages, by its id.
#include "vault_ui/l10n/reason_table.h"
#include "vault_ui/utils/error_texts.h"

#include "bridge_wire/reasons/reasons.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// The name comes as a std::string_view, which need not end in a null, so its length is passed
// along. It only labels the trace of a failing reason.
QString nameOf(wire::ReasonId id)
{
    const std::string_view name = wire::reasonName(id);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

TEST(ReasonTable, EveryReasonOfTheCatalogueHasAChineseFormThatUsesItsArguments)
{
    // One Han character is enough to pass, which catches a form left in English while still
    // allowing names such as Base32 inside it. The slot pattern captures the name between the
    // braces, so "{archive}" yields "archive".
    static const QRegularExpression han(u"[\\x{4E00}-\\x{9FFF}]"_s);
    static const QRegularExpression slot(u"\\{(\\w+)\\}"_s);
    // The ids come from the catalogue itself, so a reason added there without a Chinese form fails
    // here with no change to this test.
    for (const wire::ReasonId id : wire::allReasons()) {
        SCOPED_TRACE(nameOf(id).toStdString());
        const std::optional<ChineseReasonForm> form = chineseReasonForm(id);
        // An ASSERT, because the lines after it dereference the optional. A missing form therefore
        // ends the test, while the EXPECTs below let the loop go on to the next reason.
        ASSERT_TRUE(form.has_value()) << "no Chinese form";
        EXPECT_TRUE(form->form.contains(han)) << form->form.toStdString();
        QStringList names;
        for (std::string_view n : wire::reasonArgumentNames(id))
            names << QString::fromLatin1(n.data(), static_cast<qsizetype>(n.size()));
        for (const QString& name : names) {
            // A form may drop one argument, provided it names it in leftOut. The search includes
            // the braces, so an argument name that merely occurs inside other text does not count
            // as used.
            if (name != form->leftOut) {
                EXPECT_TRUE(form->form.contains(u'{' + name + u'}')) << "leaves out {" << name.toStdString() << "}";
            }
        }
        // An empty leftOut means that nothing is dropped. Otherwise it must name a real argument,
        // or the exemption would outlive a renamed argument unnoticed.
        if (!form->leftOut.isEmpty()) {
            EXPECT_TRUE(names.contains(form->leftOut)) << "leaves out an argument it does not have";
        }
        // No slot the reason does not fill.
        for (auto it = slot.globalMatch(form->form); it.hasNext();)
            EXPECT_TRUE(names.contains(it.next().captured(1))) << form->form.toStdString();
    }
}

TEST(ReasonTable, EnglishIsTheCoresOwnWordingAndChineseFillsTheArgumentsIn)
{
    const QStringList args{u"7"_s, u"3"_s};
    // The same two arguments are given twice, in the list for reasonText and inside the wire
    // reason, and must agree in value and order. In the Chinese form "7" becomes the length and
    // "3" the number of classes.
    const wire::Reason reason{wire::ReasonId::tooFewForClasses, {"7", "3"}};
    EXPECT_EQ(reasonText(false, reason.id, args), QString::fromStdString(reason.text()));
    EXPECT_EQ(reasonText(true, reason.id, args), u"长度为 7 的密码放不下所选的全部 3 类字符"_s);
    // The app's own words among the arguments are Chinese too; a name or a
    // path stays as it came, even when it holds a slot's spelling.
    EXPECT_EQ(reasonText(true, wire::ReasonId::signInTimedOut, {u"dropbox"_s}), u"Dropbox 登录超时:请重新连接账户"_s);
    EXPECT_EQ(reasonText(true, wire::ReasonId::invalidKindId, {u"shared vault"_s}), u"共享保险库 ID 无效"_s);
    EXPECT_EQ(reasonText(true, wire::ReasonId::notAZip, {u"{archive}.zip"_s}), u"{archive}.zip:不是 zip 归档"_s);
    // No reason gives nullopt and not an empty string, so a caller can tell that there is nothing
    // to show.
    EXPECT_EQ(reasonText(true, wire::ReasonId::none, {}), std::nullopt);
}

TEST(ReasonTable, ACoreFailureReachesAChineseScreenWithItsReason)
{
    QWidget chinese;
    chinese.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    QWidget english;
    english.setLocale(QLocale(QLocale::English));
    struct Case {
        CoreErrorKind kind;
        const char* words;
        const char16_t* en;
        const char16_t* zh;
    };
    const Case cases[] = {
        {CoreErrorKind::invalidInput, "not the recovery key last prepared",
         u"Configuration incomplete: not the recovery key last prepared", u"配置不完整:不是最近一次生成的恢复密钥"},
        {CoreErrorKind::invalidInput, "the one-time-password secret is not valid Base32",
         u"Configuration incomplete: the one-time-password secret is not valid Base32",
         u"配置不完整:一次性密码的密钥不是有效的 Base32"},
        // The parser's own words stay out of Chinese.
        {CoreErrorKind::invalidInput, "Bitwarden export is not valid JSON: syntax error at 3",
         u"Configuration incomplete: Bitwarden export is not valid JSON: syntax error at 3",
         u"配置不完整:Bitwarden 导出文件不是有效的 JSON"},
        {CoreErrorKind::invalidInput, "sync_credentials_missing:webdav",
         u"Your webdav credentials are missing or expired — reconnect in Sync settings",
         u"WebDAV 凭据未配置或已失效 — 请到同步设置里重新连接一次"},
        {CoreErrorKind::invalidInput, "this share has expired — ask the sender for a new one",
         u"This share has expired — ask the sender for a new one", u"分享已过期 — 请让对方重新分享"},
        {CoreErrorKind::corrupted, "item record failed its integrity check",
         u"The vault may have been tampered with — please contact support or restore from a trusted backup",
         u"保险库可能被篡改 — 请联系支持或恢复最近的可信备份"},
        {CoreErrorKind::invalidCredentials, "", u"Master password / credentials are incorrect, please check",
         u"主密码 / 凭据错误,请检查"},
        // Words of no catalogued reason reach a Chinese screen as they came
        // rather than not at all.
        {CoreErrorKind::invalidInput, "the moon is full", u"Configuration incomplete: the moon is full",
         u"配置不完整:the moon is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // The failure is built from kind and words and goes straight to friendlyCoreFailure, with
        // no exception in between. "ctx" occurs in none of the expected texts, so a row that slid
        // into the context wording would fail.
        const CoreFailure failure = coreFailureFromWords(c.kind, c.words);
        EXPECT_EQ(friendlyCoreFailure(failure, u"ctx"_s, &english), QString::fromUtf16(c.en));
        EXPECT_EQ(friendlyCoreFailure(failure, u"ctx"_s, &chinese), QString::fromUtf16(c.zh));
    }
}

} // namespace
} // namespace pelmora::ui
