/*
 * Talks to a LAN sync source over HTTPS and presents it as a Destination. Connection owns the
 * libcurl handle, the pinned key and the bearer token, and its send() turns each request into a
 * Reply. pair() uses a Connection without a token to trade a pairing code for one;
 * makeLanDestination() takes a token and wraps a Connection in a LanDestination, whose methods
 * check paths, send, and pass the status through check(). Refused credentials raise
 * InvalidCredentials, and other unexpected statuses raise an io error.
 */
#include "vault_core/sync/lan/lan_client.h"

#include "vault_core/core_error.h"
#include "vault_core/sync/lan/lan_identity.h"
#include "vault_core/sync/lan/lan_protocol.h"

#include <curl/curl.h>

#include <cctype>
#include <map>
#include <vector>

namespace pelmora::core::sync::lan {

namespace {

// The revision is the X-Revision header's value, empty when the source sent none.
struct Reply {
    long status = 0;
    std::string body;
    std::string revision;
};

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user)
{
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// Keeps one header and ignores the others. "X-Revision: 42\r\n" matches without regard to case and
// leaves "42" in the string behind user.
std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user)
{
    std::string_view line(data, size * n);
    constexpr std::string_view name = "x-revision:";
    // The length test keeps the comparison loop from reading past the end of a shorter line, since
    // header data is not null-terminated.
    if (line.size() > name.size()) {
        bool match = true;
        for (std::size_t i = 0; i < name.size() && match; ++i)
            match = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) == name[i];
        if (match) {
            std::string_view v = line.substr(name.size());
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
                v.remove_prefix(1);
            while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' '))
                v.remove_suffix(1);
            *static_cast<std::string*>(user) = std::string(v);
        }
    }
    return size * n;
}

// The colon is there for IPv6 addresses. Slashes, '@', brackets and percent signs are left out, so
// a host cannot change the meaning of the URL built around it.
bool hostChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == ':';
}

// One connection to the source, kept open between requests.
class Connection {
public:
    // Makes no network contact: libcurl connects at the first send(). If a check throws, curl_ is
    // still null and there is nothing to release.
    Connection(const Endpoint& e, SecretBytes token) : pin_(pinnedKeyOf(e.certificateId)), token_(std::move(token))
    {
        checkEndpoint(e);
        // An IPv6 address needs brackets to keep its colons apart from the port's: host ::1 with
        // port 8443 becomes [::1]:8443.
        const bool v6 = e.host.find(':') != std::string::npos;
        base_ = "https://" + (v6 ? "[" + e.host + "]" : e.host) + ":" + std::to_string(e.port);
        curl_ = curl_easy_init();
        if (!curl_)
            throw CoreError::internal("cannot start an HTTP client");
    }
    ~Connection()
    {
        if (curl_)
            curl_easy_cleanup(curl_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Returns whatever status the source gave; callers judge it with check(). It throws only when
    // the transfer itself fails. The body is not copied by libcurl and must stay valid during the
    // call.
    Reply send(const char* method, const std::string& target, std::string_view body = {})
    {
        CURL* h = curl_;
        // Drops the last request's options, headers and body pointers, but not the open
        // connection.
        curl_easy_reset(h);
        Reply reply;
        curl_slist* headers = curl_slist_append(nullptr, "Expect:");
        std::string auth;
        // While pairing there is no token yet, so no Authorization header is sent.
        if (!token_.empty()) {
            auth = "Authorization: Bearer " + token_.str();
            headers = curl_slist_append(headers, auth.c_str());
        }
        headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
        const std::string url = base_ + target;
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        // The asterisk matches every host, so proxy settings from the environment are ignored and
        // the source is reached directly.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_3));
        // The source's certificate is its own; its public key is the trust.
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(h, CURLOPT_PINNEDPUBLICKEY, pin_.c_str());
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method);
        // string_view compares the text, where two char pointers would compare addresses. An empty
        // POST, as flush() sends, also comes through here.
        if (std::string_view(method) == "PUT" || std::string_view(method) == "POST") {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply.body);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply.revision);
        // Until this returns, libcurl reads the header list and writes through the callbacks into
        // reply, so both must still be alive.
        const CURLcode rc = curl_easy_perform(h);
        curl_slist_free_all(headers);
        // Done before either throw below, so the local copy of the token is cleared after a failed
        // transfer too.
        wipe(auth);
        if (rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH)
            throw CoreError::io("the LAN sync source's certificate does not match its certificate id");
        if (rc != CURLE_OK)
            throw CoreError::io(std::string("LAN sync source unreachable: ") + curl_easy_strerror(rc));
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
        return reply;
    }

    // Also encodes slashes: "items/" becomes "items%2F", as fits a query value. Object paths are
    // not passed through here.
    std::string escape(const std::string& s)
    {
        char* e = curl_easy_escape(curl_, s.c_str(), static_cast<int>(s.size()));
        if (!e)
            throw CoreError::internal("out of memory");
        std::string out(e);
        curl_free(e);
        return out;
    }

private:
    // The volatile writes keep the compiler from dropping them as stores to a string that is not
    // read again.
    static void wipe(std::string& s)
    {
        for (char& c : s)
            reinterpret_cast<volatile char&>(c) = 0;
    }

    std::string pin_;
    SecretBytes token_;
    std::string base_;
    CURL* curl_ = nullptr;
};

// Accepted statuses are tested first, so a caller may allow any code, as remove() does with 404.
// Then 401 and 403 mean bad credentials, and the rest become an io error.
void check(const Reply& r, const char* what, std::initializer_list<long> ok)
{
    for (long s : ok)
        if (r.status == s)
            return;
    if (r.status == 401 || r.status == 403)
        throw CoreError(CoreError::Kind::InvalidCredentials,
                        std::string("the LAN sync source refused this device (") + what + ")");
    throw CoreError::io(std::string("LAN sync ") + what + " failed: HTTP " + std::to_string(r.status));
}

class LanDestination final : public Destination {
public:
    LanDestination(const Endpoint& e, SecretBytes token) : conn_(e, std::move(token)) {}

    // Reads one object per line, as path, tab, revision. A last line without a newline is
    // accepted, but a line without a tab fails the whole listing.
    std::vector<ObjectInfo> list(const std::string& prefix) override
    {
        // requireSafePath refuses a trailing slash, so one is cut off for the check: "items/" is
        // tested as "items". A lone "/" becomes empty and is refused.
        if (!prefix.empty())
            requireSafePath(prefix.substr(0, prefix.size() - (prefix.back() == '/' ? 1 : 0)));
        const Reply r = conn_.send("GET", std::string(protocol::kList) + "?prefix=" + conn_.escape(prefix));
        check(r, "listing", {200});
        std::vector<ObjectInfo> out;
        std::size_t pos = 0;
        while (pos < r.body.size()) {
            auto end = r.body.find('\n', pos);
            if (end == std::string::npos)
                end = r.body.size();
            const std::string_view line(r.body.data() + pos, end - pos);
            pos = end + 1;
            const auto tab = line.find('\t');
            if (tab == std::string_view::npos)
                throw CoreError::io("LAN sync listing is malformed");
            std::string path(line.substr(0, tab));
            // Names from the other side are only ever parsed and checked.
            try {
                requireSafePath(path);
            } catch (const CoreError&) {
                // One unsafe name is skipped, so it does not block the valid entries around it.
                continue;
            }
            // The source is not relied on to filter; callers get just the paths they asked for.
            if (!path.starts_with(prefix))
                continue;
            out.push_back({std::move(path), std::string(line.substr(tab + 1))});
        }
        return out;
    }

    std::optional<Object> get(const std::string& path) override
    {
        requireSafePath(path);
        // The path needs no escaping, since requireSafePath allows only characters that stand for
        // themselves in a URL. It also refuses dot segments, which libcurl would fold away.
        Reply r = conn_.send("GET", protocol::kObjects + path);
        // Absence is a normal result, so it is handled before check() would turn it into an error.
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

    void remove(const std::string& path) override
    {
        requireSafePath(path);
        const Reply r = conn_.send("DELETE", protocol::kObjects + path);
        // 404 counts as success, so removing an object twice does no harm.
        check(r, "removal", {200, 204, 404});
    }

    void probe() override { check(conn_.send("GET", protocol::kProbe), "connection test", {200, 204}); }

    void flush() override { check(conn_.send("POST", protocol::kFlush), "flush", {200, 204}); }

private:
    Connection conn_;
};

} // namespace

// Changes letter case only; whether the id is valid is left to pinnedKeyOf.
std::string normalCertificateId(std::string id)
{
    for (char& c : id)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

void checkEndpoint(const Endpoint& e)
{
    if (e.host.empty() || e.host.size() > 253)
        throw CoreError::invalidInput("host");
    for (char c : e.host)
        if (!hostChar(c))
            throw CoreError::invalidInput("host");
    if (e.port == 0)
        throw CoreError::invalidInput("port");
    // The pin is not used here; the call lets a failure over the certificate id surface with the
    // other endpoint checks.
    pinnedKeyOf(e.certificateId);
}

SecretBytes pair(const Endpoint& e, const std::string& pairingCode)
{
    if (pairingCode.empty())
        throw CoreError::invalidInput("pairingCode");
    Connection conn(e, SecretBytes());
    Reply r = conn.send("POST", protocol::kPair, pairingCode);
    // Caught before check() so that the message blames the pairing code and not the device. 410 is
    // also a refusal here, though check() would report it as an io error.
    if (r.status == 403 || r.status == 401 || r.status == 410)
        throw CoreError(CoreError::Kind::InvalidCredentials, "the LAN sync source refused the pairing code");
    check(r, "pairing", {200});
    SecretBytes token(std::move(r.body));
    // The answer's body is the token itself. The length test catches an empty or foreign answer
    // before it is kept as a credential.
    if (token.size() < 32 || token.size() > 128)
        throw CoreError::io("LAN sync pairing answer is malformed");
    return token;
}

// Checks the endpoint but not the token or the source; probe() is what tests those.
std::unique_ptr<Destination> makeLanDestination(const Endpoint& e, SecretBytes token)
{
    return std::make_unique<LanDestination>(e, std::move(token));
}

} // namespace pelmora::core::sync::lan
