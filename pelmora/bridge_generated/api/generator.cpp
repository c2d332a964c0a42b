/*
 * Hands each password question to the core as one bridge operation and returns its task directly;
 * nothing is rated or generated here. Arguments are taken by value and moved into the request.
 */
#include "pelmora/bridge_generated/api/generator.h"

namespace pelmora::bridge {

using namespace wire;

QCoro::Task<PasswordStrengthResult> evaluatePassword(ZavixBridge& bridge, std::string password)
{
    return bridge.call<ops::EvaluatePassword>({std::move(password)});
}

QCoro::Task<GeneratedPassword> generatePassphrase(ZavixBridge& bridge, PassphraseOptions options)
{
    return bridge.call<ops::GeneratePassphrase>({std::move(options)});
}

QCoro::Task<GeneratedPassword> generatePassword(ZavixBridge& bridge, PasswordGeneratorOptions options)
{
    return bridge.call<ops::GeneratePassword>({std::move(options)});
}

} // namespace pelmora::bridge
