/*
 * Supplies the fixed wording for biometric prompts, one set in Chinese and one in English.
 */
#include "app_core/services/auth/biometric_service.h"

namespace pelmora {

BiometricPromptTexts BiometricPromptTexts::chineseDefault()
{
    // Values bind to the struct's fields by position: all six are QString, so a swapped pair would
    // compile and show the wrong text.
    return {QStringLiteral("启用 Pelmora 生物识别解锁"), QStringLiteral("使用生物识别解锁 Pelmora"),
            QStringLiteral("Pelmora 生物识别解锁"),      QStringLiteral("请验证身份"),
            QStringLiteral("取消"),                      QStringLiteral("请验证身份以继续")};
}

BiometricPromptTexts BiometricPromptTexts::english()
{
    return {QStringLiteral("Turn on biometric unlock for Pelmora"),
            QStringLiteral("Unlock Pelmora with biometrics"),
            QStringLiteral("Pelmora biometric unlock"),
            QStringLiteral("Verify your identity"),
            QStringLiteral("Cancel"),
            QStringLiteral("Verify your identity to continue")};
}

} // namespace pelmora
