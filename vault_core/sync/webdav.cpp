/*
 * Implements a Destination over WebDAV: objects are files below a base URL, read and written with
 * plain HTTP requests, and folders are walked with PROPFIND. Reads, deletes and listings wait for
 * their answer, while writes are started on the shared Http object and completed through callbacks
 * when finish() runs. A write that fails for want of a folder goes through folder creation and is
 * then sent once more. Listing and folder creation both feed a set of known folders, which keeps
 * later writes from creating the same ones again. Status codes outside the expected ones end as
 * CoreError exceptions.
 */
#include "vault_core/sync/destination.h"

#include "vault_core/core_error.h"
#include "vault_core/sync/http.h"
#include "vault_core/sync/sync_layout.h"

#include <pugixml.hpp>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <set>

namespace pelmora::core::sync {

namespace {

// Asks for just the two properties list() reads. The other PROPFIND requests reuse it and look at
// nothing but the status.
constexpr char kPropfind[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                             "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getetag/></d:prop></d:propfind>";

// An element's name without its namespace prefix.
std::string_view local(const pugi::xml_node& n)
{
    // Servers choose their own prefix for the DAV namespace, so "d:href", "D:href" and "href" must
    // all compare equal to "href". The view points into the parsed document and must not outlive
    // it.
    std::string_view name = n.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The first child with that local name, or a null node. A null node has no children, so nested
// lookups through a missing element end in another null node instead of failing.
pugi::xml_node child(const pugi::xml_node& n, std::string_view name)
{
    for (auto c : n.children())
        if (local(c) == name)
            return c;
    return {};
}

// The path part of a URL or an absolute path.
std::string pathOf(const std::string& url)
{
    const auto scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    // Starts behind the "://", or its own slashes would be found first: with a five-letter scheme
    // the match is at 5 and the search begins at 8. A URL with a host and no path yields "/".
    const auto slash = url.find('/', scheme + 3);
    return slash == std::string::npos ? "/" : url.substr(slash);
}

// Turns the exception of requireSafePath into a bool, so that list() can skip an odd name a server
// reports instead of failing the whole listing.
bool safe(std::string_view path)
{
    try {
        requireSafePath(path);
        return true;
    } catch (const CoreError&) {
        return false;
    }
}

// Paths given to the methods are relative to the base and are appended to it with no separator, so
// the base has to end in a slash.
class WebDav final : public Destination {
public:
    WebDav(std::string base, std::string user, SecretBytes password, const NetworkBounds& bounds)
        : base_(std::move(base)), basePath_(percentDecode(pathOf(base_))),
          http_(Http::Auth{std::move(user), std::move(password), std::nullopt},
                Http::Options{std::nullopt, "sync server", bounds.lowSpeedBytes, bounds.lowSpeedSeconds}),
          bounds_(bounds)
    {
    }

    // Folder by folder (Depth: 1, which every server answers), to the
    // layout's depth; a server naming more entries or sending more bytes
    // than any vault's listing is refused.
    std::vector<ObjectInfo> list(const std::string& prefix) override
    {
        std::vector<ObjectInfo> out;
        std::deque<std::string> folders{prefix};
        // Both totals run across all folders of one call, so many small folders use up the same
        // bounds as one large folder.
        std::size_t entries = 0;
        std::uint64_t bytes = 0;
        while (!folders.empty()) {
            const std::string folder = folders.front();
            folders.pop_front();
            // Checked before the subtraction below: the values are unsigned, and a total above the
            // bound would wrap round to a huge allowance.
            if (bytes >= bounds_.listBytes)
                throw CoreError::io<R::webdavListingTooLarge>();
            const HttpResponse r = http_.send("PROPFIND", base_ + folder, kPropfind,
                                              {"Depth: 1", "Content-Type: application/xml"}, bounds_.listBytes - bytes);
            bytes += r.body.size();
            // A folder that does not exist counts as empty, so listing a prefix nothing was
            // written to yet gives an empty result, not an error.
            if (r.status == 404)
                continue;
            check(r, "PROPFIND", {207});
            pugi::xml_document doc;
            if (!doc.load_buffer(r.body.data(), r.body.size()))
                throw CoreError::io<R::webdavListingMalformed>();
            const pugi::xml_node root = doc.document_element();
            for (auto resp : root.children()) {
                if (local(resp) != "response")
                    continue;
                if (++entries > bounds_.listEntries)
                    throw CoreError::io<R::webdavListingTooManyEntries>();
                // The href may be a full URL or an absolute path, and servers differ in what they
                // percent-encode. Both it and basePath_ are reduced to a decoded path, so the
                // prefix comparison is like for like.
                std::string href = percentDecode(pathOf(child(resp, "href").text().get()));
                if (!href.starts_with(basePath_))
                    continue;
                std::string rel = href.substr(basePath_.size());
                bool collection = false;
                std::string etag;
                // A response may spread its properties over several propstat blocks, so each one
                // is looked at.
                for (auto ps : resp.children()) {
                    if (local(ps) != "propstat")
                        continue;
                    const pugi::xml_node prop = child(ps, "prop");
                    if (child(child(prop, "resourcetype"), "collection"))
                        collection = true;
                    if (auto e = child(prop, "getetag"))
                        etag = e.text().get();
                }
                // Folders are often reported with a closing slash. "a/b/" becomes "a/b" here, so
                // the checks below see one form, and the slash alone is enough to mark a
                // collection.
                if (!rel.empty() && rel.back() == '/') {
                    rel.pop_back();
                    collection = true;
                }
                // A Depth: 1 answer also contains the folder asked about. For folder "a/b/" that
                // entry arrives as "a/b"; if kept, it could be queued again and again until a
                // bound is hit.
                if (rel.empty() || rel + "/" == folder || rel == folder || !safe(rel))
                    continue; // the folder itself, or a name we never write
                if (!rel.starts_with(prefix))
                    continue;
                // Depth is the number of path segments: "a/b" has one slash and so depth 2, and
                // its contents are listed only if 2 is below kMaxListDepth. Files ending in ".tmp"
                // are left out of the result.
                if (collection) {
                    made_.insert(rel + "/");
                    // Nothing the core writes lies deeper.
                    if (std::count(rel.begin(), rel.end(), '/') + 1 < kMaxListDepth)
                        folders.push_back(rel + "/");
                }
                else if (!rel.ends_with(".tmp"))
                    out.push_back({rel, etag});
            }
        }
        return out;
    }

    std::optional<Object> get(const std::string& path) override
    {
        requireSafePath(path);
        HttpResponse r = http_.send("GET", base_ + path, {}, {}, maxObjectBytes(path));
        if (r.status == 404)
            return std::nullopt;
        check(r, "GET", {200});
        return Object{std::move(r.body), r.headers["etag"]};
    }

    std::string put(const std::string& path, std::string_view bytes) override
    {
        std::string etag;
        startPut(path, std::make_shared<const std::string>(bytes), &etag);
        // The response callback writes through the pointer to the local etag, so finish() has to
        // come before the return.
        http_.finish();
        return etag;
    }

    void queuePut(const std::string& path, std::string_view bytes) override
    {
        // The bytes are copied into a shared string because the request may be sent after the
        // caller's view has gone. No ETag is reported for a queued write.
        startPut(path, std::make_shared<const std::string>(bytes), nullptr);
    }

    void flush() override { http_.finish(); }

    void stopWhen(std::shared_ptr<const std::atomic<bool>> stop) override { http_.stopWhen(std::move(stop)); }

    // If-None-Match: * makes the server refuse (412) when the object exists.
    std::optional<std::string> create(const std::string& path, std::string_view bytes) override
    {
        requireSafePath(path);
        std::string etag;
        bool exists = false;
        // Calls sendPut directly, as startPut has no way to pass the exists flag; hence the path
        // check of its own above.
        sendPut(path, std::make_shared<const std::string>(bytes), &etag, true, &exists);
        http_.finish();
        if (exists)
            return std::nullopt;
        return etag;
    }

    void remove(const std::string& path) override
    {
        requireSafePath(path);
        const HttpResponse r = http_.send("DELETE", base_ + path);
        // An object that is already gone counts as removed, so repeating a removal does no harm.
        if (r.status != 404)
            check(r, "DELETE", {200, 204});
    }

    void probe() override
    {
        const HttpResponse r = http_.send("PROPFIND", base_, kPropfind, {"Depth: 0", "Content-Type: application/xml"});
        // Told apart from other failures so that a wrong folder in the URL gets its own error; a
        // refused login is reported by check().
        if (r.status == 404)
            throw CoreError::io<R::webdavFolderNotFound>();
        check(r, "PROPFIND", {207});
    }

private:
    using Body = std::shared_ptr<const std::string>;

    // A PUT answered 409 or 404 when its folder is missing: the folders are
    // made, top down, and the PUT sent again.
    void startPut(const std::string& path, Body body, std::string* etag)
    {
        requireSafePath(path);
        sendPut(path, std::move(body), etag, true);
    }

    // exists: a create-only PUT, told whether the object was already there.
    void sendPut(const std::string& path, Body body, std::string* etag, bool mayMakeFolders, bool* exists = nullptr)
    {
        const std::string url = base_ + path;
        std::vector<std::string> headers{"Content-Type: application/octet-stream"};
        if (exists)
            headers.emplace_back("If-None-Match: *");
        // The callback owns a share of the body, which lets the same bytes be sent a second time.
        http_.start("PUT", url, body, std::move(headers),
                    [this, path, body, etag, mayMakeFolders, exists](HttpResponse& r) {
                        if (mayMakeFolders && (r.status == 409 || r.status == 404)) {
                            // The second attempt passes false for mayMakeFolders, so another 404
                            // or 409 reaches check() and throws instead of looping. It keeps
                            // exists, so a create-only PUT stays create-only.
                            makeFolders(path, foldersFor(path, false), 0, false, [this, path, body, etag, exists] {
                                sendPut(path, body, etag, false, exists);
                            });
                            return;
                        }
                        if (exists && r.status == 412) {
                            *exists = true;
                            return;
                        }
                        check(r, "PUT", {200, 201, 204});
                        if (etag)
                            *etag = r.headers["etag"];
                    });
    }

    // The folders above path, top down; all of them, or those not made (or
    // found) earlier in this run and the object's own folder, which is missing.
    std::vector<std::string> foldersFor(const std::string& path, bool all) const
    {
        // For "a/b/c" the candidates are "a/" and "a/b/". If both are in made_, "a/b/" is still
        // returned, because the failed PUT speaks against it. A path without a slash gives an
        // empty list.
        std::vector<std::string> out;
        const auto last = path.rfind('/');
        for (std::size_t pos = path.find('/'); pos != std::string::npos; pos = path.find('/', pos + 1)) {
            std::string folder = path.substr(0, pos + 1);
            if (all || pos == last || !made_.count(folder))
                out.push_back(std::move(folder));
        }
        return out;
    }

    // Makes folders[next], then calls itself for the one after, each MKCOL starting only once the
    // previous was answered, since a parent must exist before its child. After the last, then()
    // runs; an empty list runs it at once.
    void makeFolders(const std::string& path, std::vector<std::string> folders, std::size_t next, bool all,
                     std::function<void()> then)
    {
        if (next == folders.size()) {
            then();
            return;
        }
        const std::string url = base_ + folders[next];
        // Captures by value, because it runs from a response callback after this call has
        // returned.
        const auto made = [this, path, folders, next, all, then] {
            made_.insert(folders[next]);
            makeFolders(path, folders, next + 1, all, then);
        };
        http_.start("MKCOL", url, nullptr, {}, [this, path, url, all, then, made](HttpResponse& r) {
            // The restart sets all to true, so it happens at most once; a 409 during the full pass
            // falls through to check() and throws.
            if (r.status == 409 && !all) {
                // A folder above, thought to be there, is not: make every one.
                makeFolders(path, foldersFor(path, true), 0, true, then);
                return;
            }
            // A look at the folder settles which case it is: 207 means it exists and the work goes
            // on. Otherwise the kept MKCOL answer is raised, which check() turns into
            // invalidCredentials.
            if (r.status == 403) {
                // Refused, or made by another writer between the server's
                // look and its own attempt (Apache answers that with 403).
                http_.start("PROPFIND", url, propfindBody(), {"Depth: 0", "Content-Type: application/xml"},
                            [denied = r, made](HttpResponse& found) {
                                if (found.status != 207)
                                    check(denied, "MKCOL", {201});
                                made();
                            });
                return;
            }
            // 405 is how WebDAV answers MKCOL for a name already in use, so it counts as made, as
            // does 301.
            if (r.status != 201 && r.status != 405 && r.status != 301)
                check(r, "MKCOL", {201});
            made();
        });
    }

    static Body propfindBody()
    {
        // Built once and shared by later requests, since start() takes its body as a shared
        // string.
        static const Body body = std::make_shared<const std::string>(kPropfind);
        return body;
    }

    static void check(const HttpResponse& r, const char* method, std::initializer_list<long> ok)
    {
        // Accepted codes are compared first; of the rest, 401 and 403 become a credentials error
        // and others carry the method and status.
        for (long s : ok)
            if (r.status == s)
                return;
        if (r.status == 401 || r.status == 403)
            throw CoreError::invalidCredentials();
        throw CoreError::io<R::webdavHttpFailed>(method, std::to_string(r.status));
    }

    std::string base_;
    // Decoded, for comparing with hrefs only; requests are built from base_ as it was given.
    std::string basePath_;
    Http http_;
    NetworkBounds bounds_;
    // Folders made or found in this run: a new item's PUT makes only its own.
    std::set<std::string> made_;
};

} // namespace

std::unique_ptr<Destination> makeWebDav(const std::string& url, const std::string& user, SecretBytes password,
                                        const NetworkBounds& bounds)
{
    return std::make_unique<WebDav>(checkServerUrl(url, "url"), user, std::move(password), bounds);
}

} // namespace pelmora::core::sync
