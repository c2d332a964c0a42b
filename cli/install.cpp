/*
 * Registers the tool with other programs by writing their configuration: native messaging
 * manifests for browsers, and a server entry in an MCP client's config. Both installers take the
 * folders as a UserDirs, which userDirsFromEnvironment() can supply, and check the tool's own file
 * before touching anything. Input is validated ahead of the first write, and files are replaced
 * through writeAtomically(). Refusals leave as InstallError with wording from the shared
 * catalogue.
 */
#include "cli/install.h"

#include "bridge_wire/reasons/reasons.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#ifndef PELMORA_CHROMIUM_EXTENSION_ID
#define PELMORA_CHROMIUM_EXTENSION_ID ""
#endif
#ifndef PELMORA_FIREFOX_EXTENSION_ID
#define PELMORA_FIREFOX_EXTENSION_ID ""
#endif

namespace pelmora::cli {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using wire::R;

// Refuses in the catalogue's words, so the app can say why in either language.
template <wire::ReasonId id, class... A>
[[noreturn]] void refuse(const A&... args) {
    // The reason is a template argument, so it is fixed at compile time at each call, and
    // [[noreturn]] lets callers go on without a return after it.
    throw InstallError(wire::reason<id>(args...).text());
}

// 4,194,304 bytes; a file of exactly this size is still read.
constexpr std::size_t kMaxConfigBytes = 4 * 1024 * 1024;

// Replaces file with text in one step, so a reader never sees half of it.
void writeAtomically(const fs::path& file, const std::string& text, mode_t mode) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) refuse<R::fileNotCreated>(file.parent_path().string(), ec.message());
    // The temporary file sits beside its target because rename only replaces in one step within a
    // single filesystem. For a target a.json the template is .a.json.XXXXXX.
    std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) refuse<R::toolFolderNotWritable>(file.parent_path().string(), std::strerror(errno));
    // mkstemp creates the file for the owner only. fchmod is not subject to the umask, so 0644
    // comes out as 0644.
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure; otherwise the loop could spin without progress.
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // The content is flushed before the rename, so that a crash should not leave the final name on
    // an unwritten file.
    ok = ok && ::fsync(fd) == 0;
    const int err = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        // Read before unlink, which can set errno itself. A failed rename has its reason in errno,
        // while a failed write or fsync left it in err.
        const int why = ok ? errno : err;
        ::unlink(temp.c_str());
        refuse<R::fileNotWritable>(file.string(), std::strerror(why));
    }
}

fs::path absoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    // Unset, empty and relative values all give an empty path, so callers need one test. The
    // normalisation below works on text only: /a/./b/../c becomes /a/c without a look at the disk.
    if (!value || value[0] != '/') return {};
    return fs::path(value).lexically_normal();
}

}  // namespace

UserDirs userDirsFromEnvironment() {
    UserDirs dirs;
    dirs.home = absoluteFromEnv("HOME");
    // HOME is required even when XDG_CONFIG_HOME is set, because the Firefox manifest lies under
    // it.
    if (dirs.home.empty()) refuse<R::toolHomeNotAbsolute>();
    dirs.config = absoluteFromEnv("XDG_CONFIG_HOME");
    if (dirs.config.empty()) dirs.config = dirs.home / ".config";
    return dirs;
}

std::vector<ManifestTarget> nativeHostManifests(const UserDirs& dirs) {
    const std::string file = std::string(kNativeHostName) + ".json";
    // The label firefox is compared in installNativeHost() to choose the id list and the manifest
    // key; any other label is handled as Chromium.
    return {
        {"chrome", dirs.config / "google-chrome" / "NativeMessagingHosts" / file},
        {"firefox", dirs.home / ".mozilla" / "native-messaging-hosts" / file},
        {"edge", dirs.config / "microsoft-edge" / "NativeMessagingHosts" / file},
        {"brave", dirs.config / "BraveSoftware" / "Brave-Browser" / "NativeMessagingHosts" / file},
    };
}

fs::path mcpConfigFile(const UserDirs& dirs) {
    return dirs.config / "Claude" / "claude_desktop_config.json";
}

void checkToolFile(const fs::path& tool) {
    if (tool.empty() || !tool.is_absolute()) refuse<R::toolOwnPathUnknown>();
    struct stat st {};
    if (::stat(tool.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        refuse<R::toolNotAFile>(tool.string());
    }
    // The path ends up in files from which other programs start the tool, so group and others may
    // not write it: 0755 passes, 0775 is refused.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        refuse<R::toolWritableByOthers>(tool.string());
    }    // Whoever may write its folder may put another file in its place.
    const auto folder = tool.parent_path();
    if (::stat(folder.c_str(), &st) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        refuse<R::toolWritableByOthers>(folder.string());
    }
}

ExtensionIds builtInExtensionIds() {
    ExtensionIds ids;
    // An empty id is left out, so an empty list means that no extension is named, which is what
    // installNativeHost() tests.
    if (const std::string chromium = PELMORA_CHROMIUM_EXTENSION_ID; !chromium.empty()) ids.chromium.push_back(chromium);
    if (const std::string firefox = PELMORA_FIREFOX_EXTENSION_ID; !firefox.empty()) ids.firefox.push_back(firefox);
    return ids;
}

namespace {

bool isChromiumId(const std::string& id) {
    // The id is placed inside an origin URL, so a fixed length and alphabet keep slashes and
    // wildcards out.
    return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) { return c >= 'a' && c <= 'p'; });
}

bool isFirefoxId(const std::string& id) {
    if (id.empty() || id.size() > 80) return false;
    if (id.front() == '{') {
        // Two braces around 36 characters make 38. Only the character set is checked, not where
        // the hyphens stand.
        return id.size() == 38 && id.back() == '}' &&
               std::all_of(id.begin() + 1, id.end() - 1, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '-'; });
    }
    const auto at = id.find('@');
    const auto allowed = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '+'; };
    // Exactly one @ with text on both sides: a@b passes (at is 1, and 2 < 3), while @b and a@
    // fail.
    return at != std::string::npos && at > 0 && at + 1 < id.size() && id.find('@', at + 1) == std::string::npos &&
           std::all_of(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(at), allowed) &&
           std::all_of(id.begin() + static_cast<std::ptrdiff_t>(at) + 1, id.end(), allowed);
}

}  // namespace

std::vector<fs::path> installNativeHost(const fs::path& tool, const UserDirs& dirs, const ExtensionIds& ids,
                                       const std::function<void(const fs::path&)>& onWritten) {
    checkToolFile(tool);
    if (ids.chromium.empty() && ids.firefox.empty()) {
        refuse<R::toolNoExtensionNamed>();
    }
    // Both lists are checked in full before the loop below writes, so one bad id leaves every
    // manifest as it was.
    for (const auto& id : ids.chromium) {
        if (!isChromiumId(id)) refuse<R::toolChromeIdInvalid>(id);
    }
    for (const auto& id : ids.firefox) {
        if (!isFirefoxId(id)) refuse<R::toolFirefoxIdInvalid>(id);
    }
    json origins = json::array();
    for (const auto& id : ids.chromium) origins.push_back("chrome-extension://" + id + "/");
    std::vector<fs::path> written;
    for (const auto& target : nativeHostManifests(dirs)) {
        // A browser whose extensions are not named gets no manifest.
        if ((target.browser == "firefox" ? ids.firefox.empty() : ids.chromium.empty())) continue;
        json manifest{{"name", kNativeHostName},
                      {"description", "Pelmora password manager"},
                      {"path", tool.string()},
                      {"type", "stdio"}};
        // Firefox expects plain extension ids, Chromium browsers expect origins with a trailing
        // slash.
        if (target.browser == "firefox") {
            manifest["allowed_extensions"] = ids.firefox;
        } else {
            manifest["allowed_origins"] = origins;
        }
        writeAtomically(target.file, manifest.dump(2) + "\n", 0644);
        written.push_back(target.file);
        // Reported one by one because a later target may still throw: the returned list is lost
        // then, but the earlier manifests stay in place.
        if (onWritten) onWritten(target.file);
    }
    return written;
}

fs::path installMcpHost(const fs::path& tool, const UserDirs& dirs) {
    checkToolFile(tool);
    const auto file = mcpConfigFile(dirs);
    json config = json::object();
    // Used for a new file only; an existing one keeps its own permission bits.
    mode_t mode = 0600;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) refuse<R::toolNotAFile>(file.string());
        if (static_cast<std::size_t>(st.st_size) > kMaxConfigBytes) refuse<R::toolFileTooLarge>(file.string());
        mode = st.st_mode & 0777;
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!in && !in.eof()) refuse<R::toolFileNotRead>(file.string());
        const auto body = text.str();
        // An empty file is a fresh start; anything else must be kept intact.
        if (body.find_first_not_of(" \t\r\n") != std::string::npos) {
            config = json::parse(body, nullptr, false);
            // Refused and not replaced, since writing would discard settings that could not be
            // read.
            if (config.is_discarded() || !config.is_object()) {
                refuse<R::toolConfigNotObject>(file.string());
            }
        }
    }
    // Indexing an array or a string by key would throw a json exception, so a wrong type is
    // refused here; null is refused too.
    if (config.contains("mcpServers") && !config["mcpServers"].is_object()) {
        refuse<R::toolMcpServersNotObject>(file.string());
    }
    // Creates mcpServers when it is absent and replaces only the pelmora entry. Other servers
    // remain, and running it again with the same tool gives the same entry.
    config["mcpServers"]["pelmora"] = json{{"command", tool.string()}, {"args", json::array({"mcp"})}};
    // The whole document is written back. nlohmann::json sorts object keys by default, so their
    // order and the spacing can change.
    writeAtomically(file, config.dump(2) + "\n", mode);
    return file;
}

}  // namespace pelmora::cli
