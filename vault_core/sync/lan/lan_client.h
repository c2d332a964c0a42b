// The client side of LAN sync: pairing with a source and the `lan`
// destination the sync engine runs against. Every connection is TLS 1.3 to
// the source's pinned public key; no certificate authority is asked.
#pragma once

#include "vault_core/crypto/secret_bytes.h"
#include "vault_core/sync/destination.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pelmora::core::sync::lan {

struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
    std::string certificateId;
};

// The certificate id as the client keeps it: hex digits in lower case.
std::string normalCertificateId(std::string id);

// invalidInput unless the host is a plain name or address, the port is not 0
// and the certificate id is 64 hex digits.
void checkEndpoint(const Endpoint& e);

// Presents the pairing code and returns this device's token. A wrong code
// or a source that no longer pairs: invalidCredentials.
SecretBytes pair(const Endpoint& e, const std::string& pairingCode);

// The source's sync folder, reached with the device token.
std::unique_ptr<Destination> makeLanDestination(const Endpoint& e, SecretBytes token);

} // namespace pelmora::core::sync::lan
