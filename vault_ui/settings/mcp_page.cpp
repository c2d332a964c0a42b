/*
 * Builds the settings page that connects AI clients to the vault over MCP: a button that writes
 * the Claude Desktop configuration, a JSON snippet to copy into other clients, and the steps and
 * notes around them. The build asks McpSetupService for the tool's path and the current state,
 * turns the path into the snippet, then adds widgets to the column from top to bottom. A click on
 * the button goes back to the same service in a detached coroutine, which reports the outcome as a
 * toast. That click leaves the stored snippet and the widgets already built as they are.
 */
#include "vault_ui/settings/mcp_page.h"

#include "vault_ui/common/settings_blocks.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/settings_sub_page.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/tools/mcp_setup_service.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_card.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

QString mcpJsonEscaped(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// A small caption in the tertiary colour above a part of the page.
ZavixLabel* mcpSectionTitle(const QString& text, QWidget* parent)
{
    auto* label = new ZavixLabel(text, ZavixTextStyles::caption().withWeight(600), ZavixColorRole::textTertiary, parent);
    label->setContentsMargins(kSpace2, kSpace8, kSpace0, kSpace0);
    return label;
}

} // namespace

// Fills the path into a fixed template, escaping it first so that a quote or backslash in a folder
// name cannot end the JSON string early. For example, a folder named a"b appears as a\"b in the
// command line of the snippet.
QString mcpConfigJson(const QString& toolPath)
{
    const QStringList lines = {
        QStringLiteral("{"),
        QStringLiteral("  \"mcpServers\": {"),
        QStringLiteral("    \"pelmora\": {"),
        QStringLiteral("      \"command\": \"%1\",").arg(mcpJsonEscaped(toolPath)),
        QStringLiteral("      \"args\": [\"mcp\"]"),
        QStringLiteral("    }"),
        QStringLiteral("  }"),
        QStringLiteral("}"),
    };
    // Joining puts line feeds only between the lines, which is why the text ends right after the
    // closing brace.
    return lines.join(QLatin1Char('\n'));
}

// Works on the path text alone and does not look at the disk, so the result may name a file that
// does not exist. With appDir "/opt/app" it gives "/opt/app/pelmora-cli".
QString mcpDerivedCliPath(const QString& appDir)
{
    return QDir(appDir).filePath(QStringLiteral("pelmora-cli"));
}

// Creates no content of its own; the widgets come from rebuild. The container is kept by
// reference, because both rebuild and the button's action read providers from it later, so it must
// outlive the page.
McpPage::McpPage(rx::Container& container, QWidget* parent)
    : SettingsSubPage(container, {.maxWidth = 640, .spacing = 10, .scrollName = QStringLiteral("mcpScroll")}, parent),
      container_(container)
{
    setObjectName(QStringLiteral("McpPage"));
}

QString McpPage::barTitle() const
{
    return pick(this, u"AI integration", u"AI 集成");
}

// Fills the column in reading order, since each addWidget call appends below the previous one.
// Nothing here removes earlier widgets, so the column has to be empty when this runs, or the
// blocks would appear twice.
void McpPage::rebuild()
{
    const std::shared_ptr<McpSetupService> service = container_.read(mcpSetupServiceProvider);
    const std::optional<QString> found = service->locateCli();
    const bool configured = service->isConfigured();
    toolFound_ = found.has_value();
    // The located path wins; the derived one is only a fallback, so the snippet has a command even
    // when no tool was found. This must come before the snippet box is created further down.
    snippet_ = mcpConfigJson(found.value_or(mcpDerivedCliPath(QCoreApplication::applicationDirPath())));

    // The two locals hide the accessors of the same name, hence the explicit this->. Widgets are
    // parented to content, while column decides their position.
    QWidget* content = this->content();
    QVBoxLayout* column = this->column();
    const auto text = [content](const QString& t, ZavixTextStyle style, ZavixColorRole role) {
        return new ZavixLabel(t, style, role, content);
    };
    column->addWidget(text(
        pick(this,
            u"Give AI assistants like Claude Desktop controlled access to your vault. An assistant can only read, change, or delete the items you have marked \"Allow AI access\" — everything else stays invisible and untouchable. Data never leaves this machine, and locking the vault cuts the connection.",
            u"让 Claude Desktop 等 AI 助手受控访问密码库。AI 只能读 / 改 / 删你在条目上开了「允许 AI 读取」的那些,其余核心账号一律看不到、动不了;数据仅在本机、绝不上网,锁定密码库即断开。"),
        ZavixTextStyles::body(), ZavixColorRole::textSecondary));

    column->addWidget(mcpSectionTitle(QStringLiteral("Claude Desktop"), content));
    // Created without a parent, filled with its label and button, and then handed to the card
    // below.
    auto* claudeRow = new QWidget;
    auto* row = new QHBoxLayout(claudeRow);
    row->setContentsMargins(kNoMargins);
    row->setSpacing(kSpace12);
    // The stretch factor of 1 gives the spare width to the text, while the button, added with 0,
    // does not claim any.
    row->addWidget(new ZavixLabel(pick(this, u"Writes the Claude Desktop config for you — restart it and you're done. No terminal needed.",
                                       u"直接写入 Claude Desktop 配置,重启后生效 — 不用开终端。"),
                                  ZavixTextStyles::body(), ZavixColorRole::text, claudeRow),
                   1);
    ZavixButtonOptions primary;
    primary.size = ZavixButtonSize::sm;
    // The configured flag only selects the wording. The click runs the same installation in both
    // cases, so setting up again is an ordinary repeat.
    auto* install = new ZavixButton(configured ? pick(this, u"Set it up again", u"重新配置") : pick(this, u"Set it up", u"一键配置"),
                                    [this] { installClaudeDesktop(); }, primary, claudeRow);
    install->setObjectName(QStringLiteral("installClaude"));
    row->addWidget(install, 0, Qt::AlignVCenter);
    column->addWidget(new ZavixCard(claudeRow, false, kCardMetrics.radius, content));

    column->addWidget(mcpSectionTitle(pick(this, u"Other AI clients (generic config)", u"其他 AI 客户端(通用配置)"), content));
    column->addWidget(text(pick(this, u"For Cursor, Cline, or any other MCP-capable client, merge the snippet below into its MCP config file:",
                                u"Cursor / Cline 等任何支持 MCP 的客户端,把下面片段合并进它的 MCP 配置文件即可:"),
                           ZavixTextStyles::body(), ZavixColorRole::textSecondary));
    // The hint has to stay above the snippet box, because its text speaks of the path below. It
    // appears only when the snippet carries the derived path.
    if (!toolFound_) {
        auto* missing = new HintCard(ZavixIcons::info, HintTone::warning, std::nullopt,
                                     pick(this, u"The bundled command-line tool wasn't found. The path below is derived from where this app currently sits — check that it exists before using the snippet.",
                                          u"没找到内嵌的命令行工具 —— 下面这条路径是按本 App 当前所在位置推算的,复制前请先确认它存在。"),
                                     content);
        missing->setObjectName(QStringLiteral("cliMissing"));
        column->addWidget(missing);
    }
    SettingsCodeBoxOptions snippetBox;
    snippetBox.objectName = QStringLiteral("mcpSnippet");
    snippetBox.textName = QStringLiteral("snippetText");
    snippetBox.copyName = QStringLiteral("copySnippet");
    snippetBox.copiedToast = pick(this, u"Config copied", u"已复制配置");
    snippetBox.caption = QStringLiteral("JSON");
    // The box receives the same string that snippet() returns, so the shown text and the accessor
    // agree as long as both come from snippet_.
    column->addWidget(new SettingsCodeBox(snippet_, snippetBox, content));

    column->addWidget(mcpSectionTitle(pick(this, u"Grant access, then verify", u"开放条目并验证"), content));
    auto* steps = new QWidget;
    auto* stepColumn = new QVBoxLayout(steps);
    stepColumn->setContentsMargins(kNoMargins);
    stepColumn->setSpacing(kSpace12);
    // The step numbers are literals, not counted from the layout: inserting a step means
    // renumbering those after it.
    stepColumn->addWidget(makeSettingsStep(1,
                                  pick(this, u"On each item you want to expose, choose \"⋯ More → Allow AI access\". The \"AI readable\" view in the sidebar lists everything you've opened up.",
                                       u"在要开放的条目上点「⋯ 更多 → 允许 AI 读取」;侧栏「AI 可读」可查看已开放的全部条目。"),
                                  SettingsStepLook::soft, steps));
    stepColumn->addWidget(makeSettingsStep(2,
                                  pick(this, u"Keep this app running and unlocked — locking it cuts off AI access.",
                                       u"保持本应用运行且已解锁 — 锁定即断开 AI 读取。"),
                                  SettingsStepLook::soft, steps));
    stepColumn->addWidget(makeSettingsStep(3,
                                  pick(this, u"Ask the assistant \"is Pelmora connected?\" — it will report whether the vault is running and unlocked.",
                                       u"在 AI 对话里问一句「Pelmora 连上了吗」验证 — 它会回报密码库是否在跑、是否已解锁。"),
                                  SettingsStepLook::soft, steps));
    column->addWidget(new ZavixCard(steps, false, kCardMetrics.radius, content));

    auto* security = new SettingsNoteBox(
        pick(this,
            u"About security: the connection is local only and no network port is opened. Writes (create / edit / delete) always need a confirmation in this app before anything is saved. When an assistant reads an item's password, that password enters its conversation context and may be retained there — only grant access when you really need it.",
            u"安全说明:仅本机连接,不监听任何网络端口;写操作(新建 / 修改 / 删除)每次都会在本应用弹框确认后才落库。让 AI 读取某个条目的密码时,密码会进入 AI 的对话上下文,可能被对方留存 — 只在确实需要时开放。"),
        true, content);
    security->setObjectName(QStringLiteral("mcpSecurity"));
    column->addWidget(security);
    column->addWidget(text(pick(this, u"Advanced: running pelmora install-mcp-host in the terminal does the same thing as the button above. For reading passwords from the shell, see \"Command-line tool\" in Settings.",
                                u"进阶:终端里 pelmora install-mcp-host 与「一键配置」等价;命令行取密码见设置里的「命令行工具」。"),
                           ZavixTextStyles::small(), ZavixColorRole::textTertiary));
    // Takes up leftover height at the bottom, so the blocks stay together at the top when the page
    // is taller than its content.
    column->addStretch(1);
}

// Starts the installation and returns at once; the result arrives later as a toast. The user may
// close the page meanwhile, so the coroutine holds it through a QPointer.
void McpPage::installClaudeDesktop()
{
    // The lambda captures nothing on purpose of lifetime: it is a temporary that is gone while the
    // coroutine is still suspended, and captures would go with it. Parameters are copied into the
    // coroutine frame, so the guarded pointer and the shared service stay valid across the wait.
    runDetached(
        [](QPointer<McpPage> self, std::shared_ptr<McpSetupService> service) -> QCoro::Task<void> {
            QCoro::Task<McpSetupResult> installing = service->installHost();
            const McpSetupResult result = co_await installing;
            // The pointer turns null if the page was destroyed during the wait. Every branch below
            // uses the page for language and toast placement, so this check must come first; the
            // installation itself has already finished by then.
            if (!self)
                co_return;
            switch (result.status) {
            case McpSetupStatus::ok:
                ToastManager::show(self, pick(self, u"Config written — restart Claude Desktop to apply", u"已写入配置 — 重启 Claude Desktop 后生效"));
                break;
            // Reported as a warning rather than a failure, because the snippet on the same page
            // still offers a way to connect by hand.
            case McpSetupStatus::cliNotFound:
                showWarningToast(self, pick(self, u"This build has no bundled command-line tool — copy the config below and set it up by hand",
                                              u"当前构建未内嵌命令行工具,请复制下方配置手动接入"));
                break;
            // The message is optional; when absent it becomes an empty string, and the fault is
            // passed along beside it.
            case McpSetupStatus::failed:
                // The tool's own words, in the interface language.
                showFailureToast(self, toolFailureText(result.message.value_or(QString()), ErrorContext::mcpSetup, self, result.fault));
                break;
            }
        }(QPointer<McpPage>(this), container_.read(mcpSetupServiceProvider)),
        container_.read(loggerProvider), QStringLiteral("MCP setup: "));
}

} // namespace pelmora::ui
