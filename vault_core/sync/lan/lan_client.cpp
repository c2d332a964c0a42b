/*
 * Speaks the LAN sync protocol as a client: it trades a pairing code for a token and exposes the
 * source's objects as a Destination. Both paths go through Connection, which builds the base URL,
 * pins the source's key and adds the token when there is one. Each reply's status is then turned
 * into a result or a CoreError, mostly by check(). Paths are checked before they go into a URL,
 * and again when they come back in a listing.
 */
#include "vault_core/sync/lan/lan_client.h"

#include "vault_core/core_error.h"
#include "vault_core/sync/http.h"
#include "vault_core/sync/lan/lan_identity.h"
#include "vault_core/sync/lan/lan_protocol.h"
#include "vault_core/sync/sync_layout.h"

#include <cctype>
#include <string_view>
#include <vector>

namespace pelmora::core::sync::lan {

namespace {

struct Reply {
    long status = 0;
    std::string body;
    std::string revision;
};

// The colon admits IPv6 literals. Characters such as '/', '@', '?' and '[' are refused because the
// host is pasted unescaped into the base URL, where they would change its meaning.
bool hostChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == ':';
}

// Writes through a volatile reference so that the compiler cannot drop the stores as dead, which
// it may do for a string that is about to be destroyed.
void wipeLanHeader(std::string& s)
{
    for (char& c : s)
        reinterpret_cast<volatile char&>(c) = 0;
}

// One connection to the source, kept open between requests.
class Connection {
public:
    // http_ is initialised before the body runs, so a malformed certificate id is already refused
    // by pinnedKeyOf() there; checkEndpoint() then covers host and port before they are used in
    // the URL.
    Connection(const Endpoint& e, SecretBytes token)
        : http_(Http::Auth{}, Http::Options{pinnedKeyOf(e.certificateId), "LAN sync source"}), token_(std::move(token))
    {
        checkEndpoint(e);
        const bool v6 = e.host.find(':') != std::string::npos;
        base_ = "https://" + (v6 ? "[" + e.host + "]" : e.host) + ":" + std::to_string(e.port);
    }

    Reply send(const char* method, const std::string& target, std::string_view body = {}, bool createOnly = false,
               std::uint64_t maxReplyBytes = kMaxReplyBytes)
    {
        std::vector<std::string> headers{"Content-Type: application/octet-stream"};
        if (createOnly)
            headers.emplace_back("If-None-Match: *");
        // The bearer header must stay the last one added, since the wiping below takes
        // headers.back(). While pairing there is no token, and the harmless content type is wiped
        // instead.
        if (!token_.empty())
            headers.push_back("Authorization: Bearer " + token_.str());
        HttpResponse r;
        try {
            r = http_.send(method, base_ + target, body, headers, maxReplyBytes);
        } catch (...) {
            wipeLanHeader(headers.back());
            throw;
        }
        wipeLanHeader(headers.back());
        // Response header names are stored in lower case, hence this spelling. A reply without the
        // header yields an empty revision.
        return Reply{r.status, std::move(r.body), std::move(r.headers["x-revision"])};
    }

    void stopWhen(std::shared_ptr<const std::atomic<bool>> stop) { http_.stopWhen(std::move(stop)); }

private:
    Http http_;
    SecretBytes token_;
    std::string base_;
};

// Accepted statuses are tested first, so a caller's list wins over the general rules. Of the rest,
// 401 and 403 mean the source refuses this device, and any other status becomes an io error
// carrying its number.
void check(const Reply& r, const char* what, std::initializer_list<long> ok)
{
    for (long s : ok)
        if (r.status == s)
            return;
    if (r.status == 401 || r.status == 403)
        throw CoreError(CoreError::Kind::InvalidCredentials, wire::reason<R::lanRefusedDevice>(what));
    throw CoreError::io<R::lanHttpFailed>(what, std::to_string(r.status));
}

class LanDestination final : public Destination {
public:
    LanDestination(const Endpoint& e, SecretBytes token) : conn_(e, std::move(token)) {}

    std::vector<ObjectInfo> list(const std::string& prefix) override
    {
        // One trailing slash is dropped for the check only: "notes/" is checked as "notes" but
        // sent as given.
        if (!prefix.empty())
            requireSafePath(prefix.substr(0, prefix.size() - (prefix.back() == '/' ? 1 : 0)));
        const Reply r = conn_.send("GET", std::string(protocol::kList) + "?prefix=" + percentEncode(prefix));
        check(r, "listing", {200});
        std::vector<ObjectInfo> out;
        std::size_t pos = 0;
        // Each line is a path, a tab and a revision. For "notes/a\t7\n" the tab is at 7 and the
        // newline at 9, so the next line starts at 10. A last line without a newline is still
        // read.
        while (pos < r.body.size()) {
            auto end = r.body.find('\n', pos);
            if (end == std::string::npos)
                end = r.body.size();
            const std::string_view line(r.body.data() + pos, end - pos);
            pos = end + 1;
            const auto tab = line.find('\t');
            // A line without a tab fails the whole listing, because a partial one could make
            // existing objects look absent.
            if (tab == std::string_view::npos)
                throw CoreError::io<R::lanListingMalformed>();
            std::string path(line.substr(0, tab));
            // Names from the other side are only ever parsed and checked.
            try {
                requireSafePath(path);
            } catch (const CoreError&) {
                continue;
            }
            // The source is not relied on to apply the prefix; entries outside it are skipped.
            if (!path.starts_with(prefix))
                continue;
            out.push_back({std::move(path), std::string(line.substr(tab + 1))});
        }
        return out;
    }

    std::optional<Object> get(const std::string& path) override
    {
        requireSafePath(path);
        // The reply limit depends on the path's kind of object, so an oversized body ends in an io
        // error instead of filling memory.
        Reply r = conn_.send("GET", protocol::kObjects + path, {}, false, maxObjectBytes(path));
        if (r.status == 404)
            return std::nullopt;
        check(r, "read", {200});
        return Object{std::move(r.body), std::move(r.revision)};
    }

    std::string put(const std::string& path, std::string_view bytes) override
    {
        requireSafePath(path);
        Reply r = conn_.send("PUT", protocol::kObjects + path, bytes);
        check(r, "write", {200, 201, 204});
        return std::move(r.revision);
    }

    std::optional<std::string> create(const std::string& path, std::string_view bytes) override
    {
        requireSafePath(path);
        Reply r = conn_.send("PUT", protocol::kObjects + path, bytes, true);
        // The If-None-Match header makes the source answer 412 when the object already exists.
        // That is an expected outcome for create(), so it is reported as nullopt and not as an
        // error.
        if (r.status == 412)
            return std::nullopt;
        check(r, "write", {200, 201, 204});
        return std::move(r.revision);
    }

    void remove(const std::string& path) override
    {
        requireSafePath(path);
        const Reply r = conn_.send("DELETE", protocol::kObjects + path);
        // 404 counts as success, so a removal can be repeated after an unclear failure.
        check(r, "removal", {200, 204, 404});
    }

    void probe() override { check(conn_.send("GET", protocol::kProbe), "connection test", {200, 204}); }

    void stopWhen(std::shared_ptr<const std::atomic<bool>> stop) override { conn_.stopWhen(std::move(stop)); }

    void flush() override { check(conn_.send("POST", protocol::kFlush), "flush", {200, 204}); }

private:
    Connection conn_;
};

} // namespace

std::string normalCertificateId(std::string id)
{
    for (char& c : id)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

void checkEndpoint(const Endpoint& e)
{
    if (e.host.empty() || e.host.size() > 253)
        throw CoreError::invalidInput<R::settingHost>();
    for (char c : e.host)
        if (!hostChar(c))
            throw CoreError::invalidInput<R::settingHost>();
    if (e.port == 0)
        throw CoreError::invalidInput<R::settingPort>();
    // Called only for its exception on a malformed id; the pin itself is discarded.
    pinnedKeyOf(e.certificateId);
}

SecretBytes pair(const Endpoint& e, const std::string& pairingCode)
{
    if (pairingCode.empty())
        throw CoreError::invalidInput<R::settingPairingCode>();
    Connection conn(e, SecretBytes());
    Reply r = conn.send("POST", protocol::kPair, pairingCode);
    // Tested before check(), which would report 401 and 403 as a refused device and 410 as a plain
    // HTTP failure.
    if (r.status == 403 || r.status == 401 || r.status == 410)
        throw CoreError(CoreError::Kind::InvalidCredentials, wire::reason<R::lanPairingRefused>());
    check(r, "pairing", {200});
    SecretBytes token(std::move(r.body));
    // Bounds the length so that an empty or unrelated body is not kept as a token.
    if (token.size() < 32 || token.size() > 128)
        throw CoreError::io<R::lanPairingAnswerMalformed>();
    return token;
}

std::unique_ptr<Destination> makeLanDestination(const Endpoint& e, SecretBytes token)
{
    return std::make_unique<LanDestination>(e, std::move(token));
}

} // namespace pelmora::core::sync::lan
