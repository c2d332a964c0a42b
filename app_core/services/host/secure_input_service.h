#pragma once

#include "platform/channels/method_channel.h"

#include <QCoro/QCoroTask>

namespace pelmora {

inline constexpr char kSecureInputChannel[] = "cn.lumotek.pelmora.secure_input";

// Switches the host's secure keyboard entry on and off while a secret is
// typed. No provider: the main window's coordinator makes one. Host errors
// and a missing channel are ignored.
class SecureInputService {
public:
    explicit SecureInputService(channels::Endpoint& endpoint);

    QCoro::Task<void> enable();
    QCoro::Task<void> disable();

private:
    QCoro::Task<void> call(QString method);

    channels::MethodChannel channel_;
};

} // namespace pelmora
