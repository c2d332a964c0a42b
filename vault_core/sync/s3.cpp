/*
 * Keeps sync objects in an S3 bucket named in the URL path, and checks and converts the settings
 * that lead there. makeS3 refuses a bad bucket, key id or region and settles the endpoint before
 * the destination exists, so later requests only add an object path or a query to one bucket URL.
 * Uploads start on a shared Http object and are judged in a callback, so whoever queues them has
 * to flush to learn how they ended. s3Location and parseS3Location carry endpoint and region
 * through one address text and back.
 */
#include "vault_core/sync/destination.h"

#include "vault_core/core_error.h"
#include "vault_core/sync/http.h"
#include "vault_core/sync/sync_layout.h"

#include <pugixml.hpp>

#include <memory>
#include <set>

namespace pelmora::core::sync {

namespace {

// ETags from headers and from the listing both pass through here, so they compare equal: "abc" in
// quotes becomes abc. A lone quote mark is too short to be a pair and stays, as does a weak tag,
// which starts with W.
std::string unquote(std::string s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

class S3 final : public Destination {
public:
    // The endpoint has to end in a slash, because the bucket name is appended straight to it.
    S3(std::string endpoint, std::string bucket, const std::string& region, std::string keyId, SecretBytes secret,
       const NetworkBounds& bounds)
        : bucketUrl_(std::move(endpoint) + bucket + "/"),
          http_(Http::Auth{std::move(keyId), std::move(secret), "aws:amz:" + region + ":s3"},
                Http::Options{std::nullopt, "sync server", bounds.lowSpeedBytes, bounds.lowSpeedSeconds}),
          bounds_(bounds)
    {
    }

    // Page by page; a server that names more keys, sends more bytes or more
    // pages than any vault's listing, or hands back a continuation it gave
    // before, is refused.
    std::vector<ObjectInfo> list(const std::string& prefix) override
    {
        std::vector<ObjectInfo> out;
        std::string token;
        std::set<std::string> seen;
        std::size_t entries = 0;
        std::uint64_t bytes = 0;
        for (std::size_t page = 0; page < bounds_.listPages; ++page) {
            // Checked before each request, so the subtraction that caps the next answer cannot
            // wrap below zero or ask for nothing.
            if (bytes >= bounds_.listBytes)
                throw CoreError::io<R::s3ListingTooLarge>();
            // Parameters in canonical (sorted) order, as the signature wants them.
            std::string query;
            if (!token.empty())
                query += "continuation-token=" + percentEncode(token) + "&";
            query += "list-type=2&prefix=" + percentEncode(prefix);
            const HttpResponse r = http_.send("GET", bucketUrl_ + "?" + query, {}, {}, bounds_.listBytes - bytes);
            bytes += r.body.size();
            check(r, "list", {200});
            pugi::xml_document doc;
            if (!doc.load_buffer(r.body.data(), r.body.size()))
                throw CoreError::io<R::s3ListingMalformed>();
            const pugi::xml_node result = doc.child("ListBucketResult");
            for (auto c : result.children("Contents")) {
                // Counted before the filters below, so keys that are skipped use up the limit too.
                if (++entries > bounds_.listEntries)
                    throw CoreError::io<R::s3ListingTooManyKeys>();
                std::string key = c.child("Key").text().get();
                if (!key.starts_with(prefix) || key.ends_with(".tmp"))
                    continue;
                try {
                    // The same check that get and put make, so a key that is listed can also be
                    // fetched by its name.
                    requireSafePath(key);
                } catch (const CoreError&) {
                    continue; // a name we never write
                }
                out.push_back({std::move(key), unquote(c.child("ETag").text().get())});
            }
            // pugixml gives empty text for a missing element, so only a literal true leads to
            // another page.
            if (std::string_view(result.child("IsTruncated").text().get()) != "true")
                return out;
            token = result.child("NextContinuationToken").text().get();
            if (token.empty())
                throw CoreError::io<R::s3ListingTruncated>();
            if (!seen.insert(token).second)
                throw CoreError::io<R::s3ListingContinuationRepeats>();
        }
        throw CoreError::io<R::s3ListingDoesNotEnd>();
    }

    std::optional<Object> get(const std::string& path) override
    {
        requireSafePath(path);
        HttpResponse r = http_.send("GET", bucketUrl_ + path, {}, {}, maxObjectBytes(path));
        if (r.status == 404)
            return std::nullopt;
        check(r, "GET", {200});
        return Object{std::move(r.body), unquote(r.headers["etag"])};
    }

    std::string put(const std::string& path, std::string_view bytes) override
    {
        std::string etag;
        // The callback writes through a pointer to this local, so finish has to run before the
        // return.
        startPut(path, bytes, &etag);
        http_.finish();
        return etag;
    }

    void queuePut(const std::string& path, std::string_view bytes) override { startPut(path, bytes, nullptr); }

    void flush() override { http_.finish(); }

    void stopWhen(std::shared_ptr<const std::atomic<bool>> stop) override { http_.stopWhen(std::move(stop)); }

    // A conditional write: 412 when the key exists, 409 when another
    // conditional write to it is under way (the loser either way).
    std::optional<std::string> create(const std::string& path, std::string_view bytes) override
    {
        requireSafePath(path);
        HttpResponse r = http_.send("PUT", bucketUrl_ + path, bytes,
                                    {"Content-Type: application/octet-stream", "If-None-Match: *"});
        // Tested before check, which would turn a lost race into an error.
        if (r.status == 412 || r.status == 409)
            return std::nullopt;
        check(r, "PUT", {200});
        return unquote(r.headers["etag"]);
    }

    void remove(const std::string& path) override
    {
        requireSafePath(path);
        const HttpResponse r = http_.send("DELETE", bucketUrl_ + path);
        // An object that is already gone counts as removed, so a repeated removal succeeds.
        if (r.status != 404)
            check(r, "DELETE", {200, 204});
    }

    void probe() override
    {
        // One key is enough to show that the bucket exists and that the credentials may list it.
        const HttpResponse r = http_.send("GET", bucketUrl_ + "?list-type=2&max-keys=1&prefix=");
        if (r.status == 404)
            throw CoreError::io<R::s3BucketNotFound>();
        check(r, "list", {200});
    }

private:
    void startPut(const std::string& path, std::string_view bytes, std::string* etag)
    {
        requireSafePath(path);
        // The bytes are copied into a shared string because a queued upload can outlast the
        // caller's view.
        http_.start("PUT", bucketUrl_ + path, std::make_shared<const std::string>(bytes),
                    {"Content-Type: application/octet-stream"}, [etag](HttpResponse& r) {
                        check(r, "PUT", {200});
                        if (etag)
                            *etag = unquote(r.headers["etag"]);
                    });
    }

    static void check(const HttpResponse& r, const char* what, std::initializer_list<long> ok)
    {
        for (long s : ok)
            if (r.status == s)
                return;
        // A refused sign-in gets its own error kind, so callers can tell wrong credentials from a
        // failing server.
        if (r.status == 401 || r.status == 403)
            throw CoreError::invalidCredentials();
        throw CoreError::io<R::s3HttpFailed>(what, std::to_string(r.status));
    }

    std::string bucketUrl_;
    Http http_;
    NetworkBounds bounds_;
};

// The name becomes a path segment of the URL, so a slash, a question mark or a percent sign is
// refused along with capitals. The name a.b passes and a..b does not.
bool validBucket(const std::string& b)
{
    if (b.size() < 3 || b.size() > 63)
        return false;
    for (const char c : b)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    return b.find("..") == std::string::npos;
}

// The region becomes part of the AWS host name and of the signing scope. Without dots or slashes
// it cannot change which host is reached.
bool validRegion(const std::string& r)
{
    if (r.empty() || r.size() > 32)
        return false;
    for (const char c : r)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

} // namespace

std::string s3Endpoint(const std::optional<std::string>& endpoint, const std::string& region)
{
    if (!validRegion(region))
        throw CoreError::invalidInput<R::settingRegion>();
    if (!endpoint || endpoint->empty())
        return "https://s3." + region + ".amazonaws.com/";
    return checkServerUrl(*endpoint, "endpoint");
}

std::string s3Location(const std::optional<std::string>& endpoint, const std::string& region)
{
    return s3Endpoint(endpoint, region) + "?region=" + region;
}

S3Location parseS3Location(const std::string& text)
{
    constexpr std::string_view kRegion = "?region=";
    // The last marker is the one s3Location appended; an earlier one would belong to the endpoint.
    const std::size_t at = text.rfind(kRegion);
    if (at == std::string::npos)
        throw CoreError::invalidInput<R::settingRegion>();
    S3Location out;
    out.region = text.substr(at + kRegion.size());
    // Also checks the region just cut out, and an empty address before the marker becomes the AWS
    // endpoint.
    const std::string endpoint = s3Endpoint(text.substr(0, at), out.region);
    // AWS's own endpoint of the region is kept as no endpoint, as configured.
    if (endpoint != s3Endpoint(std::nullopt, out.region))
        out.endpoint = endpoint;
    return out;
}

std::unique_ptr<Destination> makeS3(const std::string& bucket, const std::string& region,
                                    const std::optional<std::string>& endpoint, const std::string& keyId,
                                    SecretBytes secret, const NetworkBounds& bounds)
{
    if (!validBucket(bucket))
        throw CoreError::invalidInput<R::settingBucket>();
    if (keyId.empty())
        throw CoreError::invalidInput<R::settingAccessKeyId>();
    // The region is checked inside s3Endpoint, which throws before the destination is built.
    return std::make_unique<S3>(s3Endpoint(endpoint, region), bucket, region, keyId, std::move(secret), bounds);
}

} // namespace pelmora::core::sync
