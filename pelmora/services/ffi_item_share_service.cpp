/*
 * Creates, opens and imports share envelopes through the vault core, as texts in both directions.
 * Where a reply carries a share key or an opened item, the QString is made first and the wire's
 * copy wiped before returning.
 */
#include "pelmora/services/ffi_item_share_service.h"

#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/services/bridge_text.h"

#include "bridge_wire/wipe.h"

namespace pelmora {

using bridgetext::qt;
using bridgetext::utf8;

QCoro::Task<ShareEnvelopeOutcome> FfiItemShareService::createEnvelope(QString itemId, qint64 lifetimeSeconds)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<wire::ShareEnvelopeDto> call =
        bridge::createShareEnvelope(b, utf8(itemId), static_cast<std::uint64_t>(lifetimeSeconds));
    wire::ShareEnvelopeDto dto = co_await call;
    ShareEnvelopeOutcome out{qt(dto.envelope), qt(dto.shareKey)};
    // Must follow the conversion above, or the caller would get a wiped key. Only the key is
    // wiped; the envelope text is left as it is.
    wire::wipe(dto.shareKey);
    co_return out;
}

QCoro::Task<QString> FfiItemShareService::openEnvelope(QString envelope, QString shareKey)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<std::string> call = bridge::openShareEnvelope(b, utf8(envelope), utf8(shareKey));
    std::string item = co_await call;
    const QString out = qt(item);
    wire::wipe(item); // the item's secrets
    co_return out;
}

// The core's reply is returned as it came, without being interpreted or wiped here.
QCoro::Task<QString> FfiItemShareService::importToVault(QString envelope, QString shareKey)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<std::string> call = bridge::importShareEnvelopeToVault(b, utf8(envelope), utf8(shareKey));
    const std::string reply = co_await call;
    co_return qt(reply);
}

} // namespace pelmora
