/*
 * Checks server URLs, percent-codes text and sends blocking HTTP requests through libcurl.
 * checkServerUrl() splits a URL with parse() and returns it ready for a path to be appended.
 * send() sets up the object's one libcurl handle afresh for each request from the auth and options
 * given at construction; libcurl then feeds onBody and onHeader, which fill the HttpResponse that
 * is returned. An HTTP error status comes back as an ordinary response, while a failed transfer
 * throws. Nothing locks the handle, so one Http must not send from two threads at once.
 */
#include "vault_core/sync/http.h"

#include "vault_core/core_error.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>

namespace pelmora::core::sync {

namespace {

// libcurl may deliver a body in several pieces, so each is appended. Returning fewer bytes than
// were given would abort the transfer.
std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user)
{
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// Runs once per header line, line ending included. "ETag: abc\r\n" is stored as etag with value
// abc; a name that comes again replaces the earlier value.
std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user)
{
    std::string_view line(data, size * n);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.remove_suffix(1);
        (*static_cast<std::map<std::string, std::string>*>(user))[name] = std::string(value);
    }
    return size * n;
}

struct UrlParts {
    std::string scheme, host, user;
};

// Uses libcurl's own parser, so the check sees the same host as the later request. A URL that does
// not parse, such as one without a scheme, leaves the scheme empty, which checkServerUrl()
// refuses.
UrlParts parse(const std::string& url)
{
    UrlParts out;
    CURLU* u = curl_url();
    if (!u)
        throw CoreError::internal("out of memory");
    // An absent part becomes an empty string. The text is libcurl's, so it is copied before
    // curl_free, which accepts null.
    const auto part = [&](CURLUPart p) {
        char* v = nullptr;
        std::string s;
        if (curl_url_get(u, p, &v, 0) == CURLUE_OK && v)
            s = v;
        curl_free(v);
        return s;
    };
    const bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    if (ok) {
        out.scheme = part(CURLUPART_SCHEME);
        out.host = part(CURLUPART_HOST);
        out.user = part(CURLUPART_USER);
    }
    curl_url_cleanup(u);
    if (!ok)
        out.scheme.clear();
    return out;
}

bool loopback(const std::string& host)
{
    return host == "localhost" || host == "[::1]" || host == "::1" || host.starts_with("127.");
}

} // namespace

std::optional<std::string> syncCaFile()
{
    // A variable that is set but empty counts as not set.
    if (const char* v = std::getenv("PELMORA_SYNC_CA_FILE"); v && *v)
        return std::string(v);
    return std::nullopt;
}

std::string checkServerUrl(const std::string& url, const char* field)
{
    const UrlParts p = parse(url);
    if (p.scheme.empty() || p.host.empty() || !p.user.empty())
        throw CoreError::invalidInput(field);
    if (p.scheme == "http") {
        // Credentials never travel in clear: plain http only to this machine.
        if (!loopback(p.host))
            throw CoreError::invalidInput(std::string(field) + ": plain http is only allowed to this computer; use https");
    } else if (p.scheme != "https") {
        throw CoreError::invalidInput(field);
    }
    std::string out = url;
    // A path appended after a query or fragment would become part of it and never reach the server
    // as a path.
    if (out.find('?') != std::string::npos || out.find('#') != std::string::npos)
        throw CoreError::invalidInput(field);
    // back() is valid because a URL with no host was refused above, so the string is not empty.
    if (out.back() != '/')
        out.push_back('/');
    return out;
}

// Decodes in one pass: "%2F" gives 2 * 16 + 15 = 47, a slash, and "%2541" gives "%41", not "A". A
// percent sign without two hex digits after it is kept as it stands.
std::string percentDecode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const auto hex = [](char c) -> int {
                if (c >= '0' && c <= '9')
                    return c - '0';
                if (c >= 'a' && c <= 'f')
                    return c - 'a' + 10;
                if (c >= 'A' && c <= 'F')
                    return c - 'A' + 10;
                return -1;
            };
            const int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                // Skips the two digits; the loop's own step passes the percent sign.
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Works byte by byte: a space (0x20) becomes "%20" and a slash "%2F", so this suits a single value
// and not a whole path.
std::string percentEncode(std::string_view s)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    // The unsigned type matters: a negative char for a byte above 127 would index outside the hex
    // table.
    for (const unsigned char c : s) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '_' || c == '.' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

struct Http::Handle {
    CURL* curl = nullptr;
    ~Handle()
    {
        if (curl)
            curl_easy_cleanup(curl);
    }
};

Http::Http(Auth auth) : Http(std::move(auth), Options{}) {}

Http::Http(Auth auth, Options options)
    : handle_(std::make_unique<Handle>()), auth_(std::move(auth)), options_(std::move(options))
{
    handle_->curl = curl_easy_init();
    if (!handle_->curl)
        throw CoreError::internal("cannot start an HTTP client");
}

// Defined here because unique_ptr can only delete Handle where its full type is known.
Http::~Http() = default;

HttpResponse Http::send(const std::string& method, const std::string& url, std::string_view body,
                        const std::vector<std::string>& headers)
{
    CURL* h = handle_->curl;
    // Clears the options of the previous request but keeps live connections, so a later request to
    // the same server can reuse one.
    curl_easy_reset(h);
    HttpResponse response;
    curl_slist* list = nullptr;
    // An empty Expect header stops libcurl from asking for "100 Continue" and waiting before it
    // sends a larger body.
    list = curl_slist_append(list, "Expect:");
    for (const auto& hd : headers)
        list = curl_slist_append(list, hd.c_str());
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 15L);
    // Gives up after 60 seconds below one byte per second. There is no limit on total time, so a
    // large but moving transfer can finish.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    if (options_.pinnedPublicKey) {
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_3));
        // No authority vouches for the peer; libcurl still refuses any key but the pinned one.
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(h, CURLOPT_PINNEDPUBLICKEY, options_.pinnedPublicKey->c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        if (auto ca = syncCaFile())
            curl_easy_setopt(h, CURLOPT_CAINFO, ca->c_str());
    }
    // With SigV4 these two serve as access key and secret key; otherwise they are the Basic or
    // Digest login.
    curl_easy_setopt(h, CURLOPT_USERNAME, auth_.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, auth_.password.str().c_str());
    if (auth_.awsSigV4) {
        curl_easy_setopt(h, CURLOPT_AWS_SIGV4, auth_.awsSigV4->c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
    }
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    // Without this libcurl would wait for the body that a HEAD answer announces but never carries.
    if (method == "HEAD")
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (method == "PUT" || method == "PROPFIND" || method == "POST" || !body.empty()) {
        // libcurl keeps only the pointer, so body must stay valid until the transfer ends. The
        // explicit size lets it hold zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);
    const CURLcode rc = curl_easy_perform(h);
    // The list has to outlive the transfer, and is freed before the checks below can throw.
    curl_slist_free_all(list);
    if (rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH)
        throw CoreError::io("the " + options_.peerName + "'s certificate does not match its certificate id");
    if (rc != CURLE_OK)
        throw CoreError::io(options_.peerName + " unreachable: " + curl_easy_strerror(rc));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

} // namespace pelmora::core::sync
