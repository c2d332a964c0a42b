#pragma once

// The rules of the watchtower page, apart from its widgets: the last-scan
// line, the order of the top findings, verdicts, colours and counters.

#include "vault_ui/common/sidebar_selection.h"

#include "app_core/models/vault_item_list.h"
#include "app_core/services/watchtower/watchtower_service.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/color_scheme.h"
#include "design_system/tokens/tones.h"
#include "platform/rx/async_value.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>

namespace pelmora::ui {

// "Last scan: …" for a scan time seen at `now`; "Not scanned yet" at the epoch.
QString formatLastScan(bool zh, const QDateTime& scannedAt, const QDateTime& now);

// Ordering weights: the more urgent, the higher.
int findingKindWeight(WatchtowerFindingKind kind);
int severityRank(WatchtowerSeverity severity);
ZavixIcons findingKindIcon(WatchtowerFindingKind kind);
QString findingButtonText(bool zh, WatchtowerFindingKind kind);
// A finding's detail in the interface language, composed from its kind and
// the count the vault core wrote into its (English) detail; a detail of
// another form is shown as it came.
QString findingDetailText(bool zh, WatchtowerFindingKind kind, const QString& detail);
// The slice of the vault a finding's button shows.
SidebarSection findingSection(WatchtowerFindingKind kind);
StatTone findingTone(const WatchtowerFinding& finding);

inline constexpr int kTopFindingCount = 8;
// The eight most urgent findings: higher severity first, then heavier kind.
QList<WatchtowerFinding> topFindings(const QList<WatchtowerFinding>& findings, int limit = kTopFindingCount);

// Counters per row for the grid's width: 5 from 900, 3 from 600, else 2.
int statColumnsFor(int width);

struct StatSpec {
    QString label;
    WatchtowerFindingKind kind;
    QString caption;
    ZavixIcons icon;
    StatTone tone;
};
std::array<StatSpec, 5> statSpecs(bool zh);

QString scoreVerdict(bool zh, int score, int issueCount);
QString scoreDetail(bool zh, int itemCount, int issueCount);
// The ring's arc: danger under 60, warning to 79, accent from 80.
QColor scoreArcColor(const ZavixColorScheme& scheme, int score);

// Items the score speaks of: every item not in the trash (archived ones count).
int watchtowerItemCount(const VaultItemList& items);

// The scan toast fires only when a finished scan replaces a state that held
// no finished report; a failed scan never toasts, whatever it carries.
bool shouldAnnounceScan(const rx::AsyncValue<WatchtowerReport>* previous, const rx::AsyncValue<WatchtowerReport>& next);
QString scanToastText(bool zh, int itemCount, int compromised);

// The breach service's host, as the texts name it.
QString watchtowerBreachHost();
// The question asked before the breach check is first turned on.
QString breachExplainerMessage(bool zh);
// The line under the breach-check switch, on or off.
QString breachToggleSubtitle(bool zh, bool on);

} // namespace pelmora::ui
