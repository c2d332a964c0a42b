/*
 * Looks up SHA-1 digests by sending only their first five hex digits and matching the other 35
 * locally. The lookup groups digests by prefix, fetches the ranges in parallel through one curl
 * multi handle, parses each reply into a map from suffix to count, and joins the results at the
 * end. A failed transfer, a status other than 200 or a malformed line throws and abandons the
 * whole lookup, so no partial result is returned. Hex is brought to upper case on both sides,
 * since the maps compare exact text.
 */
#include "vault_core/tools/breach_client.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <memory>
#include <set>

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "pelmora_version.h"

namespace pelmora::core::tools {
namespace {

constexpr std::size_t kPrefixLength = 5;
constexpr std::size_t kSuffixLength = 35;

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });
    return out;
}

// State of one request. Curl keeps raw pointers to it for the write callback and the error buffer,
// so it lives on the heap and must stay at one address until the transfer ends.
struct Transfer {
    std::string prefix;
    std::string body;
    std::size_t limit = 0;
    bool overflow = false;
    char error[CURL_ERROR_SIZE] = {};
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->body.size() + n > t->limit) {
        t->overflow = true;
        // Returning fewer bytes than were offered makes curl abort with a write error. The
        // overflow flag lets the lookup report the size limit as the cause instead of curl's
        // general message.
        return 0;
    }
    t->body.append(data, n);
    return n;
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::string sha1Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha1(), nullptr)) {
        throw ToolError::internal<R::sha1Failed>();
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(len * 2);
    for (unsigned i = 0; i < len; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0f]);
    }
    // The digest is derived from the caller's text, which may be a password, so the stack copy is
    // wiped. The returned string is the caller's to look after.
    OPENSSL_cleanse(digest, sizeof digest);
    return out;
}

void validateBreachRangeUrl(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        throw ToolError::invalidInput<R::breachAddressInvalid>();
    }
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
        throw ToolError::invalidInput<R::breachAddressNoScheme>();
    }
    // Copied and freed before the comparison, so the throw below does not leak curl's string.
    const std::string s = scheme;
    curl_free(scheme);
    if (s != "https") {
        throw ToolError::invalidInput<R::breachAddressNotHttps>();
    }
    // The prefix is appended to this address as a path segment. After a '?' or '#' it would land
    // in the query or the fragment instead, and a fragment is not sent to the server at all.
    if (url.find_first_of("?# \t\r\n") != std::string::npos) {
        throw ToolError::invalidInput<R::breachAddressHasQuery>();
    }
}

std::unordered_map<std::string, std::uint64_t> parseRangeReply(std::string_view body) {
    std::unordered_map<std::string, std::uint64_t> out;
    while (!body.empty()) {
        const auto nl = body.find('\n');
        std::string_view line = body.substr(0, nl);
        // The last line may lack a newline; the body then becomes empty and the loop ends.
        body = nl == std::string_view::npos ? std::string_view() : body.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const auto colon = line.find(':');
        // A line without a colon fails here too, because npos is not 35. That check comes first,
        // so the hex scan only runs with a valid end position.
        if (colon != kSuffixLength || !std::all_of(line.begin(), line.begin() + colon, isHex)) {
            throw BreachCheckFailed("the service answered in an unexpected format");
        }
        std::uint64_t count = 0;
        const auto digits = line.substr(colon + 1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
        // Requires the number to fill the rest of the line: an empty count, a sign, trailing text
        // or a value beyond 64 bits is rejected.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
            throw BreachCheckFailed("the service answered in an unexpected format");
        }
        // Padding entries carry a count of 0 and stand for nothing.
        if (count > 0) out[upper(line.substr(0, colon))] = count;
    }
    return out;
}

// Validation comes first, so the address is known not to be empty when its last character is read.
// The lower bound of 1 matters: with 0 the lookup would start no request and then find no range
// for its digests.
BreachClient::BreachClient(BreachServiceConfig config) : config_(std::move(config)) {
    validateBreachRangeUrl(config_.rangeUrl);
    if (config_.rangeUrl.back() != '/') config_.rangeUrl.push_back('/');
    config_.maxParallel = std::clamp<std::size_t>(config_.maxParallel, 1, 32);
}

std::unordered_map<std::string, std::uint64_t> BreachClient::lookup(const std::vector<std::string>& sha1Digests) const {
    std::set<std::string> prefixes;
    for (const auto& digest : sha1Digests) {
        // All digests are checked before any request goes out, so one bad entry fails the call
        // without network traffic.
        if (digest.size() != 40 || !std::all_of(digest.begin(), digest.end(), isHex)) {
            throw ToolError::internal<R::notASha1Digest>();
        }
        // The set merges equal prefixes: three digests that all begin with ABCDE cost one request.
        prefixes.insert(upper(std::string_view(digest).substr(0, kPrefixLength)));
    }
    std::unordered_map<std::string, std::uint64_t> found;  // full digest → count
    if (prefixes.empty()) return found;

    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Add-Padding: true"));
    if (!multi || !headers) throw BreachCheckFailed("the HTTP client could not start");
    curl_multi_setopt(multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(config_.maxParallel));

    std::deque<std::string> queue(prefixes.begin(), prefixes.end());
    std::vector<std::unique_ptr<CURL, EasyDeleter>> idle;
    // Both maps are keyed by the raw handle, the only thing curl reports on completion. Locals are
    // destroyed in reverse order, so on a throw the handles in the second map are closed before
    // the buffers they point to, and before the header list and the multi handle.
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> running;
    std::unordered_map<CURL*, std::unique_ptr<CURL, EasyDeleter>> owned;
    std::unordered_map<std::string, std::unordered_map<std::string, std::uint64_t>> ranges;
    const std::string userAgent = std::string("Pelmora/") + PELMORA_VERSION;

    auto startNext = [&]() {
        std::unique_ptr<CURL, EasyDeleter> easy;
        if (!idle.empty()) {
            easy = std::move(idle.back());
            idle.pop_back();
            // Clears the options of the previous request, including the pointers to its Transfer,
            // but keeps the handle for reuse.
            curl_easy_reset(easy.get());
        } else {
            easy.reset(curl_easy_init());
            if (!easy) throw BreachCheckFailed("the HTTP client could not start");
        }
        auto transfer = std::make_unique<Transfer>();
        transfer->prefix = queue.front();
        transfer->limit = config_.maxResponseBytes;
        queue.pop_front();
        const std::string url = config_.rangeUrl + transfer->prefix;
        CURL* h = easy.get();
        // Curl copies string options, so the local address may go out of scope. The header list is
        // not copied and has to outlive the transfers.
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        // A redirect is not followed; its 3xx status then fails the check for 200, so the prefix
        // is not passed on to another address.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent.c_str());
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (config_.caFile) curl_easy_setopt(h, CURLOPT_CAINFO, config_.caFile->c_str());
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, config_.connectTimeoutMs);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, config_.requestTimeoutMs);
        // Keeps curl from using signals for timeouts, which would be a problem in a program with
        // several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onData);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, transfer.get());
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, transfer->error);
        if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
            throw BreachCheckFailed("the HTTP client could not start a request");
        }
        running.emplace(h, std::move(transfer));
        owned.emplace(h, std::move(easy));
    };

    while (!queue.empty() && running.size() < config_.maxParallel) startNext();

    // Runs until each started request has been collected below. Curl's own count of active
    // transfers is not used, since a finished one still has a result to read.
    while (!running.empty()) {
        int stillRunning = 0;
        if (curl_multi_perform(multi.get(), &stillRunning) != CURLM_OK) {
            throw BreachCheckFailed("the HTTP client failed");
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* h = msg->easy_handle;
            // Read before the handle is removed, because removal invalidates the message.
            const CURLcode result = msg->data.result;
            curl_multi_remove_handle(multi.get(), h);
            // Both entries must leave the maps before the next request starts: it may reuse this
            // same handle, and an insert under an existing key would be ignored.
            auto transfer = std::move(running.at(h));
            running.erase(h);
            auto easy = std::move(owned.at(h));
            owned.erase(h);
            if (result != CURLE_OK) {
                std::string reason = transfer->overflow ? std::string("the reply was too large")
                                     : transfer->error[0] ? std::string(transfer->error)
                                                          : std::string(curl_easy_strerror(result));
                throw BreachCheckFailed(reason);
            }
            long status = 0;
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
            if (status != 200) {
                throw BreachCheckFailed("the service answered HTTP " + std::to_string(status));
            }
            ranges.emplace(transfer->prefix, parseRangeReply(transfer->body));
            idle.push_back(std::move(easy));
            // Refills the slot just freed, which keeps the number of running requests at or below
            // the configured limit until the queue is empty.
            if (!queue.empty()) startNext();
        }
        // Sleeps until there is socket activity or 200 ms have passed, instead of spinning. It is
        // skipped once nothing runs, so the last reply is not followed by a wait.
        if (!running.empty() && curl_multi_poll(multi.get(), nullptr, 0, 200, nullptr) != CURLM_OK) {
            throw BreachCheckFailed("the HTTP client failed");
        }
    }

    for (const auto& digest : sha1Digests) {
        const std::string full = upper(digest);
        // Cannot miss, because the loop above either stored a range for each queued prefix or
        // threw. Repeated digests just write the same key again.
        const auto& range = ranges.at(full.substr(0, kPrefixLength));
        const auto it = range.find(full.substr(kPrefixLength));
        found[full] = it == range.end() ? 0 : it->second;
    }
    return found;
}

}  // namespace pelmora::core::tools
