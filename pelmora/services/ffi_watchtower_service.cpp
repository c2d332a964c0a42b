#include "pelmora/services/ffi_watchtower_service.h"

#include "pelmora/bridge_generated/api/watchtower.h"

namespace pelmora {

namespace {

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

WatchtowerReport watchtowerReportFromDto(const wire::WatchtowerReportDto& dto)
{
    WatchtowerReport report;
    report.scannedAt = QDateTime::fromMSecsSinceEpoch(dto.scannedAt);
    report.score = static_cast<int>(dto.score);
    report.issueCount = static_cast<int>(dto.issueCount);
    for (const auto& [code, count] : dto.counts)
        report.counts.insert(watchtowerFindingKindFromCode(text(code)), static_cast<int>(count));
    report.findings.reserve(static_cast<qsizetype>(dto.findings.size()));
    for (const auto& f : dto.findings) {
        report.findings.push_back(WatchtowerFinding{
            text(f.itemId), watchtowerFindingKindFromCode(text(f.kindCode)), watchtowerSeverityFromText(text(f.severity)),
            text(f.title), f.detail ? std::optional<QString>(text(*f.detail)) : std::nullopt});
    }
    return report;
}

QCoro::Task<WatchtowerReport> FfiWatchtowerService::scan(bool checkBreaches)
{
    QCoro::Task<wire::WatchtowerReportDto> call = bridge::watchtowerScan(*bridge_, checkBreaches);
    const wire::WatchtowerReportDto dto = co_await call;
    co_return watchtowerReportFromDto(dto);
}

} // namespace pelmora
