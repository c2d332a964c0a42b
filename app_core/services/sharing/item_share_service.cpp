/*
 * Implements the placeholder sharing service, whose operations ignore their arguments and fail
 * with one shared message.
 */
#include "app_core/services/sharing/item_share_service.h"

namespace pelmora {

namespace {
const char kShareNotWired[] = "ItemShareService not wired to FFI";
}

QCoro::Task<ShareEnvelopeOutcome> UnconfiguredItemShareService::createEnvelope(QString, qint64)
{
    throw UnsupportedOperation(kShareNotWired);
    // Never reached, but it makes this function a coroutine, so the exception is raised when the
    // task is awaited, not at the call.
    co_return {};
}

QCoro::Task<QString> UnconfiguredItemShareService::openEnvelope(QString, QString)
{
    throw UnsupportedOperation(kShareNotWired);
    co_return {};
}

QCoro::Task<QString> UnconfiguredItemShareService::importToVault(QString, QString)
{
    throw UnsupportedOperation(kShareNotWired);
    co_return {};
}

} // namespace pelmora
