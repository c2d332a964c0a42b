#pragma once

// The password-health report, the service that scans for it and the provider
// that keeps the item list's breach marks in step with the latest scan.

#include "app_core/services/contracts/vault_service.h"
#include "app_core/services/providers/settings_providers.h"
#include "platform/rx/rx.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace pelmora {

enum class WatchtowerFindingKind {
    weakPassword,
    reusedPassword,
    pwnedPassword,
    insecureWebsite,
    missingTotp,
    expiringSoon,
    oldPassword,
    unknown
};

// The wire code of a kind ("weak_password", …, "unknown").
QString watchtowerFindingKindCode(WatchtowerFindingKind kind);
// The first kind whose code matches, else unknown.
WatchtowerFindingKind watchtowerFindingKindFromCode(const QString& code);

enum class WatchtowerSeverity { info, warning, critical };

// "critical" and "warning" exactly; every other text is info.
WatchtowerSeverity watchtowerSeverityFromText(const QString& text);

struct WatchtowerFinding {
    QString itemId;
    WatchtowerFindingKind kind = WatchtowerFindingKind::unknown;
    WatchtowerSeverity severity = WatchtowerSeverity::info;
    QString title;
    std::optional<QString> detail;
    bool operator==(const WatchtowerFinding&) const = default;
};

struct WatchtowerReport {
    QDateTime scannedAt;
    int score = 100;
    int issueCount = 0;
    QMap<WatchtowerFindingKind, int> counts;
    QList<WatchtowerFinding> findings;
    bool operator==(const WatchtowerReport&) const = default;

    int countOf(WatchtowerFindingKind kind) const { return counts.value(kind, 0); }
    // An empty or never-scanned vault: scanned at the epoch, score 100, nothing found.
    static WatchtowerReport empty();
};

class WatchtowerService {
public:
    virtual ~WatchtowerService() = default;
    virtual QCoro::Task<WatchtowerReport> scan(bool checkBreaches) = 0;
};

// The default until the vault core's scan is installed: always the empty report.
class InMemoryWatchtowerService final : public WatchtowerService {
public:
    QCoro::Task<WatchtowerReport> scan(bool checkBreaches) override;
};

inline const rx::Provider<std::shared_ptr<WatchtowerService>> watchtowerServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<WatchtowerService> { return std::make_shared<InMemoryWatchtowerService>(); },
    "watchtowerServiceProvider"};

// Scans (again when the breach-check setting changes or on invalidation) and
// then marks exactly the items of the breach findings as breached. A failed
// scan is the provider's error and leaves the marks alone.
QCoro::Task<WatchtowerReport> computeWatchtowerReport(rx::Ref& ref);

inline const rx::FutureProvider<WatchtowerReport> watchtowerReportProvider{
    [](rx::Ref& ref) { return computeWatchtowerReport(ref); }, rx::AutoDispose, "watchtowerReportProvider"};

} // namespace pelmora
