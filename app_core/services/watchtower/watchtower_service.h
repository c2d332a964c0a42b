#pragma once

// The password-health report, the service that scans for it and the provider
// that keeps the item list's breach marks in step with the latest scan.

#include "app_core/models/watchtower_report.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "platform/rx/rx.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace pelmora {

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

// The one report every screen counts from: the last scan's, as it stands for
// the current list (VaultService::healthReport), again on every new list.
// None before the first scan since the last lock. Watching it never scans.
inline const rx::Provider<std::optional<WatchtowerReport>> healthReportProvider{
    [](rx::Ref& ref) -> std::optional<WatchtowerReport> {
        ref.watch(vaultServiceProvider);
        return ref.notifier(vaultServiceProvider).healthReport();
    },
    "healthReportProvider"};

} // namespace pelmora
