/*
 * Lays out the right pane once, in the constructor, as a column of mark, title and hint with
 * stretches on every side of it, and fills the theme's background behind it. The widgets belong to
 * their Qt parents, so none is deleted by hand. Both texts are picked while the pane is being
 * built, whereas the background colour is looked up again at each paint.
 */
#include "vault_ui/vault/home/no_selection_pane.h"

#include "vault_ui/l10n/app_localizations.h"

#include "design_system/components/zavix_label.h"
#include "design_system/icons/zavix_mark.h"

#include <QPainter>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelmora::ui {

NoSelectionPane::NoSelectionPane(QWidget* parent) : ThemedWidget(parent)
{
    auto* outer = new QHBoxLayout(this);
    outer->addStretch(1);
    auto* block = new QWidget(this);
    block->setMaximumWidth(420);
    auto* column = new QVBoxLayout(block);
    column->addStretch(1);
    auto* mark = new ZavixMark(56, std::nullopt, block);
    column->addWidget(mark, 0, Qt::AlignHCenter);
    column->addSpacing(18);
    auto* title = new ZavixLabel(pick(this, QStringLiteral("Pick an item on the left"), QStringLiteral("从左侧选择一个条目")),
                                 ZavixTextStyles::title(), ZavixColorRole::text, block);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    column->addSpacing(8);
    auto* hint = new ZavixLabel(
        pick(this,
             QStringLiteral("Everything is stored encrypted. Tap + to create an item, or type a site name in the "
                            "search bar."),
             QStringLiteral("所有数据都已加密保存。点击 + 创建新条目,或在搜索栏直接键入网站名查找。")),
        ZavixTextStyle{13, 400, 0, 1.6}, ZavixColorRole::textSecondary, block);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setMaxLines(0);
    column->addWidget(hint);
    column->addStretch(1);
    // Stretch 4 between two of 1 gives the block four sixths of the width: about 400 of 600. From
    // about 630 on its maximum of 420 holds, and the side stretches take the rest.
    outer->addWidget(block, 4);
    outer->addStretch(1);
}

void NoSelectionPane::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), scheme().background);
}

} // namespace pelmora::ui
