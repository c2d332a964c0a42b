/*
 * Passes a TOTP setting on unparsed and returns the task for its code.
 */
#include "pelmora/bridge_generated/api/totp.h"

namespace pelmora::bridge {

using namespace wire;

QCoro::Task<TotpCode> generateTotp(ZavixBridge& bridge, std::string setting)
{
    return bridge.call<ops::GenerateTotp>({std::move(setting), Reserved{}});
}

} // namespace pelmora::bridge
