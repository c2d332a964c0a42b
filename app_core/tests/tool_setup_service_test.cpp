// Set-up of the command-line tool, the browser manifests and the assistant,
// with a stand-in tool script beside a temporary "executable folder".
#include "app_core/services/tool_setup_service.h"

#include "platform/testing/wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

struct ToolSetupFixture : ::testing::Test {
    ToolSetupFixture()
    {
        places.appDir = dir.filePath(QStringLiteral("app"));
        places.home = dir.filePath(QStringLiteral("home"));
        places.configHome = dir.filePath(QStringLiteral("config"));
        places.binDirs = {dir.filePath(QStringLiteral("bin"))};
        for (const QString& d : {places.appDir, places.home, places.configHome, places.binDirs.first()})
            QDir().mkpath(d);
    }

    // A tool that prints and exits as told.
    QString writeTool(const QByteArray& script, QFileDevice::Permissions extra = {})
    {
        const QString path = places.appDir + QStringLiteral("/pelmora-cli");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\n" + script + "\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | extra);
        return path;
    }

    void touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }

    // The assistant's set-up over the same places.
    LocalMcpSetupService toolSetupMcp() const
    {
        const bool hasConfig = !places.home.isEmpty() && !places.configHome.isEmpty();
        return LocalMcpSetupService(places.appDir, hasConfig ? places.configHome + QStringLiteral("/Claude/claude_desktop_config.json")
                                                              : QString());
    }

    QTemporaryDir dir;
    ToolSetupPlaces places;
};

} // namespace

TEST_F(ToolSetupFixture, TheToolIsOnlyTheOneBesideTheExecutable)
{
    EXPECT_EQ(toolSetupMcp().locateCli(), std::nullopt);
    EXPECT_EQ(pelmora::testing::waitFor(toolSetupMcp().installHost()),
              (McpSetupResult{McpSetupStatus::cliNotFound, std::nullopt}));
    EXPECT_EQ(pelmora::testing::waitFor(ExtensionSetupService::installManifests(places)),
              (ExtensionSetupResult{ExtensionSetupStatus::cliNotFound, std::nullopt}));

    const QString tool = writeTool("exit 0");
    EXPECT_EQ(toolSetupMcp().locateCli(), std::optional<QString>(tool));
    // One that others may change is refused.
    writeTool("exit 0", QFileDevice::WriteOther);
    EXPECT_EQ(toolSetupMcp().locateCli(), std::nullopt);
    writeTool("exit 0", QFileDevice::WriteGroup);
    EXPECT_EQ(toolSetupMcp().locateCli(), std::nullopt);
}

TEST_F(ToolSetupFixture, TheCommandsSucceedByExitCodeAndFailWithTheToolsOwnWords)
{
    struct Case {
        const char* name;
        QByteArray script;
        ExtensionSetupResult expected;
    };
    const Case cases[] = {
        {"exit 0", "test \"$1\" = install-native-host || exit 9; echo written", {ExtensionSetupStatus::ok, std::nullopt}},
        {"only standard error", "echo ' no HOME ' >&2; exit 1", {ExtensionSetupStatus::failed, QStringLiteral("no HOME")}},
        {"both outputs", "echo out; echo err >&2; exit 3", {ExtensionSetupStatus::failed, QStringLiteral("out\nerr")}},
        {"silent failure", "exit 2", {ExtensionSetupStatus::failed, QString()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeTool(c.script);
        EXPECT_EQ(pelmora::testing::waitFor(ExtensionSetupService::installManifests(places)), c.expected);
    }
    writeTool("test \"$1\" = install-mcp-host || exit 9");
    EXPECT_EQ(pelmora::testing::waitFor(toolSetupMcp().installHost()),
              (McpSetupResult{McpSetupStatus::ok, std::nullopt}));
}

TEST_F(ToolSetupFixture, TheAssistantIsConfiguredWhenItsFileNamesTheTool)
{
    EXPECT_FALSE(toolSetupMcp().isConfigured());
    const QString config = places.configHome + QStringLiteral("/Claude/claude_desktop_config.json");
    QDir().mkpath(QFileInfo(config).absolutePath());
    struct Case {
        const char* name;
        QByteArray text;
        bool configured;
    };
    const Case cases[] = {
        {"our entry", R"({"mcpServers":{"pelmora":{"command":"/x/pelmora-cli","args":["mcp"]}}})", true},
        {"named in another server's arguments", R"({"mcpServers":{"x":{"args":["pelmora"]}}})", true},
        {"unquoted only", R"({"mcpServers":{"pelmora-like":{}}})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        EXPECT_EQ(toolSetupMcp().isConfigured(), c.configured);
    }
    places.home.clear();
    EXPECT_FALSE(toolSetupMcp().isConfigured());
}

TEST_F(ToolSetupFixture, BrowsersAreFoundByExecutableAndManifestFolder)
{
    touch(places.binDirs.first() + QStringLiteral("/firefox"));
    QFile::setPermissions(places.binDirs.first() + QStringLiteral("/firefox"),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    touch(places.home + QStringLiteral("/.mozilla/native-messaging-hosts/cn.lumotek.pelmora.host.json"));
    touch(places.configHome + QStringLiteral("/BraveSoftware/Brave-Browser/NativeMessagingHosts/cn.lumotek.pelmora.host.json"));
    const std::vector<BrowserStatus> statuses = pelmora::testing::waitFor(BrowserDetectionService().detectAll(places));
    EXPECT_EQ(statuses, (std::vector<BrowserStatus>{{BrowserKind::chrome, false, false},
                                                    {BrowserKind::safari, false, false},
                                                    {BrowserKind::firefox, true, true},
                                                    {BrowserKind::edge, false, false},
                                                    {BrowserKind::brave, false, true}}));
    places.home.clear();
    EXPECT_TRUE(pelmora::testing::waitFor(BrowserDetectionService().detectAll(places)).empty());
}
