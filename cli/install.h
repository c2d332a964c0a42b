// The two set-up commands: the browser's native-messaging manifest for every
// browser that takes one, and the assistant's server entry in Claude
// Desktop's configuration. Locations come from HOME and XDG_CONFIG_HOME.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelmora::cli {

inline constexpr char kNativeHostName[] = "cn.lumotek.pelmora.host";

class InstallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UserDirs {
    std::filesystem::path home;
    std::filesystem::path config;  // XDG_CONFIG_HOME, else HOME/.config
};

// Throws InstallError when HOME is unset or not absolute; a relative
// XDG_CONFIG_HOME is ignored, as the base-directory rules say.
UserDirs userDirsFromEnvironment();

struct ManifestTarget {
    std::string browser;  // chrome, firefox, edge or brave
    std::filesystem::path file;
};
std::vector<ManifestTarget> nativeHostManifests(const UserDirs& dirs);
std::filesystem::path mcpConfigFile(const UserDirs& dirs);

// The tool as it may be registered: an absolute path to a regular file that
// neither its group nor others may write, in a folder they may not write
// either. Throws InstallError.
void checkToolFile(const std::filesystem::path& tool);

// The browser extensions a manifest lets start the host.
struct ExtensionIds {
    std::vector<std::string> chromium;  // 32 letters a-p
    std::vector<std::string> firefox;   // name@domain or {uuid}
};
// The ids this build was configured with; empty when none were.
ExtensionIds builtInExtensionIds();

// Writes every manifest (atomically), allowing exactly the ids given, and
// tells onWritten of each once it is in place; answers the files written.
// Throws InstallError, before writing anything, for a malformed id or when
// no extension is named: a manifest that allows none would only look
// installed.
std::vector<std::filesystem::path> installNativeHost(
    const std::filesystem::path& tool, const UserDirs& dirs, const ExtensionIds& ids,
    const std::function<void(const std::filesystem::path&)>& onWritten = {});
// Sets mcpServers.pelmora to the tool with the argument "mcp", keeping
// everything else in the file; refuses a file that is not a JSON object.
std::filesystem::path installMcpHost(const std::filesystem::path& tool, const UserDirs& dirs);

}  // namespace pelmora::cli
