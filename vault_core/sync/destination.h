// Where a vault's sync objects live: a flat store of immutable blobs and one
// manifest per device, addressed by relative paths the core builds from its
// own ids. Names listed from a destination are only ever parsed and checked,
// never turned into a local path.
#pragma once

#include "vault_core/crypto/secret_bytes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::core::sync {

// What any listing goes through at most: folders to the depth of the
// layout's deepest object, with room (the root's own folders are depth 1),
// and more entries than any vault's layout holds.
inline constexpr int kMaxListDepth = 8;
inline constexpr std::size_t kMaxListEntries = 2'000'000;

// How far a network destination goes with its server; the defaults suit any
// real server and vault, tests shorten them.
struct NetworkBounds {
    // A transfer averaging less than lowSpeedBytes a second over
    // lowSpeedSeconds is abandoned: generous for a slow link or a server
    // that thinks before it answers, not for one dripping a byte at a time.
    long lowSpeedBytes = 1024;
    long lowSpeedSeconds = 60;
    // One listing in all: entries (objects and folders) the server names,
    // bytes of its replies, and pages of a paged listing.
    std::size_t listEntries = kMaxListEntries;
    std::uint64_t listBytes = std::uint64_t{1} << 30;
    std::size_t listPages = 10'000;
};

struct ObjectInfo {
    std::string path;     // relative, '/'-separated
    std::string revision; // ETag or equivalent: changes whenever the object does
};

struct Object {
    std::string bytes;
    std::string revision;
};

class Destination {
public:
    virtual ~Destination() = default;
    // Every object whose path starts with prefix (a folder path ending in
    // '/', or empty for all), recursively. A missing folder lists nothing.
    virtual std::vector<ObjectInfo> list(const std::string& prefix) = 0;
    // None when the object does not exist.
    virtual std::optional<Object> get(const std::string& path) = 0;
    // Creates or replaces the object whole (readers see the old or the new
    // bytes, never a part); returns its new revision.
    virtual std::string put(const std::string& path, std::string_view bytes) = 0;
    // Like put, for an object nothing reads or names before the next flush():
    // it may still be on its way, alongside others, when this returns. Its
    // failure is thrown by a later call, flush() at the latest, and nothing
    // more is sent after it.
    virtual void queuePut(const std::string& path, std::string_view bytes) { put(path, bytes); }
    // Creates the object only if nothing is at path yet: of writers racing
    // for one path, exactly one succeeds, and an existing object is never
    // replaced. Returns the new revision, or none when something was already
    // there. A destination that cannot promise this refuses (the default).
    virtual std::optional<std::string> create(const std::string& path, std::string_view bytes);
    // Removing a missing object succeeds.
    virtual void remove(const std::string& path) = 0;
    // Once *stop is set (the vault was locked), transfers in flight end and
    // none begins; the call under way throws. Only network destinations
    // have anything to stop.
    virtual void stopWhen(std::shared_ptr<const std::atomic<bool>>) {}
    // Checks that the destination answers (connection test); throws otherwise.
    virtual void probe() = 0;
    // Makes every object written so far durable before anything that names
    // them (the manifest) is written; item versions may be written without
    // flushing each one. Waits for every queued put; throws the first failure.
    virtual void flush() {}
    // The credentials as they stand once the destination renewed them (a
    // cloud drive's sign-in), to be kept in place of those it was opened
    // with; none while they are unchanged.
    virtual std::optional<SecretBytes> renewedSecret() const { return std::nullopt; }
};

// Throws CoreError::invalidInput unless every '/'-separated segment is made
// of [A-Za-z0-9_.-], is not "." or "..", and the path is not empty.
void requireSafePath(std::string_view path);

// The same check as a yes or no, for names listed by a destination.
bool isSafePath(std::string_view path);

// A folder on this machine (or a mounted share). Writes go to a temporary
// file in the target's folder, are flushed and renamed into place.
std::unique_ptr<Destination> makeLocalFolder(const std::string& root);

// A folder on a WebDAV server (https, or http to this computer only); ETags
// are the revisions. Missing parent folders are made on the first write.
std::unique_ptr<Destination> makeWebDav(const std::string& url, const std::string& user, SecretBytes password,
                                        const NetworkBounds& bounds = {});

// A bucket of an S3-compatible service, path-style, each request signed by
// libcurl (SigV4); ETags are the revisions, listings use ListObjectsV2.
// Without an endpoint: AWS's endpoint of the region.
std::unique_ptr<Destination> makeS3(const std::string& bucket, const std::string& region,
                                    const std::optional<std::string>& endpoint, const std::string& keyId,
                                    SecretBytes secret, const NetworkBounds& bounds = {});
// The endpoint with a trailing '/', checked like every server address.
std::string s3Endpoint(const std::optional<std::string>& endpoint, const std::string& region);

// The endpoint and region of a bucket as one text, as a set-up code carries
// them: the endpoint followed by "?region=<region>".
std::string s3Location(const std::optional<std::string>& endpoint, const std::string& region);
struct S3Location {
    std::optional<std::string> endpoint; // none: AWS's endpoint of the region
    std::string region;
};
// invalidInput when the region or the endpoint is missing or not valid.
S3Location parseS3Location(const std::string& text);

} // namespace pelmora::core::sync
