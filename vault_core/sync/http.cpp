/*
 * Sends HTTP requests through libcurl, either one at a time and blocking, or several at once
 * through a multi handle, and checks and encodes URLs. A blocking send first finishes the queued
 * transfers, then uses an easy handle of its own. Queued ones wait in pending, are moved to
 * running by launch and are collected by pump, which hands replies to their callbacks. There is no
 * background thread: bytes move only while a caller is inside one of these methods. The first
 * failure is stored, and start or finish then drops the rest and throws it.
 */
#include "vault_core/sync/http.h"

#include "vault_core/core_error.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <utility>

namespace pelmora::core::sync {

namespace {

// A whole request, however slowly its bytes trickle in (the largest object
// over a slow link fits well inside).
constexpr long kRequestTimeoutSeconds = 15 * 60;

} // namespace

// Where a reply's body goes, and the most it may hold.
struct Http::Sink {
    HttpResponse* response = nullptr;
    std::uint64_t cap = kMaxReplyBytes;
};

namespace {

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user)
{
    auto* sink = static_cast<Http::Sink*>(user);
    std::string& body = sink->response->body;
    // Subtracting the body's size, clamped to the cap, keeps the unsigned arithmetic from
    // wrapping. With a cap of 100 and 90 bytes held, a chunk of 10 is accepted and one of 11 ends
    // the transfer.
    if (size * n > sink->cap - std::min<std::uint64_t>(body.size(), sink->cap))
        return 0; // aborts the transfer: CURLE_WRITE_ERROR
    body.append(data, size * n);
    return size * n;
}

// Called about once a second while a transfer waits, and whenever bytes move.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* stop = static_cast<const std::atomic<bool>*>(user);
    return stop->load() ? 1 : 0; // non-zero: CURLE_ABORTED_BY_CALLBACK
}

// Stores one header line under its lower-cased name, so lookups need not care how the server
// spells it: "ETag: x" becomes "etag" with value "x". A repeated name keeps the last value. Lines
// without a colon, such as the status line, are skipped, but their full length is still returned
// because libcurl takes any other count as an error.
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

// Splits the URL with libcurl's own parser, so the host that gets checked is the host libcurl will
// connect to. A URL that does not parse, including one without a scheme, comes back with an empty
// scheme; a part that is absent is an empty string.
UrlParts parse(const std::string& url)
{
    UrlParts out;
    CURLU* u = curl_url();
    if (!u)
        throw CoreError::internal<R::outOfMemory>();
    const auto part = [&](CURLUPart p) {
        char* v = nullptr;
        std::string s;
        if (curl_url_get(u, p, &v, 0) == CURLUE_OK && v)
            s = v;
        // libcurl allocates the part's text, so it is copied into s and then released with
        // curl_free, which accepts null.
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

// A literal loopback address (127.0.0.0/8, ::1) or exactly "localhost": a
// name that only starts like one resolves wherever its owner wants.
bool loopback(const std::string& host)
{
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    std::string bare = host;
    // A URL's IPv6 host comes in brackets, which inet_pton does not accept: "[::1]" is tested as
    // "::1".
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    in6_addr v6{};
    return ::inet_pton(AF_INET6, bare.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

} // namespace

std::optional<std::string> syncCaFile()
{
    // An empty variable counts as unset. The environment is read again for each unpinned request
    // that configure prepares.
    if (const char* v = std::getenv("PELMORA_SYNC_CA_FILE"); v && *v)
        return std::string(v);
    return std::nullopt;
}

// Finds the reason that belongs to a setting's name by a linear search, so the table's order has
// no effect on the result. A name not in the table gets the general unknownSetting reason, which
// carries the name itself.
wire::Reason settingReason(std::string_view field)
{
    static constexpr std::pair<std::string_view, wire::ReasonId> kSettings[] = {
        {"accessKeyId", R::settingAccessKeyId},
        {"apiUrl", R::settingApiUrl},
        {"authorizeUrl", R::settingAuthorizeUrl},
        {"bucket", R::settingBucket},
        {"certificateId", R::settingCertificateId},
        {"code", R::settingCode},
        {"conflictPolicy", R::settingConflictPolicy},
        {"contentUrl", R::settingContentUrl},
        {"decision", R::settingDecision},
        {"downloadUrl", R::settingDownloadUrl},
        {"endpoint", R::settingEndpoint},
        {"folder", R::settingFolder},
        {"host", R::settingHost},
        {"itemId", R::settingItemId},
        {"pairingCode", R::settingPairingCode},
        {"port", R::settingPort},
        {"provider", R::settingProvider},
        {"region", R::settingRegion},
        {"secretAccessKey", R::settingSecretAccessKey},
        {"targetVaultId", R::settingTargetVaultId},
        {"tokenUrl", R::settingTokenUrl},
        {"url", R::settingUrl},
        {"user", R::settingUser},
    };
    for (const auto& [key, id] : kSettings)
        if (key == field)
            return wire::Reason{id, {}};
    return wire::reason<R::unknownSetting>(field);
}

std::string checkServerUrl(const std::string& url, const char* field)
{
    // A user name inside the URL is refused here; credentials reach libcurl through auth_ instead.
    const UrlParts p = parse(url);
    if (p.scheme.empty() || p.host.empty() || !p.user.empty())
        throw CoreError::invalidInput(settingReason(field));
    if (p.scheme == "http") {
        // Credentials never travel in clear: plain http only to this machine.
        if (!loopback(p.host))
            throw CoreError::invalidInput<R::plainHttpRefused>(std::string(field));
    } else if (p.scheme != "https") {
        throw CoreError::invalidInput(settingReason(field));
    }
    std::string out = url;
    if (out.find('?') != std::string::npos || out.find('#') != std::string::npos)
        throw CoreError::invalidInput(settingReason(field));
    if (out.back() != '/')
        out.push_back('/');
    return out;
}

// Decodes in a single pass, so "%2541" gives "%41" and not "A". For "%2F" the digits are 2 and 15,
// and 2 * 16 + 15 = 47 is '/'. A '%' without two hex digits after it is copied as it stands, and
// '+' stays a plus sign.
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
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Works byte by byte and escapes '/' too, so it suits a single path segment or query value, not a
// whole path. A space (0x20) becomes "%20".
std::string percentEncode(std::string_view s)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    // The bytes are taken as unsigned: a negative char would give a negative index into hex. The
    // byte 0xC3 gives hex[12] and hex[3], so "%C3".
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

// Everything a queued request needs until it ends. libcurl keeps plain pointers to the body, the
// header list, the sink and the reply's headers, so a Transfer must stay at one address and
// outlive its time in the multi handle; it is therefore held by unique_ptr.
struct Http::Transfer {
    std::string method;
    std::string url;
    std::shared_ptr<const std::string> body;
    std::vector<std::string> headers;
    Done done;
    curl_slist* headerList = nullptr;
    HttpResponse response;
    // Points into this same object, so a copied or moved Transfer would write into the wrong
    // reply.
    Sink sink{&response, kMaxReplyBytes};
    ~Transfer() { curl_slist_free_all(headerList); }
};

// Owns the libcurl handles and both queues. An easy handle from the multi side is either a key of
// running or in idle, and send's own handle is never in either.
struct Http::Handle {
    CURL* curl = nullptr;
    CURLM* multi = nullptr;
    // Easy handles between transfers; the connections they used stay with the multi.
    std::vector<CURL*> idle;
    std::deque<std::unique_ptr<Transfer>> pending;
    std::map<CURL*, std::unique_ptr<Transfer>> running;

    // Detaches every handle before its Transfer is destroyed, since libcurl still holds pointers
    // into it. The callbacks of dropped transfers are not called.
    void dropAll()
    {
        for (auto& [easy, transfer] : running) {
            curl_multi_remove_handle(multi, easy);
            idle.push_back(easy);
        }
        running.clear();
        pending.clear();
    }
    ~Handle()
    {
        if (multi) {
            // The easy handles must leave the multi before it is cleaned up; dropAll moves them to
            // idle, where the loop below frees them.
            dropAll();
            curl_multi_cleanup(multi);
        }
        for (CURL* easy : idle)
            curl_easy_cleanup(easy);
        if (curl)
            curl_easy_cleanup(curl);
    }
};

Http::Http(Auth auth) : Http(std::move(auth), Options{}) {}

Http::Http(Auth auth, Options options)
    : handle_(std::make_unique<Handle>()), auth_(std::move(auth)), options_(std::move(options)),
      authMethods_(CURLAUTH_BASIC | CURLAUTH_DIGEST)
{
    handle_->curl = curl_easy_init();
    handle_->multi = curl_multi_init();
    // If either handle is missing, the throw still frees the other, because handle_ is already
    // constructed and its destructor copes with null.
    if (!handle_->curl || !handle_->multi)
        throw CoreError::internal<R::cannotStartHttpClient>();
    curl_multi_setopt(handle_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(kInFlight));
}

// Defaulted here rather than in the header because Handle is a complete type only in this file.
Http::~Http() = default;

// Applies to transfers configured from now on. Those already running keep a raw pointer to the
// flag they were given, so that flag must outlive them.
void Http::stopWhen(std::shared_ptr<const std::atomic<bool>> stop) { stop_ = std::move(stop); }

void Http::requireNotStopped() const
{
    if (stop_ && stop_->load())
        throw CoreError::io<R::transferCancelled>(options_.peerName);
}

// Sets every option anew on a handle that is fresh or just reset. The body, the header list and
// the sink are not copied by libcurl and must live until the transfer ends; the option strings are
// copied.
void Http::configure(void* easy, const std::string& method, const std::string& url, std::string_view body,
                     void* headerList, Sink& sink) const
{
    CURL* h = easy;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // A redirect is returned to the caller as an ordinary 3xx reply, so neither the credentials
    // nor the body follow it to another address.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options_.lowSpeedBytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options_.lowSpeedSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, kRequestTimeoutSeconds);
    // Stops a reply whose announced length is over the cap before its body is read; onBody catches
    // those that announce no length.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.cap));
    // Progress calls are off by default in libcurl, so the stop flag is only polled once
    // NOPROGRESS is cleared.
    if (stop_) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop_.get()));
    }
    if (options_.pinnedPublicKey) {
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        // The peer is reached directly, whatever proxy the environment names.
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
    curl_easy_setopt(h, CURLOPT_USERNAME, auth_.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, auth_.password.str().c_str());
    // With SigV4 the user and password set above serve as the key id and the secret that sign the
    // request.
    if (auth_.awsSigV4) {
        curl_easy_setopt(h, CURLOPT_AWS_SIGV4, auth_.awsSigV4->c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, authMethods_);
    }
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    // CUSTOMREQUEST only changes the word sent. Without NOBODY, libcurl would wait for a body that
    // a HEAD reply never has.
    if (method == "HEAD")
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (method == "PUT" || method == "PROPFIND" || method == "POST" || !body.empty()) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        // The explicit size lets the body contain zero bytes; otherwise libcurl would measure it
        // with strlen.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(headerList));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink.response->headers);
}

// Narrows authMethods_ to the one method the server offers, because libcurl, allowed several,
// first sends a request without credentials just to find out. Once narrowed it stays so; a reply
// that offers neither method leaves the question open for the next one.
void Http::learnAuth(void* easy)
{
    if (auth_.awsSigV4 || auth_.user.empty() || authMethods_ != (CURLAUTH_BASIC | CURLAUTH_DIGEST))
        return;
    long offered = 0;
    curl_easy_getinfo(static_cast<CURL*>(easy), CURLINFO_HTTPAUTH_AVAIL, &offered);
    // What libcurl picks from the same offer: digest over basic.
    if (offered & CURLAUTH_DIGEST)
        authMethods_ = CURLAUTH_DIGEST;
    else if (offered & CURLAUTH_BASIC)
        authMethods_ = CURLAUTH_BASIC;
}

namespace {

curl_slist* httpHeaderList(const std::vector<std::string>& headers)
{
    // A header name with nothing after the colon removes that header: libcurl then does not send
    // "Expect: 100-continue" and wait for the server before a larger body. The caller frees the
    // list.
    curl_slist* list = curl_slist_append(nullptr, "Expect:");
    for (const auto& hd : headers)
        list = curl_slist_append(list, hd.c_str());
    return list;
}

// Turns libcurl's result into the error callers see. A write error stands for onBody refusing a
// chunk over the cap, and a timeout covers connecting, the low-speed limit and the whole request
// alike.
CoreError httpTransferError(CURLcode rc, const std::string& peerName)
{
    if (rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH)
        return CoreError::io<R::peerCertificateMismatch>(peerName);
    if (rc == CURLE_WRITE_ERROR || rc == CURLE_FILESIZE_EXCEEDED)
        return CoreError::io<R::peerReplyTooLarge>(peerName);
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        return CoreError::io<R::transferCancelled>(peerName);
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return CoreError::io<R::peerTooSlow>(peerName, curl_easy_strerror(rc));
    return CoreError::io<R::peerUnreachable>(peerName, curl_easy_strerror(rc));
}

// A server may refuse an upload as soon as it has read the headers (a PUT
// into a missing folder: 409) and hang up without reading the rest, so the
// send or the read after it fails although the refusal itself arrived. That
// refusal is the answer; a success status never counts without the transfer.
bool refusedEarly(CURL* easy, CURLcode rc, long& status)
{
    if (rc != CURLE_SEND_ERROR && rc != CURLE_RECV_ERROR)
        return false;
    long code = 0;
    // A code of 0 means no reply arrived, so it fails here together with 1xx and 2xx. A 409
    // passes, and status is written only then.
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code < 300)
        return false;
    status = code;
    return true;
}

} // namespace

HttpResponse Http::send(const std::string& method, const std::string& url, std::string_view body,
                        const std::vector<std::string>& headers, std::uint64_t maxReplyBytes)
{
    // Queued transfers are completed first, so this request sees their effects and any failure of
    // theirs is thrown here. Called from a done callback, finish refuses and nothing is sent.
    finish();
    requireNotStopped();
    CURL* h = handle_->curl;
    // Clears the last request's options and its pointers to buffers that are gone, but keeps the
    // open connections for reuse.
    curl_easy_reset(h);
    HttpResponse response;
    Sink sink{&response, std::min(maxReplyBytes, kMaxReplyBytes)};
    curl_slist* list = httpHeaderList(headers);
    configure(h, method, url, body, list, sink);
    const CURLcode rc = curl_easy_perform(h);
    curl_slist_free_all(list);
    if (rc != CURLE_OK) {
        if (!refusedEarly(h, rc, response.status))
            throw httpTransferError(rc, options_.peerName);
        return response;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    learnAuth(h);
    return response;
}

// Queues a transfer and returns while it may still be under way; its failure is thrown by a later
// start, finish or send. A null body is sent as an empty one.
void Http::start(std::string method, std::string url, std::shared_ptr<const std::string> body,
                 std::vector<std::string> headers, Done done)
{
    requireNotStopped();
    auto t = std::make_unique<Transfer>();
    t->method = std::move(method);
    t->url = std::move(url);
    t->body = body ? std::move(body) : std::make_shared<const std::string>();
    t->headers = std::move(headers);
    t->done = std::move(done);
    Handle& hd = *handle_;
    // Inside a callback a pump is already on the stack, so the transfer is only queued and a later
    // launch sends it. Of several follow-ups begun by one callback, the last goes first.
    if (inDone_) {
        // A follow-up goes first, so what was begun is finished before more is begun.
        hd.pending.push_front(std::move(t));
        return;
    }
    if (failure_)
        abandon();
    hd.pending.push_back(std::move(t));
    // Holds the caller back so that unfinished transfers, and the bodies they keep in memory, stay
    // bounded. If kInFlight were 4, a fifth transfer would wait here until one of the others
    // ended.
    while (!failure_ && hd.running.size() + hd.pending.size() > kInFlight)
        pump();
    if (failure_)
        abandon();
    launch();
}

void Http::finish()
{
    // Waiting here would re-enter pump from within its own callback loop.
    if (inDone_)
        throw CoreError::internal<R::httpRequestNested>();
    Handle& hd = *handle_;
    // Both queues are checked again each round, since a callback may have added a follow-up.
    while (!failure_ && (!hd.pending.empty() || !hd.running.empty()))
        pump();
    if (failure_)
        abandon();
}

// Fills the free slots from the front of pending, then lets libcurl move whatever bytes it can
// without waiting.
void Http::launch()
{
    Handle& hd = *handle_;
    while (hd.running.size() < kInFlight && !hd.pending.empty()) {
        std::unique_ptr<Transfer> t = std::move(hd.pending.front());
        hd.pending.pop_front();
        CURL* easy = nullptr;
        if (!hd.idle.empty()) {
            easy = hd.idle.back();
            hd.idle.pop_back();
            curl_easy_reset(easy);
        } else if (!(easy = curl_easy_init())) {
            throw CoreError::internal<R::cannotStartHttpRequest>();
        }
        t->headerList = httpHeaderList(t->headers);
        configure(easy, t->method, t->url, *t->body, t->headerList, t->sink);
        if (curl_multi_add_handle(hd.multi, easy) != CURLM_OK) {
            // Returned to idle so that it is still freed in the end; its options are reset before
            // it is used again.
            hd.idle.push_back(easy);
            throw CoreError::internal<R::cannotStartHttpRequest>();
        }
        hd.running.emplace(easy, std::move(t));
    }
    int stillRunning = 0;
    if (curl_multi_perform(hd.multi, &stillRunning) != CURLM_OK)
        throw CoreError::internal<R::httpStopped>();
}

// Does one round: launches, collects what has ended, then either runs the callbacks or, if nothing
// ended, waits for activity. Callers loop on it until their condition holds or failure_ is set.
void Http::pump()
{
    Handle& hd = *handle_;
    launch();
    std::vector<std::pair<std::unique_ptr<Transfer>, CURLcode>> ended;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(hd.multi, &queued)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        CURL* easy = msg->easy_handle;
        // Copied out now, because msg is no longer valid once the handle is removed from the multi
        // below.
        CURLcode rc = msg->data.result;
        auto it = hd.running.find(easy);
        if (it == hd.running.end())
            continue;
        std::unique_ptr<Transfer> t = std::move(it->second);
        hd.running.erase(it);
        curl_multi_remove_handle(hd.multi, easy);
        if (rc == CURLE_OK) {
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t->response.status);
            learnAuth(easy);
        } else if (refusedEarly(easy, rc, t->response.status)) {
            rc = CURLE_OK;
        }
        // The handle is free again before any callback runs, and the status has already been read
        // from it.
        hd.idle.push_back(easy);
        ended.emplace_back(std::move(t), rc);
    }
    if (ended.empty()) {
        // Returns as soon as a socket is ready, or after a second at the latest; the next round's
        // launch does the actual reading and writing.
        if (!hd.running.empty())
            curl_multi_poll(hd.multi, nullptr, 0, 1000, nullptr);
        return;
    }
    // In the order they ended: the first failure is the one reported.
    for (auto& [t, rc] : ended) {
        // Transfers that ended after the first failure are dropped without their callbacks, even
        // if they succeeded.
        if (failure_)
            break;
        if (rc != CURLE_OK) {
            failure_ = std::make_exception_ptr(httpTransferError(rc, options_.peerName));
        } else {
            inDone_ = true;
            try {
                // An HTTP error status such as 404 also arrives here as a reply; judging it is up
                // to the callback, and whatever that throws becomes the stored failure.
                t->done(t->response);
            } catch (...) {
                failure_ = std::current_exception();
            }
            inDone_ = false;
        }
    }
}

// Must only be called with failure_ set, as there is nothing to rethrow otherwise. Clearing it
// before the throw leaves both queues empty and the client ready for new requests.
void Http::abandon()
{
    handle_->dropAll();
    std::exception_ptr e = std::exchange(failure_, nullptr);
    std::rethrow_exception(e);
}

} // namespace pelmora::core::sync
