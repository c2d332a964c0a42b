#pragma once

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/generator/password_generator_service.h"
#include "app_core/services/totp/totp_service.h"
#include "bridge_wire/tool_records.h"
#include "pelmora/bridge_generated/zavix_bridge.h"

namespace pelmora {

// Passwords, passphrases and strength from the vault core; errors pass through.
class FfiPasswordGeneratorService final : public PasswordGeneratorService {
public:
    explicit FfiPasswordGeneratorService(bridge::ZavixBridge& bridge) : bridge_(&bridge) {}

    QCoro::Task<GeneratedPassword> generate(PasswordGenOptions options = {}) override;
    QCoro::Task<GeneratedPassword> generatePassphrase(PassphraseGenOptions options) override;
    QCoro::Task<int> evaluateScore(QString password) override;

private:
    bridge::ZavixBridge* bridge_;
};

// One-time codes from the vault core; a failure means the secret is unusable.
class FfiTotpService final : public TotpService {
public:
    explicit FfiTotpService(bridge::ZavixBridge& bridge) : bridge_(&bridge) {}

    QCoro::Task<TotpResult> generate(QString secret) override;

private:
    bridge::ZavixBridge* bridge_;
};

// The core's version facts, for appVersionInfoProvider.
QCoro::Task<BridgeVersionInfo> fetchAppVersionInfo(bridge::ZavixBridge& bridge);

} // namespace pelmora
