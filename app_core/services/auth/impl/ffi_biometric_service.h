#pragma once

#include "app_core/services/auth/biometric_platform.h"
#include "app_core/services/auth/biometric_service.h"
#include "platform/log/logger.h"

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

// Biometric unlock over the vault core: the core hands out an unlock secret,
// which is kept in an item of the biometric-protected storage and handed
// back to unlock. Every failure is folded into the result and logged.
class FfiBiometricService final : public BiometricService {
public:
    static constexpr const char* kItemName = "pelmora_biom_wrapper_default";
    using PromptTextsHook = std::function<std::optional<BiometricPromptTexts>()>;

    FfiBiometricService(std::shared_ptr<BiometricUnlockCore> core, std::shared_ptr<BiometricStorage> storage,
                        std::shared_ptr<BiometricPrompt> prompt, log::Logger logger = log::Logger());

    // Installed by the main window after its first frame; per UI instance.
    void setPromptTextsHook(PromptTextsHook hook) { promptTextsHook_ = std::move(hook); }

    QCoro::Task<BiometricCapability> capability(std::optional<QString> vaultName = std::nullopt) override;
    QCoro::Task<bool> enable() override;
    QCoro::Task<void> disable() override;
    QCoro::Task<BiometricUnlockResult> unlockDetailed() override;
    QCoro::Task<bool> verify(QString reason) override;

    // The hook's texts when it answers, else the Chinese default.
    BiometricPromptTexts promptTexts() const;

private:
    BiometricItemOptions itemOptions() const;

    std::shared_ptr<BiometricUnlockCore> core_;
    std::shared_ptr<BiometricStorage> storage_;
    std::shared_ptr<BiometricPrompt> prompt_;
    log::Logger logger_;
    PromptTextsHook promptTextsHook_;
};

} // namespace pelmora
