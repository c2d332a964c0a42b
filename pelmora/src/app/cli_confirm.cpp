/*
 * Builds the dialog that asks whether a write requested on the command line may go ahead.
 * openCliConfirmDialog picks title, icon and danger from the action, filters the summary through
 * sanitizeCliSummary and shows it in a SummaryBox; the answer comes back through onResult as a
 * plain yes or no.
 */
#include "pelmora/app/cli_confirm.h"

#include "design_system/components/confirm_dialog.h"
#include "vault_ui/l10n/app_localizations.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>

namespace pelmora {

namespace {

// A read-only plain-text box as tall as its text, up to a few lines; the
// rest scrolls.
class SummaryBox : public QPlainTextEdit {
public:
    static constexpr int kMaxLines = 8;

    SummaryBox(const QString& text, QWidget* parent) : QPlainTextEdit(parent)
    {
        setObjectName(QStringLiteral("cliConfirmSummary"));
        setReadOnly(true);
        setPlainText(text);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setAccessibleName(QStringLiteral("summary"));
    }

    QSize sizeHint() const override
    {
        // Counts line breaks, not wrapped rows: two breaks ask for 3 lines, empty text for the
        // minimum of 2, and 20 lines for 8.
        const int lines = std::clamp(int(toPlainText().count(QLatin1Char('\n'))) + 1, 2, kMaxLines);
        const int margins = 2 * (frameWidth() + int(document()->documentMargin())) + 2;
        return {QPlainTextEdit::sizeHint().width(), lines * fontMetrics().lineSpacing() + margins};
    }
};

bool isRemoved(char32_t c)
{
    // These two lie below 0x20, so they must be let through before the control range is tested;
    // otherwise the summary would lose its line layout.
    if (c == U'\n' || c == U'\t')
        return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    // Direction marks, embeddings, overrides and isolates: invisible characters that can make text
    // show in another order than it is stored, so what the user reads could differ from what was
    // sent.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F;
}

} // namespace

CliConfirmLook cliConfirmLook(const QString& action, bool zh)
{
    auto t = [zh](const char* en, const char* cn) { return zh ? QString::fromUtf8(cn) : QString::fromUtf8(en); };
    if (action == QLatin1String("create"))
        return {t("Confirm new item", "确认创建条目"), ZavixIcons::plus, false};
    if (action == QLatin1String("edit"))
        return {t("Confirm item change", "确认修改条目"), ZavixIcons::edit, false};
    if (action == QLatin1String("delete"))
        return {t("Confirm item deletion", "确认删除条目"), ZavixIcons::trash, true};
    // An action not matched above still gets a dialog, with general wording and without the danger
    // look.
    return {t("Confirm command-line write", "确认 CLI 写操作"), ZavixIcons::alert, false};
}

QString cliConfirmMessage(bool zh)
{
    return zh ? QStringLiteral("命令行(pelmora)请求以下写操作,确认后才会修改保险库:")
              : QStringLiteral("The command line (pelmora) is requesting the following write operations. "
                               "Nothing changes in your vault until you confirm:");
}

QString sanitizeCliSummary(const QString& summary)
{
    QString out;
    out.reserve(summary.size());
    // Walks whole code points, since a single UTF-16 unit could be half a character.
    for (char32_t c : summary.toUcs4()) {
        if (isRemoved(c))
            continue;
        // Above U+FFFF a character needs two units: U+1F511 becomes D83D DD11.
        if (QChar::requiresSurrogates(c)) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
    }
    return out;
}

ConfirmDialog* openCliConfirmDialog(QWidget* context, const CliConfirmRequest& request,
                                    std::function<void(bool approved)> onResult)
{
    const bool zh = ui::AppLocalizations::of(context).isZh();
    const CliConfirmLook look = cliConfirmLook(request.action, zh);
    const QString summary = sanitizeCliSummary(request.summary);
    // Built in one piece: assigning the optional label afterwards trips a
    // false "maybe uninitialized" in g++ 12.
    ConfirmDialog::Options options{
        .cancelLabel = zh ? QStringLiteral("拒绝") : QStringLiteral("Deny"),
        .dangerConfirm = look.danger,
        .icon = look.icon,
        .secondaryDanger = false,
        .secondaryLabel = std::nullopt,
        .tone = look.danger ? HintToneSeed::danger : HintToneSeed::warning,
        .body = [summary](QWidget* parent) -> QWidget* { return new SummaryBox(summary, parent); },
    };
    return ConfirmDialog::open(context, zh ? QStringLiteral("允许") : QStringLiteral("Allow"), cliConfirmMessage(zh),
                               look.title, std::move(options),
                               [onResult = std::move(onResult)](ConfirmDialog::Result r) {
                                   // Only an explicit true approves; a denial or a result without
                                   // a value reports false.
                                   if (onResult)
                                       onResult(r == std::optional<bool>(true));
                               });
}

} // namespace pelmora
