#include "pelmora/services/ffi_watchtower_service.h"

#include "pelmora/bridge_generated/api/watchtower.h"
#include "pelmora/bridge_generated/zavix_bridge_api.h"
#include "platform/async/on_worker.h"

#include <QThreadPool>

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

namespace {

// The report's own thread: a large vault's reply is read there.
QThreadPool& reportPool()
{
    static QThreadPool* const pool = async::newKeptPool(1);
    return *pool;
}

} // namespace

QCoro::Task<WatchtowerReport> FfiWatchtowerService::scan(bool checkBreaches)
{
    // Taken undecoded and read on a worker: a report naming every item of a
    // large vault took the GUI thread a fifth of a second to read.
    QCoro::Task<wire::Bytes> call =
        bridge_->callForReply<wire::ops::WatchtowerScan>({std::nullopt, checkBreaches});
    wire::Bytes reply = co_await std::move(call);
    QCoro::Task<WatchtowerReport> reading = async::onWorker(reportPool(), [reply = std::move(reply)] {
        return watchtowerReportFromDto(bridge::ZavixBridgeApi::decodeReply<wire::ops::WatchtowerScan>(reply));
    });
    WatchtowerReport report = co_await std::move(reading);
    co_return report;
}

} // namespace pelmora
