/*
 * Tests the autostart entry that makes the application start at login. The fixture points the host
 * at a file in a temporary folder and talks to it over the channel, and the tests compare the
 * replies with what is on disk. The file itself is the state: tests write it behind the host's
 * back and expect the answer to follow. Tests without the fixture cover the quoting of the Exec
 * line, the desktop validator and the choice of the config folder.
 */
#include "host/launch_at_login_host.h"

#include "platform/testing/wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
using host::LaunchAtLoginHost;

namespace {

struct LaunchAtLoginFixture : ::testing::Test {
    // Registering here and removing in the destructor body keeps the hub alive for both, since
    // members are destroyed only afterwards.
    LaunchAtLoginFixture() { host.registerOn(hub); }
    ~LaunchAtLoginFixture() override { host.unregisterFrom(hub); }

    QVariantMap call(const QString& method, const QVariant& arguments = {})
    {
        // A host error surfaces as an exception from waitFor(), which the failure tests below rely
        // on.
        return pelmora::testing::waitFor(channel.invokeMethod(method, arguments)).toMap();
    }
    QVariantMap set(bool enabled) { return call(u"set"_s, QVariantMap{{u"enabled"_s, enabled}}); }
    static QVariantMap state(bool enabled)
    {
        return {{u"supported"_s, true}, {u"enabled"_s, enabled}};
    }
    // Writes the file without going through the host, as another program or the user could;
    // opening it for writing drops the earlier text.
    void writeEntry(const QByteArray& text)
    {
        // QFile creates the file but not its folders.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir dir;
    // The autostart folder does not exist yet, as on a fresh account.
    QString path = dir.path() + u"/config/autostart/pelmora.desktop"_s;
    // Takes `path` as it is built, so `path` has to be declared first.
    LaunchAtLoginHost host{path, u"/opt/pelmora/pelmora"_s};
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, u"main"_s};
    channels::MethodChannel channel{endpoint, QString::fromLatin1(LaunchAtLoginHost::kChannel)};
};

} // namespace

TEST_F(LaunchAtLoginFixture, TheEntryComesAndGoesWithTheToggle)
{
    // A missing file, and even a missing folder, means "off" and is no error.
    EXPECT_EQ(call(u"get"_s), state(false));

    EXPECT_EQ(set(true), state(true));
    ASSERT_TRUE(QFile::exists(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
    // A path without special characters stays unquoted.
    EXPECT_TRUE(text.contains("\nExec=/opt/pelmora/pelmora\n")) << text.toStdString();
    // Written through a temporary file: nothing else is left in the folder.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{u"pelmora.desktop"_s});
    EXPECT_EQ(call(u"get"_s), state(true));

    EXPECT_EQ(set(false), state(false));
    EXPECT_FALSE(QFile::exists(path));
    // Switching off twice succeeds, so a caller need not know the present state.
    EXPECT_EQ(set(false), state(false)); // already off
}

TEST_F(LaunchAtLoginFixture, AnEntryMarkedHiddenIsOff)
{
    struct Case {
        const char* name;
        QByteArray text;
        bool enabled;
    };
    // Only a Hidden key inside the [Desktop Entry] group counts. Spaces around the equals sign are
    // allowed, while the same key in an action group or behind a # leaves the entry on.
    const std::vector<Case> cases = {
        {"hidden", "[Desktop Entry]\nType=Application\nHidden=true\n", false},
        {"hidden_spaced", "[Desktop Entry]\nHidden = true\n", false},
        {"not_hidden", "[Desktop Entry]\nHidden=false\n", true},
        {"plain", "[Desktop Entry]\nExec=pelmora\n", true},
        {"hidden_in_an_action_group", "[Desktop Entry]\nExec=pelmora\n[Desktop Action New]\nHidden=true\n", true},
        {"commented_out", "[Desktop Entry]\n#Hidden=true\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeEntry(c.text);
        EXPECT_EQ(host.enabled(), c.enabled);
    }
    // Switching on replaces a hidden entry with ours.
    writeEntry("[Desktop Entry]\nHidden=true\n");
    // Hidden=true would keep the login start off, so switching on may not settle for the file
    // already being there.
    EXPECT_EQ(set(true), state(true));
}

TEST(LaunchAtLoginEntryTest, QuotesTheExecutableForExec)
{
    struct Case {
        const char* name;
        QString executable;
        QByteArray exec;
    };
    // The dollar case in steps: quoting turns $ into \$, then doubling the backslash gives \\$ in
    // the file. A single backslash therefore ends as four. A percent sign is doubled because it
    // starts a field code, but it needs no quotes.
    const std::vector<Case> cases = {
        {"plain", u"/usr/bin/pelmora"_s, "Exec=/usr/bin/pelmora\n"},
        {"space", u"/home/a b/pelmora"_s, "Exec=\"/home/a b/pelmora\"\n"},
        // Quoting escapes first, then the backslash of a string value is doubled.
        {"dollar", u"/tmp/x$y/pelmora"_s, "Exec=\"/tmp/x\\\\$y/pelmora\"\n"},
        {"quote", u"/tmp/a\"b"_s, "Exec=\"/tmp/a\\\\\"b\"\n"},
        {"backslash", u"/tmp/a\\b"_s, "Exec=\"/tmp/a\\\\\\\\b\"\n"},
        {"percent", u"/tmp/100%/pelmora"_s, "Exec=/tmp/100%%/pelmora\n"},
        {"newline", u"/tmp/a\nb"_s, "Exec=\"/tmp/a\\nb\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray entry = LaunchAtLoginHost::desktopEntry(c.executable);
        // The leading line break makes sure Exec starts its own line rather than matching inside
        // another value.
        EXPECT_TRUE(entry.contains("\n" + c.exec)) << entry.toStdString();
        // A raw line break from the executable's name would raise the count to 8 and could begin a
        // key of its own.
        EXPECT_EQ(entry.count('\n'), 7) << "one line per key";
    }
}

TEST(LaunchAtLoginEntryTest, TheEntryPassesTheDesktopFileValidator)
{
    const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    QTemporaryDir dir;
    const QString path = dir.path() + u"/pelmora.desktop"_s;
    // A space and a percent sign together, so the validator sees both kinds of escaping in one
    // entry.
    LaunchAtLoginHost(path, u"/home/a b/100%/pelmora"_s).setEnabled(true);
    QProcess process;
    process.start(validator, {path});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("error")) << output.toStdString();
}

TEST(LaunchAtLoginEntryTest, TheEntryLivesUnderTheXdgConfigFolder)
{
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    // qgetenv() returns an empty array for an unset variable as well as an empty one, so this flag
    // decides whether to restore or unset it at the end.
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QString home = QDir::homePath();
    struct Case {
        const char* name;
        std::optional<QByteArray> config;
        QString expected;
    };
    // Only an absolute folder is taken; unset, empty and relative values all fall back to .config
    // in the home folder.
    const std::vector<Case> cases = {
        {"set", QByteArray("/srv/cfg"), u"/srv/cfg/autostart/pelmora.desktop"_s},
        {"unset", std::nullopt, home + u"/.config/autostart/pelmora.desktop"_s},
        {"empty", QByteArray(""), home + u"/.config/autostart/pelmora.desktop"_s},
        {"relative", QByteArray("cfg"), home + u"/.config/autostart/pelmora.desktop"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.config)
            qputenv("XDG_CONFIG_HOME", *c.config);
        else
            qunsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(LaunchAtLoginHost::defaultEntryPath(), c.expected);
    }
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", savedConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(LaunchAtLoginFixture, FailuresReachTheCallerAsHostErrors)
{
    // The autostart "folder" is a file: nothing can be written under it.
    QDir().mkpath(dir.path() + u"/config"_s);
    // A plain file where the folder should be makes the write fail even for a user whom
    // permissions would not stop.
    QFile blocker(dir.path() + u"/config/autostart"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        set(true);
        // Reached only when the call did not throw; without it a silent success would pass the
        // test.
        ADD_FAILURE() << "no error";
    } catch (const channels::PlatformError& e) {
        EXPECT_EQ(e.code(), u"write_failed"_s);
    }

    try {
        // The text "yes" is refused rather than converted, so a mistyped argument cannot switch
        // the login start on.
        call(u"set"_s, QVariantMap{{u"enabled"_s, u"yes"_s}});
        ADD_FAILURE() << "accepted";
    } catch (const channels::PlatformError& e) {
        EXPECT_EQ(e.code(), u"bad_args"_s);
    }
    // An unknown method has its own exception type, apart from the coded errors above.
    EXPECT_THROW(call(u"toggle"_s), channels::ChannelNotRegistered);
}
