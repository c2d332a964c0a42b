// The rules of the watchtower page apart from its widgets.
#include "vault_ui/watchtower/watchtower_config.h"
#include "vault_ui/watchtower/watchtower_logic.h"
#include "vault_ui/watchtower/watchtower_parts.h"

#include "design_system/theme/color_scheme.h"
#include "app_core/services/common/core_failure.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

namespace ui = pelmora::ui;
using Kind = pelmora::WatchtowerFindingKind;
using Sev = pelmora::WatchtowerSeverity;

// Checks the watchtower page's rules as plain functions, without building a page: scan age, choice
// and order of findings, score texts and colours, column counts, translated details, scan
// announcements and address checks. Most tests walk a table whose rows sit on both sides of a
// limit, so moving a limit breaks a named row. Expected texts are given in English and often in
// Chinese, chosen by the functions' first argument. This fixed moment stands in for the clock,
// which keeps ages exact on any day.
const QDateTime kWatchNow = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);

TEST(WatchtowerLastScan, ElapsedTimeIsCutToWholeUnits)
{
    struct Case {
        qint64 agoMs;
        const char* en;
        const char* zh;
    };
    const qint64 s = 1000, m = 60 * s, h = 60 * m;
    // Units are cut, not rounded: 59 min 59 s reads as 59 min, and 49 h is two whole days with one
    // hour dropped. A negative age puts the scan five minutes in the future, as after a clock
    // change, and reads as just now.
    const Case cases[] = {
        {59 * s, "Last scan: just now", "上次扫描:刚刚"},
        {-5 * m, "Last scan: just now", "上次扫描:刚刚"},
        {60 * s, "Last scan: 1 min ago", "上次扫描:1 分钟前"},
        {59 * m + 59 * s, "Last scan: 59 min ago", "上次扫描:59 分钟前"},
        {23 * h + 59 * m, "Last scan: 23 h ago", "上次扫描:23 小时前"},
        {24 * h, "Last scan: 1 d ago", "上次扫描:1 天前"},
        {49 * h, "Last scan: 2 d ago", "上次扫描:2 天前"},
    };
    for (const Case& c : cases) {
        const QDateTime at = kWatchNow.addMSecs(-c.agoMs);
        EXPECT_EQ(ui::formatLastScan(false, at, kWatchNow), QString::fromUtf8(c.en)) << c.agoMs;
        EXPECT_EQ(ui::formatLastScan(true, at, kWatchNow), QString::fromUtf8(c.zh)) << c.agoMs;
    }
    // Both the epoch and an invalid date mean that no scan has taken place.
    EXPECT_EQ(ui::formatLastScan(false, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC), kWatchNow),
              u"Not scanned yet"_s);
    EXPECT_EQ(ui::formatLastScan(true, QDateTime(), kWatchNow), u"尚未扫描"_s);
}

// The input is shuffled on purpose, so the expected order can only come from sorting. Severity
// decides first; within one severity the kind decides, for example pwned, weak, reused, missing
// TOTP, expiring among the warnings.
TEST(WatchtowerTopFindings, SeverityFirstThenKindWeightAndEightAtMost)
{
    const auto f = [](const char* id, Kind kind, Sev severity) {
        return pelmora::WatchtowerFinding{QString::fromLatin1(id), kind, severity, QString::fromLatin1(id), std::nullopt};
    };
    QList<pelmora::WatchtowerFinding> findings{
        f("info-unknown", Kind::unknown, Sev::info),
        f("warn-reused", Kind::reusedPassword, Sev::warning),
        f("warn-pwned", Kind::pwnedPassword, Sev::warning),
        f("crit-old", Kind::oldPassword, Sev::critical),
        f("warn-weak", Kind::weakPassword, Sev::warning),
        f("info-totp", Kind::missingTotp, Sev::info),
        f("warn-expiring", Kind::expiringSoon, Sev::warning),
        f("info-insecure", Kind::insecureWebsite, Sev::info),
        f("info-old", Kind::oldPassword, Sev::info),
        f("crit-pwned", Kind::pwnedPassword, Sev::critical),
        f("info-weak", Kind::weakPassword, Sev::info),
        f("warn-totp", Kind::missingTotp, Sev::warning),
    };
    QStringList order;
    for (const pelmora::WatchtowerFinding& x : ui::topFindings(findings))
        order << x.itemId;
    // Twelve findings go in and eight come out: two critical ones and five warnings take seven
    // places, which leaves one for the info group. Its weak password wins over the old, insecure,
    // TOTP and unknown ones.
    const QStringList expected{u"crit-pwned"_s,   u"crit-old"_s,  u"warn-pwned"_s,
                               u"warn-weak"_s,    u"warn-reused"_s, u"warn-totp"_s,
                               u"warn-expiring"_s, u"info-weak"_s};
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(ui::topFindings({}).isEmpty());
}

TEST(WatchtowerScore, VerdictBandsAndRingColoursAreSeparateRules)
{
    const pelmora::ZavixColorScheme& s = pelmora::ZavixColorScheme::light();
    struct Case {
        int score;
        int issues;
        const char* verdict;
        // A pointer to a colour member lets each row name the scheme's role instead of a fixed
        // colour, so a change to the palette does not break the test.
        QColor pelmora::ZavixColorScheme::*arc;
    };
    using S = pelmora::ZavixColorScheme;
    // The text and the colour change at different scores. 85 and 75 share a verdict but differ in
    // colour, and so do 60 and 50, so one rule cannot be derived from the other. With no issues
    // the verdict ignores the score: 12 reads as all clear while the arc still shows danger.
    const Case cases[] = {
        {90, 3, "Excellent, a few small issues", &S::accent},
        {85, 3, "Looking good, room to improve", &S::accent},
        {75, 3, "Looking good, room to improve", &S::warning},
        {60, 3, "Needs attention, please address soon", &S::warning},
        {50, 3, "Needs attention, please address soon", &S::danger},
        {49, 3, "High risk, fix immediately", &S::danger},
        {12, 0, "All clear, keep it up", &S::danger},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::scoreVerdict(false, c.score, c.issues), QString::fromUtf8(c.verdict)) << c.score;
        EXPECT_EQ(ui::scoreArcColor(s, c.score), s.*c.arc) << c.score;
    }
    EXPECT_EQ(ui::scoreDetail(false, 0, 0), u"Vault is empty. Add items to start scoring."_s);
    EXPECT_EQ(ui::scoreDetail(true, 12, 0), u"已检查 12 个项目,未发现弱点。"_s);
    EXPECT_EQ(ui::scoreDetail(false, 12, 4),
              u"12 items total, 4 issues to handle. Prioritize compromised accounts and reused passwords."_s);
    // The ring: nothing for 0 or less, a full circle from 100 on.
    EXPECT_EQ(ui::ScoreRing::sweepDegrees(0), 0);
    EXPECT_EQ(ui::ScoreRing::sweepDegrees(-4), 0);
    // A quarter of the score range is a quarter of the circle: 25 of 100 times 360 gives 90
    // degrees. 150 is held at 360.
    EXPECT_DOUBLE_EQ(ui::ScoreRing::sweepDegrees(25), 90);
    EXPECT_DOUBLE_EQ(ui::ScoreRing::sweepDegrees(150), 360);
}

TEST(WatchtowerLayout, CounterColumnsFollowTheGridWidth)
{
    // The limits are inclusive from below: 900 and wider gives five columns, 600 to 899 three, and
    // anything narrower two.
    const std::pair<int, int> cases[] = {{1024, 5}, {900, 5}, {899, 3}, {600, 3}, {599, 2}, {0, 2}};
    for (const auto& [width, columns] : cases)
        EXPECT_EQ(ui::statColumnsFor(width), columns) << width;
}

TEST(WatchtowerFindingActions, EachKindOpensItsSliceWithItsButton)
{
    using Sec = ui::SidebarSection;
    struct Case {
        Kind kind;
        Sec section;
        const char* en;
        const char* zh;
    };
    // Insecure websites, old passwords and unknown kinds have no slice of their own here and open
    // the full list, though each keeps its own button text.
    const Case cases[] = {
        {Kind::pwnedPassword, Sec::pwned, "Change now", "立即修改"},
        {Kind::weakPassword, Sec::weak, "Update password", "更新密码"},
        {Kind::reusedPassword, Sec::reused, "View list", "查看列表"},
        {Kind::missingTotp, Sec::noTwoFactor, "Enable 2FA", "开启 2FA"},
        {Kind::expiringSoon, Sec::expiring, "Set reminder", "设置提醒"},
        {Kind::insecureWebsite, Sec::all, "Switch to HTTPS", "改 HTTPS"},
        {Kind::oldPassword, Sec::all, "Update password", "更新密码"},
        {Kind::unknown, Sec::all, "View details", "查看详情"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::findingSection(c.kind), c.section) << c.en;
        EXPECT_EQ(ui::findingButtonText(false, c.kind), QString::fromUtf8(c.en));
        EXPECT_EQ(ui::findingButtonText(true, c.kind), QString::fromUtf8(c.zh));
    }
    // The last two checks share the info severity but expect different tones, so at that level the
    // kind decides as well.
    const auto tone = [](Kind k, Sev s) { return ui::findingTone({QString(), k, s, QString(), std::nullopt}); };
    EXPECT_EQ(tone(Kind::oldPassword, Sev::critical), pelmora::StatTone::danger);
    EXPECT_EQ(tone(Kind::weakPassword, Sev::warning), pelmora::StatTone::warning);
    EXPECT_EQ(tone(Kind::missingTotp, Sev::info), pelmora::StatTone::primary);
    EXPECT_EQ(tone(Kind::expiringSoon, Sev::info), pelmora::StatTone::neutral);
}

// The core writes a finding's detail in English; the row shows it in the
// interface language, composed from the kind and the count in the text.
TEST(WatchtowerLogicTest, FindingDetailsInBothLanguages)
{
    using Kind = pelmora::WatchtowerFindingKind;
    struct Case {
        Kind kind;
        const char* core;
        const char* zh;
    };
    // The text must match a form that belongs to its kind before it is translated, and the number
    // is carried over from it. One kind may have several forms, as the three expiry rows show. A
    // scale of 5 instead of 4, or a breach text under the old password kind, fails to match and
    // comes back unchanged.
    const Case cases[] = {
        {Kind::weakPassword, "Weak password (strength 1 of 4)", "弱密码(强度 1/4)"},
        {Kind::reusedPassword, "Same password as 1 other item", "与另外 1 个条目密码相同"},
        {Kind::reusedPassword, "Same password as 3 other items", "与另外 3 个条目密码相同"},
        {Kind::pwnedPassword, "Found 12 times in known data breaches", "在已知数据泄露中出现 12 次"},
        {Kind::oldPassword, "Password unchanged for 400 days", "密码已 400 天未更换"},
        {Kind::expiringSoon, "Expires in 9 days", "9 天后到期"},
        {Kind::expiringSoon, "Expires within a day", "一天内到期"},
        {Kind::expiringSoon, "Expired", "已过期"},
        {Kind::insecureWebsite, "Uses an unencrypted http:// address", "使用未加密的 http:// 地址"},
        {Kind::missingTotp, "This site offers two-factor authentication", "该网站支持两步验证"},
        // Another form, or a form under another kind, is shown as it came.
        {Kind::weakPassword, "Weak password (strength 1 of 5)", "Weak password (strength 1 of 5)"},
        {Kind::oldPassword, "Found 12 times in known data breaches", "Found 12 times in known data breaches"},
        {Kind::unknown, "Something new", "Something new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.core);
        const QString core = QString::fromUtf8(c.core);
        // English output equals the core's text in every row, so translation is a step for Chinese
        // alone.
        EXPECT_EQ(ui::findingDetailText(false, c.kind, core), core);
        EXPECT_EQ(ui::findingDetailText(true, c.kind, core), QString::fromUtf8(c.zh));
    }
}

TEST(WatchtowerScanToast, OnlyAFinishedScanAfterNoFinishedReportIsAnnounced)
{
    using V = pelmora::rx::AsyncValue<pelmora::WatchtowerReport>;
    pelmora::WatchtowerReport scanned;
    scanned.scannedAt = kWatchNow;
    const pelmora::WatchtowerReport never = pelmora::WatchtowerReport::empty();
    const auto failed = V::error(std::make_exception_ptr(pelmora::CoreFailureError(pelmora::CoreErrorKind::notUnlocked)));
    struct Case {
        const char* name;
        // No value means that there was no earlier state; it is passed on as a null pointer in the
        // loop below.
        std::optional<V> previous;
        V next;
        bool announced;
    };
    // A loading state that carries the old report still counts as unfinished, so the rescan that
    // follows it is announced. Data followed by data is not, since no scan ran between them. A
    // failure is silent even with a report attached, and so is a report that was never scanned.
    const Case cases[] = {
        {"first scan", std::nullopt, V::data(scanned), true},
        {"rescan finished", V::loading().copyWithPrevious(V::data(scanned)), V::data(scanned), true},
        {"a failed rescan carrying the old report", V::loading().copyWithPrevious(V::data(scanned)),
         failed.copyWithPrevious(V::data(scanned)), false},
        {"report replaced without a rescan", V::data(scanned), V::data(scanned), false},
        {"never scanned", V::loading(), V::data(never), false},
        {"still loading", V::loading(), V::loading(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::shouldAnnounceScan(c.previous ? &*c.previous : nullptr, c.next), c.announced) << c.name;
    EXPECT_EQ(ui::scanToastText(false, 42, 3), u"Scanned 42 items, found 3 compromised"_s);
    EXPECT_EQ(ui::scanToastText(true, 42, 3), u"已扫描 42 条,发现 3 条已泄露"_s);
}

// An https address needs a host after the scheme, so the scheme alone is refused. A bare host is
// refused as soon as it carries a scheme or a user part.
TEST(WatchtowerConfig, AddressesAreHttpsAndTheHostIsBare)
{
    EXPECT_TRUE(ui::isHttpsAddress(ui::kBreachLearnMoreUrl));
    EXPECT_FALSE(ui::isHttpsAddress("http://haveibeenpwned.com/API/v3"));
    EXPECT_FALSE(ui::isHttpsAddress("https://"));
    EXPECT_TRUE(ui::isBareHost(ui::kBreachServiceHost));
    EXPECT_FALSE(ui::isBareHost("https://api.pwnedpasswords.com"));
    EXPECT_FALSE(ui::isBareHost("user@host"));
    EXPECT_FALSE(ui::isBareHost(""));
}

} // namespace
