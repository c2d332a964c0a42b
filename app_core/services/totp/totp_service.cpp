/*
 * Judges a secret by a trial run of the code generator.
 */
#include "app_core/services/totp/totp_service.h"

namespace pelmora {

QCoro::Task<bool> isTotpSecretValid(TotpService& service, QString secret)
{
    if (secret.trimmed().isEmpty())
        co_return false;
    try {
        QCoro::Task<TotpResult> code = service.generate(secret);
        co_await code;
        // The code itself is dropped; what counts is that generating did not throw.
        co_return true;
    } catch (...) {
        co_return false;
    }
}

} // namespace pelmora
