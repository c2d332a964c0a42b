#pragma once

#include "app_core/services/import_export/import_service.h"
#include "pelmora/bridge_generated/zavix_bridge.h"

namespace pelmora {

// Each importer one vault-core call; its counts and warnings come back field
// for field and every failure passes through unchanged.
class FfiImportService final : public ImportService {
public:
    explicit FfiImportService(bridge::ZavixBridge& bridge) : bridge_(&bridge) {}

    QCoro::Task<ImportOutcome> importKdbx(QByteArray database, std::optional<QByteArray> keyFile,
                                          QString password) override;
    QCoro::Task<ImportOutcome> importLastPassCsv(QString csv) override;
    QCoro::Task<ImportOutcome> importBrowserCsv(QString csv) override;
    QCoro::Task<ImportOutcome> importBitwardenJson(QString json) override;
    QCoro::Task<ImportOutcome> import1Pif(QString text) override;
    QCoro::Task<ImportOutcome> import1Pux(QByteArray archive) override;

private:
    bridge::ZavixBridge* bridge_;
};

} // namespace pelmora
