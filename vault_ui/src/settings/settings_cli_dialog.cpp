// The command-line tool dialog of the settings page.
#include "vault_ui/settings/settings_page.h"
#include "vault_ui/settings/settings_dialog_body.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/settings_dialog.h"

#include "app_core/services/mcp_setup_service.h"

#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/themed_widget.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// Makes any text one literal word for a POSIX shell by wrapping it in single quotes. Inside those
// the shell expands nothing, so spaces, $ and backslashes need no further care. An empty text
// gives '', which still counts as a word.
QString shellQuote(const QString& text)
{
    QString out = text;
    // A single quote can't be escaped inside single quotes, so each one closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// Nothing here is a secret: the ordinary clipboard.
void copyPlain(QWidget* ctx, const QString& text, const QString& toast)
{
    // The Clipboard mode leaves the separate X11 mouse selection as it was.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
    ToastManager::show(ctx, toast);
}

// A filled box of selectable monospace text with a copy button at its end.
class CodeBox : public ThemedWidget {
public:
    CodeBox(const QString& code, QWidget* parent) : ThemedWidget(parent)
    {
        setObjectName(QStringLiteral("code"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 8, 6, 8);
        auto* text = new QLabel(code, this);
        text->setObjectName(QStringLiteral("codeText"));
        // Plain text keeps Qt from guessing rich text, so characters such as < and & in a command
        // show as typed.
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setFont(ZavixTextStyles::monospace().font());
        text->setWordWrap(true);
        row->addWidget(text, 1);
        // The handler holds its own copy of the code, since the constructor's reference may be
        // gone by the time of a click. The toast text is picked at that click.
        auto* copy = new ZavixIconButton(
            ZavixIcons::copy, [this, code] { copyPlain(this, code, pick(this, u"Copied", u"已复制")); },
            pick(this, u"Copy", u"复制"), 26, this);
        row->addWidget(copy, 0, Qt::AlignTop);
        // Applies the first colours. It has to follow the naming of the label above, because
        // themeChanged finds the label by that object name.
        themeChanged();
    }

protected:
    void themeChanged() override
    {
        // The label's colour lives in its own palette and must be set again for each scheme; the
        // box itself reads the scheme while painting, so update() is enough for it.
        if (auto* text = findChild<QLabel*>(QStringLiteral("codeText"))) {
            QPalette pal = text->palette();
            pal.setColor(QPalette::WindowText, scheme().text);
            text->setPalette(pal);
        }
        update();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(scheme().border, 1));
        p.setBrush(scheme().fill);
        // A 1 px pen is centred on the path, so the half-pixel inset keeps the whole border inside
        // the widget instead of cutting off its outer half.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// The step number in white on a small accent circle.
class StepDot : public ThemedWidget {
public:
    // The fixed square makes the ellipse drawn over the full rect a circle.
    StepDot(int number, QWidget* parent) : ThemedWidget(parent), number_(number) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(scheme().accent);
        p.drawEllipse(QRectF(rect()));
        // Text is drawn with the pen, so it has to be set again after NoPen; otherwise the number
        // would not appear.
        p.setPen(Qt::white);
        p.setFont(ZavixTextStyles::small().withWeight(700).font());
        p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
};

// The dot, then the text, aligned at the top.
QWidget* stepLabel(int number, const QString& text, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(8);
    row->addWidget(new StepDot(number, w), 0, Qt::AlignTop);
    // The stretch of 1 hands the label all the width the dot leaves, and the top alignment above
    // keeps the dot beside the first line when the text takes several.
    row->addWidget(new ZavixLabel(text, ZavixTextStyles::body().withWeight(500), ZavixColorRole::text, w), 1);
    return w;
}

// A rounded panel in the soft accent colour around one small label. Its height depends on its
// width, which the two overrides below report to the layout that holds it.
class SafeguardBox : public ThemedWidget {
public:
    SafeguardBox(const QString& text, QWidget* parent) : ThemedWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        column->addWidget(new ZavixLabel(text, ZavixTextStyles::small(), ZavixColorRole::accent, this));
    }
    bool hasHeightForWidth() const override { return true; }
    // Asks the column installed in the constructor, so the answer covers the label at that width
    // plus the 10 px margins above and below.
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(scheme().accentSoft);
        p.drawRoundedRect(rect(), 8, 8);
    }
};

} // namespace

// An empty result means that nothing was found; cliPathForDisplay turns that case into a path to
// show.
std::optional<QString> SettingsPage::locateCli(const QString& appDir)
{
    return locateCliBeside(appDir);
}

QString SettingsPage::cliPathForDisplay(const QString& appDir)
{
    if (std::optional<QString> found = locateCli(appDir))
        return *found;
    // With nothing found, the path is put together from appDir, so callers get a text in either
    // case: /opt/app gives /opt/app/pelmora-cli. A returned path is therefore no proof that the
    // file exists.
    return appDir + QStringLiteral("/pelmora-cli");
}

QString SettingsPage::cliInstallCommand(const QString& path)
{
    // Only the source path is quoted. The target stays bare because the shell would not expand ~
    // inside quotes. For /opt/My App/pelmora-cli the result is ln -s '/opt/My App/pelmora-cli'
    // ~/.local/bin/pelmora.
    return QStringLiteral("ln -s ") + shellQuote(path) + QStringLiteral(" ~/.local/bin/pelmora");
}

// Builds the body from top to bottom, opens the dialog around it and returns that dialog without
// waiting for it to close. The commands are only shown and copied; nothing here runs them.
SettingsDialog* SettingsPage::showCliSetup()
{
    // Worked out once and used by both the first code box and the copy button, so the text shown
    // and the text copied can't differ.
    const QString install = cliInstallCommand(cliPathForDisplay(QCoreApplication::applicationDirPath()));
    auto* body = new SettingsDialogBody;
    body->setObjectName(QStringLiteral("cliSetup"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The labels get body as their parent, so they are deleted together with it.
    const auto para = [body](const QString& text, ZavixColorRole role, ZavixTextStyle style) {
        return new ZavixLabel(text, style, role, body);
    };
    column->addWidget(para(
        pick(this,
            u"Let the terminal, scripts, direnv, or CI pull passwords, inject secrets, and run commands straight from your unlocked desktop vault — no extra master password prompt, and nothing from the vault is written to disk. The Pelmora desktop app must be running and unlocked.",
            u"让终端 / 脚本 / direnv / CI 从「已解锁」的桌面库直接取密码、注入 secret、跑命令,不额外输主密码、不在本机落地任何库数据。需 Pelmora 桌面 App 在跑且已解锁。"),
        ZavixColorRole::textSecondary, ZavixTextStyles::body()));
    column->addWidget(stepLabel(1,
                                pick(this, u"pelmora ships inside the app — just add it to your PATH (use this if you installed the downloaded app):",
                                    u"pelmora 已随 App 内置,加到 PATH 即可(用下载的 App 时走这条):"),
                                body));
    column->addWidget(new CodeBox(install, body));
    column->addWidget(para(pick(this, u"(Running from source? Use make install-cli instead.)", u"(从源码跑的话用 make install-cli)"),
                           ZavixColorRole::textTertiary, ZavixTextStyles::small()));
    column->addWidget(stepLabel(2, pick(this, u"Install shell completions (optional; zsh shown):", u"装 shell 补全(可选,以 zsh 为例):"), body));
    column->addWidget(new CodeBox(QStringLiteral("pelmora completions zsh > ~/.zfunc/_pelmora"), body));
    column->addWidget(stepLabel(3, pick(this, u"Common commands:", u"常用命令:"), body));
    const QString title = pick(this, u"Title", u"标题");
    // Only the %1 in the last command is filled in, with the localized sample title; in English
    // that line reads pelmora create "Title" --username u --password p. The three commands share
    // one box, so its copy button takes all of them, line breaks included.
    column->addWidget(new CodeBox(QStringLiteral("pelmora get github --field password\n"
                                                 "pelmora run gh-token -- gh repo list\n"
                                                 "pelmora create \"%1\" --username u --password p")
                                      .arg(title),
                                  body));
    column->addWidget(new SafeguardBox(
        pick(this,
            u"Safeguards: reads require an unlocked vault plus a per-session token that only your own account can read. Writes (create / edit / delete) always pop up a confirmation in the Pelmora desktop app before anything is saved. Locking the vault cuts the CLI off.",
            u"安全门禁:读操作需库已解锁 + 每会话令牌(仅同用户可读);写操作(create / edit / delete)每次都会在 Pelmora 桌面弹框让你确认后才落库。锁定库即断开 CLI。"),
        body));

    // The body was created without a parent and is handed over here, once its column is complete.
    SettingsDialog* dialog =
        SettingsDialog::open(this, pick(this, u"Command-line tool (pelmora)", u"命令行工具(pelmora)"), body, 460, true);
    dialog->setObjectName(QStringLiteral("cliDialog"));
    // The handler runs after this method has returned, so it keeps copies of the dialog pointer
    // and the command. The dialog, not the page, is the context for the toast and its language.
    dialog->addButton(pick(this, u"Copy install command", u"复制安装命令"), true, [dialog, install] {
        copyPlain(dialog, install, pick(dialog, u"Install command copied", u"已复制安装命令"));
    });
    dialog->addButton(pick(this, u"Done", u"完成"), false, [dialog] { dialog->close(); });
    return dialog;
}

} // namespace pelmora::ui
