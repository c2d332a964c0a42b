/*
 * Stores sync objects as files in the application's own OneDrive folder through Microsoft Graph.
 * Object paths are checked, turned into Graph item addresses and requested through a client that
 * holds the access token; replies are parsed for eTags, which serve as object versions. Reading
 * takes two requests, one for the item and one for its contents. Listing walks the folders page by
 * page. A missing item is an ordinary result for reading, listing and deleting, while other
 * unexpected statuses go to the client's check.
 */
#include "vault_core/core_error.h"
#include "vault_core/sync/oauth/cloud_drives.h"
#include "vault_core/sync/sync_layout.h"

#include <nlohmann/json.hpp>

#include <deque>

namespace pelmora::core::sync::oauth {

namespace {

// The application's folder ("approot") of the signed-in user's drive; items
// in it are addressed by path ("approot:/a/b:").
class OneDrive final : public Destination {
public:
    // root_ is built from the member api_, so api_ has to stay declared before it. The address
    // must end in a slash, since "me/drive/..." is appended directly.
    OneDrive(const ProviderSettings& s, SecretBytes token)
        : api_(s.apiUrl), root_(api_ + "me/drive/special/approot"), http_("onedrive", std::move(token))
    {
        checkServerUrl(api_, "apiUrl");
    }

    // Walks the tree breadth first from the folder the prefix names: "a/b/" starts at "a/b", an
    // empty prefix at the root. The order of the results follows the service's replies and is not
    // sorted.
    std::vector<ObjectInfo> list(const std::string& prefix) override
    {
        std::vector<ObjectInfo> out;
        std::string start = prefix;
        if (!start.empty() && start.back() == '/')
            start.pop_back();
        if (!start.empty())
            requireSafePath(start);
        std::deque<std::string> folders{start};
        while (!folders.empty()) {
            const std::string folder = folders.front();
            folders.pop_front();
            // Asks for just the fields read below; the file and folder facets tell the two kinds
            // of item apart.
            std::string url = (folder.empty() ? root_ : item(folder)) + "/children?$select=name,eTag,file,folder";
            for (int page = 0; !url.empty(); ++page) {
                // The count restarts for each folder and stops a service that keeps sending next
                // links: pages 0 to 100000 are fetched, the one after throws.
                if (page > 100000)
                    throw CoreError::io<R::onedriveListingDoesNotEnd>();
                const HttpResponse r = http_.send("GET", url);
                // A folder that does not exist, or vanished during the walk, contributes nothing
                // further; the remaining folders are still listed.
                if (r.status == 404)
                    break;
                http_.check(r, "list", {200});
                const nlohmann::json j = parseReply(r.body, "onedrive");
                for (const auto& e : j.value("value", nlohmann::json::array())) {
                    const std::string name = e.value("name", std::string());
                    const std::string rel = folder.empty() ? name : folder + "/" + name;
                    if (!isSafePath(rel))
                        continue; // a name we never write
                    // Folders are queued without the prefix test, files must pass it. Names ending
                    // in ".tmp" are left out of the listing.
                    if (e.contains("folder"))
                        folders.push_back(rel);
                    else if (e.contains("file") && rel.starts_with(prefix) && !rel.ends_with(".tmp"))
                        out.push_back({rel, e.value("eTag", std::string())});
                }
                // No next link means an empty url, which ends the page loop. As api_ ends in a
                // slash, the comparison below covers the complete host name and not just the start
                // of a longer one.
                url = j.value("@odata.nextLink", std::string());
                // The next page carries the token too: only to the same service.
                if (!url.empty() && !url.starts_with(api_))
                    throw CoreError::io<R::onedriveListingElsewhere>();
            }
        }
        return out;
    }

    // The item's metadata supplies both the eTag and a temporary download address; the contents
    // then come from that address, with a size limit chosen by path.
    std::optional<Object> get(const std::string& path) override
    {
        requireSafePath(path);
        const HttpResponse meta = http_.send("GET", item(path));
        if (meta.status == 404)
            return std::nullopt;
        http_.check(meta, "read", {200});
        const nlohmann::json j = parseReply(meta.body, "onedrive");
        const std::string download = j.value("@microsoft.graph.downloadUrl", std::string());
        if (download.empty())
            throw CoreError::io<R::onedriveGaveNoDownload>();
        // A pre-authorised address, often on another host: sent without the token.
        HttpResponse r = http_.sendAnonymous("GET", download, maxObjectBytes(path));
        // The item can disappear between the two requests; that reads as absent, like a 404 on the
        // first.
        if (r.status == 404)
            return std::nullopt;
        http_.check(r, "download", {200});
        return Object{std::move(r.body), j.value("eTag", std::string())};
    }

    // Creates or replaces: the service answers 201 for a new item and 200 for an existing one.
    // Returns the new eTag, empty if the reply has none.
    std::string put(const std::string& path, std::string_view bytes) override
    {
        requireSafePath(path);
        const HttpResponse r =
            http_.send("PUT", item(path) + "/content", bytes, {"Content-Type: application/octet-stream"});
        http_.check(r, "upload", {200, 201});
        return parseReply(r.body, "onedrive").value("eTag", std::string());
    }

    // conflictBehavior=fail: 409 when an item is already at the path.
    std::optional<std::string> create(const std::string& path, std::string_view bytes) override
    {
        requireSafePath(path);
        const HttpResponse r = http_.send("PUT", item(path) + "/content?@microsoft.graph.conflictBehavior=fail", bytes,
                                          {"Content-Type: application/octet-stream"});
        if (r.status == 409)
            return std::nullopt;
        http_.check(r, "upload", {200, 201});
        return parseReply(r.body, "onedrive").value("eTag", std::string());
    }

    // An item that is already gone counts as deleted, so a removal can be repeated.
    void remove(const std::string& path) override
    {
        requireSafePath(path);
        const HttpResponse r = http_.send("DELETE", item(path));
        if (r.status != 404)
            http_.check(r, "delete", {200, 204});
    }

    // The drive id is ignored here; what matters is that the request throws when the folder cannot
    // be reached.
    void probe() override { drive(); }

    void stopWhen(std::shared_ptr<const std::atomic<bool>> stop) override { http_.stopWhen(std::move(stop)); }

    // Also makes the application's folder on first use.
    std::string drive()
    {
        // Returns the id of the drive holding the folder, or an empty string when the reply names
        // none; oneDriveAccount turns that into an error, probe accepts it.
        const HttpResponse r = http_.send("GET", root_);
        http_.check(r, "folder check", {200});
        const nlohmann::json j = parseReply(r.body, "onedrive");
        const auto parent = j.find("parentReference");
        if (parent != j.end() && parent->is_object())
            return parent->value("driveId", std::string());
        return {};
    }

private:
    // Graph's path form closes with a colon, after which an action may follow: "a/b" gives
    // "approot:/a/b:", then "/content" or "/children". The path is inserted as it is, so callers
    // check it first.
    std::string item(const std::string& path) const { return root_ + ":/" + path + ":"; }

    std::string api_;
    std::string root_;
    BearerClient http_;
};

} // namespace

// Uses a short-lived client to learn which drive the token belongs to.
std::string oneDriveAccount(const ProviderSettings& settings, SecretBytes accessToken)
{
    const std::string id = OneDrive(settings, std::move(accessToken)).drive();
    if (id.empty())
        throw CoreError::io<R::onedriveNamedNoDrive>();
    return id;
}

std::unique_ptr<Destination> makeOneDrive(const ProviderSettings& settings, SecretBytes accessToken)
{
    return std::make_unique<OneDrive>(settings, std::move(accessToken));
}

} // namespace pelmora::core::sync::oauth
