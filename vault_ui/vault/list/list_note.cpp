/*
 * Lays out and paints the note: a top-aligned icon beside an empty column, which takes the
 * remaining width and which subclasses fill through column().
 */
#include "vault_ui/vault/list/list_note.h"

#include "design_system/icons/zavix_icon.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelmora::ui {

ListNote::ListNote(ZavixIcons icon, ZavixColorRole tone, ZavixColorRole fill, QWidget* parent)
    : ThemedWidget(parent), fill_(fill)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kSpace10, kSpace8, kSpace10, kSpace8);
    row->setSpacing(kSpace8);
    row->addWidget(new ZavixIcon(icon, 14, tone, this), 0, Qt::AlignTop);
    column_ = new QVBoxLayout;
    column_->setSpacing(kSpace2);
    row->addLayout(column_, 1);
}

int ListNote::heightForWidth(int width) const
{
    // The column's texts may wrap, so the height depends on the width; the layout's total takes in
    // the margins set in the constructor.
    return layout()->totalHeightForWidth(width);
}

void ListNote::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), kRadiusMd, kRadiusMd);
    p.fillPath(box, scheme().role(fill_));
}

} // namespace pelmora::ui
