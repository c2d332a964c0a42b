// The set-up commands: where the manifests and the assistant's configuration
// go, what they hold, and what is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "cli/tests/child_process.h"
#include "cli/install.h"
#include "vault_core/tests/temp_dir.h"

namespace pelmora::cli {
namespace {

using nlohmann::json;
using pelmora::core::testing::TempDir;

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class InstallTest : public ::testing::Test {
protected:
    InstallTest() {
        dirs.home = dir.path() / "home";
        dirs.config = dir.path() / "home" / ".config";
        // A path that needs escaping in JSON.
        tool = dir.path() / "bin \"quoted\" \\ pelmora-cli";
        std::ofstream(tool) << "#!/bin/sh\n";
        ::chmod(tool.c_str(), 0755);
    }

    TempDir dir;
    UserDirs dirs;
    std::filesystem::path tool;
    const ExtensionIds ids{{"abcdefghijklmnopabcdefghijklmnop"}, {"pelmora@lumotek.cn"}};
};

TEST_F(InstallTest, ANativeHostManifestForEveryBrowserThatTakesOne) {
    const auto written = installNativeHost(tool, dirs, ids);
    ASSERT_EQ(written.size(), 4u);
    const std::filesystem::path expected[] = {
        dirs.config / "google-chrome/NativeMessagingHosts/cn.lumotek.pelmora.host.json",
        dirs.home / ".mozilla/native-messaging-hosts/cn.lumotek.pelmora.host.json",
        dirs.config / "microsoft-edge/NativeMessagingHosts/cn.lumotek.pelmora.host.json",
        dirs.config / "BraveSoftware/Brave-Browser/NativeMessagingHosts/cn.lumotek.pelmora.host.json",
    };
    for (const auto& file : expected) {
        ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
        const auto manifest = json::parse(readText(file));
        EXPECT_EQ(manifest["name"], "cn.lumotek.pelmora.host") << file;
        EXPECT_EQ(manifest["type"], "stdio") << file;
        EXPECT_EQ(manifest["path"], tool.string()) << file;
        const bool firefox = file.string().find(".mozilla") != std::string::npos;
        if (firefox) {
            EXPECT_EQ(manifest["allowed_extensions"], json::array({"pelmora@lumotek.cn"})) << file;
        } else {
            EXPECT_EQ(manifest["allowed_origins"], json::array({"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}))
                << file;
        }
    }
}

// A manifest that lets no extension in would only look installed: without an
// id, or with a malformed one, nothing is written. Only the browsers whose
// extension is named get a manifest.
TEST_F(InstallTest, TheManifestsAllowTheNamedExtensionsOnly) {
    struct Case {
        const char* name;
        ExtensionIds ids;
    };
    const Case refused[] = {
        {"none", {}},
        {"a Chrome id of the wrong length", {{"abcdefghijklmnop"}, {}}},
        {"a Chrome id with other letters", {{"abcdefghijklmnopabcdefghijklmnoz"}, {}}},
        {"a Firefox id with a quote", {{}, {"a\"b@c"}}},
        {"a Firefox id without a domain", {{}, {"pelmora"}}},
    };
    for (const auto& c : refused) {
        EXPECT_THROW(installNativeHost(tool, dirs, c.ids), InstallError) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(dirs.config)) << "nothing written";
    EXPECT_FALSE(std::filesystem::exists(dirs.home / ".mozilla")) << "nothing written";

    const auto written = installNativeHost(tool, dirs, {{}, {"{12345678-1234-1234-1234-123456789abc}"}});
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(json::parse(readText(written[0]))["allowed_extensions"],
              json::array({"{12345678-1234-1234-1234-123456789abc}"}));

    // The command takes the ids as options.
    TempDir home;
    testing::ChildProcess cli(std::string(PELMORA_CLI_PATH),
                              {"install-native-host", "--chrome-extension-id", "abcdefghijklmnopabcdefghijklmnop"},
                              {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", ""}});
    ASSERT_EQ(cli.finish(), 0) << cli.err;
    EXPECT_NE(cli.out.find("google-chrome"), std::string::npos) << cli.out;
    EXPECT_EQ(cli.out.find(".mozilla"), std::string::npos) << cli.out;
    testing::ChildProcess none(std::string(PELMORA_CLI_PATH), {"install-native-host"},
                               {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", ""}});
    EXPECT_EQ(none.finish(), 1);
    EXPECT_NE(none.err.find("no browser extension is named"), std::string::npos) << none.err;
    EXPECT_EQ(none.out, "");
}

TEST_F(InstallTest, AToolOthersMayChangeIsNotRegistered) {
    struct Case {
        const char* name;
        std::filesystem::path file;
        mode_t mode;
    };
    const Case cases[] = {
        {"group-writable", tool, 0775},
        {"world-writable", tool, 0757},
        {"relative", "pelmora-cli", 0755},
        {"a directory", dir.path(), 0755},
    };
    for (const auto& c : cases) {
        if (c.file == tool) ::chmod(tool.c_str(), c.mode);
        EXPECT_THROW(installNativeHost(c.file, dirs, ids), InstallError) << c.name;
        EXPECT_THROW(installMcpHost(c.file, dirs), InstallError) << c.name;
    }
    // A safe file in a folder others may write: they could put another there.
    ::chmod(tool.c_str(), 0755);
    for (const mode_t folder : {0775, 0757, 01777}) {
        ::chmod(dir.path().c_str(), folder);
        EXPECT_THROW(installNativeHost(tool, dirs, ids), InstallError) << std::oct << folder;
        EXPECT_THROW(installMcpHost(tool, dirs), InstallError) << std::oct << folder;
    }
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_FALSE(std::filesystem::exists(dirs.config)) << "nothing written";
    EXPECT_FALSE(std::filesystem::exists(dirs.home / ".mozilla")) << "nothing written";
}

TEST_F(InstallTest, TheAssistantEntryIsMergedIntoWhatIsThere) {
    const auto file = dirs.config / "Claude" / "claude_desktop_config.json";
    const json entry{{"command", tool.string()}, {"args", {"mcp"}}};
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::optional<json> after;  // none: refused, the file left as it was
    };
    const Case cases[] = {
        {"no file", std::nullopt, json{{"mcpServers", {{"pelmora", entry}}}}},
        {"empty file", "", json{{"mcpServers", {{"pelmora", entry}}}}},
        {"other servers and settings",
         R"({"theme":"dark","mcpServers":{"other":{"command":"x","args":["\"pelmora\""]},"pelmora":{"command":"old"}}})",
         json{{"theme", "dark"},
              {"mcpServers", {{"other", {{"command", "x"}, {"args", {"\"pelmora\""}}}}, {"pelmora", entry}}}}},
        {"not JSON", "{\"mcpServers\": ", std::nullopt},
        {"not an object", "[1, 2]", std::nullopt},
        {"servers not an object", R"({"mcpServers": []})", std::nullopt},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(file.parent_path());
        if (c.before) {
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << *c.before;
        }
        if (c.after) {
            EXPECT_EQ(installMcpHost(tool, dirs), file) << c.name;
            EXPECT_EQ(json::parse(readText(file)), *c.after) << c.name;
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            if (!c.before) {
                EXPECT_EQ(st.st_mode & 0077, 0u) << "a new configuration is the user's alone";
            }
        } else {
            EXPECT_THROW(installMcpHost(tool, dirs), InstallError) << c.name;
            EXPECT_EQ(readText(file), *c.before) << c.name;
        }
    }
}

TEST(InstallDirsTest, TakesItsDirectoriesFromTheEnvironment) {
    struct Case {
        const char* name;
        const char* home;
        const char* config;
        std::optional<std::string> expectedConfig;  // none: refused
    };
    const Case cases[] = {
        {"both", "/home/u", "/xdg/config", "/xdg/config"},
        {"no config home", "/home/u", nullptr, "/home/u/.config"},
        {"relative config home ignored", "/home/u", "relative/config", "/home/u/.config"},
        {"no home", nullptr, "/xdg/config", std::nullopt},
        {"relative home", "home/u", nullptr, std::nullopt},
    };
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const auto& c : cases) {
        if (c.home) ::setenv("HOME", c.home, 1);
        else ::unsetenv("HOME");
        if (c.config) ::setenv("XDG_CONFIG_HOME", c.config, 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        if (c.expectedConfig) {
            EXPECT_EQ(userDirsFromEnvironment().config, *c.expectedConfig) << c.name;
        } else {
            EXPECT_THROW(userDirsFromEnvironment(), InstallError) << c.name;
        }
    }
    ::setenv("HOME", savedHome.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
}

// The command as the application runs it: the entry names the tool itself.
TEST(InstallCommandTest, InstallMcpHostRegistersTheToolItself) {
    TempDir home;
    testing::ChildProcess cli(std::string(PELMORA_CLI_PATH), {"install-mcp-host"},
                              {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", ""}});
    ASSERT_EQ(cli.finish(), 0) << cli.err;
    const auto config = json::parse(readText(home.path() / ".config/Claude/claude_desktop_config.json"));
    EXPECT_EQ(config["mcpServers"]["pelmora"]["command"], std::filesystem::canonical(PELMORA_CLI_PATH).string());
    EXPECT_EQ(config["mcpServers"]["pelmora"]["args"], json::array({"mcp"}));

    // A write that fails reports nothing written.
    TempDir blocked;
    std::filesystem::create_directories(blocked.path() / ".config/Claude/claude_desktop_config.json");
    testing::ChildProcess failing(std::string(PELMORA_CLI_PATH), {"install-mcp-host"},
                                  {{"HOME", blocked.path().string()}, {"XDG_CONFIG_HOME", ""}});
    EXPECT_EQ(failing.finish(), 1);
    EXPECT_EQ(failing.out, "");
    EXPECT_NE(failing.err.find("is not a file"), std::string::npos) << failing.err;

    testing::ChildProcess noHome(std::string(PELMORA_CLI_PATH), {"install-native-host"}, {{"HOME", "relative"}});
    EXPECT_EQ(noHome.finish(), 1);
    EXPECT_NE(noHome.err.find("HOME"), std::string::npos) << noHome.err;
}

}  // namespace
}  // namespace pelmora::cli
