/*
 * Stores sync objects as files below one folder of a Dropbox account. Calls to api_ carry their
 * arguments as a JSON body, while calls to content_ carry them in a header, since there the body
 * is the file's bytes. Paths from the engine are relative and checked with requireSafePath before
 * full puts root_ in front; list does the reverse and strips the root again. The rev Dropbox
 * reports serves as an object's version in list, get, put and create.
 */
#include "vault_core/core_error.h"
#include "vault_core/sync/oauth/cloud_drives.h"
#include "vault_core/sync/sync_layout.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace pelmora::core::sync::oauth {

namespace {

std::string lower(std::string s)
{
    // The unsigned char parameter matters: tolower is undefined for the negative values a plain
    // char can take beyond ASCII.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Dropbox wants the argument header as JSON with everything beyond ASCII escaped.
std::string argHeader(const nlohmann::json& arg) { return "Dropbox-API-Arg: " + arg.dump(-1, ' ', true); }

// A 409 answer names its error in "error_summary", such as "path/not_found/..".
bool notFound(const HttpResponse& r)
{
    if (r.status != 409)
        return false;
    const std::string summary = parseReply(r.body, "dropbox").value("error_summary", std::string());
    // Other 409 errors give false, so that the caller's check reports them as failures.
    return summary.find("not_found") != std::string::npos;
}

class Dropbox final : public Destination {
public:
    Dropbox(const ProviderSettings& s, std::string folder, SecretBytes token)
        : api_(s.apiUrl), content_(s.contentUrl), root_(std::move(folder)), http_("dropbox", std::move(token))
    {
        // A bad address throws here, before a request could send the token to it.
        checkServerUrl(api_, "apiUrl");
        checkServerUrl(content_, "contentUrl");
    }

    std::vector<ObjectInfo> list(const std::string& prefix) override
    {
        std::string folder = prefix;
        if (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        if (!folder.empty())
            requireSafePath(folder);
        // Dropbox names the account root "", not "/", so an empty prefix passes root_ as it is
        // instead of going through full.
        HttpResponse r = rpc("files/list_folder",
                             {{"path", folder.empty() ? root_ : full(folder)}, {"recursive", true}});
        // A folder that does not exist yet is an empty listing. This holds for the first page
        // alone: a 409 while continuing fails the check below.
        if (notFound(r))
            return {};
        std::vector<ObjectInfo> out;
        const std::string rootLower = lower(root_) + "/";
        // The bound ends a listing whose replies keep saying has_more; reaching it throws rather
        // than returning a partial list.
        for (int page = 0; page < 100000; ++page) {
            http_.check(r, "list", {200});
            const nlohmann::json j = parseReply(r.body, "dropbox");
            for (const auto& e : j.value("entries", nlohmann::json::array())) {
                if (e.value(".tag", std::string()) != "file")
                    continue;
                const std::string display = e.value("path_display", std::string());
                // Only the last segment of path_display is sure to carry its case;
                // ours are written in one case throughout, so its folders match.
                if (!lower(display).starts_with(rootLower))
                    continue;
                // With root "/Pelmora", rootLower is "/pelmora/", 9 bytes, so "/pelmora/a/b.bin"
                // gives "a/b.bin". Cutting by that length works because lower changes bytes in
                // place and keeps their number.
                const std::string rel = display.substr(rootLower.size());
                // Files that are not valid object paths, such as ones placed there by others, are
                // skipped rather than failing the listing, as are names ending in ".tmp".
                if (isSafePath(rel) && rel.starts_with(prefix) && !rel.ends_with(".tmp"))
                    out.push_back({rel, e.value("rev", std::string())});
            }
            if (!j.value("has_more", false))
                return out;
            r = rpc("files/list_folder/continue", {{"cursor", j.value("cursor", std::string())}});
        }
        throw CoreError::io<R::dropboxListingDoesNotEnd>();
    }

    std::optional<Object> get(const std::string& path) override
    {
        requireSafePath(path);
        HttpResponse r = http_.send("POST", content_ + "files/download", {},
                                    {argHeader({{"path", full(path)}}), "Content-Type:"}, maxObjectBytes(path));
        if (notFound(r))
            return std::nullopt;
        http_.check(r, "download", {200});
        // The body is the file itself, so its metadata comes as JSON in this response header.
        const std::string rev = parseReply(r.headers["dropbox-api-result"], "dropbox").value("rev", std::string());
        return Object{std::move(r.body), rev};
    }

    std::string put(const std::string& path, std::string_view bytes) override
    {
        requireSafePath(path);
        const nlohmann::json arg = {{"path", full(path)}, {"mode", "overwrite"}, {"autorename", false}, {"mute", true}};
        const HttpResponse r = http_.send("POST", content_ + "files/upload", bytes,
                                          {argHeader(arg), "Content-Type: application/octet-stream"});
        http_.check(r, "upload", {200});
        return parseReply(r.body, "dropbox").value("rev", std::string());
    }

    // Mode "add" without renaming: a 409 naming a conflict when the path is taken.
    std::optional<std::string> create(const std::string& path, std::string_view bytes) override
    {
        requireSafePath(path);
        const nlohmann::json arg = {{"path", full(path)}, {"mode", "add"}, {"autorename", false}, {"mute", true}};
        const HttpResponse r = http_.send("POST", content_ + "files/upload", bytes,
                                          {argHeader(arg), "Content-Type: application/octet-stream"});
        // Tells a taken path from other 409 answers: a conflict returns none and leaves the
        // existing file alone, the rest fail the check below.
        if (r.status == 409 &&
            parseReply(r.body, "dropbox").value("error_summary", std::string()).find("conflict") != std::string::npos)
            return std::nullopt;
        http_.check(r, "upload", {200});
        return parseReply(r.body, "dropbox").value("rev", std::string());
    }

    void remove(const std::string& path) override
    {
        requireSafePath(path);
        const HttpResponse r = rpc("files/delete_v2", {{"path", full(path)}});
        // A file already gone counts as removed, so a repeated delete succeeds.
        if (!notFound(r))
            http_.check(r, "delete", {200});
    }

    void probe() override { account(); }

    void stopWhen(std::shared_ptr<const std::atomic<bool>> stop) override { http_.stopWhen(std::move(stop)); }

    std::string account()
    {
        // This endpoint takes no arguments, which Dropbox expects as the JSON value null.
        const HttpResponse r = http_.send("POST", api_ + "users/get_current_account", "null",
                                          {"Content-Type: application/json"});
        http_.check(r, "account check", {200});
        return parseReply(r.body, "dropbox").value("account_id", std::string());
    }

private:
    std::string full(const std::string& path) const { return root_ + "/" + path; }

    HttpResponse rpc(const std::string& endpoint, const nlohmann::json& arg)
    {
        return http_.send("POST", api_ + endpoint, arg.dump(), {"Content-Type: application/json"});
    }

    // Endpoint names are appended directly to api_ and content_, so both must end in '/'.
    std::string api_;
    std::string content_;
    std::string root_;
    BearerClient http_;
};

} // namespace

std::string dropboxAccount(const ProviderSettings& settings, SecretBytes accessToken)
{
    const std::string id = Dropbox(settings, "", std::move(accessToken)).account();
    if (id.empty())
        throw CoreError::io<R::dropboxNamedNoAccount>();
    return id;
}

std::unique_ptr<Destination> makeDropbox(const ProviderSettings& settings, const std::string& folder,
                                         SecretBytes accessToken)
{
    // Normalising gives root_ the form full relies on: "" or "/a/b", with no '/' at the end.
    return std::make_unique<Dropbox>(settings, dropboxFolder(folder), std::move(accessToken));
}

} // namespace pelmora::core::sync::oauth
