// Set-up of the command-line tool, the browser manifests and the assistant,
// with a stand-in tool script beside a temporary "executable folder".
#include "app_core/services/tools/tool_setup_service.h"

#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/settings/preferences_service.h"
#include "platform/testing/wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

struct ToolSetupFixture : ::testing::Test {
    ToolSetupFixture()
    {
        places.appDir = dir.filePath(u"app"_s);
        places.home = dir.filePath(u"home"_s);
        places.configHome = dir.filePath(u"config"_s);
        places.binDirs = {dir.filePath(u"bin"_s)};
        // The folders are made up front because writeTool opens its file without creating the
        // path, unlike touch and write.
        for (const QString& d : {places.appDir, places.home, places.configHome, places.binDirs.first()})
            QDir().mkpath(d);
    }

    // A tool that prints and exits as told.
    QString writeTool(const QByteArray& script, QFileDevice::Permissions extra = {})
    {
        // The name and folder have to be the ones locateCli looks for; the first test compares its
        // answer with this path.
        const QString path = places.appDir + u"/pelmora-cli"_s;
        QFile file(path);
        // EXPECT rather than ASSERT, because an ASSERT returns without a value and this function
        // returns the path. Truncating lets a test replace the tool several times.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\n" + script + "\n");
        // Flushes the script and gives up the write handle before a test runs it; Linux refuses to
        // execute a file that is still open for writing.
        file.close();
        // Sets the whole permission set anew, so an extra bit of an earlier call does not linger.
        // The default leaves write access to the owner alone, which locateCli requires.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | extra);
        return path;
    }

    // For files whose presence matters and not their content. The file gets no execute permission
    // here, so a test that needs a program adds it. A failed ASSERT leaves only this helper, not
    // the calling test.
    void touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }

    // Replaces earlier content. The file is closed when the function returns, so callers can set
    // permissions or start it right away.
    void write(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // The assistant's set-up over the same places.
    LocalMcpSetupService toolSetupMcp() const
    {
        // With home or the configuration folder unset there is no place for the assistant's file,
        // and the service gets an empty path.
        const bool hasConfig = !places.home.isEmpty() && !places.configHome.isEmpty();
        return LocalMcpSetupService(places.appDir, hasConfig ? places.configHome + u"/Claude/claude_desktop_config.json"_s
                                                              : QString());
    }

    // Removes the folder and what the test wrote in it when the fixture is destroyed.
    QTemporaryDir dir;
    ToolSetupPlaces places;
};

} // namespace

TEST_F(ToolSetupFixture, TheToolIsOnlyTheOneBesideTheExecutable)
{
    // The application folder exists but holds no tool yet. Both set-ups have to report that case
    // instead of trying to run something, so these checks come before the first writeTool.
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
    // Rewriting resets the permissions, so this tries group write access alone, without the bit
    // for others from the step before.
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
    // The first script exits with 9 unless its first argument is the expected command, so success
    // also proves what was passed. Its output "written" is not reported. On failure the text is
    // trimmed, " no HOME " becoming "no HOME", and standard output comes before standard error,
    // "out\nerr". A silent failure gives an empty message, not an absent one.
    const Case cases[] = {
        {"exit 0", "test \"$1\" = install-native-host || exit 9; echo written", {ExtensionSetupStatus::ok, std::nullopt}},
        {"only standard error", "echo ' no HOME ' >&2; exit 1", {ExtensionSetupStatus::failed, u"no HOME"_s}},
        {"both outputs", "echo out; echo err >&2; exit 3", {ExtensionSetupStatus::failed, u"out\nerr"_s}},
        {"silent failure", "exit 2", {ExtensionSetupStatus::failed, QString()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeTool(c.script);
        EXPECT_EQ(pelmora::testing::waitFor(ExtensionSetupService::installManifests(places)), c.expected);
    }
    // The same check for the other service: the one tool file serves both, told apart by the
    // command it is given.
    writeTool("test \"$1\" = install-mcp-host || exit 9");
    EXPECT_EQ(pelmora::testing::waitFor(toolSetupMcp().installHost()),
              (McpSetupResult{McpSetupStatus::ok, std::nullopt}));
}

// A tool that cannot be started fails with the process's words and names the
// case, so a screen can say it in the person's language.
TEST_F(ToolSetupFixture, AToolThatCannotStartIsToldAsThatCase)
{
    const QString tool = places.appDir + u"/pelmora-cli"_s;
    // Written directly because writeTool puts its own working "#!/bin/sh" line first. The file
    // exists and is executable, so the lookup accepts it and the failure comes only at the start.
    write(tool, "#!/nonexistent/interpreter\nexit 0\n");
    QFile(tool).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const ExtensionSetupResult extension = pelmora::testing::waitFor(ExtensionSetupService::installManifests(places));
    EXPECT_EQ(extension.status, ExtensionSetupStatus::failed);
    EXPECT_EQ(extension.fault, ToolRunFault::notStarted);
    // The wording comes from the process layer and can vary by system, so the test asks only that
    // there is some.
    EXPECT_FALSE(extension.message.value_or(QString()).isEmpty());
    const McpSetupResult mcp = pelmora::testing::waitFor(toolSetupMcp().installHost());
    EXPECT_EQ(mcp.status, McpSetupStatus::failed);
    EXPECT_EQ(mcp.fault, ToolRunFault::notStarted);
    EXPECT_FALSE(mcp.message.value_or(QString()).isEmpty());
}

// A start that fails is answered when it fails, not when the timeout runs
// out: the person waits on the set-up's spinner meanwhile. The hour-long
// timeout outlasts the wait for the answer, which fails the case if reached.
TEST_F(ToolSetupFixture, AStartIsAnsweredAsSoonAsItRunsOrFails)
{
    const QString tool = places.appDir + u"/pelmora-cli"_s;
    const struct {
        const char* name;
        QByteArray script; // empty: no file at all
        bool runs;
    } cases[] = {
        {"runs", "#!/bin/sh\nexit 0\n", true},
        {"missing interpreter", "#!/nonexistent/interpreter\nexit 0\n", false},
        {"no such file", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the file of the case before; otherwise "no such file" would find the script
        // with the missing interpreter.
        QFile::remove(tool);
        if (!c.script.isEmpty()) {
            write(tool, c.script);
            QFile(tool).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        QProcess process;
        process.setProgram(tool);
        // The 10'000 limits the wait for the answer and lies far below the hour given to
        // startTool, so an answer that came only with the timeout would fail here.
        EXPECT_EQ(pelmora::testing::waitFor(startTool(process, std::chrono::hours{1}), 10'000), c.runs);
        // Lets a script that did start come to its end, because destroying a QProcess kills a
        // process that is still running. When nothing started there is nothing to wait for.
        process.waitForFinished(5000);
    }
}

TEST_F(ToolSetupFixture, TheAssistantIsConfiguredWhenItsFileNamesTheTool)
{
    // No file has been written yet, and a missing file counts as not configured.
    EXPECT_FALSE(toolSetupMcp().isConfigured());
    // Has to be the path that toolSetupMcp passes on. The folder is made here because opening a
    // file for writing does not create it.
    const QString config = places.configHome + u"/Claude/claude_desktop_config.json"_s;
    QDir().mkpath(QFileInfo(config).absolutePath());
    struct Case {
        const char* name;
        QByteArray text;
        bool configured;
    };
    // The name counts wherever it stands as a complete quoted string, even as an argument of
    // server "x". In "pelmora-like" the closing quote does not follow the name, so that row is not
    // a match.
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
        // Puts the text on disk before the service reads the file through its own handle.
        file.close();
        EXPECT_EQ(toolSetupMcp().isConfigured(), c.configured);
    }
    places.home.clear();
    EXPECT_FALSE(toolSetupMcp().isConfigured());
}

TEST_F(ToolSetupFixture, BrowsersAreFoundByExecutableAndManifestFolder)
{
    touch(places.binDirs.first() + u"/firefox"_s);
    // touch leaves the file without execute permission, so it is granted here for the file to pass
    // as a program.
    QFile::setPermissions(places.binDirs.first() + u"/firefox"_s,
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    write(places.home + u"/.mozilla/native-messaging-hosts/cn.lumotek.pelmora.host.json"_s,
          R"({"name":"cn.lumotek.pelmora.host","allowed_extensions":["pelmora@lumotek.cn"]})");
    // Brave gets a manifest but no program in the bin folder, to show that the two findings do not
    // depend on each other.
    write(places.configHome + u"/BraveSoftware/Brave-Browser/NativeMessagingHosts/cn.lumotek.pelmora.host.json"_s,
          R"({"name":"cn.lumotek.pelmora.host","allowed_origins":["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"]})");
    const std::vector<BrowserStatus> statuses = pelmora::testing::waitFor(BrowserDetectionService().detectAll(places));
    // The first flag is the program, the second the manifest: Firefox has both, Brave the manifest
    // alone. The list keeps a fixed order and names browsers that were not found as well.
    EXPECT_EQ(statuses, (std::vector<BrowserStatus>{{BrowserKind::chrome, false, false},
                                                    {BrowserKind::safari, false, false},
                                                    {BrowserKind::firefox, true, true},
                                                    {BrowserKind::edge, false, false},
                                                    {BrowserKind::brave, false, true}}));
    places.home.clear();
    // Without a home folder the answer is an empty list, not five entries with both flags false.
    EXPECT_TRUE(pelmora::testing::waitFor(BrowserDetectionService().detectAll(places)).empty());
}

// A manifest that lets no extension start the host is not reported as
// installed, whatever else it holds.
TEST_F(ToolSetupFixture, AManifestAllowingNoExtensionIsNotInstalled)
{
    struct Case {
        const char* name;
        QByteArray chrome;
        QByteArray firefox;
        // One expectation for both browsers, so the two manifests of a row have to be good or bad
        // together.
        bool installed;
    };
    // Each browser is judged by its own key: allowed_origins for Chrome, allowed_extensions for
    // Firefox. Swapping the two valid manifests therefore makes both count as not installed. A
    // list needs at least one non-empty text entry, so [""] and [7, null] are no better than [].
    const Case cases[] = {
        {"each allows one", R"({"allowed_origins":["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"]})",
         R"({"allowed_extensions":["pelmora@lumotek.cn"]})", true},
        {"empty lists", R"({"allowed_origins":[]})", R"({"allowed_extensions":[]})", false},
        {"an empty object", "{}", "{}", false},
        {"the other browser's key", R"({"allowed_extensions":["pelmora@lumotek.cn"]})",
         R"({"allowed_origins":["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"]})", false},
        {"empty or non-text ids", R"({"allowed_origins":[""]})", R"({"allowed_extensions":[7, null]})", false},
        {"not JSON", "allowed_origins", "", false},
    };
    const QString chrome = places.configHome + u"/google-chrome/NativeMessagingHosts/cn.lumotek.pelmora.host.json"_s;
    const QString firefox = places.home + u"/.mozilla/native-messaging-hosts/cn.lumotek.pelmora.host.json"_s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are replaced in each round, so no valid manifest of an earlier row can carry
        // over.
        write(chrome, c.chrome);
        write(firefox, c.firefox);
        const std::vector<BrowserStatus> statuses = pelmora::testing::waitFor(BrowserDetectionService().detectAll(places));
        // Guards the fixed positions used below: 0 is Chrome and 2 is Firefox.
        ASSERT_EQ(statuses.size(), 5u);
        EXPECT_EQ(statuses[0].hostInstalled, c.installed) << "Chrome";
        EXPECT_EQ(statuses[2].hostInstalled, c.installed) << "Firefox";
    }
}

// The ids of the setting reach the tool, each after its option.
TEST_F(ToolSetupFixture, TheSettingsExtensionIdsAreNamedToTheTool)
{
    const QString args = dir.filePath(u"args"_s);
    // The script writes its arguments to the file, one per line, so the test can see what was
    // passed. The redirection empties the file first, so the second run leaves no trace of this
    // one.
    writeTool("for a in \"$@\"; do echo \"$a\"; done > '" + args.toUtf8() + "'");
    auto store = PreferenceStore::openFile(dir.filePath(u"p.ini"_s));
    PreferencesService preferences(store);
    // Stored as a person might type it, with a comma, a tab and outer spaces. Reading the
    // preference has to give two clean ids, which reach the tool as two separate options.
    store->setString(QString::fromLatin1(prefkeys::kChromeExtensionIds),
                     u" abcdefghijklmnopabcdefghijklmnop,\tponmlkjihgfedcbaponmlkjihgfedcba "_s);
    store->setString(QString::fromLatin1(prefkeys::kFirefoxExtensionIds), u"pelmora@lumotek.cn"_s);
    const ExtensionIdSetting ids{preferences.chromeExtensionIds(), preferences.firefoxExtensionIds()};
    EXPECT_EQ(pelmora::testing::waitFor(ExtensionSetupService::installManifests(places, ids)),
              (ExtensionSetupResult{ExtensionSetupStatus::ok, std::nullopt}));
    QFile written(args);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Skipping empty parts drops the piece after the last line feed, which is not an argument.
    EXPECT_EQ(QString::fromUtf8(written.readAll()).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{u"install-native-host"_s, u"--chrome-extension-id"_s,
                           u"abcdefghijklmnopabcdefghijklmnop"_s, u"--chrome-extension-id"_s,
                           u"ponmlkjihgfedcbaponmlkjihgfedcba"_s, u"--firefox-extension-id"_s,
                           u"pelmora@lumotek.cn"_s}));

    // Without a setting, only the command: the tool falls back on the build's ids.
    written.close();
    EXPECT_EQ(pelmora::testing::waitFor(ExtensionSetupService::installManifests(places)),
              (ExtensionSetupResult{ExtensionSetupStatus::ok, std::nullopt}));
    // Opened anew so that reading starts at the beginning of what the second run wrote.
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("install-native-host\n"));
}
