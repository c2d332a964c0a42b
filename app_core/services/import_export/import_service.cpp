/*
 * Answers each import request with an exception, so that using the service before a real one is
 * installed fails visibly instead of reporting an empty result.
 */
#include "app_core/services/import_export/import_service.h"

namespace pelmora {

namespace {
const char kImportNotWired[] = "ImportService not wired to FFI";
}

QCoro::Task<ImportOutcome> UnconfiguredImportService::importKdbx(QByteArray, std::optional<QByteArray>, QString)
{
    throw UnsupportedOperation(kImportNotWired);
    // Not reached, but it makes the function a coroutine: the exception is kept in the task and
    // raised when the caller awaits it, not at the call. The methods below depend on the same
    // line.
    co_return {};
}

QCoro::Task<ImportOutcome> UnconfiguredImportService::importLastPassCsv(QString)
{
    throw UnsupportedOperation(kImportNotWired);
    co_return {};
}

QCoro::Task<ImportOutcome> UnconfiguredImportService::importBrowserCsv(QString)
{
    throw UnsupportedOperation(kImportNotWired);
    co_return {};
}

QCoro::Task<ImportOutcome> UnconfiguredImportService::importBitwardenJson(QString)
{
    throw UnsupportedOperation(kImportNotWired);
    co_return {};
}

QCoro::Task<ImportOutcome> UnconfiguredImportService::import1Pif(QString)
{
    throw UnsupportedOperation(kImportNotWired);
    co_return {};
}

QCoro::Task<ImportOutcome> UnconfiguredImportService::import1Pux(QByteArray)
{
    throw UnsupportedOperation(kImportNotWired);
    co_return {};
}

} // namespace pelmora
