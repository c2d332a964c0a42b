// A small HTTP client over libcurl for the network destinations: no
// redirects, bounded timeouts, https anywhere and plain http only to this
// machine, an optional CA file, or a peer trusted by its pinned public key.
// Requests go one at a time (send), or several at once over kept-alive
// connections (start, then finish).
#pragma once

#include "bridge_wire/reasons.h"
#include "vault_core/crypto/secret_bytes.h"
#include "vault_core/sync/destination.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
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

// More than any object, listing page or token reply a server sends the core;
// a request that reads a known kind of object asks for less.
inline constexpr std::uint64_t kMaxReplyBytes = std::uint64_t{128} << 20;
// Where the network destinations find an extra CA bundle to trust (a server
// with its own certificate, as the tests run): $PELMORA_SYNC_CA_FILE.
std::optional<std::string> syncCaFile();

// The URL with a trailing '/'; invalidInput for anything but https, or http
// to a loopback address, with a host and without credentials in it.
std::string checkServerUrl(const std::string& url, const char* field);

// The refusal of a destination's or sign-in's setting, by its key ("url").
wire::Reason settingReason(std::string_view field);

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
        // As NetworkBounds has them.
        long lowSpeedBytes = NetworkBounds{}.lowSpeedBytes;
        long lowSpeedSeconds = NetworkBounds{}.lowSpeedSeconds;
    };
    explicit Http(Auth auth);
    Http(Auth auth, Options options);
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // Throws CoreError::io when no response arrived, or when its body would
    // exceed maxReplyBytes. Waits for the started requests first, and throws
    // the first failure among them.
    HttpResponse send(const std::string& method, const std::string& url, std::string_view body = {},
                      const std::vector<std::string>& headers = {}, std::uint64_t maxReplyBytes = kMaxReplyBytes);

    // Once *stop is set (the vault was locked), transfers in flight are
    // aborted within a second and none begins: the call under way throws
    // CoreError::io naming the cancellation.
    void stopWhen(std::shared_ptr<const std::atomic<bool>> stop);

    // Runs on this thread, inside start() or finish(), once the response is
    // in; throwing fails the batch. It may start() follow-up requests, but
    // never send() or finish().
    using Done = std::function<void(HttpResponse&)>;
    // At most this many requests are on the wire at once.
    static constexpr std::size_t kInFlight = 8;

    // Sends a request alongside the other started ones and returns, waiting
    // only while kInFlight are already out. After a failure (no response, or
    // a done callback that threw) nothing more is sent: the requests still
    // out are dropped and the first failure is thrown, here or by finish().
    void start(std::string method, std::string url, std::shared_ptr<const std::string> body,
               std::vector<std::string> headers, Done done);
    // Waits until every started request and its follow-ups are done; throws
    // the first failure.
    void finish();

    // Where a reply's body goes (libcurl's callbacks fill it).
    struct Sink;

private:
    struct Handle;
    struct Transfer;
    void configure(void* easy, const std::string& method, const std::string& url, std::string_view body,
                   void* headerList, Sink& sink) const;
    void requireNotStopped() const;
    void learnAuth(void* easy);
    void launch();
    void pump();
    [[noreturn]] void abandon();

    std::unique_ptr<Handle> handle_;
    Auth auth_;
    Options options_;
    // Basic or digest; once a server has said which it takes, only that one,
    // so a request does not first go out without credentials to learn it.
    long authMethods_;
    std::exception_ptr failure_;
    bool inDone_ = false;
    std::shared_ptr<const std::atomic<bool>> stop_;
};

// Percent-decodes a path as servers return it in listings.
std::string percentDecode(std::string_view s);
// Percent-encodes everything but RFC 3986's unreserved characters, for query
// values and form bodies.
std::string percentEncode(std::string_view s);

} // namespace pelmora::core::sync
