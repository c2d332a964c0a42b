/*
 * Hands import data to the vault core and converts its report for the application. Binary inputs
 * go through bytesOf and text inputs through utf8; each importer then awaits its call and passes
 * the reply to outcomeOf. No parsing happens here, and the importers share no state but the
 * bridge.
 */
#include "pelmora/services/ffi_import_service.h"

#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/services/bridge_text.h"

#include "bridge_wire/wipe.h"

namespace pelmora {

using bridgetext::count;
using bridgetext::qt;
using bridgetext::utf8;

namespace {

// Copies the bytes unchanged, with no text conversion, so zero bytes inside an archive survive. An
// empty array gives an empty result, as both ends of the range coincide.
wire::Bytes bytesOf(const QByteArray& data)
{
    const auto* begin = reinterpret_cast<const std::uint8_t*>(data.constData());
    return wire::Bytes(begin, begin + data.size());
}

ImportOutcome outcomeOf(const wire::ImportResultDto& dto)
{
    ImportOutcome out;
    // count caps at INT_MAX, so 3000000000 imported items would read as 2147483647 rather than a
    // negative number.
    out.imported = count(dto.imported);
    out.skipped = count(dto.skipped);
    out.warnings.reserve(static_cast<qsizetype>(dto.warnings.size()));
    for (const std::string& w : dto.warnings)
        out.warnings.append(qt(w));
    return out;
}

} // namespace

QCoro::Task<ImportOutcome> FfiImportService::importKdbx(QByteArray database, std::optional<QByteArray> keyFile,
                                                        QString password)
{
    bridge::ZavixBridge& b = *bridge_;
    // Stays nullopt when no key file was chosen. A chosen but empty file is passed on as zero
    // bytes, so the core can tell the two apart.
    std::optional<wire::Bytes> key;
    if (keyFile)
        key = bytesOf(*keyFile);
    QCoro::Task<wire::ImportResultDto> call =
        bridge::importKdbxDatabase(b, bytesOf(database), utf8(password), std::move(key));
    const wire::ImportResultDto dto = co_await call;
    co_return outcomeOf(dto);
}

QCoro::Task<ImportOutcome> FfiImportService::importLastPassCsv(QString csv)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<wire::ImportResultDto> call = bridge::importLastpassCsv(b, utf8(csv));
    const wire::ImportResultDto dto = co_await call;
    co_return outcomeOf(dto);
}

QCoro::Task<ImportOutcome> FfiImportService::importBrowserCsv(QString csv)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<wire::ImportResultDto> call = bridge::importBrowserCsv(b, utf8(csv));
    const wire::ImportResultDto dto = co_await call;
    co_return outcomeOf(dto);
}

QCoro::Task<ImportOutcome> FfiImportService::importBitwardenJson(QString json)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<wire::ImportResultDto> call = bridge::importBitwardenJson(b, utf8(json));
    const wire::ImportResultDto dto = co_await call;
    co_return outcomeOf(dto);
}

QCoro::Task<ImportOutcome> FfiImportService::import1Pif(QString text)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<wire::ImportResultDto> call = bridge::import1PifText(b, utf8(text));
    const wire::ImportResultDto dto = co_await call;
    co_return outcomeOf(dto);
}

// Takes bytes where import1Pif takes text: the archive is binary, and a trip through QString could
// alter it.
QCoro::Task<ImportOutcome> FfiImportService::import1Pux(QByteArray archive)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<wire::ImportResultDto> call = bridge::import1PuxBundle(b, bytesOf(archive));
    const wire::ImportResultDto dto = co_await call;
    co_return outcomeOf(dto);
}

} // namespace pelmora
