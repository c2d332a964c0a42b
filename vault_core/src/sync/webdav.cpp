/*
 * Stores sync objects on a WebDAV server. makeWebDav passes the URL through checkServerUrl and
 * returns a Destination whose methods send requests to base_ plus a relative path, through one
 * Http member that is given the login. Listing walks the folder tree and turns the server's hrefs
 * back into relative paths that passed requireSafePath, the same test get, put and remove apply to
 * their argument. A status that a method neither handles itself nor accepts makes check throw.
 */
#include "vault_core/sync/destination.h"

#include "vault_core/core_error.h"
#include "vault_core/sync/http.h"

#include <pugixml.hpp>

#include <deque>

namespace pelmora::core::sync {

namespace {

constexpr char kPropfind[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                             "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getetag/></d:prop></d:propfind>";

// An element's name without its namespace prefix.
std::string_view local(const pugi::xml_node& n)
{
    // pugixml leaves the prefix in the name and each server picks its own, so both "D:href" and
    // "href" must come out as "href".
    std::string_view name = n.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Gives an empty node when nothing matches. pugixml lets an empty node be searched and read as
// empty text, so list can nest these calls without testing each level.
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
    const auto slash = url.find('/', scheme + 3);
    return slash == std::string::npos ? "/" : url.substr(slash);
}

// Turns requireSafePath's exception into false, so that one foreign name on the server is skipped
// instead of ending the whole listing.
bool safe(std::string_view path)
{
    try {
        requireSafePath(path);
        return true;
    } catch (const CoreError&) {
        return false;
    }
}

class WebDav final : public Destination {
public:
    WebDav(std::string base, std::string user, SecretBytes password)
        : base_(std::move(base)), basePath_(percentDecode(pathOf(base_))),
          http_(Http::Auth{std::move(user), std::move(password), std::nullopt})
    {
    }

    std::vector<ObjectInfo> list(const std::string& prefix) override
    {
        std::vector<ObjectInfo> out;
        // Folders still to be read. Each request asks for Depth 1, one level only, and the
        // subfolders found are queued here, so the tree is walked breadth first without recursion.
        std::deque<std::string> folders{prefix};
        while (!folders.empty()) {
            const std::string folder = folders.front();
            folders.pop_front();
            const HttpResponse r =
                http_.send("PROPFIND", base_ + folder, kPropfind, {"Depth: 1", "Content-Type: application/xml"});
            // A folder that does not exist holds no objects; a prefix nobody has written to yet
            // gives an empty list, not an error.
            if (r.status == 404)
                continue;
            check(r, "PROPFIND", {207});
            pugi::xml_document doc;
            if (!doc.load_buffer(r.body.data(), r.body.size()))
                throw CoreError::io("WebDAV listing is malformed");
            const pugi::xml_node root = doc.document_element();
            for (auto resp : root.children()) {
                if (local(resp) != "response")
                    continue;
                std::string href = percentDecode(pathOf(child(resp, "href").text().get()));
                if (!href.starts_with(basePath_))
                    continue;
                // With basePath_ "/dav/" the href "/dav/items/a1" becomes "items/a1". Both sides
                // were percent-decoded first, so different escaping by the server does not break
                // the match.
                std::string rel = href.substr(basePath_.size());
                bool collection = false;
                std::string etag;
                for (auto ps : resp.children()) {
                    if (local(ps) != "propstat")
                        continue;
                    const pugi::xml_node prop = child(ps, "prop");
                    if (child(child(prop, "resourcetype"), "collection"))
                        collection = true;
                    if (auto e = child(prop, "getetag"))
                        etag = e.text().get();
                }
                if (!rel.empty() && rel.back() == '/') {
                    rel.pop_back();
                    collection = true;
                }
                // A Depth 1 answer includes the folder asked about. Without this test it would be
                // queued again and the loop would not end: for folder "items/", rel is "items" by
                // now, hence the comparison with the slash added.
                if (rel.empty() || rel + "/" == folder || rel == folder || !safe(rel))
                    continue; // the folder itself, or a name we never write
                if (!rel.starts_with(prefix))
                    continue;
                if (collection)
                    folders.push_back(rel + "/");
                else if (!rel.ends_with(".tmp"))
                    out.push_back({rel, etag});
            }
        }
        return out;
    }

    std::optional<Object> get(const std::string& path) override
    {
        requireSafePath(path);
        HttpResponse r = http_.send("GET", base_ + path);
        if (r.status == 404)
            return std::nullopt;
        check(r, "GET", {200});
        return Object{std::move(r.body), r.headers["etag"]};
    }

    std::string put(const std::string& path, std::string_view bytes) override
    {
        requireSafePath(path);
        HttpResponse r = http_.send("PUT", base_ + path, bytes, {"Content-Type: application/octet-stream"});
        // 409 is WebDAV's answer when a parent folder is missing, and 404 is treated alike. The
        // folders are made only then, so an ordinary write costs one request; the second answer is
        // final.
        if (r.status == 409 || r.status == 404) {
            makeParents(path);
            r = http_.send("PUT", base_ + path, bytes, {"Content-Type: application/octet-stream"});
        }
        check(r, "PUT", {200, 201, 204});
        return r.headers["etag"];
    }

    void remove(const std::string& path) override
    {
        requireSafePath(path);
        const HttpResponse r = http_.send("DELETE", base_ + path);
        // An object that is already gone counts as removed, so a repeated remove succeeds.
        if (r.status != 404)
            check(r, "DELETE", {200, 204});
    }

    void probe() override
    {
        const HttpResponse r = http_.send("PROPFIND", base_, kPropfind, {"Depth: 0", "Content-Type: application/xml"});
        if (r.status == 404)
            throw CoreError::io("WebDAV folder not found");
        check(r, "PROPFIND", {207});
    }

private:
    // Creates the folders from the top down, since MKCOL needs an existing parent: "a/b/c" sends
    // "a/" and then "a/b/". The last segment has no slash after it and is left for PUT. 405 means
    // the folder is already there.
    void makeParents(const std::string& path)
    {
        std::size_t pos = 0;
        while ((pos = path.find('/', pos)) != std::string::npos) {
            const HttpResponse r = http_.send("MKCOL", base_ + path.substr(0, pos + 1));
            if (r.status != 201 && r.status != 405 && r.status != 301)
                check(r, "MKCOL", {201});
            ++pos;
        }
    }

    static void check(const HttpResponse& r, const char* method, std::initializer_list<long> ok)
    {
        for (long s : ok)
            if (r.status == s)
                return;
        if (r.status == 401 || r.status == 403)
            throw CoreError::invalidCredentials();
        throw CoreError::io(std::string("WebDAV ") + method + " failed: HTTP " + std::to_string(r.status));
    }

    // Must stay declared before basePath_, which the constructor computes from this member after
    // the parameter has been moved away.
    std::string base_;
    std::string basePath_;
    Http http_;
};

} // namespace

std::unique_ptr<Destination> makeWebDav(const std::string& url, const std::string& user, SecretBytes password)
{
    return std::make_unique<WebDav>(checkServerUrl(url, "url"), user, std::move(password));
}

} // namespace pelmora::core::sync
