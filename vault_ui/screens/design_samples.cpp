// Design-system components on their own, drawn by the screen renderer so the
// wrapping, weights and tones of shared parts are reviewed in both languages
// and both themes.
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/screens/registrations.h"
#include "vault_ui/screens/screen_catalog.h"

#include "design_system/components/confirm_dialog.h"
#include "design_system/components/hint_card.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

const QString kScreen = QStringLiteral("design-samples");
// The width the cards are set at: narrow enough that every body wraps.
constexpr int kCardWidth = 280;

// Opens the dialog in its destructive form and leaves it open, since the open dialog is the
// picture. The answer callback is empty because nothing is deleted here, whichever button is
// pressed.
void buildConfirmDialog(ScreenSample& sample)
{
    QWidget* w = sample.window;
    ConfirmDialogOptions options;
    options.dangerConfirm = true;
    // pick is given the window to choose between the English and the Chinese text. The result is a
    // plain string fixed when the state is built, so both texts must be supplied together.
    options.cancelLabel = pick(w, QStringLiteral("Cancel"), QStringLiteral("取消"));
    options.icon = ZavixIcons::trash;
    options.tone = HintToneSeed::danger;
    ConfirmDialog::open(
        w, pick(w, QStringLiteral("Delete permanently"), QStringLiteral("永久删除")),
        pick(w,
             QStringLiteral("“Team GitHub (work account)” and its 3 attachments will be removed from this device "
                            "and from every device that syncs with it. Its history goes with it, and there is no "
                            "way to bring it back afterwards."),
             QStringLiteral("“团队 GitHub（工作账号）”及其 3 个附件将从本设备以及所有与之同步的设备上移除。"
                            "它的历史记录也会一并删除，之后无法再恢复。")),
        pick(w, QStringLiteral("Delete this item permanently?"), QStringLiteral("要永久删除这个项目吗？")), options,
        [](ConfirmAnswer) {});
}

// One card's content as data, so a column can be written as a list. cardColumn passes the four
// fields to HintCard in this order.
struct CardText {
    ZavixIcons icon;
    HintTone tone;
    // Without a value the card has no title, as in three of the four cards of the plain column.
    std::optional<QString> title;
    QString body;
};

// Stacks the cards in list order in a column owned by parent. Only the width is fixed, so a card
// can grow in height as its text wraps.
QWidget* cardColumn(QWidget* parent, const QList<CardText>& cards)
{
    auto* column = new QWidget(parent);
    column->setFixedWidth(kCardWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(kNoMargins);
    layout->setSpacing(kSpace12);
    for (const CardText& c : cards)
        layout->addWidget(new HintCard(c.icon, c.tone, c.title, c.body, column));
    // Takes the spare height below the last card, so the cards are not stretched to fill the
    // column.
    layout->addStretch(1);
    return column;
}

// Sets two columns side by side. The first shows each of the five tones once, with titles; the
// second repeats all of them but success, mostly without titles and with bodies from one line to a
// long paragraph.
void buildHintCards(ScreenSample& sample)
{
    QWidget* w = sample.window;
    const QList<CardText> titled = {
        {ZavixIcons::info, HintTone::neutral, pick(w, "Stored on this device", "仅保存在本设备"),
         pick(w, "Items you add here stay on this computer until you turn on sync.", "在开启同步之前，你添加的项目只保存在这台电脑上。")},
        {ZavixIcons::info, HintTone::info, pick(w, "Browser extension", "浏览器扩展"),
         pick(w, "Install the extension to fill sign-in forms with one click.", "安装扩展后，只需一次点击即可填写登录表单。")},
        {ZavixIcons::alert, HintTone::warning, pick(w, "Reused password", "密码重复使用"),
         pick(w, "This password is also used by 3 other items. Change it to something unique.",
           "另外 3 个项目也在使用这个密码，请将其改为独一无二的密码。")},
        {ZavixIcons::breach, HintTone::danger, pick(w, "Found in a data breach", "出现在数据泄露中"),
         pick(w, "This password appeared in a known breach. Change it now.", "这个密码出现在已知的数据泄露中，请立即更改。")},
        {ZavixIcons::check, HintTone::success, pick(w, "Backup complete", "备份完成"),
         pick(w, "Your encrypted backup was saved.", "你的加密备份已保存。")},
    };
    const QList<CardText> plain = {
        {ZavixIcons::info, HintTone::neutral, std::nullopt, pick(w, "No title, one line.", "没有标题，只有一行。")},
        {ZavixIcons::lock, HintTone::info, std::nullopt,
         pick(w, "The vault locks itself after 5 minutes without activity; change this in Settings › Security.",
           "保险库在 5 分钟无操作后自动锁定；可在“设置 › 安全”中更改。")},
        // Long Chinese text in either language: the wrap and line height of CJK.
        {ZavixIcons::shieldAlert, HintTone::warning, QStringLiteral("请妥善保管恢复密钥"),
         QStringLiteral("恢复密钥是忘记主密码后重新进入保险库的唯一方式。请将其打印、抄写或保存在安全的离线位置；"
                        "任何持有它的人都能打开其中的每一个项目，所以不要通过聊天软件或电子邮件发送它。")},
        {ZavixIcons::alert, HintTone::danger, std::nullopt,
         pick(w, "Could not reach the sync server (connection refused). Your changes are kept and will be sent later.",
           "无法连接同步服务器（连接被拒绝）。你的更改已保留，稍后会再次发送。")},
    };
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(evenInsets(kSpace24));
    row->setSpacing(kSpace24);
    // AlignTop lets each column keep its own height, so both start level even though one is
    // longer.
    row->addWidget(cardColumn(w, titled), 0, Qt::AlignTop);
    row->addWidget(cardColumn(w, plain), 0, Qt::AlignTop);
    // Keeps the columns to the left. Two columns of 280 use 560 of the registered width of 656,
    // which leaves 96 for the margins, the gap and this stretch.
    row->addStretch(1);
}

} // namespace

void registerDesignSamples(ScreenCatalog& catalog)
{
    catalog.add({kScreen, QStringLiteral("confirm-dialog"), QSize(720, 520), buildConfirmDialog});
    // The size is fixed here, apart from the content, so another card or a longer text in either
    // column may need a taller window.
    catalog.add({kScreen, QStringLiteral("hint-card"), QSize(656, 484), buildHintCards});
}

} // namespace pelmora::ui
