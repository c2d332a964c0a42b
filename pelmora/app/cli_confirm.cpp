/*
 * Asks the person to allow or deny a write that another program requests. The action picks the
 * title, icon and tone, the requester picks the message, and the summary is composed, filtered and
 * shown in a read-only box that sizes itself to its text. The dialog opens with only Deny enabled;
 * armCliConfirmAllow has to be called afterwards to enable the other two buttons. Its answer
 * reaches the caller's callback as allow, deny or deny until locked.
 */
#include "pelmora/app/cli_confirm.h"

#include "design_system/components/confirm_dialog.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/theme/themed_widget.h"
#include "design_system/components/zavix_button.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"
#include "app_core/models/item_kind.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QTextDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pelmora {

namespace {

// The summary: a read-only plain-text box on a rounded panel, as tall as its
// text up to a few lines; the rest scrolls.
class SummaryBox : public ThemedWidget {
public:
    static constexpr int kMaxLines = 8;
    static constexpr int kPadding = 10;
    static constexpr qreal kRadius = 8;

    SummaryBox(const QString& text, QWidget* parent) : ThemedWidget(parent), edit_(new QPlainTextEdit(this))
    {
        edit_->setObjectName(QStringLiteral("cliConfirmSummary"));
        edit_->setReadOnly(true);
        edit_->setPlainText(text);
        edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        edit_->setFrameShape(QFrame::NoFrame);
        edit_->document()->setDocumentMargin(0);
        edit_->setFont(zavixFont(12.5, 400, 0, true));
        edit_->setAccessibleName(ui::pick(parent, u"Summary", u"摘要"));
        // The box decides its height from the text; the editor's own minimum would pad short summaries.
        edit_->setMinimumSize(0, 0);
        // Ignored makes the layout disregard the editor's own height hint, leaving the height to
        // heightForWidth.
        edit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kPadding, kPadding - 2, 4, kPadding - 2);
        layout->addWidget(edit_);
        applyLook();
    }

    // Without this, layouts would not ask heightForWidth, and the height would not follow the
    // wrapping.
    bool hasHeightForWidth() const override { return true; }

    // As tall as the wrapped text at this width, up to kMaxLines lines.
    int heightForWidth(int width) const override
    {
        const QFontMetrics fm(edit_->font());
        // The scroll bar's width is taken off even while it is hidden, so the estimate still holds
        // once it appears. With a bar of 8, a box 300 wide leaves 300 - 10 - 4 - 8 = 278 for text;
        // the minimum of 1 covers very narrow boxes.
        const int textWidth = std::max(1, width - kPadding - 4 - edit_->verticalScrollBar()->sizeHint().width());
        // The huge height leaves the text unbounded downwards, so the result shows how tall it
        // really wraps.
        const QRect wrapped = fm.boundingRect(QRect(0, 0, textWidth, 1 << 20),
                                              Qt::TextWordWrap | Qt::TextWrapAnywhere, edit_->toPlainText());
        // Rounds up to whole lines: at a spacing of 16, a wrapped height of 40 gives (40 + 15) /
        // 16 = 3 lines, and the box becomes 3 * 16 + 20 = 68 tall. Empty text still gets one line.
        const int lines = std::clamp((wrapped.height() + fm.lineSpacing() - 1) / fm.lineSpacing(), 1, kMaxLines);
        return lines * fm.lineSpacing() + 2 * kPadding;
    }

    QSize sizeHint() const override
    {
        const int width = edit_->sizeHint().width();
        return {width, heightForWidth(width)};
    }

protected:
    void themeChanged() override
    {
        applyLook();
        update();
    }

    // The theme is known once the box is inside its window.
    void showEvent(QShowEvent* event) override
    {
        applyLook();
        ThemedWidget::showEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(scheme().border, 1));
        p.setBrush(scheme().backgroundSunken);
        // The half-pixel inset centres the one-pixel border on pixels and keeps it inside the
        // widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }

private:
    // The embedded editor takes the window's slim scroll bar and the scheme's colours.
    void applyLook()
    {
        // Without a theme the editor keeps the style it has. setStyle does not take ownership, so
        // the theme's style must outlive its use here.
        if (Theme* theme = Theme::of(this)) {
            edit_->setStyle(theme->style());
            edit_->verticalScrollBar()->setStyle(theme->style());
        }
        QPalette pal = edit_->palette();
        // Each group is set, so the colours stay the same when the window loses focus.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            // A transparent base lets the rounded panel from paintEvent show through the editor.
            pal.setColor(group, QPalette::Base, QColor(0, 0, 0, 0));
            pal.setColor(group, QPalette::Window, QColor(0, 0, 0, 0));
            pal.setColor(group, QPalette::Text, scheme().text);
            pal.setColor(group, QPalette::Highlight, scheme().selection);
            pal.setColor(group, QPalette::HighlightedText, scheme().text);
        }
        edit_->setPalette(pal);
        edit_->viewport()->setAutoFillBackground(false);
    }

    QPlainTextEdit* edit_;
};

// Tells which characters sanitizeCliSummary drops: control characters other than newline and tab,
// and marks that change text direction, which could make a summary read in another order than it
// is stored. A carriage return goes too, so "\r\n" ends up as "\n".
bool isRemoved(char32_t c)
{
    if (c == U'\n' || c == U'\t')
        return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    // The line and paragraph separators break lines too; only '\n' may.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x2028 ||
           c == 0x2029;
}

} // namespace

CliConfirmLook cliConfirmLook(const QString& action, bool zh)
{
    if (action == QLatin1String("create"))
        return {ui::pick(zh, "Confirm new item", "确认创建条目"), ZavixIcons::plus, false};
    if (action == QLatin1String("edit"))
        return {ui::pick(zh, "Confirm item change", "确认修改条目"), ZavixIcons::edit, false};
    if (action == QLatin1String("delete"))
        return {ui::pick(zh, "Confirm item deletion", "确认删除条目"), ZavixIcons::trash, true};
    // An unknown action still gets a dialog, with a general title and the warning tone.
    return {ui::pick(zh, "Confirm command-line write", "确认 CLI 写操作"), ZavixIcons::alert, false};
}

QString cliConfirmMessage(const QString& requester, bool zh)
{
    if (requester == QLatin1String("assistant"))
        return ui::pick(zh,
                        QStringLiteral("An AI assistant (through pelmora-cli mcp) is requesting the following write "
                                       "operations. Nothing changes in your vault until you confirm:"),
                        QStringLiteral("AI 助手(通过 pelmora-cli mcp)请求以下写操作,确认后才会修改保险库:"));
    if (requester == QLatin1String("extension"))
        return ui::pick(zh,
                        QStringLiteral("The browser extension is requesting the following write operations. "
                                       "Nothing changes in your vault until you confirm:"),
                        QStringLiteral("浏览器扩展请求以下写操作,确认后才会修改保险库:"));
    // A request that names no requester is described as coming from the command-line tool.
    if (requester.isEmpty() || requester == QLatin1String("cli"))
        return ui::pick(zh,
                        QStringLiteral("The command-line tool (pelmora-cli) is requesting the following write "
                                       "operations. Nothing changes in your vault until you confirm:"),
                        QStringLiteral("命令行工具(pelmora-cli)请求以下写操作,确认后才会修改保险库:"));
    // An unrecognised requester gets neutral wording, and the name it gave is not shown.
    return ui::pick(zh,
                    QStringLiteral("A program on this computer is requesting the following write operations. "
                                   "Nothing changes in your vault until you confirm:"),
                    QStringLiteral("本机上的一个程序请求以下写操作,确认后才会修改保险库:"));
}

namespace {

QString zhFieldName(const QString& field)
{
    static constexpr std::pair<const char*, const char16_t*> kNames[] = {
        {"title", u"标题"}, {"username", u"用户名"}, {"password", u"密码"},
        {"url", u"网址"},   {"notes", u"备注"},      {"tags", u"标签"},
    };
    for (const auto& [name, zh] : kNames) {
        if (field == QLatin1String(name))
            return QString::fromUtf16(zh);
    }
    // Names outside the table are shown as they came.
    return field;
}

} // namespace

// Returns the text for the box before filtering. In Chinese it is composed from the request's
// fields; in English, or when the kind is empty or the action unknown, the request's ready-made
// summary is used as it is.
QString cliConfirmSummary(const CliConfirmRequest& request, bool zh)
{
    const bool create = request.action == QLatin1String("create");
    const bool edit = request.action == QLatin1String("edit");
    const bool remove = request.action == QLatin1String("delete");
    if (!zh || request.kind.isEmpty() || !(create || edit || remove))
        return request.summary;
    const ui::AppLocalizationsZh chinese;
    const QString kind = ui::itemKindLabel(chinese, itemKindFromWireName(request.kind));
    const QString subject = kind + u'"' + request.title + u'"';
    QString out;
    if (create)
        out = u"创建"_s + subject;
    else if (edit)
        out = u"修改"_s + subject + u"(ID "_s + request.itemId + u')';
    else
        out = u"删除"_s + subject + u"(ID "_s + request.itemId + u"),条目将移入回收站"_s;
    if (request.changes.isEmpty())
        return out;
    QStringList names;
    // First come the names on one line, then one indented line for each change with its value.
    for (const CliConfirmChange& change : request.changes)
        names << zhFieldName(change.field);
    out += (create ? u"\n设置的字段:"_s : u"\n修改的字段:"_s) + names.join(u"、"_s);
    // Stands in for a change that carries no value, so the person sees that the field is set or
    // changed but not to what. An empty value counts as present and is shown empty.
    const QString secret = create ? u"(已设置)"_s : u"(已修改)"_s;
    for (const CliConfirmChange& change : request.changes)
        out += u"\n  "_s + zhFieldName(change.field) + u":"_s + change.value.value_or(secret);
    return out;
}

QString sanitizeCliSummary(const QString& summary)
{
    QString out;
    out.reserve(summary.size());
    // Works on whole code points, so a character outside the 16-bit range is judged once, not as
    // two halves.
    for (char32_t c : summary.toUcs4()) {
        if (isRemoved(c))
            continue;
        // Such characters go back as two units: U+1F511 becomes D83D followed by DD11.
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
                                    std::function<void(CliConfirmAnswer answer)> onResult)
{
    const bool zh = ui::AppLocalizations::of(context).isZh();
    const CliConfirmLook look = cliConfirmLook(request.action, zh);
    // Filtered after composing, so titles, field names and values pass through it as well as
    // ready-made summaries.
    const QString summary = sanitizeCliSummary(cliConfirmSummary(request, zh));
    // Built in one piece: assigning the optional label afterwards trips a
    // false "maybe uninitialized" in g++ 12.
    ConfirmDialog::Options options{
        .cancelLabel = ui::pick(zh, QStringLiteral("Deny"), QStringLiteral("拒绝")),
        .dangerConfirm = look.danger,
        .icon = look.icon,
        .secondaryDanger = false,
        .secondaryLabel = ui::pick(zh, QStringLiteral("Deny until locked"), QStringLiteral("锁定前一律拒绝")),
        .tone = look.danger ? HintToneSeed::danger : HintToneSeed::warning,
        .body = [summary](QWidget* parent) -> QWidget* { return new SummaryBox(summary, parent); },
        .cancelIsDefault = true,
    };
    ConfirmDialog* dialog = ConfirmDialog::open(
        context, ui::pick(zh, QStringLiteral("Allow"), QStringLiteral("允许")),
        cliConfirmMessage(request.requester, zh), look.title, std::move(options),
        [onResult = std::move(onResult)](ConfirmAnswer answer) {
            if (!onResult)
                return;
            // Only the two explicit answers are told apart; whatever else the dialog returns
            // counts as deny.
            onResult(answer == ConfirmAnswer::confirmed   ? CliConfirmAnswer::allow
                     : answer == ConfirmAnswer::secondary ? CliConfirmAnswer::denyUntilLock
                                                          : CliConfirmAnswer::deny);
        });
    // The request comes from outside, maybe while the person types: Deny is
    // where the keys land, and until the dialog is armed nothing else takes
    // one (Tab stays on Deny).
    dialog->confirmButton()->setEnabled(false);
    dialog->secondaryButton()->setEnabled(false);
    dialog->cancelButton()->setFocus(Qt::OtherFocusReason);
    return dialog;
}

// Enables Allow and "Deny until locked" on a dialog from openCliConfirmDialog; null is accepted.
// The focus is not moved, so a key press meant for something else still lands on Deny if the focus
// was there.
void armCliConfirmAllow(ConfirmDialog* dialog)
{
    if (!dialog)
        return;
    dialog->confirmButton()->setEnabled(true);
    dialog->secondaryButton()->setEnabled(true);
}

} // namespace pelmora
