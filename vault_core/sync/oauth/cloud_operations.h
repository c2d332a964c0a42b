// The cloud drives' operations: the two sign-in hand-shakes and the two
// configure operations, and the destinations they configure.
#pragma once

#include "vault_core/sync/oauth/oauth_flows.h"
#include "vault_core/sync/sync_engine.h"

#include <optional>
#include <string>

namespace pelmora::core {
class OperationRegistry;
}

namespace pelmora::core::sync::oauth {

void registerCloudOperations(OperationRegistry& registry, SyncEngine& engine, OauthFlows& flows);

// base, with the two drives added: their stored secret is the token, which
// counts as missing once it has expired by clock.
DestinationFactory withCloudDrives(DestinationFactory base, OauthFlows::Clock clock);

// The token text a drive's configuration stores, from what the application
// hands over: a grant of this core's sign-in, a token a set-up code carried
// (with its refresh token and expiry), or a token the user typed. A grant
// that does not open is the drive's credentials missing.
std::string tokenSecret(const OauthFlows& flows, const std::string& provider, const std::string& given);

// Asks the drive whose account the token opens and keeps it in the
// configuration; a token it refuses is its credentials missing. A token
// renewed on the way replaces tokenSecret.
void attachDriveAccount(Config& config, std::string& tokenSecret, const OauthFlows::Clock& clock);

} // namespace pelmora::core::sync::oauth
