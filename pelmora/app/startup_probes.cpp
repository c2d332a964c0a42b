/*
 * Asks the core two start-up questions and answers each with a plain bool, both through probe,
 * which turns a failure into a logged false.
 */
#include "pelmora/app/startup_probes.h"

#include "pelmora/bridge_generated/api/vault.h"
#include "platform/async/failure_of.h"
#include "platform/log/error_text.h"

#include <exception>

namespace pelmora {

namespace {
QCoro::Task<bool> probe(QCoro::Task<bool> call, log::Logger logger, const char* name)
{
    bool answer = false;
    // On success failureOf returns null and has stored the result in answer.
    const std::exception_ptr failure = co_await async::failureOf(std::move(call), answer);
    if (!failure)
        co_return answer;
    logger(QString::fromLatin1(name) + QStringLiteral(" failed: ") + log::errorText(failure));
    // To the caller a failed call looks the same as "none"; only the log tells them apart.
    co_return false;
}
} // namespace

QCoro::Task<bool> detectExistingVault(bridge::ZavixBridge& bridge, log::Logger logger)
{
    return probe(bridge::anyVaultExists(bridge), std::move(logger), "_detectExistingVault");
}

QCoro::Task<bool> detectExistingAccount(bridge::ZavixBridge& bridge, log::Logger logger)
{
    return probe(bridge::accountExists(bridge), std::move(logger), "_detectExistingAccount");
}

} // namespace pelmora
