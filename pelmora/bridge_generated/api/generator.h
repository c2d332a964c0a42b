// Generator family: passwords, PINs, passphrases and strength ratings.
#pragma once

#include "pelmora/bridge_generated/zavix_bridge.h"

namespace pelmora::bridge {

QCoro::Task<wire::PasswordStrengthResult> evaluatePassword(ZavixBridge& bridge, std::string password);
QCoro::Task<wire::GeneratedPassword> generatePassphrase(ZavixBridge& bridge, wire::PassphraseOptions options);
QCoro::Task<wire::GeneratedPassword> generatePassword(ZavixBridge& bridge, wire::PasswordGeneratorOptions options);

} // namespace pelmora::bridge
