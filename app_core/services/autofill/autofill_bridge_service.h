#pragma once

// The browser extension as the vault core reaches it over its local socket:
// the host of the front-most browser tab, and the fill queue the extension
// takes an item from once its page has loaded.

#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace pelmora {

class AutofillBridgeService {
public:
    virtual ~AutofillBridgeService() = default;
    // browser: "chrome", "safari", "firefox", "edge" or "brave". The core
    // waits a short while for the extension; none when it does not answer.
    virtual QCoro::Task<std::optional<QString>> activeTabOrigin(QString browser) = 0;
    // Queues the item for the page at url (http or https); core errors propagate.
    virtual QCoro::Task<std::optional<QString>> enqueueAutofill(QString itemId, QString url) = 0;
};

// Without the vault core there is no extension to talk to.
class StubAutofillBridgeService final : public AutofillBridgeService {
public:
    QCoro::Task<std::optional<QString>> activeTabOrigin(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> enqueueAutofill(QString, QString) override { co_return std::nullopt; }
};

inline const rx::Provider<std::shared_ptr<AutofillBridgeService>> autofillBridgeServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<AutofillBridgeService> { return std::make_shared<StubAutofillBridgeService>(); },
    "autofillBridgeServiceProvider"};

} // namespace pelmora
