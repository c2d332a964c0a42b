/*
 * Turns scan results into what the watchtower page shows: texts in English or Chinese, icons,
 * tones, sidebar sections, score wording and the order of the most urgent findings. The functions
 * keep no state; the caller passes in the language, the counts and the current time. topFindings
 * builds its order from severityRank and findingKindWeight, and the breach texts take their host
 * from watchtowerBreachHost. Most lookups switch over the finding kind, so a new kind needs an
 * entry in each of them, and in the detail forms if its text is to be translated.
 */
#include "vault_ui/watchtower/watchtower_logic.h"
#include "vault_ui/l10n/app_localizations.h"

#include "vault_ui/watchtower/watchtower_config.h"

#include <QRegularExpression>

#include <algorithm>

namespace pelmora::ui {

QString formatLastScan(bool zh, const QDateTime& scannedAt, const QDateTime& now)
{
    // An invalid time and the epoch itself both count as no scan; shouldAnnounceScan applies the
    // same test.
    if (!scannedAt.isValid() || scannedAt.toMSecsSinceEpoch() == 0)
        return pick(zh, u"Not scanned yet", u"尚未扫描");
    // Each unit is cut down, not rounded: 5400 s is 90 minutes and reads as 1 h, and 47 hours read
    // as 1 d. A scan time ahead of now gives negative seconds and so reads as just now.
    const qint64 seconds = (now.toMSecsSinceEpoch() - scannedAt.toMSecsSinceEpoch()) / 1000;
    if (seconds < 60)
        return pick(zh, u"Last scan: just now", u"上次扫描:刚刚");
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return pick(zh, QStringLiteral("Last scan: %1 min ago").arg(minutes),
                    QStringLiteral("上次扫描:%1 分钟前").arg(minutes));
    const qint64 hours = minutes / 60;
    if (hours <= 23)
        return pick(zh, QStringLiteral("Last scan: %1 h ago").arg(hours),
                    QStringLiteral("上次扫描:%1 小时前").arg(hours));
    const qint64 days = hours / 24;
    return pick(zh, QStringLiteral("Last scan: %1 d ago").arg(days), QStringLiteral("上次扫描:%1 天前").arg(days));
}

// Only the order of the weights matters: topFindings compares them between findings of equal
// severity, and a higher weight comes first.
int findingKindWeight(WatchtowerFindingKind kind)
{
    switch (kind) {
    case WatchtowerFindingKind::pwnedPassword: return 7;
    case WatchtowerFindingKind::weakPassword: return 6;
    case WatchtowerFindingKind::reusedPassword: return 5;
    case WatchtowerFindingKind::missingTotp: return 4;
    case WatchtowerFindingKind::expiringSoon: return 3;
    case WatchtowerFindingKind::insecureWebsite: return 2;
    case WatchtowerFindingKind::oldPassword: return 1;
    case WatchtowerFindingKind::unknown: return 0;
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler can warn when a new kind lacks a case.
    return 0;
}

int severityRank(WatchtowerSeverity severity)
{
    switch (severity) {
    case WatchtowerSeverity::critical: return 3;
    case WatchtowerSeverity::warning: return 2;
    case WatchtowerSeverity::info: return 1;
    }
    // A value outside the enumerators ranks with info, the lowest.
    return 1;
}

ZavixIcons findingKindIcon(WatchtowerFindingKind kind)
{
    switch (kind) {
    case WatchtowerFindingKind::pwnedPassword: return ZavixIcons::breach;
    case WatchtowerFindingKind::weakPassword: return ZavixIcons::weakKey;
    case WatchtowerFindingKind::reusedPassword: return ZavixIcons::duplicate;
    case WatchtowerFindingKind::missingTotp: return ZavixIcons::twofa;
    case WatchtowerFindingKind::expiringSoon: return ZavixIcons::expire;
    case WatchtowerFindingKind::insecureWebsite: return ZavixIcons::shield;
    case WatchtowerFindingKind::oldPassword: return ZavixIcons::refresh;
    case WatchtowerFindingKind::unknown: return ZavixIcons::shield;
    }
    return ZavixIcons::shield;
}

// Recognises the core's English sentence by pattern, lifts out its number and puts it into the
// wording for the chosen language. A detail that fits none of its kind's forms is returned
// unchanged, so a reworded core message shows up in English even in the Chinese interface.
QString findingDetailText(bool zh, WatchtowerFindingKind kind, const QString& detail)
{
    // The core's fixed wordings, each with the one number it carries.
    struct Form {
        WatchtowerFindingKind kind;
        const char* pattern;
        const char16_t* en;
        const char16_t* zh;
    };
    // Every pattern needs exactly one capture group, because the code below reads group 1.
    // Sentences without a number carry an empty group for that. The singular form of the reused
    // text stands apart only for its English wording; both Chinese texts are the same.
    static const Form kForms[] = {
        {WatchtowerFindingKind::weakPassword, R"(^Weak password \(strength (\d+) of 4\)$)",
         u"Weak password (strength %1 of 4)", u"弱密码(强度 %1/4)"},
        {WatchtowerFindingKind::reusedPassword, R"(^Same password as (1) other item$)", u"Same password as %1 other item",
         u"与另外 %1 个条目密码相同"},
        {WatchtowerFindingKind::reusedPassword, R"(^Same password as (\d+) other items$)",
         u"Same password as %1 other items", u"与另外 %1 个条目密码相同"},
        {WatchtowerFindingKind::pwnedPassword, R"(^Found (\d+) times in known data breaches$)",
         u"Found %1 times in known data breaches", u"在已知数据泄露中出现 %1 次"},
        {WatchtowerFindingKind::oldPassword, R"(^Password unchanged for (\d+) days$)",
         u"Password unchanged for %1 days", u"密码已 %1 天未更换"},
        {WatchtowerFindingKind::expiringSoon, R"(^Expires in (\d+) days$)", u"Expires in %1 days", u"%1 天后到期"},
        {WatchtowerFindingKind::expiringSoon, R"(^Expires within a day()$)", u"Expires within a day", u"一天内到期"},
        {WatchtowerFindingKind::expiringSoon, R"(^Expired()$)", u"Expired", u"已过期"},
        {WatchtowerFindingKind::insecureWebsite, R"(^Uses an unencrypted http:// address()$)",
         u"Uses an unencrypted http:// address", u"使用未加密的 http:// 地址"},
        {WatchtowerFindingKind::missingTotp, R"(^This site offers two-factor authentication()$)",
         u"This site offers two-factor authentication", u"该网站支持两步验证"},
    };
    for (const Form& form : kForms) {
        // The kind is compared first, so a regular expression is built only for the few rows that
        // could fit.
        if (form.kind != kind)
            continue;
        const QRegularExpressionMatch m = QRegularExpression(QString::fromLatin1(form.pattern)).match(detail);
        // Another row of the same kind may still match: "Same password as 3 other items" fails the
        // singular form and is caught by the next one, with 3 as the captured number.
        if (!m.hasMatch())
            continue;
        const QString text = pick(zh, form.en, form.zh);
        // An empty capture means the wording has no %1, and arg has nothing to fill in.
        return m.captured(1).isEmpty() ? text : text.arg(m.captured(1));
    }
    return detail;
}

QString findingButtonText(bool zh, WatchtowerFindingKind kind)
{
    switch (kind) {
    case WatchtowerFindingKind::pwnedPassword: return pick(zh, u"Change now", u"立即修改");
    case WatchtowerFindingKind::weakPassword: return pick(zh, u"Update password", u"更新密码");
    case WatchtowerFindingKind::reusedPassword: return pick(zh, u"View list", u"查看列表");
    case WatchtowerFindingKind::missingTotp: return pick(zh, u"Enable 2FA", u"开启 2FA");
    case WatchtowerFindingKind::expiringSoon: return pick(zh, u"Set reminder", u"设置提醒");
    case WatchtowerFindingKind::insecureWebsite: return pick(zh, u"Switch to HTTPS", u"改 HTTPS");
    case WatchtowerFindingKind::oldPassword: return pick(zh, u"Update password", u"更新密码");
    case WatchtowerFindingKind::unknown: return pick(zh, u"View details", u"查看详情");
    }
    return pick(zh, u"View details", u"查看详情");
}

SidebarSection findingSection(WatchtowerFindingKind kind)
{
    switch (kind) {
    case WatchtowerFindingKind::pwnedPassword: return SidebarSection::pwned;
    case WatchtowerFindingKind::weakPassword: return SidebarSection::weak;
    case WatchtowerFindingKind::reusedPassword: return SidebarSection::reused;
    case WatchtowerFindingKind::missingTotp: return SidebarSection::noTwoFactor;
    case WatchtowerFindingKind::expiringSoon: return SidebarSection::expiring;
    // These kinds have no section of their own, so they lead to the full list.
    case WatchtowerFindingKind::insecureWebsite:
    case WatchtowerFindingKind::oldPassword:
    case WatchtowerFindingKind::unknown: return SidebarSection::all;
    }
    return SidebarSection::all;
}

StatTone findingTone(const WatchtowerFinding& finding)
{
    switch (finding.severity) {
    case WatchtowerSeverity::critical: return StatTone::danger;
    case WatchtowerSeverity::warning: return StatTone::warning;
    case WatchtowerSeverity::info:
        // Missing two-factor stands out only at info level; at warning or critical the severity
        // alone sets the tone.
        return finding.kind == WatchtowerFindingKind::missingTotp ? StatTone::primary : StatTone::neutral;
    }
    return StatTone::neutral;
}

QList<WatchtowerFinding> topFindings(const QList<WatchtowerFinding>& findings, int limit)
{
    // Rank the indices only: a large report is not copied before it is cut.
    std::vector<int> order(size_t(findings.size()));
    for (int i = 0; i < int(order.size()); ++i)
        order[size_t(i)] = i;
    // Severity decides first and kind only breaks ties: a critical weak password (3, 6) comes
    // before a breached one at warning level (2, 7). Both comparisons are strict, as the sort
    // requires, so equal findings never count as before each other.
    auto urgent = [&findings](int a, int b) {
        const WatchtowerFinding& x = findings[a];
        const WatchtowerFinding& y = findings[b];
        const int rx = severityRank(x.severity);
        const int ry = severityRank(y.severity);
        if (rx != ry)
            return rx > ry;
        return findingKindWeight(x.kind) > findingKindWeight(y.kind);
    };
    // A negative limit becomes 0 and gives an empty list; one above the number of findings returns
    // them all. partial_sort could not take a middle beyond the end.
    const size_t keep = std::min(order.size(), size_t(std::max(0, limit)));
    // Only the first keep places are put in order. The sort is not stable, so findings equal in
    // severity and kind may come out in either order.
    std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(keep), order.end(), urgent);
    QList<WatchtowerFinding> out;
    out.reserve(qsizetype(keep));
    for (size_t i = 0; i < keep; ++i)
        out.append(findings[order[i]]);
    return out;
}

// Lower bounds are inclusive: 900 gives five columns, 899 and 600 give three, 599 gives two.
int statColumnsFor(int width)
{
    if (width >= 900)
        return 5;
    if (width >= 600)
        return 3;
    return 2;
}

std::array<StatSpec, 5> statSpecs(bool zh)
{
    using K = WatchtowerFindingKind;
    // The array's size is part of the return type, so another entry means changing the declaration
    // too. Insecure websites, old passwords and unknown findings have no entry here. The 60 days
    // are plain text, not read from a report.
    return {{
        {pick(zh, u"Compromised sites", u"已泄露的网站"), K::pwnedPassword,
         pick(zh, u"Appears in HIBP dataset", u"出现在 HIBP 数据集"), ZavixIcons::breach, StatTone::danger},
        {pick(zh, u"Reused passwords", u"重复使用的密码"), K::reusedPassword,
         pick(zh, u"Shared across accounts", u"跨多个账户共用"), ZavixIcons::duplicate, StatTone::warning},
        {pick(zh, u"Weak passwords", u"弱密码"), K::weakPassword, pick(zh, u"Low zxcvbn score", u"zxcvbn 评分过低"),
         ZavixIcons::weakKey, StatTone::warning},
        {pick(zh, u"Missing 2FA", u"未启用 2FA"), K::missingTotp,
         pick(zh, u"Supported but not enabled", u"支持但未启用"), ZavixIcons::twofa, StatTone::primary},
        {pick(zh, u"Expiring soon", u"即将到期"), K::expiringSoon, pick(zh, u"Within 60 days", u"60 天内"),
         ZavixIcons::expire, StatTone::neutral},
    }};
}

QString scoreVerdict(bool zh, int score, int issueCount)
{
    // Checked before the score, so a low score without issues still reads as all clear. The bounds
    // below are inclusive: 90 is excellent, 89 is good, 49 is high risk.
    if (issueCount == 0)
        return pick(zh, u"All clear, keep it up", u"一切顺利,继续保持");
    if (score >= 90)
        return pick(zh, u"Excellent, a few small issues", u"状态优秀,几处小问题");
    if (score >= 70)
        return pick(zh, u"Looking good, room to improve", u"状态良好,仍有改进空间");
    if (score >= 50)
        return pick(zh, u"Needs attention, please address soon", u"需要关注,请尽快处理");
    return pick(zh, u"High risk, fix immediately", u"风险较高,建议立即修复");
}

QString scoreDetail(bool zh, int itemCount, int issueCount)
{
    // An empty vault has no issues either, so this test must come first or the text would report 0
    // checked items.
    if (itemCount == 0)
        return pick(zh, u"Vault is empty. Add items to start scoring.", u"Vault 暂无项目。新建条目后将自动评估。");
    if (issueCount == 0)
        return pick(zh, QStringLiteral("Checked %1 items, no weakness found.").arg(itemCount),
                    QStringLiteral("已检查 %1 个项目,未发现弱点。").arg(itemCount));
    // Each arg call fills the lowest-numbered placeholder left, so the item count has to go in
    // before the issue count.
    return pick(zh,
                QStringLiteral("%1 items total, %2 issues to handle. Prioritize compromised accounts and reused "
                               "passwords.")
                    .arg(itemCount)
                    .arg(issueCount),
                QStringLiteral("当前共 %1 个项目,发现 %2 个待处理问题。优先处理已泄露的账户与重复使用的密码。")
                    .arg(itemCount)
                    .arg(issueCount));
}

// These steps differ from those in scoreVerdict: 75 reads as looking good but has the warning
// colour, and 55 reads as needing attention but has the danger colour.
QColor scoreArcColor(const ZavixColorScheme& scheme, int score)
{
    if (score < 60)
        return scheme.danger;
    if (score < 80)
        return scheme.warning;
    return scheme.accent;
}

int watchtowerItemCount(const VaultItemList& items)
{
    int n = 0;
    // Items in the trash are left out of the count.
    for (const VaultItem& item : items)
        n += item.isTrashed() ? 0 : 1;
    return n;
}

// True only for the step from no settled report to a settled one. A null previous counts as no
// report, so a first value can be announced. Loading followed by a value gives true; one settled
// value followed by another gives false, so a report that merely changes raises no toast.
bool shouldAnnounceScan(const rx::AsyncValue<WatchtowerReport>* previous, const rx::AsyncValue<WatchtowerReport>& next)
{
    if (previous && previous->hasValue() && !previous->isLoading())
        return false;
    // A value kept during loading or beside an error belongs to an earlier scan and is not
    // announced.
    if (next.isLoading() || next.hasError() || !next.hasValue())
        return false;
    return next.value().scannedAt.isValid() && next.value().scannedAt.toMSecsSinceEpoch() != 0;
}

QString scanToastText(bool zh, int itemCount, int compromised)
{
    return pick(zh, QStringLiteral("Scanned %1 items, found %2 compromised").arg(itemCount).arg(compromised),
                QStringLiteral("已扫描 %1 条,发现 %2 条已泄露").arg(itemCount).arg(compromised));
}

QString watchtowerBreachHost()
{
    // The length is passed along because a string_view does not promise a terminating zero.
    return QString::fromLatin1(kBreachServiceHost.data(), qsizetype(kBreachServiceHost.size()));
}

// The consent text names the host from the same constant as the toggle's subtitle, so both change
// together. The five characters and the hash name are fixed wording in both languages and have to
// be kept in step with what the core sends.
QString breachExplainerMessage(bool zh)
{
    const QString host = watchtowerBreachHost();
    if (zh)
        return QStringLiteral("岚匣会将每个密码 SHA-1 哈希的前 5 位发送到 %1,以查询该密码是否出现在公开泄露数据集中。\n\n"
                              "• 不发送密码本身,不发送完整哈希,服务器无法反推回原密码(k-anonymity)。\n"
                              "• 关闭后,Watchtower 只跑本地启发(弱密码 / 重复使用 / 缺失 2FA)。\n\n"
                              "确认启用?")
            .arg(host);
    return QStringLiteral("Pelmora will send the first 5 characters of each password's SHA-1 hash to %1 to check "
                          "whether the password appears in known breach datasets.\n\n"
                          "• The password itself is never sent. The full hash is never sent. The server cannot "
                          "reverse the prefix to recover the password (k-anonymity).\n"
                          "• When disabled, Watchtower runs local heuristics only (weak / reused passwords, missing "
                          "2FA).\n\n"
                          "Proceed?")
        .arg(host);
}

QString breachToggleSubtitle(bool zh, bool on)
{
    // The host appears only while the check is on; the other text describes the local scan and
    // needs no argument.
    if (on)
        return pick(
            zh,
            QStringLiteral("k-anonymity: only the first 5 chars of the SHA-1 hash are sent to %1. The "
                           "password itself never leaves your device.")
                .arg(watchtowerBreachHost()),
            QStringLiteral("k-anonymity:仅 SHA-1 前 5 位发送至 %1,不泄露密码本身。").arg(watchtowerBreachHost()));
    return pick(zh,
                QStringLiteral("Local scan only — enable HIBP to find whether your passwords appear in public breach "
                               "datasets."),
                QStringLiteral("当前仅本地扫描 — 启用 HIBP 可发现密码是否在公开泄露库中。"));
}

} // namespace pelmora::ui
