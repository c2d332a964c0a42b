// The command-line tool's set-up commands, run for real as the set-up pages
// run them, refusing hostile surroundings: what reaches a Chinese toast is
// the tool's reason in Chinese, never only that the set-up failed.
#include "vault_ui/utils/error_texts.h"

#include "app_core/services/tools/tool_setup_service.h"
#include "platform/testing/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// Sets an environment variable for one case and puts it back after.
class EnvHold {
public:
    // had_ is read before the body overwrites the variable. The flag is kept apart from old_
    // because qgetenv gives an empty array both for an unset variable and for one set to nothing.
    // Only the pointer to the name is stored, so the name must outlive the object, as a string
    // literal does.
    EnvHold(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name))
    {
        old_ = qgetenv(name);
        qputenv(name, value);
    }
    // An absent variable is removed again instead of being set to empty, so later tests find it
    // exactly as it was.
    ~EnvHold()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    // A copy would put the old value back a second time, at the end of its own scope.
    EnvHold(const EnvHold&) = delete;
    EnvHold& operator=(const EnvHold&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Creates the missing parent folders first, since QFile::open does not. A failed ASSERT_TRUE
// returns from this helper only: the test is marked failed, but the caller carries on.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

TEST(ToolRefusals, EachRefusalOfTheRealToolReadsInChinese)
{
    QWidget chinese;
    chinese.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    // Both services get the folder of the built command-line tool as their appDir, so the cases
    // run that real program.
    const QString appDir = QFileInfo(QStringLiteral(PELMORA_CLI_PATH)).absolutePath();
    const QString manifest = u"cn.lumotek.pelmora.host.json"_s;
    // Both ids are well formed (32 letters from a to p, and name@domain), so the cases that use
    // them are refused for their surroundings and not for the ids.
    const ExtensionIdSetting ids{{u"abcdefghijklmnopabcdefghijklmnop"_s}, {u"pelmora@lumotek.cn"_s}};

    struct Case {
        const char* name;
        bool mcp; // the assistant's set-up, else the browser's
        ExtensionIdSetting ids;
        QByteArray home; // empty: the case's folder
        // Makes the surroundings hostile; answers the Chinese toast expected.
        std::function<QString(const QString& home, const QString& config)> prepare;
    };
    const Case cases[] = {
        {"a manifest folder taken by a file", false, ids, {},
         [&](const QString&, const QString& config) {
             // A plain file sits where the browser's folder belongs, so NativeMessagingHosts
             // cannot be created beneath it.
             writeFile(config + u"/google-chrome"_s, "not a folder");
             return u"无法创建 "_s + config + u"/google-chrome/NativeMessagingHosts"_s;
         }},
        // Chrome's manifest is in place before Firefox's cannot be: both told.
        {"written part way", false, ids, {},
         [&](const QString& home, const QString& config) {
             // The file "kept" is written below the manifest's own path, which turns that path
             // into a folder that is not empty. Chrome's place under config stays free, so the
             // expected toast has two lines: one written, one not.
             const QString firefox = home + u"/.mozilla/native-messaging-hosts/"_s + manifest;
             writeFile(firefox + u"/kept"_s, "a folder where the manifest goes");
             return u"已写入 "_s + config + u"/google-chrome/NativeMessagingHosts/"_s + manifest + u"\n无法写入 "_s +
                    firefox;
         }},
        {"an extension id from the settings that is none", false, {{u"../../evil"_s}, {}}, {},
         [](const QString&, const QString&) { return u"“../../evil”不是 Chrome 扩展 ID(32 个 a–p 的字母)"_s; }},
        {"a Firefox id that is none", false, {{}, {u"no-at-sign"_s}}, {},
         [](const QString&, const QString&) { return u"“no-at-sign”不是 Firefox 扩展 ID(name@domain,或花括号中的 UUID)"_s; }},
        {"no absolute HOME", false, ids, "relative/home",
         [](const QString&, const QString&) { return u"HOME 没有设为绝对路径"_s; }},
        {"an assistant configuration that is not an object", true, {}, {},
         [](const QString&, const QString& config) {
             const QString file = config + u"/Claude/claude_desktop_config.json"_s;
             writeFile(file, "[1, 2]");
             return file + u" 不是 JSON 对象;请修正或移走后重试"_s;
         }},
        {"its servers that are not an object", true, {}, {},
         [](const QString&, const QString& config) {
             const QString file = config + u"/Claude/claude_desktop_config.json"_s;
             // The top level is an object here, so the refusal has to come from the value of
             // mcpServers, a string.
             writeFile(file, R"({"mcpServers": "pelmora"})");
             return file + u" 中的 mcpServers 不是对象;请修正后重试"_s;
         }},
        {"an assistant configuration that is a folder", true, {}, {},
         [](const QString&, const QString& config) {
             const QString file = config + u"/Claude/claude_desktop_config.json"_s;
             QDir().mkpath(file);
             return file + u" 不是文件"_s;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, because several cases spoil the same relative paths.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString home = dir.filePath(u"home"_s);
        const QString config = dir.filePath(u"config"_s);
        QDir().mkpath(home);
        // Must run before the service starts: it spoils the folders, and it builds the expected
        // text from this case's temporary paths.
        const QString expected = c.prepare(home, config);
        // Declared after dir, so the variables are restored before the folder is deleted.
        // "relative/home" is passed on untouched; an empty home becomes the case's absolute
        // folder.
        const EnvHold homeHold("HOME", c.home.isEmpty() ? home.toUtf8() : c.home);
        const EnvHold configHold("XDG_CONFIG_HOME", config.toUtf8());
        QString words;
        ToolRunFault fault = ToolRunFault::none;
        ErrorContext context = ErrorContext::extension;
        if (c.mcp) {
            LocalMcpSetupService service(appDir, config + u"/Claude/claude_desktop_config.json"_s);
            const McpSetupResult result = pelmora::testing::waitFor(service.installHost());
            // Ends the whole test, not just this case; the EnvHold destructors still run on the
            // way out.
            ASSERT_EQ(result.status, McpSetupStatus::failed);
            words = result.message.value_or(QString());
            fault = result.fault;
            context = ErrorContext::mcpSetup;
        } else {
            ToolSetupPlaces places;
            places.appDir = appDir;
            const ExtensionSetupResult result =
                pelmora::testing::waitFor(ExtensionSetupService::installManifests(places, c.ids));
            ASSERT_EQ(result.status, ExtensionSetupStatus::failed);
            words = result.message.value_or(QString());
            fault = result.fault;
        }
        // The failure must carry no run fault, so the toast below rests on the tool's own words.
        EXPECT_EQ(fault, ToolRunFault::none);
        EXPECT_EQ(toolFailureText(words, context, &chinese, fault), expected) << words.toStdString();
    }
}

} // namespace
} // namespace pelmora::ui
