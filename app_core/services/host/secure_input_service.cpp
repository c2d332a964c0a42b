#include "app_core/services/host/secure_input_service.h"

namespace pelmora {

SecureInputService::SecureInputService(channels::Endpoint& endpoint)
    : channel_(endpoint, QString::fromLatin1(kSecureInputChannel))
{
}

QCoro::Task<void> SecureInputService::enable()
{
    return call(QStringLiteral("enable"));
}

QCoro::Task<void> SecureInputService::disable()
{
    return call(QStringLiteral("disable"));
}

QCoro::Task<void> SecureInputService::call(QString method)
{
    const channels::MethodChannel channel = channel_;
    try {
        QCoro::Task<QVariant> reply = channel.invokeMethod(method);
        co_await reply;
    } catch (...) {
        // Secure keyboard entry is a best effort; a host without it types normally.
    }
}

} // namespace pelmora
