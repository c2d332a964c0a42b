// A small blocking HTTP client over libcurl for the network destinations:
// no redirects, bounded timeouts, https anywhere and plain http only to this
// machine, an optional CA file, or a peer trusted by its pinned public key.
#pragma once

#include "vault_core/crypto/secret_bytes.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::core::sync {

struct HttpResponse {
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers; // names in lower case
};

// Where the network destinations find an extra CA bundle to trust (a server
// with its own certificate, as the tests run): $PELMORA_SYNC_CA_FILE.
std::optional<std::string> syncCaFile();

// The URL with a trailing '/'; invalidInput for anything but https, or http
// to a loopback address, with a host and without credentials in it.
std::string checkServerUrl(const std::string& url, const char* field);

class Http {
public:
    struct Auth {
        std::string user;
        SecretBytes password;
        // "aws:amz:<region>:s3": libcurl signs each request (SigV4).
        std::optional<std::string> awsSigV4;
    };
    struct Options {
        // "sha256//<base64>": the peer's certificate is its own and its
        // public key is the only trust; https over TLS 1.3, no proxy.
        std::optional<std::string> pinnedPublicKey;
        // Who answers, in error texts.
        std::string peerName = "sync server";
    };
    explicit Http(Auth auth);
    Http(Auth auth, Options options);
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // Throws CoreError::io when no response arrived.
    HttpResponse send(const std::string& method, const std::string& url, std::string_view body = {},
                      const std::vector<std::string>& headers = {});

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    Auth auth_;
    Options options_;
};

// Percent-decodes a path as servers return it in listings.
std::string percentDecode(std::string_view s);
// Percent-encodes everything but RFC 3986's unreserved characters, for query
// values and form bodies.
std::string percentEncode(std::string_view s);

} // namespace pelmora::core::sync
