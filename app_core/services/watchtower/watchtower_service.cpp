/*
 * Maps finding kinds and severities to and from text, and runs the health scan behind the report
 * provider. computeWatchtowerReport starts scanAndMark and shares a flag with it that says whether
 * the provider's build is still running. The coroutine awaits the scan, leaves the build if it has
 * to, hands the report to the vault service and returns it. A scan that throws skips the marking.
 */
#include "app_core/services/watchtower/watchtower_service.h"

#include "platform/async/completer.h"
#include "platform/clock/scheduler.h"

#include <QSet>

#include <array>

namespace pelmora {

namespace {

struct KindCode {
    WatchtowerFindingKind kind;
    const char* code;
};

// Serves both lookups below, so a code cannot differ between writing and reading. A kind without a
// row is written as "unknown" and reads back as WatchtowerFindingKind::unknown.
constexpr std::array kKindCodes{
    KindCode{WatchtowerFindingKind::weakPassword, "weak_password"},
    KindCode{WatchtowerFindingKind::reusedPassword, "reused_password"},
    KindCode{WatchtowerFindingKind::pwnedPassword, "pwned_password"},
    KindCode{WatchtowerFindingKind::insecureWebsite, "insecure_website"},
    KindCode{WatchtowerFindingKind::missingTotp, "missing_totp"},
    KindCode{WatchtowerFindingKind::expiringSoon, "expiring_soon"},
    KindCode{WatchtowerFindingKind::oldPassword, "old_password"},
    KindCode{WatchtowerFindingKind::unknown, "unknown"},
};

} // namespace

QString watchtowerFindingKindCode(WatchtowerFindingKind kind)
{
    for (const KindCode& entry : kKindCodes) {
        if (entry.kind == kind)
            return QString::fromLatin1(entry.code);
    }
    return QStringLiteral("unknown");
}

WatchtowerFindingKind watchtowerFindingKindFromCode(const QString& code)
{
    for (const KindCode& entry : kKindCodes) {
        // The comparison is exact: "Weak_Password" matches no row and gives unknown.
        if (code == QLatin1String(entry.code))
            return entry.kind;
    }
    return WatchtowerFindingKind::unknown;
}

WatchtowerSeverity watchtowerSeverityFromText(const QString& text)
{
    if (text == QLatin1String("critical"))
        return WatchtowerSeverity::critical;
    if (text == QLatin1String("warning"))
        return WatchtowerSeverity::warning;
    // Unrecognised text, empty or in another case, ranks lowest instead of failing.
    return WatchtowerSeverity::info;
}

WatchtowerReport WatchtowerReport::empty()
{
    WatchtowerReport report;
    // A valid time rather than a null QDateTime; west of UTC it falls on 31 December 1969.
    report.scannedAt = QDateTime::fromMSecsSinceEpoch(0).toLocalTime();
    return report;
}

QCoro::Task<WatchtowerReport> InMemoryWatchtowerService::scan(bool)
{
    co_return WatchtowerReport::empty();
}

namespace {

QCoro::Task<WatchtowerReport> scanAndMark(rx::Ref& ref, std::shared_ptr<const bool> building)
{
    // This copy keeps the service alive while the scan is suspended.
    std::shared_ptr<WatchtowerService> service = ref.watch(watchtowerServiceProvider);
    const bool checkBreaches = ref.watch(hibpEnabledProvider);
    QCoro::Task<WatchtowerReport> scan = service->scan(checkBreaches);
    WatchtowerReport report = co_await scan;
    // A scan that answered at once is still inside this provider's build,
    // where no other provider may change: mark on the next turn.
    if (*building) {
        async::Completer<void> turn;
        ref.scheduler().post([turn] { turn.complete(); });
        co_await turn;
    }
    // A build superseded meanwhile marks nothing.
    if (!ref.mounted())
        co_return report;
    // The vault service keeps the report for every screen's counts and
    // marks exactly its breach findings, on this list and each one after.
    ref.notifier(vaultServiceProvider).applyHealthReport(report);
    co_return report;
}

} // namespace

QCoro::Task<WatchtowerReport> computeWatchtowerReport(rx::Ref& ref)
{
    // A QCoro task runs at once up to its first suspension, so the coroutine sees true only if the
    // scan finished without suspending. The flag is shared because the coroutine can outlive this
    // call.
    auto building = std::make_shared<bool>(true);
    QCoro::Task<WatchtowerReport> task = scanAndMark(ref, building);
    *building = false;
    return task;
}

} // namespace pelmora
