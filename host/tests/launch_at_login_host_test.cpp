#include "host/launch_at_login_host.h"

#include "platform/testing/wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelmora;
using host::LaunchAtLoginHost;

namespace {

struct LaunchAtLoginFixture : ::testing::Test {
    LaunchAtLoginFixture() { host.registerOn(hub); }
    ~LaunchAtLoginFixture() override { host.unregisterFrom(hub); }

    QVariantMap call(const QString& method, const QVariant& arguments = {})
    {
        return pelmora::testing::waitFor(channel.invokeMethod(method, arguments)).toMap();
    }
    QVariantMap set(bool enabled) { return call(QStringLiteral("set"), QVariantMap{{QStringLiteral("enabled"), enabled}}); }
    static QVariantMap state(bool enabled)
    {
        return {{QStringLiteral("supported"), true}, {QStringLiteral("enabled"), enabled}};
    }
    void writeEntry(const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir dir;
    // The autostart folder does not exist yet, as on a fresh account.
    QString path = dir.path() + QStringLiteral("/config/autostart/pelmora.desktop");
    LaunchAtLoginHost host{path, QStringLiteral("/opt/pelmora/pelmora")};
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, QStringLiteral("main")};
    channels::MethodChannel channel{endpoint, QString::fromLatin1(LaunchAtLoginHost::kChannel)};
};

} // namespace

TEST_F(LaunchAtLoginFixture, TheEntryComesAndGoesWithTheToggle)
{
    EXPECT_EQ(call(QStringLiteral("get")), state(false));

    EXPECT_EQ(set(true), state(true));
    ASSERT_TRUE(QFile::exists(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nExec=/opt/pelmora/pelmora\n")) << text.toStdString();
    // Written through a temporary file: nothing else is left in the folder.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("pelmora.desktop")});
    EXPECT_EQ(call(QStringLiteral("get")), state(true));

    EXPECT_EQ(set(false), state(false));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(set(false), state(false)); // already off
}

TEST_F(LaunchAtLoginFixture, AnEntryMarkedHiddenIsOff)
{
    struct Case {
        const char* name;
        QByteArray text;
        bool enabled;
    };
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
    EXPECT_EQ(set(true), state(true));
}

TEST(LaunchAtLoginEntryTest, QuotesTheExecutableForExec)
{
    struct Case {
        const char* name;
        QString executable;
        QByteArray exec;
    };
    const std::vector<Case> cases = {
        {"plain", QStringLiteral("/usr/bin/pelmora"), "Exec=/usr/bin/pelmora\n"},
        {"space", QStringLiteral("/home/a b/pelmora"), "Exec=\"/home/a b/pelmora\"\n"},
        // Quoting escapes first, then the backslash of a string value is doubled.
        {"dollar", QStringLiteral("/tmp/x$y/pelmora"), "Exec=\"/tmp/x\\\\$y/pelmora\"\n"},
        {"quote", QStringLiteral("/tmp/a\"b"), "Exec=\"/tmp/a\\\\\"b\"\n"},
        {"backslash", QStringLiteral("/tmp/a\\b"), "Exec=\"/tmp/a\\\\\\\\b\"\n"},
        {"percent", QStringLiteral("/tmp/100%/pelmora"), "Exec=/tmp/100%%/pelmora\n"},
        {"newline", QStringLiteral("/tmp/a\nb"), "Exec=\"/tmp/a\\nb\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray entry = LaunchAtLoginHost::desktopEntry(c.executable);
        EXPECT_TRUE(entry.contains("\n" + c.exec)) << entry.toStdString();
        EXPECT_EQ(entry.count('\n'), 7) << "one line per key";
    }
}

TEST(LaunchAtLoginEntryTest, TheEntryPassesTheDesktopFileValidator)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/pelmora.desktop");
    LaunchAtLoginHost(path, QStringLiteral("/home/a b/100%/pelmora")).setEnabled(true);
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
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QString home = QDir::homePath();
    struct Case {
        const char* name;
        std::optional<QByteArray> config;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"set", QByteArray("/srv/cfg"), QStringLiteral("/srv/cfg/autostart/pelmora.desktop")},
        {"unset", std::nullopt, home + QStringLiteral("/.config/autostart/pelmora.desktop")},
        {"empty", QByteArray(""), home + QStringLiteral("/.config/autostart/pelmora.desktop")},
        {"relative", QByteArray("cfg"), home + QStringLiteral("/.config/autostart/pelmora.desktop")},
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
    QDir().mkpath(dir.path() + QStringLiteral("/config"));
    QFile blocker(dir.path() + QStringLiteral("/config/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        set(true);
        ADD_FAILURE() << "no error";
    } catch (const channels::PlatformError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("write_failed"));
    }

    try {
        call(QStringLiteral("set"), QVariantMap{{QStringLiteral("enabled"), QStringLiteral("yes")}});
        ADD_FAILURE() << "accepted";
    } catch (const channels::PlatformError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("bad_args"));
    }
    EXPECT_THROW(call(QStringLiteral("toggle")), channels::ChannelNotRegistered);
}
