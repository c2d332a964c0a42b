// TOTP family: the current one-time code of a stored setting.
#pragma once

#include "pelmora/bridge_generated/zavix_bridge.h"

namespace pelmora::bridge {

// The setting as stored: a Base32 secret or an otpauth:// URI.
QCoro::Task<wire::TotpCode> generateTotp(ZavixBridge& bridge, std::string setting);

} // namespace pelmora::bridge
