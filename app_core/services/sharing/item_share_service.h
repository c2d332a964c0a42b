#pragma once

// Sealing one item into an envelope that a separate share key opens, opening
// such an envelope and saving its item into the vault. The vault core does
// the work; the default fails until the entry point installs it.

#include "app_core/services/vault/vault_info_service.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace pelmora {

struct ShareEnvelopeOutcome {
    QString envelope; // saved as a .qzshare file or copied
    QString shareKey; // begins with the core's versioned prefix; travels apart
    bool operator==(const ShareEnvelopeOutcome&) const = default;
};

class ItemShareService {
public:
    virtual ~ItemShareService() = default;
    // lifetimeSeconds: 900, 3600, 86400 or 604800.
    virtual QCoro::Task<ShareEnvelopeOutcome> createEnvelope(QString itemId, qint64 lifetimeSeconds) = 0;
    // The shared item as the text of a JSON object.
    virtual QCoro::Task<QString> openEnvelope(QString envelope, QString shareKey) = 0;
    // Saves the shared item into the vault; the text returned is the core's.
    virtual QCoro::Task<QString> importToVault(QString envelope, QString shareKey) = 0;
};

// Every operation fails with UnsupportedOperation "ItemShareService not wired to FFI".
class UnconfiguredItemShareService final : public ItemShareService {
public:
    QCoro::Task<ShareEnvelopeOutcome> createEnvelope(QString itemId, qint64 lifetimeSeconds) override;
    QCoro::Task<QString> openEnvelope(QString envelope, QString shareKey) override;
    QCoro::Task<QString> importToVault(QString envelope, QString shareKey) override;
};

inline const rx::Provider<std::shared_ptr<ItemShareService>> itemShareServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<ItemShareService> { return std::make_shared<UnconfiguredItemShareService>(); },
    "itemShareServiceProvider"};

} // namespace pelmora
