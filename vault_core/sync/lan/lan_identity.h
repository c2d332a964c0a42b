// The LAN source's TLS identity: one self-signed certificate per data
// directory. Its id is the SHA-256 of the certificate's public key (the
// SubjectPublicKeyInfo), in lower-case hex: what a client pins.
#pragma once

#include "vault_core/crypto/secret_bytes.h"

#include <string>

namespace pelmora::core::sync::lan {

struct Identity {
    std::string certificatePem;
    SecretBytes privateKeyPem;
};

// A new P-256 key and a certificate for it, valid for ten years.
Identity makeIdentity();
// The certificate id of a PEM certificate; CoreError::corrupted when it does not parse.
std::string certificateId(const std::string& certificatePem);
// "sha256//<base64>" for libcurl's pinning, from a certificate id; invalidInput
// unless the id is 64 hex digits.
std::string pinnedKeyOf(const std::string& certificateId);

} // namespace pelmora::core::sync::lan
