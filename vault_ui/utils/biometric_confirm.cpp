/*
 * Decides whether a sensitive action may go ahead by asking the person to prove who they are. It
 * first queries the biometric capability: if it is both available and enabled, the system check
 * alone gives the answer, and a refusal there does not fall back to the password. Otherwise the
 * master password prompt asks, with a check routed to the auth service.
 */
#include "vault_ui/utils/biometric_confirm.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/common/service_providers.h"
#include "platform/rx/rx.h"
#include "vault_ui/utils/master_password_prompt.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace pelmora::ui {

namespace {

QCoro::Task<bool> biometricVerify(std::shared_ptr<BiometricService> service, QString reason)
{
    // Both a throw while starting the check and one raised at the await land in the handler, so
    // callers see a plain refusal.
    try {
        QCoro::Task<bool> verifying = service->verify(std::move(reason));
        const bool verified = co_await verifying;
        co_return verified;
    } catch (...) {
        co_return false;
    }
}

} // namespace

QCoro::Task<bool> requireBiometricConfirm(QWidget* ctx, rx::Container& container, QString reason)
{
    // Taken before the first suspension: the widget may be destroyed during the capability query,
    // and the guard then reads null.
    const QPointer<QWidget> guard(ctx);
    const std::shared_ptr<BiometricService> biometric = container.read(biometricServiceProvider);
    QCoro::Task<BiometricCapability> asking = biometric->capability();
    const BiometricCapability capability = co_await asking;
    if (capability.available && capability.enabled) {
        QCoro::Task<bool> verifying = biometricVerify(biometric, std::move(reason));
        const bool verified = co_await verifying;
        co_return verified;
    }

    // Without biometrics the master password stands in; nothing is confirmed
    // without a screen to ask on.
    if (!guard)
        co_return false;
    rx::Container* const c = &container;
    MasterPasswordPrompt::Verify verify = [c](QString password) {
        return c->notifier(authServiceProvider).verifyMasterPassword(std::move(password));
    };
    QCoro::Task<bool> asked = MasterPasswordPrompt::ask(guard, std::move(reason), std::move(verify));
    const bool verified = co_await asked;
    co_return verified;
}

} // namespace pelmora::ui
