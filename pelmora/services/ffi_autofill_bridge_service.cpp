/*
 * Passes autofill requests to the vault core and turns its UTF-8 answers into QString. Both
 * methods read the bridge before suspending and use only locals afterwards.
 */
#include "pelmora/services/ffi_autofill_bridge_service.h"

#include "pelmora/bridge_generated/api/native.h"
#include "pelmora/services/bridge_text.h"

namespace pelmora {

using bridgetext::qt;
using bridgetext::utf8;

QCoro::Task<std::optional<QString>> FfiAutofillBridgeService::activeTabOrigin(QString browser)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<std::optional<std::string>> call = bridge::requestActiveTabOrigin(b, utf8(browser));
    const std::optional<std::string> origin = co_await call;
    // No origin stays nullopt, distinct from an origin that is an empty text.
    if (!origin)
        co_return std::nullopt;
    co_return qt(*origin);
}

// The result holds a value whenever the call succeeds, even for an empty ticket; failure arrives
// as an exception, not as nullopt.
QCoro::Task<std::optional<QString>> FfiAutofillBridgeService::enqueueAutofill(QString itemId, QString url)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<std::string> call = bridge::enqueueAutofill(b, utf8(itemId), utf8(url));
    const std::string ticket = co_await call;
    co_return qt(ticket);
}

} // namespace pelmora
