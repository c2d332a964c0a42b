/*
 * Builds a list note with a link and the help dialog behind it. The note's constructor lays out
 * its text and the link; a click on the link calls showAiReadableHelp(), which fills a body column
 * from top to bottom and then opens it in a SettingsDialog. The helpers above share one agreement:
 * aiHelpLine() names its label "aiHelpLabel", and alignAiHelpLabels() finds the labels by that
 * name to give them one width, so it has to run after the last line is added.
 */
#include "vault_ui/vault/list/ai_readable_hint.h"

#include "vault_ui/common/settings_blocks.h"
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/common/settings_dialog_body.h"
#include "vault_ui/l10n/app_localizations.h"

#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_text_link.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmora::ui {

namespace {

// One line of the help: a short label in a fixed column, then its text.
QWidget* aiHelpLine(const QString& label, const QString& text, QWidget* parent)
{
    // Parented at once, so the line and its labels are already below the body when
    // alignAiHelpLabels() searches it.
    auto* line = new SettingsDialogBody;
    line->setParent(parent);
    line->setObjectName(QStringLiteral("aiHelpLine"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(kNoMargins);
    row->setSpacing(kSpace8);
    auto* head = new ZavixLabel(label, ZavixTextStyles::body().withWeight(600), ZavixColorRole::text, line);
    // alignAiHelpLabels() looks labels up by this exact name; a label named otherwise keeps its
    // own width and its text starts at a different edge.
    head->setObjectName(QStringLiteral("aiHelpLabel"));
    row->addWidget(head, 0, Qt::AlignTop);
    auto* body = new ZavixLabel(text, ZavixTextStyles::body(), ZavixColorRole::textSecondary, line);
    body->setObjectName(QStringLiteral("aiHelpText"));
    // The stretch of 1 gives the text all the width the label leaves, while the label above has
    // none and stays at its own width.
    row->addWidget(body, 1);
    return line;
}

// The label column is 40 wide, or as wide as the longest label: a label never
// breaks inside its word ("Connect"), and the texts still start at one edge.
void alignAiHelpLabels(QWidget* body)
{
    // The search is recursive by default, which it must be here: the labels are children of the
    // lines, not of the body itself.
    const QList<ZavixLabel*> heads = body->findChildren<ZavixLabel*>(QStringLiteral("aiHelpLabel"));
    // The width starts at the minimum, so hints of 28, 36 and 31 all become 40, while 28, 57 and
    // 31 all become 57.
    int width = 40;
    for (const ZavixLabel* head : heads)
        width = std::max(width, head->sizeHint().width());
    // A second pass, as the widest label is known only once all have been measured.
    for (ZavixLabel* head : heads)
        head->setFixedWidth(width);
}

} // namespace

AiReadableHint::AiReadableHint(QWidget* parent)
    : ListNote(ZavixIcons::info, ZavixColorRole::accent, ZavixColorRole::accentSoft, parent)
{
    setObjectName(QStringLiteral("aiReadableHint"));
    auto* text = new ZavixLabel(
        pick(this,
             u"These items are available to AI assistants via MCP. The AI can only read, edit or delete these — everything else stays invisible to it.",
             u"这些条目已开放给 AI 助手(MCP),AI 只能读 / 改 / 删这里的,其余账号看不到。"),
        ZavixTextStyles::small(), ZavixColorRole::textSecondary, this);
    text->setObjectName(QStringLiteral("aiReadableHintText"));
    column()->addWidget(text);
    // The link's callback holds a guarded pointer, so a click handled after the note is gone does
    // nothing.
    QPointer<AiReadableHint> self(this);
    learnMore_ = new ZavixTextLink(pick(this, u"Learn more", u"了解"), [self] {
        if (self)
            showAiReadableHelp(self);
    }, ZavixTextStyles::small().withWeight(600), std::nullopt, this);
    learnMore_->setObjectName(QStringLiteral("aiReadableLearnMore"));
    column()->addWidget(learnMore_, 0, Qt::AlignLeft);
}

SettingsDialog* showAiReadableHelp(QWidget* context)
{
    // Has no parent yet, so the texts below are picked through `context` instead, the widget the
    // help is opened from.
    auto* body = new SettingsDialogBody;
    body->setObjectName(QStringLiteral("aiHelpBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(kNoMargins);
    column->setSpacing(kSpace12);
    auto* intro = new ZavixLabel(
        pick(context,
             u"When an AI assistant (such as Claude Desktop) connects over MCP, it can only see, edit or delete items you explicitly mark as AI-readable. Leave the mark off your bank and primary email accounts and the AI cannot see or touch them at all — this is enforced by the app, not by convention.",
             u"AI 助手(如 Claude Desktop)通过 MCP 访问密码库时,只能看到、修改、删除你显式标记为「AI 可读」的条目。银行、主邮箱等核心账号只要不打这个标记,AI 就完全看不到、动不了 —— 这是应用底层强制的,不是靠自觉。"),
        ZavixTextStyles::body(), ZavixColorRole::text, body);
    intro->setObjectName(QStringLiteral("aiHelpIntro"));
    column->addWidget(intro);
    column->addWidget(aiHelpLine(
        pick(context, u"Grant", u"授权"),
        pick(context, u"Grant access from an item's ⋯ More → Allow AI access; revoke it the same way.",
             u"在条目「⋯ 更多 → 允许 AI 读取」开放;再点「禁止 AI 读取」收回。"),
        body));
    column->addWidget(aiHelpLine(
        pick(context, u"Connect", u"连接"),
        pick(context,
             u"In Settings → AI integration (MCP), run pelmora install-mcp-host as instructed, then restart your AI client.",
             u"在「设置 → AI 集成(MCP)」按提示运行 pelmora install-mcp-host 并重启 AI 客户端。"),
        body));
    column->addWidget(aiHelpLine(
        pick(context, u"Limits", u"限制"),
        pick(context,
             u"The AI cannot add or remove the AI-readable mark itself (no self-granting); items the AI creates are AI-readable by default.",
             u"AI 不能自己打 / 去「AI 可读」标记(防自我授权);AI 新建的条目默认「AI 可读」。"),
        body));
    // Runs after the three lines are in place; a line added below this call would keep an
    // unaligned label.
    alignAiHelpLabels(body);
    auto* note = new SettingsNoteBox(
        pick(context,
             u"Locking the vault cuts off AI access. Passwords read this way enter the AI conversation context — use it only when you need to.",
             u"锁定密码库即断开 AI 读取;读取密码明文会进入 AI 对话上下文,按需使用。"),
        true, body);
    note->setObjectName(QStringLiteral("aiHelpNote"));
    column->addWidget(note);

    // open() returns before the dialog is dismissed: the object name and the button are added to
    // it afterwards, and the caller gets the pointer while the help is still up.
    SettingsDialog* dialog = SettingsDialog::open(context, pick(context, u"About AI-readable items", u"关于「AI 可读」"),
                                                  body, 460, true, ZavixIcons::shield);
    dialog->setObjectName(QStringLiteral("aiHelpDialog"));
    dialog->addButton(pick(context, u"Got it", u"知道了"), ZavixButtonVariant::ghost, ZavixButtonSize::sm,
                      [dialog] { dialog->close(); });
    return dialog;
}

} // namespace pelmora::ui
