/*
 * Runs the setup service against two temporary folders, one in place of the application's and one
 * in place of the assistant's configuration. The first test writes only the configuration and asks
 * whether the tool is named in it. The second writes shell scripts in place of the tool, so that
 * it can choose the exit code and the text on each stream, and compares the whole result. The
 * scripts need a Unix shell at /bin/sh.
 */
#include "app_core/services/tools/mcp_setup_service.h"

#include "platform/testing/wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// A folder standing in for the application's, with a tool script in it.
class McpSetupServiceTest : public ::testing::Test {
protected:
    // QTemporaryDir reports a failed creation only through isValid(), and a fatal failure here
    // keeps the test body from running with unusable paths.
    void SetUp() override { ASSERT_TRUE(app.isValid() && config.isValid()); }

    // Replaces any earlier script, so one test can go through several outcomes. The shebang is
    // added here, and callers pass only the shell commands.
    QString writeTool(const QByteArray& script, QFileDevice::Permissions perms)
    {
        const QString path = app.filePath(u"pelmora-cli"_s);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("#!/bin/sh\n" + script);
        // Closed before the permissions change, so the whole script is on disk by the time it is
        // started.
        f.close();
        EXPECT_TRUE(QFile::setPermissions(path, perms));
        return path;
    }
    QString configFile() const { return config.filePath(u"Claude/claude_desktop_config.json"_s); }
    LocalMcpSetupService service() const { return LocalMcpSetupService(app.path(), configFile()); }

    // The execute bits matter, since without them the system refuses to start the script.
    static constexpr QFileDevice::Permissions kOwnerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
        | QFileDevice::WriteUser | QFileDevice::ExeUser;

    QTemporaryDir app;
    QTemporaryDir config;
};

} // namespace

TEST_F(McpSetupServiceTest, ConfiguredOnlyWhenTheAssistantsFileNamesTheTool)
{
    EXPECT_FALSE(service().isConfigured()) << "no file";
    ASSERT_TRUE(QDir().mkpath(config.filePath(u"Claude"_s)));
    // The QFile closes when the lambda returns, so the text is complete before the next
    // isConfigured() reads it. A failed ASSERT leaves only the lambda, not the test.
    const auto write = [&](const QByteArray& text) {
        QFile f(configFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    write(R"({"mcpServers":{"other":{"command":"/bin/other"}}})");
    EXPECT_FALSE(service().isConfigured());
    write(R"({"mcpServers":{"pelmora":{"command":"/opt/pelmora/pelmora-cli","args":["mcp"]}}})");
    EXPECT_TRUE(service().isConfigured());
    // A folder where the file should be reads as not configured.
    ASSERT_TRUE(QFile::remove(configFile()));
    // mkpath cannot make a folder where a file has the same name, which is why the file is removed
    // first.
    ASSERT_TRUE(QDir().mkpath(configFile()));
    EXPECT_FALSE(service().isConfigured());
}

TEST_F(McpSetupServiceTest, InstallRunsTheToolAndReportsItsOutcome)
{
    LocalMcpSetupService s = service();
    // Nothing has been written to the application folder yet, so the service finds no tool to run.
    EXPECT_EQ(pelmora::testing::waitFor(s.installHost()), (McpSetupResult{McpSetupStatus::cliNotFound, std::nullopt}));

    // The tool gets exactly "install-mcp-host" and no terminal input.
    const QString marker = app.filePath(u"args"_s);
    writeTool(QByteArray("echo \"$@\" > '") + marker.toUtf8() + "'\nexit 0\n", kOwnerOnly);
    EXPECT_EQ(pelmora::testing::waitFor(s.installHost()), (McpSetupResult{McpSetupStatus::ok, std::nullopt}));
    QFile args(marker);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // The newline comes from echo, and a second argument would show up after a space.
    EXPECT_EQ(args.readAll(), QByteArray("install-mcp-host\n"));

    // A failure carries the trimmed output and error, empty parts dropped.
    writeTool("echo '  config is not JSON  '\necho 'fix it' >&2\nexit 3\n", kOwnerOnly);
    EXPECT_EQ(pelmora::testing::waitFor(s.installHost()),
              (McpSetupResult{McpSetupStatus::failed, u"config is not JSON\nfix it"_s}));
    writeTool("echo 'only stderr' >&2\nexit 1\n", kOwnerOnly);
    // With nothing on standard output there is no leading newline, only the error text.
    EXPECT_EQ(pelmora::testing::waitFor(s.installHost()),
              (McpSetupResult{McpSetupStatus::failed, u"only stderr"_s}));
}
