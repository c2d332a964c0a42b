#pragma once

// The importers of other password managers' exports, which run inside the
// vault core. The default fails until the entry point installs the real one;
// the caller refreshes the vault service afterwards.

#include "app_core/services/vault/vault_info_service.h"
#include "platform/rx/rx.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pelmora {

struct ImportOutcome {
    int imported = 0;
    int skipped = 0;
    QStringList warnings; // the details of skipped entries
    bool operator==(const ImportOutcome&) const = default;
};

class ImportService {
public:
    virtual ~ImportService() = default;
    // keyFile: none when no key file was chosen (not the same as an empty one).
    virtual QCoro::Task<ImportOutcome> importKdbx(QByteArray database, std::optional<QByteArray> keyFile,
                                                  QString password) = 0;
    virtual QCoro::Task<ImportOutcome> importLastPassCsv(QString csv) = 0;
    // A Chrome or Safari password export.
    virtual QCoro::Task<ImportOutcome> importBrowserCsv(QString csv) = 0;
    virtual QCoro::Task<ImportOutcome> importBitwardenJson(QString json) = 0;
    virtual QCoro::Task<ImportOutcome> import1Pif(QString text) = 0;
    virtual QCoro::Task<ImportOutcome> import1Pux(QByteArray archive) = 0;
};

// Every operation fails with UnsupportedOperation "ImportService not wired to FFI".
class UnconfiguredImportService final : public ImportService {
public:
    QCoro::Task<ImportOutcome> importKdbx(QByteArray database, std::optional<QByteArray> keyFile,
                                          QString password) override;
    QCoro::Task<ImportOutcome> importLastPassCsv(QString csv) override;
    QCoro::Task<ImportOutcome> importBrowserCsv(QString csv) override;
    QCoro::Task<ImportOutcome> importBitwardenJson(QString json) override;
    QCoro::Task<ImportOutcome> import1Pif(QString text) override;
    QCoro::Task<ImportOutcome> import1Pux(QByteArray archive) override;
};

inline const rx::Provider<std::shared_ptr<ImportService>> importServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<ImportService> { return std::make_shared<UnconfiguredImportService>(); },
    "importServiceProvider"};

} // namespace pelmora
