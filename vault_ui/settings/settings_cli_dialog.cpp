/*
 * Builds the set-up dialog for the command-line tool: numbered steps, copyable code boxes, a note
 * and two buttons. The path of the tool beside the executable is found first and quoted into a
 * link command, and that one string feeds both the first code box and the copy button. The body is
 * filled completely before SettingsDialog::open takes it, and the buttons are added to the opened
 * dialog afterwards.
 */
#include "vault_ui/settings/settings_cli_dialog.h"

#include "vault_ui/common/settings_dialog_body.h"

#include "vault_ui/common/settings_blocks.h"
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/l10n/app_localizations.h"

#include "app_core/services/tools/mcp_setup_service.h"

#include "design_system/components/zavix_label.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// Wraps text in single quotes, inside which a POSIX shell expands nothing. A single quote cannot
// be escaped there, so each one closes the quoting, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
QString shellQuote(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

} // namespace

QString cliPathForDisplay(const QString& appDir)
{
    // When nothing is found, the path where the tool would sit is returned instead, so the dialog
    // has a command to show either way.
    if (std::optional<QString> found = locateCliBeside(appDir))
        return *found;
    return appDir + QStringLiteral("/pelmora-cli");
}

QString cliInstallCommand(const QString& path)
{
    // Only the path is quoted. The target's ~ has to stay outside quotes, or the shell would not
    // expand it to the home directory. With /opt/my app/pelmora-cli the result is ln -s '/opt/my
    // app/pelmora-cli' ~/.local/bin/pelmora.
    return QStringLiteral("ln -s ") + shellQuote(path) + QStringLiteral(" ~/.local/bin/pelmora");
}

SettingsDialog* showCliSetupDialog(QWidget* context)
{
    // Computed once and shared, so the button copies exactly what the first code box shows.
    const QString install = cliInstallCommand(cliPathForDisplay(QCoreApplication::applicationDirPath()));
    auto* body = new SettingsDialogBody;
    body->setObjectName(QStringLiteral("cliSetup"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(kNoMargins);
    column->setSpacing(kSpace10);
    const auto para = [body](const QString& text, ZavixColorRole role, ZavixTextStyle style) {
        return new ZavixLabel(text, style, role, body);
    };
    column->addWidget(para(
        pick(context,
            u"Let the terminal, scripts, direnv, or CI pull passwords, inject secrets, and run commands straight from your unlocked desktop vault — no extra master password prompt, and nothing from the vault is written to disk. The Pelmora desktop app must be running and unlocked.",
            u"让终端 / 脚本 / direnv / CI 从「已解锁」的桌面库直接取密码、注入 secret、跑命令,不额外输主密码、不在本机落地任何库数据。需 Pelmora 桌面 App 在跑且已解锁。"),
        ZavixColorRole::textSecondary, ZavixTextStyles::body()));
    // One set of options serves the three code boxes. The code lambda below holds it by reference,
    // which is fine only while it is called inside this function.
    SettingsCodeBoxOptions codeBox;
    codeBox.objectName = QStringLiteral("code");
    codeBox.textName = QStringLiteral("codeText");
    codeBox.copiedToast = pick(context, u"Copied", u"已复制");
    const auto code = [&codeBox, body](const QString& text) { return new SettingsCodeBox(text, codeBox, body); };
    const auto step = [body](int number, const QString& text) {
        return makeSettingsStep(number, text, SettingsStepLook::filled, body);
    };
    column->addWidget(step(1,
                                pick(context, u"pelmora ships inside the app — just add it to your PATH (use this if you installed the downloaded app):",
                                    u"pelmora 已随 App 内置,加到 PATH 即可(用下载的 App 时走这条):")));
    column->addWidget(code(install));
    column->addWidget(para(pick(context, u"(Running from source? Use make install-cli instead.)", u"(从源码跑的话用 make install-cli)"),
                           ZavixColorRole::textTertiary, ZavixTextStyles::small()));
    column->addWidget(step(2, pick(context, u"Install shell completions (optional; zsh shown):", u"装 shell 补全(可选,以 zsh 为例):")));
    column->addWidget(code(QStringLiteral("pelmora completions zsh > ~/.zfunc/_pelmora")));
    column->addWidget(step(3, pick(context, u"Common commands:", u"常用命令:")));
    // The placeholder title in the sample command follows the interface language; the command
    // words and flags do not.
    const QString title = pick(context, u"Title", u"标题");
    column->addWidget(code(QStringLiteral("pelmora get github --field password\n"
                                          "pelmora run gh-token -- gh repo list\n"
                                          "pelmora create \"%1\" --username u --password -")
                               .arg(title)));
    column->addWidget(new SettingsNoteBox(
        pick(context,
            u"Safeguards: reads require an unlocked vault plus a per-session token that only your own account can read. Writes (create / edit / delete) always pop up a confirmation in the Pelmora desktop app before anything is saved. Locking the vault cuts the CLI off.",
            u"安全门禁:读操作需库已解锁 + 每会话令牌(仅同用户可读);写操作(create / edit / delete)每次都会在 Pelmora 桌面弹框让你确认后才落库。锁定库即断开 CLI。"),
        false, body));

    // 460 is the width of the content alone; the dialog adds its padding on both sides and narrows
    // the card when the window is too small.
    SettingsDialog* dialog =
        SettingsDialog::open(context, pick(context, u"Command-line tool (pelmora)", u"命令行工具(pelmora)"), body, 460, true,
                             ZavixIcons::text);
    dialog->setObjectName(QStringLiteral("cliDialog"));
    // The handler runs after this function has returned, so it holds its own copy of install. Its
    // toast text is picked at the click, while the code boxes' toast was picked when the dialog
    // was built.
    dialog->addButton(pick(context, u"Copy install command", u"复制安装命令"), true, [dialog, install] {
        copySettingsText(dialog, install, pick(dialog, u"Install command copied", u"已复制安装命令"));
    });
    dialog->addButton(pick(context, u"Done", u"完成"), false, [dialog] { dialog->close(); });
    return dialog;
}

} // namespace pelmora::ui
