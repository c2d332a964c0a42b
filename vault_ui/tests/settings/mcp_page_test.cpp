/*
 * Checks the page that sets up the MCP connection: the JSON snippet it offers, the install button,
 * the missing-tool warning and the toasts. The config text is tested as a plain function; the rest
 * runs a real page on a container whose McpSetupService is a fake. A test fills in the fake, calls
 * open() and presses buttons found by object name. What was found about the tool is set before
 * open(), while the install result can change between presses because the fake reads it on each
 * call.
 */
#include "vault_ui/settings/mcp_page.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/screens/foreign_words.h"

#include "app_core/services/tools/mcp_setup_service.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_button.h"
#include "platform/async/completer.h"

#include "vault_ui/tests/utils/ui/helper_window.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// Answers as told and counts the installs.
class McpPageFakeSetup final : public McpSetupService {
public:
    std::optional<QString> locateCli() const override { return tool; }
    bool isConfigured() const override { return configured; }
    QCoro::Task<McpSetupResult> installHost() override
    {
        ++installs;
        // Copied into the coroutine when the call runs, so the test may set the next case's result
        // without touching this answer.
        McpSetupResult answer = result;
        co_return answer;
    }

    // Empty means that no command-line tool was found; the page then warns and falls back to a
    // derived path.
    std::optional<QString> tool;
    bool configured = false;
    McpSetupResult result;
    int installs = 0;
};

class McpPageTest : public testing::HelperWindowTest {
protected:
    void TearDown() override
    {
        // The page refers to the container, which is a member and outlives this, so the page is
        // deleted first, ahead of the base class's own clean-up.
        delete page;
        settle();
        HelperWindowTest::TearDown();
    }
    McpPage* open()
    {
        // The earlier page must go before its container is replaced on the next line. Tests call
        // this once per case to get a page built from the fake's new answers.
        delete page;
        container = std::make_unique<rx::Container>(
            clock, std::vector<rx::Override>{rx::overrideWithValue(mcpSetupServiceProvider, std::shared_ptr<McpSetupService>(setup))});
        page = new McpPage(*container, &window);
        page->setGeometry(window.rect());
        page->show();
        settle();
        return page;
    }
    // Clicks the middle of the widget, which must not be null. It does not settle afterwards, so
    // the caller has to do that before checking the result.
    void tap(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); }

    std::shared_ptr<McpPageFakeSetup> setup = std::make_shared<McpPageFakeSetup>();
    std::unique_ptr<rx::Container> container;
    McpPage* page = nullptr;
};

TEST(McpConfigJson, EightLinesWithThePathAsTheCommand)
{
    // The whole text is compared, spacing and line breaks included, because this is what the user
    // copies into a config file.
    const QString json = mcpConfigJson(u"/opt/pelmora/pelmora-cli"_s);
    EXPECT_EQ(json, u"{\n"
                                   "  \"mcpServers\": {\n"
                                   "    \"pelmora\": {\n"
                                   "      \"command\": \"/opt/pelmora/pelmora-cli\",\n"
                                   "      \"args\": [\"mcp\"]\n"
                                   "    }\n"
                                   "  }\n"
                                   "}"_s);
    // A quote or a backslash in the path cannot break the JSON.
    const QString odd = mcpConfigJson(u"/home/a\"b\\c/pelmora-cli"_s);
    // Index 3 is the fourth line, the one with the command. The path holds a\"b\\c as a C++
    // literal, that is a, quote, b, backslash, c; in the JSON the quote and the backslash each
    // gain a backslash, and the line keeps its place.
    EXPECT_EQ(odd.split(QLatin1Char('\n')).at(3), u"      \"command\": \"/home/a\\\"b\\\\c/pelmora-cli\","_s);
}

TEST_F(McpPageTest, ButtonWarningAndSnippetFollowWhatWasFound)
{
    struct Case {
        std::optional<QString> tool;
        bool configured;
        QString button;
        bool warned;
        QString command; // the tool path in the snippet
    };
    // Without a tool the snippet still needs a command, so the page is expected to name
    // pelmora-cli in the application's own directory.
    const QString derived = QCoreApplication::applicationDirPath() + u"/pelmora-cli"_s;
    const Case cases[] = {
        {u"/opt/pelmora/pelmora-cli"_s, true, u"Set it up again"_s, false,
         u"/opt/pelmora/pelmora-cli"_s},
        {u"/opt/pelmora/pelmora-cli"_s, false, u"Set it up"_s, false,
         u"/opt/pelmora/pelmora-cli"_s},
        {std::nullopt, false, u"Set it up"_s, true, derived},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button.toStdString() + (c.warned ? " without tool" : ""));
        setup->tool = c.tool;
        setup->configured = c.configured;
        open();
        auto* install = page->findChild<ZavixButton*>(u"installClaude"_s);
        ASSERT_NE(install, nullptr);
        EXPECT_EQ(install->label(), c.button);
        auto* warning = page->findChild<HintCard*>(u"cliMissing"_s);
        // A hint that is absent and one that exists but is hidden both count as no warning.
        EXPECT_EQ(warning != nullptr && warning->isVisible(), c.warned);
        EXPECT_EQ(page->snippet(), mcpConfigJson(c.command));
    }
}

TEST_F(McpPageTest, InstallToastsByOutcomeAndCopyPutsTheSnippetOnTheClipboard)
{
    setup->tool = u"/opt/pelmora/pelmora-cli"_s;
    open();
    struct Case {
        McpSetupResult result;
        QString toast;
    };
    const Case cases[] = {
        {{McpSetupStatus::ok, std::nullopt}, u"Config written — restart Claude Desktop to apply"_s},
        {{McpSetupStatus::cliNotFound, std::nullopt},
         u"This build has no bundled command-line tool — copy the config below and set it up by hand"_s},
        // The tool's own words, one part per line.
        {{McpSetupStatus::failed, u"config is not JSON\nfix it"_s}, u"config is not JSON\nfix it"_s},
    };
    int installs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast.toStdString());
        setup->result = c.result;
        tap(page->findChild<ZavixButton*>(u"installClaude"_s));
        // The install answers asynchronously, so the toast is polled for, with settle() run on
        // each try. The three texts differ, so a toast left from the previous case cannot pass for
        // the next.
        EXPECT_TRUE(QTest::qWaitFor([&] { settle(); return toastText() == c.toast; }, 5000)) << toastText().toStdString();
        // The expected count grows with each case, which shows that one press makes exactly one
        // install, after failures too.
        EXPECT_EQ(setup->installs, ++installs);
    }
    // The label stays until the page is built again.
    EXPECT_EQ(page->findChild<ZavixButton*>(u"installClaude"_s)->label(), u"Set it up"_s);

    // Emptied first, so that text already on the clipboard cannot make the copy look successful.
    QGuiApplication::clipboard()->clear();
    tap(page->findChild<ZavixButton*>(u"copySnippet"_s));
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), page->snippet());
    EXPECT_EQ(toastText(), u"Config copied"_s);
}

TEST_F(McpPageTest, TheToolsReasonReadsInChineseOnAChinesePage)
{
    AppLanguageHold language(true);
    setZh(true);
    setup->tool = u"/opt/pelmora/pelmora-cli"_s;
    open();
    struct Case {
        const char* words;
        const char16_t* toast;
        // With none, the toast is worked out from the tool's words. The last two cases set a
        // fault, and the fixed sentence for that fault is expected in place of the words.
        ToolRunFault fault = ToolRunFault::none;
    };
    // In the first case the leading pelmora-cli: is dropped, the file path is kept as it is and
    // the rest is put into Chinese. The second keeps the chmod command as well, since that has to
    // be typed as written.
    const Case cases[] = {
        {"pelmora-cli: /home/a/.config/Claude/claude_desktop_config.json is not a JSON object; fix or move it, then try again",
         u"/home/a/.config/Claude/claude_desktop_config.json 不是 JSON 对象;请修正或移走后重试"},
        {"pelmora-cli: /opt/pelmora may be changed by other users; fix its permissions (chmod go-w) first",
         u"/opt/pelmora 可被其他用户修改;请先修正其权限(chmod go-w)"},
        // Words of no known form (Qt's own process errors) are said as they
        // came, after the failure: a cause in English beats none.
        {"Process crashed", u"配置 MCP 失败:Process crashed"},
        // The tool never ran, or never finished: the case, not Qt's words.
        {"execve: No such file or directory", u"无法启动命令行工具", ToolRunFault::notStarted},
        {"Process operation timed out", u"命令行工具未能按时完成", ToolRunFault::didNotFinish},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // The words go in as the service would report them; the page has to do the translating, so
        // the expected toast is compared with what it shows.
        setup->result = McpSetupResult{McpSetupStatus::failed, QString::fromUtf8(c.words), c.fault};
        tap(page->findChild<ZavixButton*>(u"installClaude"_s));
        const QString toast = QString::fromUtf16(c.toast);
        EXPECT_TRUE(QTest::qWaitFor([&] { settle(); return toastText() == toast; }, 5000)) << toastText().toStdString();
        // The toast; the page's config snippet is code and stays as it is.
        if (c.words != std::string_view("Process crashed"))
            EXPECT_EQ(foreignWords(toastText()), QStringList());
    }
}

} // namespace
} // namespace pelmora::ui
