#include "vault_ui/mobile/mobile_scroll_column.h"

#include "design_system/theme/theme.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QScrollArea>
#include <QLayout>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pelmora::ui {

MobileScrollColumn::MobileScrollColumn(QWidget* parent) : ThemedWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kNoMargins);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No stop of the Tab chain of its own: the rows inside are the stops.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);
    followThemeScrollBars(scroll_);
}

QVBoxLayout* MobileScrollColumn::setUp(int bottomClearance)
{
    Q_ASSERT(!content_);
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(kSpace20, kSpace16, kSpace20, bottomClearance);
    column_->setSpacing(kSpace14);
    scroll_->setWidget(content_);
    return column_;
}

void replaceInLayout(QWidget*& slot, QWidget* next)
{
    QLayout* layout = slot->parentWidget() ? slot->parentWidget()->layout() : nullptr;
    QLayoutItem* item = layout ? layout->replaceWidget(slot, next) : nullptr;
    Q_ASSERT(item);
    delete item;
    // In the old one's place among its siblings: what paints over what stays.
    next->stackUnder(slot);
    next->setVisible(!slot->isHidden());
    delete slot;
    slot = next;
}

} // namespace pelmora::ui
