/*
 * Checks how finding kinds and severities are read from their wire texts, what an empty report
 * holds, and how the report provider carries scan results into the vault. The provider test runs
 * on a virtual scheduler with a scripted service in place of the real one, so provider work is
 * driven by the flush calls. Each scan takes its findings from the script and records the flag it
 * was asked with, while the resulting marks are read back from the vault items.
 */
#include "app_core/services/watchtower/watchtower_service.h"
#include "app_core/tests/fake_services.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
namespace pt = pelmora::testing;

TEST(WatchtowerCodesTest, KindsAndSeveritiesFromTheirWireTexts)
{
    struct KindCase {
        const char* code;
        WatchtowerFindingKind kind;
    };
    const KindCase kinds[] = {
        {"weak_password", WatchtowerFindingKind::weakPassword},
        {"reused_password", WatchtowerFindingKind::reusedPassword},
        {"pwned_password", WatchtowerFindingKind::pwnedPassword},
        {"insecure_website", WatchtowerFindingKind::insecureWebsite},
        {"missing_totp", WatchtowerFindingKind::missingTotp},
        {"expiring_soon", WatchtowerFindingKind::expiringSoon},
        {"old_password", WatchtowerFindingKind::oldPassword},
        {"unknown", WatchtowerFindingKind::unknown},
        {"Weak_Password", WatchtowerFindingKind::unknown},
        {"", WatchtowerFindingKind::unknown},
    };
    // Matching is exact and case-sensitive: "weak_password" gives weakPassword, but
    // "Weak_Password" falls back to unknown, as does text outside the list.
    for (const KindCase& c : kinds) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(watchtowerFindingKindFromCode(QString::fromLatin1(c.code)), c.kind);
    }
    EXPECT_EQ(watchtowerFindingKindCode(WatchtowerFindingKind::missingTotp), u"missing_totp"_s);

    EXPECT_EQ(watchtowerSeverityFromText(u"critical"_s), WatchtowerSeverity::critical);
    EXPECT_EQ(watchtowerSeverityFromText(u"warning"_s), WatchtowerSeverity::warning);
    // Unrecognised severity text drops to info, the same as a null string, and case counts here
    // too.
    EXPECT_EQ(watchtowerSeverityFromText(u"Critical"_s), WatchtowerSeverity::info);
    EXPECT_EQ(watchtowerSeverityFromText(QString()), WatchtowerSeverity::info);
}

TEST(WatchtowerCodesTest, TheEmptyReport)
{
    const WatchtowerReport r = WatchtowerReport::empty();
    EXPECT_EQ(r.scannedAt.toMSecsSinceEpoch(), 0);
    EXPECT_EQ(r.score, 100);
    EXPECT_EQ(r.issueCount, 0);
    EXPECT_TRUE(r.findings.isEmpty());
    EXPECT_EQ(r.countOf(WatchtowerFindingKind::weakPassword), 0);
}

namespace {

using ScriptedWatchtower = pt::ScriptedWatchtower;

// Severity is critical for every finding, so only the kind can explain why one item gets marked
// and another doesn't.
WatchtowerFinding finding(const char* id, WatchtowerFindingKind kind)
{
    return {QString::fromLatin1(id), kind, WatchtowerSeverity::critical, u"t"_s, std::nullopt};
}

} // namespace

TEST(WatchtowerReportProviderTest, MarksExactlyTheBreachedItemsAndRescansOnTheSetting)
{
    platform::VirtualScheduler scheduler;
    auto service = std::make_shared<ScriptedWatchtower>();
    // The container sees the base interface, while the test keeps the scripted type to change the
    // report and read the recorded flags.
    rx::Container c(scheduler, {rx::overrideWithValue(watchtowerServiceProvider,
                                                      std::shared_ptr<WatchtowerService>(service))});
    VaultService& vault = c.notifier(vaultServiceProvider);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const char* id : {"a", "b", "c"})
        vault.create(VaultItem(VaultItemFields{.id = QString::fromLatin1(id), .kind = ItemKind::login,
                                               .title = QString::fromLatin1(id), .createdAt = now, .updatedAt = now}));
    // Fetches the item anew on each call, so it sees marks changed by a later scan. The id must
    // exist, as the result is dereferenced unchecked.
    auto pwned = [&vault](const char* id) { return vault.get(QString::fromLatin1(id))->flags().pwned; };

    service->report.findings = {finding("a", WatchtowerFindingKind::pwnedPassword),
                              finding("b", WatchtowerFindingKind::weakPassword)};
    auto sub = c.listen(watchtowerReportProvider, [](const auto*, const auto&) {});
    scheduler.flush();
    EXPECT_TRUE(pwned("a"));
    EXPECT_FALSE(pwned("b"));
    EXPECT_EQ(service->asked, std::vector<bool>{false});

    // Turning the breach check on rescans with it; a scan without breach
    // findings clears every mark.
    service->report.findings = {finding("c", WatchtowerFindingKind::weakPassword)};
    // The new findings are in place before this change, because the rescan it triggers reads them
    // during the next flush.
    c.set(hibpEnabledProvider, true);
    scheduler.flush();
    EXPECT_EQ(service->asked, (std::vector<bool>{false, true}));
    EXPECT_FALSE(pwned("a"));
    EXPECT_EQ(c.read(watchtowerReportProvider).value().findings.size(), 1);
}
