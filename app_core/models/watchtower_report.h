#pragma once

// The password-health report: its finding kinds and severities, and the
// report of one scan.

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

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

} // namespace pelmora
